#pragma once
// The networking layer of one world: server, host (server and client in one world) or client.
//
// It is a world system. BeginFrame receives: the receive loop decodes and checks what arrived and
// keeps the layer's books, then publishes it to game code in arrival order (spawn hooks, variable
// and list changes, remote calls, connects, disconnects). A Shutdown from inside such a handler
// stops the layer at once (its disconnect notifications run inside Shutdown, as always) and drops
// the rest of the frame's events; a despawn or destroy drops the rest of that object's events.
// EndFrame sends at the send cadence what changed since the last send (variables: last value wins;
// list changes and calls: in the order they were made). A spawn always arrives before anything
// about its object, and its despawn after everything about it.
//
//   auto& net = NetworkManager::Of(world);
//   net.SetTransport(std::make_unique<EnetTransport>());   // app/ and tests choose the transport
//   net.RegisterTemplate(ballTemplate);
//   net.SetPlayerTemplate(playerTemplate);
//   net.SetConnectionApprovalCallback([](const auto& request, auto answer) { answer({true, true}); });
//   net.StartServer();
//
// Every byte that arrives is untrusted: a message that is short, long, unknown or out of range is
// dropped, counted for its connection and reported by a rate-limited warning.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/template.h"
#include "platform/engine/world_system.h"
#include "platform/netcode/event.h"
#include "platform/netcode/network_counters.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/transport.h"
#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"

namespace skiprock::engine {
class World;
class GameObject;
}  // namespace skiprock::engine

namespace skiprock::net {

class NetworkObject;
class NetworkBehaviour;

class NetworkManager : public engine::WorldSystem {
 public:
  /// The world's networking layer, made (and added as a system) on first use.
  static NetworkManager& Of(engine::World& world);
  /// The world's networking layer when it was made, else null.
  static NetworkManager* Find(const engine::World& world);

  explicit NetworkManager(engine::World& world);
  ~NetworkManager() override;
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  engine::World& world() const { return world_; }

  /// Only app/ and tests choose the transport. Replacing it shuts a running layer down first.
  void SetTransport(std::unique_ptr<Transport> transport);
  Transport* transport() { return transport_.get(); }

  struct Settings {
    /// Port the server listens on (0: any free port, see ListeningPort).
    uint16_t port = 7777;
    std::string connectAddress = "127.0.0.1";
    uint16_t connectPort = 7777;
    /// A client of another version is refused.
    uint32_t protocolVersion = protocol::kVersion;
    /// Sent by a client with its connect; the server's approval callback sees it.
    std::vector<uint8_t> connectionData;
    /// A connection that is not approved within this many seconds is closed by the server.
    float approvalTimeoutSeconds = 5;
    /// A peer from which nothing arrives for this long is considered gone.
    float clientTimeoutSeconds = 5;
    /// Sends per second of a server or host (what changes in between is coalesced into the next
    /// send); 0 sends at the end of every frame.
    float serverSendRate = 30;
    /// The same for a client (its calls go out at the end of the frame that made them by default).
    float clientSendRate = 0;
    /// Packets after the approval are sent as one compressed stream per connection.
    bool compress = true;
    /// A peer may send this many malformed messages at once, and this many a second after that;
    /// past it, it is disconnected (so garbage costs the receive loop little).
    float malformedBurst = 64;
    float malformedPerSecond = 4;
    /// A connection that sends no connect request within this many seconds is closed (a real
    /// client sends it at once; the approval deadline applies after it). Both are game time, like
    /// the connect and sync deadlines: see KeepDeadlinesOnTheWallClock.
    float requestTimeoutSeconds = 5;

    /// Server: an approved client whose connection drops keeps its session (its objects, its id)
    /// this long, and may take it up again with its resume token; 0 removes it at once.
    float resumeGraceSeconds = 0;
    /// Client: when the server held its seat, it reconnects by itself after a lost connection
    /// (backoff 0.5, 1, 2, 4, 4 ... s, within the server's grace window).
    bool reconnect = true;
    /// Client: it keeps trying for the server's grace window times this (1 or more). The server
    /// counts its grace on its own game clock, which stands still while it gets no CPU; a client at
    /// x60 would count the same grace down in half a second of wall time and give up on a seat the
    /// server still holds (a token the server no longer holds is refused, which ends it at once).
    float graceScale = 1;
    /// Client: a connect not established within this many seconds fails ("no answer"), and an
    /// established one not approved and in sync within `syncTimeoutSeconds` fails the same way.
    float connectTimeoutSeconds = 3;
    float syncTimeoutSeconds = 10;
    /// Client: the optional members of its connect request (see docs/PROTOCOL.md).
    std::vector<uint8_t> joinToken;
    std::optional<std::string> displayName;
    bool spectator = false;

    /// Why the settings cannot be used, or nothing when they are fine.
    std::optional<std::string> Validate() const;
    /// The connect, sync, request and approval deadlines count game time; a process running at
    /// `speed` game seconds per wall second scales them by it, within their bounds, so they keep
    /// their length on the wall clock that a slow link and a loaded machine's stalls are measured on
    /// (`skiprock server` and `skiprock bot` do). At a speed above 1 the reconnect window grows alike
    /// (`graceScale`).
    void KeepDeadlinesOnTheWallClock(double speed);
  };
  Settings& settings() { return settings_; }

  bool StartServer();
  /// Server plus the local client 0 (approved through the approval callback when one is set).
  bool StartHost();
  bool StartClient();
  /// Sends what is queued, closes every connection, despawns every spawned object (server and
  /// host destroy them; a client returns its copies through the spawn handlers or destroys them)
  /// and reports the disconnects (OnClientDisconnected) of what was connected.
  void Shutdown();

  bool IsServer() const { return role_ == Role::Server || role_ == Role::Host; }
  bool IsClient() const { return role_ == Role::Client || role_ == Role::Host; }
  bool IsHost() const { return role_ == Role::Host; }
  bool IsListening() const { return role_ != Role::None; }
  /// A client whose connection the server approved (a host always is).
  bool IsConnectedClient() const;
  /// The id the server gave this client (0 on a server and a host; 0 until approved).
  ClientId LocalClientId() const { return localClientId_; }
  /// On the server: the approved clients (the host's 0 included). On a client: itself once approved.
  std::vector<ClientId> ConnectedClientIds() const;
  /// The port the server listens on (useful when settings().port was 0), or 0.
  uint16_t ListeningPort() const;

  // --- connection approval ---
  struct ApprovalRequest {
    std::vector<uint8_t> payload;
    ClientId clientId = 0;
    /// What the client's connect request named (checked: valid UTF-8, bounded), if anything.
    std::optional<std::string> displayName;
    bool spectator = false;
  };
  struct ApprovalResponse {
    bool approved = false;
    bool createPlayerObject = false;
    /// Sent to a refused client, which logs it.
    std::string reason;
  };
  /// May be called later (within approvalTimeoutSeconds); never calling it times the client out.
  /// Calling it more than once, or after the client left, does nothing.
  using ApprovalAnswer = std::function<void(ApprovalResponse)>;
  /// Without a callback every client is approved, with a player object when a player template is set.
  void SetConnectionApprovalCallback(std::function<void(const ApprovalRequest&, ApprovalAnswer)> callback);

  /// Server: the join token a connect request carries (empty when it has none) is checked by this
  /// before the approval callback is asked: it answers the refusal text, or "" to let the request
  /// on. A request that takes up a held session skips it. Unset: every request goes on.
  using JoinCheck = std::function<std::string(ClientId client, std::span<const uint8_t> joinToken)>;
  void SetJoinCheck(JoinCheck check);

  /// Server: each approved client (after its player object spawned). Client: itself once approved
  /// (after the objects that existed were spawned on it).
  Event<ClientId> OnClientConnected;
  /// Server: each approved client that left (after its objects were despawned). Client: itself
  /// (its own Shutdown, a lost server, a refused connect).
  Event<ClientId> OnClientDisconnected;
  /// Server: an approved client's connection dropped and its session is held (its objects stay)
  /// for resumeGraceSeconds; OnClientDisconnected follows when the grace runs out.
  Event<ClientId> OnClientSuspended;
  /// Server: a held session was taken up again by a new connection (which got the whole state).
  Event<ClientId> OnClientResumed;

  // --- a client's connection, as its screens show it ---
  enum class ClientPhase : uint8_t {
    Idle,          ///< not running as a client
    Connecting,    ///< connecting, or waiting for the approval and the objects
    Connected,     ///< approved and in sync
    Reconnecting,  ///< the connection dropped; taking the held session up again
  };
  ClientPhase clientPhase() const;
  /// While reconnecting: seconds left of the server's grace window; else 0.
  float ReconnectSecondsLeft() const;
  /// Why the last client connection ended without the game's own Shutdown ("no answer", the
  /// server's refusal text, "the connection to the server was lost"); empty when it did not.
  /// Cleared by StartClient.
  const std::string& LastFailure() const;
  /// How many client connections have ended in a failure so far: a screen that looks once a frame
  /// sees every one, even an attempt that began and failed between two of its looks.
  uint64_t FailureCount() const;

  /// Server: sessions held for their clients now, and sessions taken up again / given up so far.
  size_t HeldSessionCount() const;
  uint64_t ResumeCount() const;
  uint64_t ExpiredHoldCount() const;
  /// Server: gives a held session up at once, for a client known not to come back (its objects
  /// go, then OnClientDisconnected); false when none is held for it.
  bool EndHeldSession(ClientId client);

  // --- templates and spawning ---
  /// Every networked template, the same on all peers (they are addressed by Template::Id()). The
  /// template must outlive the manager.
  void RegisterTemplate(const engine::Template& tmpl);
  bool IsRegistered(const engine::Template& tmpl) const;
  /// The template of the player object made for each approved connection (registered too).
  void SetPlayerTemplate(const engine::Template& tmpl);

  /// Makes and removes a client's copies of one template (the object pool implements it).
  class SpawnHandler {
   public:
    virtual ~SpawnHandler() = default;
    /// Returns an active object whose root carries the NetworkObject; null refuses the spawn.
    virtual NetworkObject* Instantiate(ClientId owner, engine::Vec3 position, float rotation) = 0;
    /// Takes a copy back (after its OnNetworkDespawn ran).
    virtual void Destroy(NetworkObject* object) = 0;
  };
  void AddSpawnHandler(const engine::Template& tmpl, std::shared_ptr<SpawnHandler> handler);
  void RemoveSpawnHandler(const engine::Template& tmpl);
  bool HasSpawnHandler(const engine::Template& tmpl) const;

  NetworkObject* FindSpawned(NetworkObjectId id) const;
  size_t SpawnedCount() const;

  // --- counters ---
  using Counters = NetworkCounters;
  /// One connection (on a client: kServerClientId is its connection to the server). Zero when unknown.
  Counters CountersFor(ClientId client) const;
  /// Every connection of this run so far, closed ones included.
  Counters Totals() const;
  /// Connections this server refused since it began, by reason (indexed by RefusalReason).
  std::array<uint64_t, kRefusalReasons> Refusals() const;
  /// The transport connection of a client (on a client, kServerClientId is its server), or 0.
  ConnectionId ConnectionOf(ClientId client) const;

  // --- world system ---
  void BeginFrame(float dt) override;
  void EndFrame(float dt) override;
  void OnObjectDestroying(engine::GameObject& object) override;

  // --- used by NetworkObject, NetworkBehaviour and the replicated fields; not for game code ---
  bool SpawnObject(NetworkObject& object, ClientId owner, bool isPlayer);
  void DespawnObject(NetworkObject& object, bool destroy);
  void MarkDirty(NetworkObject& object);
  void QueueListChange(NetworkBehaviour& behaviour, uint8_t fieldIndex, std::span<const uint8_t> change);
  /// Where the arguments of a remote call being made go: null when the call is not sent (the
  /// sending rules are checked here, and what breaks them is logged). `keepLocal`: a host keeps a
  /// copy for its own side (KeepLocalCall) once the arguments are written.
  struct CallRoom {
    uint8_t* bytes = nullptr;
    bool keepLocal = false;
  };
  /// `toServer`: a server call (made on a client), else a client broadcast (made on the server).
  CallRoom BeginCall(NetworkBehaviour& behaviour, bool toServer, uint32_t rpcId, size_t size);
  /// BeginCall for a call that is refused, too large, or a host's own.
  CallRoom BeginUnusualCall(NetworkBehaviour& behaviour, bool toServer, uint32_t rpcId, size_t size);
  void KeepLocalCall(std::span<const uint8_t> args);
  /// A spawned object is being freed without having been despawned: forget it, running nothing.
  void ObjectGone(NetworkObject& object);
  /// Feeds one packet to the receive path as if it came from `connection` (fuzzing, tests).
  void InjectPacket(ConnectionId connection, std::span<const uint8_t> packet);

  struct Impl;

 private:
  enum class Role { None, Server, Host, Client };
  /// Starts the layer in a listening role on settings().port.
  bool BeginListening(Role role);

  engine::World& world_;
  std::unique_ptr<Transport> transport_;
  Settings settings_;
  Role role_ = Role::None;
  ClientId localClientId_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skiprock::net
