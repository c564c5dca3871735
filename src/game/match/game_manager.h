#pragma once
// The one coordinator of a match, present once in the scene of every process (dedicated server,
// host or client): server start, connection approval, the player registry, the match clock, special
// items every 30 s, the match end and ranking, the restart sequence; on a client the matching timer,
// the mirrored clock and the last-ten-seconds countdown; and the matchmaking through the registry.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/rules/enums.h"
#include "game/rules/field_area.h"
#include "game/rules/server_info.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/routine.h"
#include "platform/engine/template.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::http {
class HttpClient;
class HttpRequest;
}  // namespace skiprock::http

namespace skiprock::game {

class BattleMap;
class Brick;
class Player;

/// Deployment settings of the match manager (from the settings file and the command line).
struct MatchSettings {
  /// Registry base address (scheme and host) for the heartbeat, and for the poll when not empty
  /// (otherwise the poll asks Config::ServerUrl).
  std::string registryBaseUrl;
  /// Port the server listens on and reports to the registry.
  uint16_t serverPort = 7777;
  /// The server's WebSocket door, reported after the heartbeat's four members: its TCP port (0:
  /// none), whether it speaks wss, and the host name its certificate carries (empty: none).
  uint16_t webSocketPort = 0;
  bool webSocketSecure = false;
  std::string publicHost;
  /// A client whose only transport is WebSocket: it joins the "ws" address of an offer.
  bool joinOverWebSocket = false;
  /// Port reported to the registry instead, when players reach the server through another one
  /// (a fleet's node port in front of the container's); 0: the port it listens on.
  uint16_t advertisedPort = 0;
};

class GameManager : public engine::Component {
 public:
  /// The match manager of the running world, or null.
  static GameManager* Instance();

  // --- scene-supplied references ---
  engine::GameObject* UiPlayer = nullptr;
  std::array<const engine::Template*, 5> ballTemplate{};
  const engine::Template* battleMapTemplate = nullptr;
  engine::GameObject* bricksRoot = nullptr;
  const engine::Template* itemTemplate = nullptr;
  /// Where the field's cells lie; none for a scene without bricks or walls (a bare test world).
  std::optional<FieldArea> fieldArea;
  /// Where a base's centre may go: within the outermost bricks' centres. Past the edge a
  /// base would walk through the walls into a void where every ball it launches ends at once.
  std::optional<FieldArea> baseArea;

  // --- run-time references ---
  engine::GameObject* mainCamera = nullptr;
  Player* OwnerPlayer = nullptr;
  game::BattleMap* BattleMap = nullptr;
  game::GameStatus GameStatus = game::GameStatus::None;

  /// The address reported to the registry; empty, so the registry uses the request's source.
  std::string myIp;
  MatchSettings settings;
  /// The registry client; null means matchmaking is not available in this process.
  std::shared_ptr<http::HttpClient> httpClient;
  /// Server: which clients are bots this process runs to fill seats (set by the process that runs
  /// them, from the door they came through, never from what a client says). Null: no client is.
  std::function<bool(net::ClientId)> isBotClient;
  /// Server: which clients only watch (the match's recorder): approved without a player while
  /// the match runs, in neither the player count nor the seats. Null: no client is.
  std::function<bool(net::ClientId)> isWatcherClient;

  // --- properties ---
  const std::map<net::ClientId, Player*>& PlayersDic() const { return _playersDic; }
  const std::map<int32_t, net::ClientId>& ClientIdDic() const { return _clientIdDic; }
  std::vector<Brick*>& Bricks() { return _bricks; }
  float GameTimer() const { return _gameTimer; }
  float MatchTimer() const { return _matchTimer; }
  bool IsAuto() const { return _isAuto; }
  void SetIsAuto(bool value) { _isAuto = value; }
  bool IsSendingFire() const { return _sendingFire; }
  void SetIsSendingFire(bool value) { _sendingFire = value; }
  int32_t CurSelBall() const { return _curSelBall; }

  // --- match ---
  void Reset();
  void StartServer();
  /// Server and local player in one process: the local player spawns first and its base is placed
  /// when the map spawns, which starts the battle.
  void StartHost();
  void CreateBattleMap();
  void GameStart();
  void StartMatching();
  void TryGetServerList();
  void ApprovalCheck(const std::vector<uint8_t>& connectionData, net::ClientId clientId,
                     const net::NetworkManager::ApprovalAnswer& answer);
  int AddPlayer(net::ClientId clientId, Player* player, int playerId);
  void RemovePlayer(net::ClientId clientId);
  int ClientIdToPlayerId(net::ClientId clientId);
  Player* GetPlayerFromId(int id);
  int GetPlayerCount() const { return static_cast<int>(_playersDic.size()); }
  /// Players that are bots (the replicated flag), and the others: the people.
  int GetBotCount() const;
  int GetPersonCount() const { return GetPlayerCount() - GetBotCount(); }
  bool IsBotClient(net::ClientId clientId) const { return isBotClient && isBotClient(clientId); }
  bool IsWatcherClient(net::ClientId clientId) const {
    return spectators_.contains(clientId) || (isWatcherClient && isWatcherClient(clientId));
  }
  /// Server: spectators watching now (the recorder not among them), and how many may at once.
  int SpectatorCount() const { return static_cast<int>(spectators_.size()); }
  int maxSpectators = 20;
  /// The player holding the largest share of the field (the first by slot on a tie), or null.
  const Player* LeadingPlayer() const;
  /// Client: this process only watches (its connect request said so); it owns nothing.
  bool IsSpectating() const;
  /// Server: people approved into a match whose seats are all taken, waiting for a bot to leave.
  int SeatsWanted() const { return static_cast<int>(waitingForSeat_.size()); }
  /// A connected client that plays (not one that only watches): the match clock runs only then.
  bool AnyPlayerConnected() const;
  void SelectBall(int index) { _curSelBall = index; }
  /// The template of a ball type; none (logged) for a type outside the table.
  const engine::Template* GetBall() const;
  const engine::Template* GetBall(int type) const;
  int GetCurBallConsume() const;
  /// The energy a ball type costs; -1 (logged) for a type outside the table.
  int GetBallConsume(int type) const;
  bool CheckPlayerHit(engine::Vec3 pos, int playerId);
  bool CheckAutoShoot(engine::Vec2 dir);
  /// Whether player `playerId`'s base may stand at `position`: on the field (`baseArea`) and on a
  /// cell the map allows (`BattleMap.CheckPosAvailable`). False without a map.
  bool BaseMayStandAt(engine::Vec2 position, int playerId) const;
  void CheckBallPlayer(int playerIndex);
  void CheckGameEnd();
  void OnGameEnd();
  void WaitToRestartServer();
  engine::Routine ServerRestart();
  void OnClientDisconnectCallback(net::ClientId clientId);
  /// Server: the name a client's connect request carried, checked again here (an unusable one is
  /// dropped with a warning: the player is then "玩家N"); the player's object takes it when it spawns.
  void NoteRequestedName(net::ClientId clientId, const std::optional<std::string>& name);
  /// Server: the checked name of `clientId` (empty when it gave none), forgotten once taken.
  std::string TakeRequestedName(net::ClientId clientId);
  /// A player's connection dropped and its seat is held / it came back with its resume token.
  void OnClientSuspendCallback(net::ClientId clientId);
  void OnClientResumeCallback(net::ClientId clientId);

  // --- matchmaking through the registry ---
  engine::Routine GetServerListInfo();
  ServerInfo JsonDeserialize(const std::string& text);
  ServerInfo ParseJson(const std::string& text);
  void StartClient(const ServerInfo& info);
  void SetTransportIp(const std::string& address, int port);
  engine::Routine SaveServerInfo();
  /// Starts the registration heartbeat for the life of this object.
  void StartHeartbeat();
  /// Cancels a running server poll (backing out of matching).
  void CancelServerPoll();
  bool IsPolling() const { return pollRoutine_.value != 0; }

  /// Moves the match clock (tools and tests that need a late moment of a match).
  void DebugSetGameTimer(float seconds) { _gameTimer = seconds; }
  /// How often the approval rule was handed to the networking layer (once per process).
  int ApprovalRegistrations() const { return approvalRegistrations_; }

  // --- engine hooks ---
  void Awake() override;
  void Start() override;
  void Update(float dt) override;
  void OnDestroy() override;

 private:
  void ServerFrameTick(float dt);
  void ClientFrameTick(float dt);
  net::NetworkManager& Net() const;
  void RegisterApprovalOnce();
  /// Shuts the networking layer down on purpose (match end, restart): not a lost connection.
  void ShutdownNetwork();
  /// Whether the match admits anyone now (running, and more than the last seconds left).
  bool IsJoinable() const;
  /// A spectator's connect: approved without a player while a match runs and the cap allows.
  void ApproveSpectator(net::ClientId clientId, const net::NetworkManager::ApprovalAnswer& answer);
  /// Client: a spectator's approval opens the battle view at once (there is no base to wait for).
  void OnSpectatorConnected();

  /// Answers the people waiting for a seat once a bot has left, or refuses them when the match
  /// can no longer be joined.
  void SeatWaitingPeople();

  std::map<net::ClientId, Player*> _playersDic;
  std::map<int32_t, net::ClientId> _clientIdDic;
  std::vector<Brick*> _bricks;
  float _gameTimer = 0.0f;
  float _matchTimer = 0.0f;
  float _addSpecialTimer = 0.0f;
  bool _waitToRestart = false;
  float _restartTimer = 0.0f;
  bool _addConnectionApprovalCallback = false;
  bool _isAuto = false;
  bool _sendingFire = false;
  int32_t _curSelBall = 0;

  struct WaitingForSeat {
    net::ClientId clientId = 0;
    net::NetworkManager::ApprovalAnswer answer;
  };
  std::vector<WaitingForSeat> waitingForSeat_;
  std::set<net::ClientId> spectators_;
  /// Server: the watchers of this process (its recorder) approved so far and still connected.
  std::set<net::ClientId> ownWatchers_;

  net::EventToken disconnectSubscription_ = 0;
  net::EventToken suspendSubscription_ = 0;
  net::EventToken resumeSubscription_ = 0;
  net::EventToken connectSubscription_ = 0;
  engine::RoutineId pollRoutine_;
  engine::RoutineId heartbeatRoutine_;
  std::shared_ptr<http::HttpRequest> pollRequest_;
  bool ownShutdown_ = false;
  int approvalRegistrations_ = 0;
  /// Names of approved clients whose player object has not spawned yet.
  std::map<net::ClientId, std::string> requestedNames_;
};

}  // namespace skiprock::game
