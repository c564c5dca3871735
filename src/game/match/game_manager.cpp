/*
 * Runs a match from start to restart on the server, and finds, joins and follows one on a client.
 * A seat is resolved in two steps: _clientIdDic maps a player index to a client id, and
 * _playersDic maps that id to its Player, so both must change together. On a server, approval is
 * registered first, then the network starts, the battle map is spawned and GameStart() opens play;
 * ServerFrameTick() then drives the clock until CheckGameEnd(). GameStatus gates admission and the
 * clock. Polling and heartbeat run as routines beside the frame ticks, and every new poll first
 * cancels the one before it.
 */
#include "game/match/game_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/match/server_info_json.h"
#include "game/player/player.h"
#include "game/rules/config.h"
#include "game/rules/game_config.h"
#include "game/rules/player_name.h"
#include "game/rules/util.h"
#include "game/screens/screens.h"
#include "platform/engine/world.h"
#include "platform/http/http_client.h"
#include "platform/netcode/network_object.h"

namespace skiprock::game {

namespace {
// Seconds of running match clock between special items. The comparison is strict and the timer
// restarts only when an item is generated.
constexpr float kSpecialInterval = 30.0f;
constexpr int kMaxSpecials = 20;
// Seconds before the end at which joining closes; the client's countdown toasts start at the same
// moment.
constexpr float kJoinCutoff = 10.0f;
// Seconds between two polls while no server is offered, and between a heartbeat's answer and the
// next heartbeat.
constexpr float kRetryPause = 5.0f;
}  // namespace

// Null when no world is current, so callers outside a running world must check the result.
GameManager* GameManager::Instance() {
  engine::World* w = engine::World::Current();
  return w ? w->Singleton<GameManager>() : nullptr;
}

net::NetworkManager& GameManager::Net() const { return net::NetworkManager::Of(world()); }

// ---------------------------------------------------------------- life

void GameManager::Awake() {
  world().SetSingleton(this);
  // Reset() walks _bricks, so it runs before the list is rebuilt: the bricks collected below are
  // not touched by it. Their order is the child order under bricksRoot, and children without a
  // Brick are passed over.
  Reset();
  _bricks.clear();
  if (bricksRoot != nullptr) {
    for (engine::GameObject* child : bricksRoot->children()) {
      if (Brick* brick = child->GetComponent<Brick>()) _bricks.push_back(brick);
    }
  }
}

void GameManager::Start() {
  // One token stands for all four subscriptions: 0 means none was made yet, so a second Start()
  // cannot subscribe the callbacks twice.
  if (disconnectSubscription_ == 0) {
    disconnectSubscription_ =
        Net().OnClientDisconnected.Subscribe([this](net::ClientId id) { OnClientDisconnectCallback(id); });
    suspendSubscription_ = Net().OnClientSuspended.Subscribe([this](net::ClientId id) { OnClientSuspendCallback(id); });
    resumeSubscription_ = Net().OnClientResumed.Subscribe([this](net::ClientId id) { OnClientResumeCallback(id); });
    connectSubscription_ = Net().OnClientConnected.Subscribe([this](net::ClientId) { OnSpectatorConnected(); });
  }
}

// The callbacks capture this, so they must be unsubscribed before the object goes. The network
// manager is looked up with Find(), whose result may be null, and then there is nothing to
// unsubscribe from.
void GameManager::OnDestroy() {
  CancelServerPoll();
  if (net::NetworkManager* net = net::NetworkManager::Find(world()); net && disconnectSubscription_ != 0) {
    net->OnClientDisconnected.Unsubscribe(disconnectSubscription_);
    net->OnClientSuspended.Unsubscribe(suspendSubscription_);
    net->OnClientResumed.Unsubscribe(resumeSubscription_);
    net->OnClientConnected.Unsubscribe(connectSubscription_);
  }
  world().ClearSingleton(this);
}

// Brings the manager back to its state before a match. It only drops the BattleMap pointer and
// destroys nothing, so whoever wants the map object gone must take hold of it first, as
// ServerRestart() does.
void GameManager::Reset() {
  GameStatus = game::GameStatus::None;
  _gameTimer = 0.0f;
  _waitToRestart = false;
  _restartTimer = 0.0f;
  _isAuto = false;
  _addSpecialTimer = 0.0f;
  OwnerPlayer = nullptr;
  BattleMap = nullptr;
  _playersDic = {};
  _clientIdDic = {};
  spectators_.clear();
  // The bricks outlive the match: the next view must not show the last one's field.
  for (Brick* brick : _bricks) brick->ChangePlayerId(-1, true);
  if (UiPlayer != nullptr) UiPlayer->SetActive(false);
  // Backing out of matching must never pull the player into a match afterwards.
  CancelServerPoll();
}

// Keeps a cleaned name from the approval request until TakeRequestedName() collects it. The old
// entry is erased first, so a request without a name, or with an unusable one, cannot inherit what
// the same client id asked for earlier.
void GameManager::NoteRequestedName(net::ClientId clientId, const std::optional<std::string>& name) {
  requestedNames_.erase(clientId);
  if (!name) return;
  std::string why;
  if (std::optional<std::string> clean = CleanPlayerName(*name, &why)) {
    requestedNames_[clientId] = *clean;
  } else {
    world().log().Warn("client {} asked for an unusable name ({}); it plays as 玩家N", clientId, why);
  }
}

// Hands the name out once: the entry is removed, and a second call returns an empty string, as
// does a client that asked for no name.
std::string GameManager::TakeRequestedName(net::ClientId clientId) {
  auto it = requestedNames_.find(clientId);
  if (it == requestedNames_.end()) return {};
  std::string name = std::move(it->second);
  requestedNames_.erase(it);
  return name;
}

// A server drops just the one client and plays on; a client has lost its match, so it resets
// everything and returns to the main view.
void GameManager::OnClientDisconnectCallback(net::ClientId clientId) {
  // These two erasures come before the ownShutdown_ test, so the client's entries go even when we
  // shut the network down ourselves.
  requestedNames_.erase(clientId);
  ownWatchers_.erase(clientId);
  if (ownShutdown_) return;  // our own shutdown at a match end or a restart is not a lost connection
  net::NetworkManager& net = Net();
  if (net.IsServer()) {
    spectators_.erase(clientId);
    // Only the leaving player goes; its despawn has normally done this already.
    if (_playersDic.contains(clientId)) RemovePlayer(clientId);
    return;
  }
  Reset();
  Screens::Instance().OpenView("main_view");
}

// The held player keeps its seat, base, territory, energy and balls; it is not connected, so the
// match clock stops while nobody else is.
void GameManager::OnClientSuspendCallback(net::ClientId clientId) {
  // The server's own watcher (a recorder handing over to its next connection) never comes back.
  if (ownWatchers_.erase(clientId) > 0) {
    Net().EndHeldSession(clientId);
    return;
  }
  // A bot that went left for good (to make room, mostly): its seat is free at once.
  if (auto player = _playersDic.find(clientId);
      player != _playersDic.end() && player->second && player->second->IsBot()) {
    Net().EndHeldSession(clientId);
    return;
  }
  for (const auto& [index, id] : _clientIdDic) {
    if (id == clientId) world().log().Info("player {} lost its connection; its seat is held", index);
  }
}

void GameManager::OnClientResumeCallback(net::ClientId clientId) {
  for (const auto& [index, id] : _clientIdDic) {
    if (id == clientId) world().log().Info("player {} resumed", index);
  }
}

// The flag is up only while Shutdown() runs, so the disconnect callbacks raised inside that call
// skip both the player removal and the return to the main view.
void GameManager::ShutdownNetwork() {
  ownShutdown_ = true;
  Net().Shutdown();
  ownShutdown_ = false;
}

// ---------------------------------------------------------------- server start

void GameManager::RegisterApprovalOnce() {
  if (_addConnectionApprovalCallback) return;
  _addConnectionApprovalCallback = true;
  ++approvalRegistrations_;
  Net().SetConnectionApprovalCallback(
      [this](const net::NetworkManager::ApprovalRequest& request, net::NetworkManager::ApprovalAnswer answer) {
        // The server's own watchers (its recorder) are told by their door, spectators by their request.
        if (request.spectator && !IsWatcherClient(request.clientId)) {
          ApproveSpectator(request.clientId, answer);
          return;
        }
        NoteRequestedName(request.clientId, request.displayName);
        ApprovalCheck(request.payload, request.clientId, answer);
      });
}

void GameManager::StartHost() {
  RegisterApprovalOnce();
  // The host's own client is admitted like any other: the match must be running for that.
  GameStatus = game::GameStatus::Playing;
  if (!Net().StartHost()) {
    world().log().Error("host failed to start on port {}", Net().settings().port);
    return;
  }
  CreateBattleMap();
}

// The map is created before GameStart() sets the status to Playing. Until then the admission
// checks refuse everybody, so no player is let in while the map is still missing.
void GameManager::StartServer() {
  RegisterApprovalOnce();
  if (!Net().StartServer()) {
    world().log().Error("server failed to start on port {}", Net().settings().port);
    return;
  }
  CreateBattleMap();
  GameStart();
}

// Called once the network has started, because the new map's network object is spawned at once.
// Without a template BattleMap stays as it was, null after a Reset(), which is why its users test
// it.
void GameManager::CreateBattleMap() {
  if (battleMapTemplate == nullptr) {
    world().log().Error("no battle map template in the scene");
    return;
  }
  engine::GameObject* go = world().Instantiate(*battleMapTemplate, {0.0f, 0.0f, 0.0f}, 0.0f);
  BattleMap = go->GetComponent<game::BattleMap>();
  if (auto* object = go->GetComponent<net::NetworkObject>()) object->Spawn();
}

void GameManager::GameStart() {
  world().log().Info("--------------- Game Start");
  mainCamera = world().mainCamera();
  GameStatus = game::GameStatus::Playing;
  _gameTimer = 0.0f;
  Screens::Instance().OpenView("battle_view");
  if (UiPlayer != nullptr) UiPlayer->SetActive(true);
}

// A spectator takes no seat and gets no player object from here. It is counted on admission, not
// on connection, so requests arriving close together cannot pass maxSpectators.
void GameManager::ApproveSpectator(net::ClientId clientId, const net::NetworkManager::ApprovalAnswer& answer) {
  net::NetworkManager::ApprovalResponse response;
  if (GameStatus != game::GameStatus::Playing) {
    response.reason = "no match to watch now";
  } else if (SpectatorCount() >= maxSpectators) {
    response.reason = "the match has as many spectators as it takes";
  } else {
    response.approved = true;
    spectators_.insert(clientId);
  }
  world().log().Info("spectator {} {} ({} watching)", clientId, response.approved ? "admitted" : "refused",
                     SpectatorCount());
  answer(response);
}

const Player* GameManager::LeadingPlayer() const {
  if (BattleMap == nullptr) return nullptr;
  const Player* leader = nullptr;
  // Starting below zero lets a player with a share of 0 lead when nobody has captured anything.
  // The strict comparison keeps the first one met on a tie.
  float best = -1.0f;
  for (const auto& [index, clientId] : _clientIdDic) {
    auto it = _playersDic.find(clientId);
    if (it == _playersDic.end() || it->second == nullptr) continue;
    if (const float share = BattleMap->GetPlayerMapCapture(index); share > best) {
      best = share;
      leader = it->second;
    }
  }
  return leader;
}

bool GameManager::IsSpectating() const { return !Net().IsServer() && Net().settings().spectator; }

// Runs for each client connection, but acts only on a spectating client. It opens the battle view
// without showing UiPlayer, since a spectator has no player to control.
void GameManager::OnSpectatorConnected() {
  if (!IsSpectating()) return;
  world().log().Info("watching the match");
  mainCamera = world().mainCamera();
  GameStatus = game::GameStatus::Playing;
  Screens::Instance().OpenView("battle_view");
}

// Strict at the cutoff: with exactly ten seconds left the answer is already no. It is asked again
// for people who wait for a seat, since time passes meanwhile.
bool GameManager::IsJoinable() const {
  return GameStatus == game::GameStatus::Playing && static_cast<float>(GameConfig::GameTime) - _gameTimer > kJoinCutoff;
}

void GameManager::ApprovalCheck(const std::vector<uint8_t>& /*connectionData*/, net::ClientId clientId,
                                const net::NetworkManager::ApprovalAnswer& answer) {
  // A watcher needs only a running match: it is admitted without a seat count and is remembered in
  // ownWatchers_, so that a later suspension ends its session at once.
  if (IsWatcherClient(clientId)) {
    net::NetworkManager::ApprovalResponse response;
    response.approved = GameStatus == game::GameStatus::Playing;
    if (!response.approved) response.reason = "no match to watch now";
    if (response.approved) ownWatchers_.insert(clientId);
    answer(response);
    return;
  }
  // Ten seconds before the end nobody joins; a full match admits nobody either. A bot's seat is
  // free for a person: the person waits until the bot has left.
  const bool joinable = IsJoinable();
  // SeatsWanted() is added to both counts so that seats already promised are not given twice. If
  // MaxPlayer were 10, with 7 people and 3 bots, a person arriving with 0 seats wanted finds no
  // free seat but 7 < 10, so a bot makes room; with 3 wanted, 7 + 3 < 10 fails and the person is
  // refused.
  const bool seatFree = GetPlayerCount() + SeatsWanted() < GameConfig::MaxPlayer;
  const bool botMakesRoom =
      !seatFree && !IsBotClient(clientId) && GetPersonCount() + SeatsWanted() < GameConfig::MaxPlayer;
  const bool approve = joinable && (seatFree || botMakesRoom);
  world().log().Info("ApprovalCheck GameStatus: {} _gameTimer: {} approve:{}", ToString(GameStatus), _gameTimer,
                     approve ? "True" : "False");
  if (approve && !seatFree) {
    // The answer is stored, not called: the client stays pending until SeatWaitingPeople() admits
    // or refuses it.
    waitingForSeat_.push_back({clientId, answer});
    return;
  }
  net::NetworkManager::ApprovalResponse response;
  response.approved = approve;
  response.createPlayerObject = approve;
  if (!approve)
    response.reason = GetPlayerCount() >= GameConfig::MaxPlayer ? "server full" : "the match cannot be joined now";
  answer(response);
}

// Serves the queue in order of arrival. While the match is joinable but full it stops and tries
// again next frame; once the match is no longer joinable it refuses everyone left, so no request
// stays unanswered.
void GameManager::SeatWaitingPeople() {
  while (!waitingForSeat_.empty()) {
    const bool joinable = IsJoinable();
    if (joinable && GetPlayerCount() >= GameConfig::MaxPlayer) return;
    // The entry leaves the queue before its answer is called, so whatever the answer sets off sees
    // a queue without it.
    WaitingForSeat waiting = std::move(waitingForSeat_.front());
    waitingForSeat_.erase(waitingForSeat_.begin());
    net::NetworkManager::ApprovalResponse response;
    response.approved = joinable;
    response.createPlayerObject = joinable;
    if (!joinable) response.reason = "the match cannot be joined now";
    waiting.answer(response);
  }
}

// Decides whether the match clock runs: a server with only watchers connected stands still.
bool GameManager::AnyPlayerConnected() const {
  for (net::ClientId id : Net().ConnectedClientIds()) {
    if (!IsWatcherClient(id)) return true;
  }
  return false;
}

int GameManager::GetBotCount() const {
  int bots = 0;
  for (const auto& [clientId, player] : _playersDic) bots += player != nullptr && player->IsBot() ? 1 : 0;
  return bots;
}

// ---------------------------------------------------------------- registry

int GameManager::AddPlayer(net::ClientId clientId, Player* player, int playerId) {
  const std::string name = player ? player->gameObject().name() : "null";
  world().log().Info("Add Player 1 {} {} {}", clientId, name, playerId);
  if (GetPlayerCount() > GameConfig::MaxPlayer) world().log().Warn("player count over MaxPlayer");
  _playersDic[clientId] = player;
  // A negative playerId asks for the lowest free seat: with 0, 1 and 3 taken the player gets 2. An
  // index of 0 or more is used as given. The return value is the seat, or -1 when none is free.
  if (playerId < 0) {
    world().log().Info("Add Player 2 {} {} {}", clientId, name, playerId);
    playerId = -1;
    for (int i = 0; i < GameConfig::MaxPlayer; ++i) {
      if (!_clientIdDic.contains(i)) {
        playerId = i;
        break;
      }
    }
    if (playerId < 0) return -1;
  }
  _clientIdDic[playerId] = clientId;
  return playerId;
}

// Safe to call for a client without a seat: found stays -1 and no bricks are cleared. The search
// must stop right after the erase, which invalidates the iterator.
void GameManager::RemovePlayer(net::ClientId clientId) {
  _playersDic.erase(clientId);
  int found = -1;
  for (auto it = _clientIdDic.begin(); it != _clientIdDic.end(); ++it) {
    if (it->second == clientId) {
      found = it->first;
      _clientIdDic.erase(it);
      break;
    }
  }
  if (found >= 0 && BattleMap != nullptr) BattleMap->ClearPlayerBrick(found);
  world().log().Info("--------------- RemovePlayer clientId: {}  playerId: {}", clientId, found);
}

int GameManager::ClientIdToPlayerId(net::ClientId clientId) {
  for (const auto& [index, id] : _clientIdDic) {
    if (id == clientId) return index;
  }
  world().log().Warn("not have this clientId {}", clientId);
  return 0;
}

// Null has two causes: no client holds the seat, or its client has no registered player. Only the
// first is logged.
Player* GameManager::GetPlayerFromId(int id) {
  auto it = _clientIdDic.find(id);
  if (it == _clientIdDic.end()) {
    world().log().Warn("{} not in _clientIdDic", id);
    return nullptr;
  }
  auto player = _playersDic.find(it->second);
  return player == _playersDic.end() ? nullptr : player->second;
}

// Starts the waiting clock anew and polls. TryGetServerList() polls in the same way but leaves the
// status and the clock alone.
void GameManager::StartMatching() {
  _matchTimer = 0.0f;
  GameStatus = game::GameStatus::Matching;
  CancelServerPoll();
  pollRoutine_ = world().StartRoutine(GetServerListInfo(), &gameObject());
}

void GameManager::TryGetServerList() {
  CancelServerPoll();
  pollRoutine_ = world().StartRoutine(GetServerListInfo(), &gameObject());
}

// ---------------------------------------------------------------- balls

const engine::Template* GameManager::GetBall() const { return GetBall(_curSelBall); }

// An unknown type comes from a peer or a bad selection: the neutral answer, never a throw into the tick.
const engine::Template* GameManager::GetBall(int type) const {
  if (type < 0 || type >= static_cast<int>(ballTemplate.size())) {
    engine::Log::Error("argument out of range: ball type ({})", type);
    return nullptr;
  }
  return ballTemplate[static_cast<size_t>(type)];
}

int GameManager::GetCurBallConsume() const { return GetBallConsume(_curSelBall); }

// Returns -1 for an unknown type. CheckAutoShoot() tests for that before comparing energy, since
// any energy of 0 or more would cover a cost of -1.
int GameManager::GetBallConsume(int type) const {
  if (type < 0 || type >= static_cast<int>(Config::Get().BallConfigs.size())) {
    engine::Log::Error("argument out of range: ball type ({})", type);
    return -1;
  }
  return Config::Get().BallConfigs[static_cast<size_t>(type)].Consume;
}

// Hits at most one player standing in the same grid cell as pos, never the one who holds seat
// playerId. A negative playerId, a brick without an owner, hits nobody.
bool GameManager::CheckPlayerHit(engine::Vec3 pos, int playerId) {
  if (playerId < 0) return false;
  const auto capturer = _clientIdDic.find(playerId);
  bool found = false;
  net::ClientId hitId = 0;
  for (const auto& [clientId, player] : _playersDic) {
    if (player == nullptr) continue;
    if (capturer != _clientIdDic.end() && clientId == capturer->second) continue;
    if (Util::CheckSameGrid(player->gameObject().position(), pos)) {
      found = true;
      hitId = clientId;
      break;
    }
  }
  if (!found) return false;
  // Called after the loop has ended, so OnHit() may change _playersDic without breaking the
  // iteration.
  _playersDic[hitId]->OnHit();
  return true;
}

// Both limits must agree: the optional area, which sets no limit when absent, and the map's own
// test for this player.
bool GameManager::BaseMayStandAt(engine::Vec2 position, int playerId) const {
  if (BattleMap == nullptr) return false;
  if (baseArea && !baseArea->Contains(position)) return false;
  return BattleMap->CheckPosAvailable(position, playerId);
}

// Returns true only when a shot was sent. _sendingFire allows one shot under way at a time, so
// calling this every frame cannot send a burst before the first ball appears.
bool GameManager::CheckAutoShoot(engine::Vec2 dir) {
  if (!_isAuto || OwnerPlayer == nullptr || _sendingFire) return false;
  const int cost = GetCurBallConsume();
  if (cost < 0 || OwnerPlayer->energy.Value() < cost) return false;
  // Raised before the launch: on a host the ball is spawned inside the call, and its spawn is
  // what lowers the flag again.
  _sendingFire = true;
  OwnerPlayer->SendBallFromPlayer({dir.x, dir.y, 0.0f}, false);
  return true;
}

// Other players' balls are ignored; only a ball with our own index frees the next automatic shot.
void GameManager::CheckBallPlayer(int playerIndex) {
  if (OwnerPlayer != nullptr && playerIndex == OwnerPlayer->PlayerId()) _sendingFire = false;
}

// ---------------------------------------------------------------- frame ticks

void GameManager::Update(float dt) {
  if (Net().IsServer()) {
    ServerFrameTick(dt);
  } else {
    ClientFrameTick(dt);
  }
}

void GameManager::ServerFrameTick(float dt) {
  // The restart countdown and the waiting people are handled before the status test below, because
  // both must go on after the match has ended.
  if (_waitToRestart) {
    _restartTimer += dt;
    if (_restartTimer > 1.0f) {
      // Cleared before the routine starts, so the next frames cannot start a second restart.
      _waitToRestart = false;
      _restartTimer = 0.0f;
      world().StartRoutine(ServerRestart(), &gameObject());
    }
  }
  if (!waitingForSeat_.empty()) SeatWaitingPeople();
  if (GameStatus != game::GameStatus::Playing || !AnyPlayerConnected()) return;
  // Clamped to GameTime, so the value sent to the clients never passes the end and the last tick
  // meets the end test exactly.
  _gameTimer = std::min(_gameTimer + dt, static_cast<float>(GameConfig::GameTime));
  if (BattleMap != nullptr) {
    _addSpecialTimer += dt;
    BattleMap->GameTimer.SetValue(_gameTimer);
    // At the item limit the timer keeps growing instead of restarting. If it passes 30 at the
    // limit and an item is taken at 47, the next tick generates a new one without another wait.
    if (_addSpecialTimer > kSpecialInterval && BattleMap->GetSpecialItemCount() < kMaxSpecials) {
      _addSpecialTimer = 0.0f;
      BattleMap->GenerateSpecialItem(false);
    }
  }
  if (_gameTimer >= static_cast<float>(GameConfig::GameTime)) {
    // Set before CheckGameEnd(), so the status test above lets the end run only once.
    GameStatus = game::GameStatus::None;
    CheckGameEnd();
  }
}

void GameManager::ClientFrameTick(float dt) {
  if (GameStatus == game::GameStatus::Matching) _matchTimer += dt;
  if (BattleMap == nullptr) return;
  const float v = BattleMap->GameTimer.Value();
  const float remaining = static_cast<float>(GameConfig::GameTime) - v;
  // Compares the last seen clock with the new one, so a toast appears once per whole second. If
  // GameTime were 180, a step from 170.9 to 171.1 leaves 8.9 and shows 8. _gameTimer must be
  // updated after this test, or the two would always be equal.
  if (remaining <= kJoinCutoff && std::trunc(_gameTimer) != std::trunc(v)) {
    Screens::Instance().ShowBattleToast(std::to_string(static_cast<int>(std::trunc(remaining))));
  }
  _gameTimer = v;
}

// ---------------------------------------------------------------- match end and restart

void GameManager::CheckGameEnd() {
  world().log().Info("--------------- CheckGameEnd");
  std::vector<std::pair<net::ClientId, float>> shares;
  for (const auto& [index, clientId] : _clientIdDic) {
    shares.emplace_back(clientId, BattleMap ? BattleMap->GetPlayerMapCapture(index) : 0.0f);
  }
  std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return b.second < a.second; });
  std::vector<uint64_t> result;
  for (const auto& [clientId, share] : shares) result.push_back(clientId);
  if (!result.empty()) {
    auto winner = _playersDic.find(result.front());
    if (winner != _playersDic.end() && winner->second != nullptr) winner->second->GameEnd(result);
  }
  if (UiPlayer != nullptr) UiPlayer->SetActive(false);
}

// Goes through ShutdownNetwork(), so the disconnects it causes neither reset the manager nor leave
// the current view.
void GameManager::OnGameEnd() {
  ShutdownNetwork();
  if (UiPlayer != nullptr) UiPlayer->SetActive(false);
}

// Only arms the countdown; ServerFrameTick() starts ServerRestart() after a little over one
// second. With the routine's two pauses of two seconds, the new server starts about five seconds
// later. Calling it again during the countdown begins that second anew.
void GameManager::WaitToRestartServer() {
  _waitToRestart = true;
  _restartTimer = 0.0f;
}

engine::Routine GameManager::ServerRestart() {
  co_await engine::WaitSeconds{2.0f};
  world().log().Info("--------------- Server Restart");
  game::BattleMap* map = BattleMap;
  // The id is taken before the shutdown, which may destroy the map object. Looking it up
  // afterwards gives null in that case, where the raw pointer would dangle.
  engine::ObjectId mapObject = map ? map->gameObject().id() : engine::ObjectId{};
  ShutdownNetwork();
  if (engine::GameObject* go = world().Get(mapObject)) {
    world().Destroy(go);
    if (auto* stillMap = go->GetComponent<game::BattleMap>()) stillMap->Clear();
  }
  // Must come after the map is dealt with, because it sets BattleMap to null, and before
  // StartServer(), which builds the next match on empty tables.
  Reset();
  co_await engine::WaitSeconds{2.0f};
  StartServer();
}

// ---------------------------------------------------------------- matchmaking

ServerInfo GameManager::ParseJson(const std::string& text) {
  const ServerReply reply = ParseServerReply(text);
  return reply.info;
}

ServerInfo GameManager::JsonDeserialize(const std::string& text) { return ParseJson(text); }

// The two parts are separate because either can be missing: during a retry pause there is a
// routine but no request. Harmless when no poll is running.
void GameManager::CancelServerPoll() {
  if (pollRequest_) {
    pollRequest_->Cancel();
    pollRequest_.reset();
  }
  if (pollRoutine_) {
    world().StopRoutine(pollRoutine_);
    pollRoutine_ = {};
  }
}

// Sends one request and acts on the reply. An offer leads to StartClient(), an empty reply or no
// server to a new poll after the pause, and a transport or parse failure ends polling until
// someone starts it again.
engine::Routine GameManager::GetServerListInfo() {
  if (!httpClient) {
    world().log().Error("no registry client: matchmaking is not available");
    pollRoutine_ = {};
    co_return;
  }
  // A registry named for this process (a bot's --registry) overrides the deployment's.
  std::string_view base = settings.registryBaseUrl;
  while (base.ends_with('/')) base.remove_suffix(1);
  // The routine keeps its own handle to the request, so the result stays readable after
  // pollRequest_ is reset below.
  auto request = httpClient->StartGet(base.empty() ? Config::Get().ServerUrl : BuildGetServerUrl(base));
  pollRequest_ = request;
  engine::WaitUntil answered{[request] { return request->Done() || request->Cancelled(); }};
  co_await std::move(answered);
  // Clears the member only if it still holds this request; a newer poll may have put its own
  // there. For the same reason the cancelled path below leaves pollRoutine_ alone.
  if (pollRequest_ == request) pollRequest_.reset();
  if (request->Cancelled()) co_return;
  const http::HttpResult& result = request->Result();
  if (!result.Ok()) {
    world().log().Info("{}", result.error.empty() ? ("HTTP " + std::to_string(result.status)) : result.error);
    pollRoutine_ = {};
    co_return;
  }
  // The reply of a registry is a few dozen bytes; a flood of text is not copied into the log.
  constexpr size_t kMaxLoggedBody = 2048;
  // The join token in it is a credential: it is not logged.
  const std::string shown = HideJoinToken(result.body);
  world().log().Info("{}", shown.size() <= kMaxLoggedBody ? shown : shown.substr(0, kMaxLoggedBody) + "...");
  const ServerReply reply = ParseServerReply(result.body);
  switch (reply.outcome) {
    case ServerReplyOutcome::Offered:
      if (settings.joinOverWebSocket) {
        const std::optional<WebSocketAddress> ws = ParseWebSocketAddress(reply.ws);
        if (!ws) {
          // This client can reach no other door: ask again, as for no offer at all.
          world().log().Info("the offered server has no WebSocket door");
          co_await engine::WaitSeconds{kRetryPause};
          // During the pause pollRoutine_ still names this routine, so a cancel can stop it.
          // Afterwards the handle passes to the next poll and this one ends.
          pollRoutine_ = world().StartRoutine(GetServerListInfo(), &gameObject());
          co_return;
        }
        // Emptied before StartClient(), so a CancelServerPoll() reached from inside that call does
        // not stop the routine that is still running.
        pollRoutine_ = {};
        StartClient(ServerInfo(ws->host, ws->port, reply.info.Count, reply.info.Time));
        co_return;
      }
      pollRoutine_ = {};
      // The token must be in the settings before StartClient() connects; each new offer replaces
      // the previous one.
      Net().settings().joinToken.assign(reply.joinToken.begin(), reply.joinToken.end());
      StartClient(reply.info);
      co_return;
    case ServerReplyOutcome::EmptyBody:
    case ServerReplyOutcome::NoServer:
      co_await engine::WaitSeconds{kRetryPause};
      pollRoutine_ = world().StartRoutine(GetServerListInfo(), &gameObject());
      co_return;
    case ServerReplyOutcome::Failed:
      world().log().Error("server poll failed: {}", reply.failure);
      pollRoutine_ = {};
      co_return;
  }
}

void GameManager::StartClient(const ServerInfo& info) {
  if (!info.Ip || info.Ip->empty()) return;
  SetTransportIp(*info.Ip, info.Port);
  // SetTransportIp() reports a bad port but returns nothing, so the range is tested again here to
  // keep the client from connecting with the old address.
  if (info.Port <= 0 || info.Port > 65535) return;
  Net().StartClient();
}

void GameManager::SetTransportIp(const std::string& address, int port) {
  world().log().Info("connect to address: {} {}", address, port);
  if (port <= 0 || port > 65535) {
    world().log().Error("the offered port {} is not a port", port);
    return;
  }
  Net().settings().connectAddress = address;
  // The range test above makes this cast lossless; without it 65537 would turn into port 1.
  Net().settings().connectPort = static_cast<uint16_t>(port);
}

// Does nothing while a heartbeat is running. The handle is emptied only when the routine ends for
// want of an HTTP client, so a later call can then try again.
void GameManager::StartHeartbeat() {
  if (heartbeatRoutine_) return;
  heartbeatRoutine_ = world().StartRoutine(SaveServerInfo(), &gameObject());
}

engine::Routine GameManager::SaveServerInfo() {
  if (!httpClient) {
    world().log().Error("no registry client: the heartbeat cannot run");
    heartbeatRoutine_ = {};
    co_return;
  }
  // Has no exit of its own: it runs through failed requests and server restarts until the routine
  // is stopped. Port, player count and timer are read anew each round, so the registry gets
  // current values.
  for (;;) {
    // The port is the one the server really listens on, not a constant.
    const int listening = Net().ListeningPort() != 0 ? Net().ListeningPort() : settings.serverPort;
    // An advertised port wins, then the listening one, then the configured one. With nothing
    // advertised, no listening port yet and serverPort 9000, the report says 9000.
    const int port = settings.advertisedPort != 0 ? settings.advertisedPort : listening;
    std::string_view base = settings.registryBaseUrl;
    while (base.ends_with('/')) base.remove_suffix(1);  // the poll's address is trimmed the same way
    // A server without fill bots reports the four members alone (and its WebSocket door's).
    const std::optional<int32_t> bots = isBotClient ? std::optional<int32_t>(GetBotCount()) : std::nullopt;
    const std::string url =
        BuildSetServerUrl(base, myIp, port, GetPlayerCount(), _gameTimer, bots) +
        WebSocketHeartbeatMembers(settings.webSocketPort, settings.webSocketSecure, settings.publicHost);
    auto request = httpClient->StartGet(url);
    // The match loop never waits for the registry: the reply is read in a later frame.
    engine::WaitUntil answered{[request] { return request->Done() || request->Cancelled(); }};
    co_await std::move(answered);
    // A cancelled request has no result to read, so it is passed over and the loop simply goes on
    // to the pause.
    if (request->Done()) {
      const http::HttpResult& result = request->Result();
      if (result.Ok()) {
        world().log().Info("{},playerCount={},gameTimer={}", result.body, GetPlayerCount(),
                           static_cast<int>(std::trunc(_gameTimer)));
      } else {
        world().log().Warn("heartbeat failed: {}",
                           result.error.empty() ? ("HTTP " + std::to_string(result.status)) : result.error);
      }
    }
    co_await engine::WaitSeconds{kRetryPause};
  }
}

}  // namespace skiprock::game
