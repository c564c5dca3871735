// Throughput of the networking layer against raw ENet, in the same binary, over 127.0.0.1.
//
// Both sides carry the same payloads: the 32-byte launch request (a server call from a client) and
// the 20-byte contact correction (a broadcast from the server), in frames of kPerFrame messages.
// Raw ENet writes each payload with the layer's own encoders, sends it as one reliable packet (or,
// BM_RawEnetBatched_, the frame's payloads back to back in one packet, as the layer does), services
// both hosts until they arrived, and reads every payload back; the layer makes the remote calls and
// steps both worlds until the bodies ran. Compare the messages/s (items_per_second) of the pairs.
// framing_bytes is what the layer adds per call on top of the payload (its transport bytes per
// call, minus the payload; negative when its compression takes off more than the framing adds).
// BM_Layer_ContactBroadcastsToBalls sends the same contacts each to a ball object of its own, as a
// match does; the other layer runs address one object, whose calls in a row travel as one run. Its
// raw baseline, BM_RawEnetBatched_ContactBroadcastsToBalls, puts the ball's number before each
// contact and finds the ball by it, as any protocol addressing a hundred objects must.
// The layer sends at the end of every frame on both ends, as raw ENet does: at the server's cadence
// (30 a second by default) the bench would step idle frames in between, which it does not measure.
// BM_LayerOverRaw_ runs each layer case (compress=0) and its batched raw baseline in turns within
// one run; its layer_over_raw counter is the ratio to read on a machine whose speed drifts.
// BM_WebSocketOverEnet_ runs each layer case (compress=0) over the WebSocket transport and over
// ENet in turns the same way; ws_over_enet is the WebSocket layer's speed over the ENet layer's.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <type_traits>

#include "bench_quick.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/netcode.h"
#include "platform/netcode/websocket_transport.h"

namespace skiprock::net {
namespace {

constexpr int kPerFrame = 100;
constexpr float kFrame = 1.0f / 60.0f;

/// The two payloads, written and read with the encoders the remote calls use.
/// `Write`'s second argument is the message's place in its frame (used where a message names the
/// object it is for).
struct Launch {
  static void Write(Writer& w, int = 0) {
    detail::WriteArgs(w, engine::Vec3{0.6f, 0.8f, 0}, engine::Vec3{-25, -11, 0}, int32_t{0}, int32_t{0});
  }
  static bool Read(Reader& r, float& sum) {
    engine::Vec3 direction, from;
    int32_t a = 0, b = 0;
    if (!(r.ReadVec3(direction) && r.ReadVec3(from) && r.ReadI32(a) && r.ReadI32(b))) return false;
    sum += direction.x + from.y + static_cast<float>(a + b);
    return true;
  }
};
struct Hit {
  static void Write(Writer& w, int = 0) { detail::WriteArgs(w, engine::Vec3{1.5f, -2, 0}, engine::Vec2{3, 4}); }
  static bool Read(Reader& r, float& sum) {
    engine::Vec3 velocity;
    engine::Vec2 position;
    if (!(r.ReadVec3(velocity) && r.ReadVec2(position))) return false;
    sum += velocity.x + position.y;
    return true;
  }
};

/// A contact to one of a frame's balls as a protocol of its own over ENet would send it: the ball's
/// number (a varint: one byte here) before the payload; the receiver finds the ball by it.
struct HitToBall {
  static void Write(Writer& w, int ball) {
    w.WriteVarU32(static_cast<uint32_t>(ball));
    Hit::Write(w);
  }
  static bool Read(Reader& r, float& sum) {
    uint32_t ball = 0;
    if (!r.ReadVarU32(ball) || ball >= kPerFrame) return false;
    float& applied = balls[ball];
    if (!Hit::Read(r, applied)) return false;
    sum += applied;
    return true;
  }
  static inline std::array<float, kPerFrame> balls{};
};

template <class Payload>
std::vector<uint8_t> PayloadBytes() {
  Writer w;
  Payload::Write(w);
  return w.TakeBytes();
}

// ---------------------------------------------------------------- raw ENet

struct RawPair {
  RawPair() {
    EnetAcquire();
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    server = enet_host_create(&address, 4, 1, 0, 0);
    server->maximumPacketSize = 256 * 1024;
    client = enet_host_create(nullptr, 1, 1, 0, 0);
    address.port = server->address.port;
    peer = enet_host_connect(client, &address, 1, 0);
    while (serverPeer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) {
      Service(client);
      Service(server);
    }
  }
  ~RawPair() {
    enet_host_destroy(client);
    enet_host_destroy(server);
    EnetRelease();
  }
  /// Reads what arrived; returns the number of payloads read.
  template <class Payload>
  int Service(ENetHost* host) {
    int got = 0;
    ENetEvent e;
    while (enet_host_service(host, &e, 0) > 0) {
      if (e.type == ENET_EVENT_TYPE_CONNECT && host == server) serverPeer = e.peer;
      if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        Reader r(std::span<const uint8_t>(e.packet->data, e.packet->dataLength));
        while (r.remaining() > 0 && Payload::Read(r, sum)) ++got;
        enet_packet_destroy(e.packet);
      }
    }
    return got;
  }
  int Service(ENetHost* host) { return Service<Launch>(host); }
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* peer = nullptr;
  ENetPeer* serverPeer = nullptr;
  /// What the payloads read add up to (so that reading them is not optimised away).
  float sum = 0;
};

/// Frames of kPerFrame payloads from one host of a raw pair to the other.
template <class Payload>
struct RawFrameLoop {
  /// `oneBatch`: a frame's payloads in one packet; else one packet each.
  RawFrameLoop(bool fromServer, bool oneBatch)
      : sender(fromServer ? pair.server : pair.client),
        receiver(fromServer ? pair.client : pair.server),
        to(fromServer ? pair.serverPeer : pair.peer),
        batched(oneBatch),
        frame(kPerFrame * 32) {}
  /// Sends one frame and services both hosts until all of it arrived.
  void Frame() {
    for (int i = 0; i < kPerFrame; ++i) {
      Payload::Write(frame, i);
      if (!batched) Send();
    }
    if (batched) Send();
    enet_host_flush(sender);
    int received = 0;
    while (received < kPerFrame) {
      received += pair.Service<Payload>(receiver);
      pair.Service(sender);
    }
  }
  void Send() {
    enet_peer_send(to, 0, enet_packet_create(frame.bytes().data(), frame.size(), ENET_PACKET_FLAG_RELIABLE));
    frame.Clear();
  }
  RawPair pair;
  ENetHost* sender;
  ENetHost* receiver;
  ENetPeer* to;
  bool batched;
  Writer frame;
};

template <class Payload>
void RawFrames(benchmark::State& state, bool fromServer, bool batched) {
  RawFrameLoop<Payload> loop(fromServer, batched);
  for (auto _ : state) loop.Frame();
  benchmark::DoNotOptimize(loop.pair.sum);
  // The ball's number is addressing, not payload: the bytes count the contact itself, as for the layer.
  const auto payload =
      static_cast<int64_t>(PayloadBytes<std::conditional_t<std::is_same_v<Payload, HitToBall>, Hit, Payload>>().size());
  state.SetItemsProcessed(state.iterations() * kPerFrame);
  state.SetBytesProcessed(state.iterations() * kPerFrame * payload);
}

void BM_RawEnet_LaunchRequests(benchmark::State& state) { RawFrames<Launch>(state, false, false); }
// The strictest baseline: what the layer does too, without its framing and the work of
// delivering each call.
void BM_RawEnetBatched_LaunchRequests(benchmark::State& state) { RawFrames<Launch>(state, false, true); }
void BM_RawEnet_ContactBroadcasts(benchmark::State& state) { RawFrames<Hit>(state, true, false); }
void BM_RawEnetBatched_ContactBroadcasts(benchmark::State& state) { RawFrames<Hit>(state, true, true); }
// The baseline of the ball run below: the same contacts, each naming the ball it is for.
void BM_RawEnetBatched_ContactBroadcastsToBalls(benchmark::State& state) { RawFrames<HitToBall>(state, true, true); }

// ---------------------------------------------------------------- the layer

class Bench : public NetworkBehaviour {
 public:
  ServerRpc<engine::Vec3, engine::Vec3, int32_t, int32_t> launch{
      this, 2041307000u, [this](engine::Vec3, engine::Vec3, int32_t, int32_t) { ++launches; }};
  ClientRpc<engine::Vec3, engine::Vec2> hit{this, 1706482460u, [this](engine::Vec3, engine::Vec2) {
                                              ++hits;
                                              ++allHits;
                                            }};
  int64_t launches = 0;
  int64_t hits = 0;
  /// Hits on every copy in this process.
  static inline int64_t allHits = 0;
};

const engine::Template& PlayerTemplate() {
  static const engine::Template t{"bench_player", [](engine::GameObject& g) {
                                    g.AddComponent<NetworkObject>();
                                    g.AddComponent<Bench>();
                                  }};
  return t;
}

/// A ball: an object of its own, as every ball of a match is.
const engine::Template& BallTemplate() {
  static const engine::Template t{"bench_ball", [](engine::GameObject& g) {
                                    g.AddComponent<NetworkObject>();
                                    g.AddComponent<Bench>();
                                  }};
  return t;
}

struct LayerPair {
  /// `compress`: the layer's compression on (its default) or off; `webSocket`: over the WebSocket
  /// transport instead of ENet.
  explicit LayerPair(bool compress, bool webSocket = false) : server("server"), client("client") {
    engine::Log::SetConsole(false);
    for (engine::World* w : {&server, &client}) {
      NetworkManager& n = NetworkManager::Of(*w);
      if (webSocket) {
        WebSocketOptions options;
        options.bindAddress = "127.0.0.1";
        n.SetTransport(std::make_unique<WebSocketTransport>(options));
      } else {
        EnetOptions options;
        options.bindAddress = "127.0.0.1";
        n.SetTransport(std::make_unique<EnetTransport>(options));
      }
      n.settings().port = 0;
      n.settings().compress = compress;
      n.settings().serverSendRate = 0;
      n.SetPlayerTemplate(PlayerTemplate());
      n.RegisterTemplate(BallTemplate());
    }
    NetworkManager::Of(server).StartServer();
    NetworkManager::Of(client).settings().connectPort = NetworkManager::Of(server).ListeningPort();
    NetworkManager::Of(client).StartClient();
    while (Player(client) == nullptr) Step();
    id = NetworkManager::Of(client).LocalClientId();
  }
  ~LayerPair() {
    NetworkManager::Of(client).Shutdown();
    NetworkManager::Of(server).Shutdown();
  }
  /// One frame of each world, the sending one first (its frame ends by sending; the other's
  /// begins by receiving).
  void Step(bool clientFirst = false) {
    if (clientFirst) client.Step(kFrame);
    server.Step(kFrame);
    if (!clientFirst) client.Step(kFrame);
  }
  static Bench* Player(engine::World& w) {
    for (engine::GameObject* root : w.roots()) {
      auto* o = root->GetComponent<NetworkObject>();
      if (o && o->IsSpawned() && o->IsPlayerObject()) return root->GetComponent<Bench>();
    }
    return nullptr;
  }
  engine::World server;
  engine::World client;
  ClientId id = 0;
};

/// Frames of kPerFrame launch requests from the client's player to the server.
struct LaunchFrameLoop {
  explicit LaunchFrameLoop(bool compress, bool webSocket = false)
      : pair(compress, webSocket), mine(LayerPair::Player(pair.client)), onServer(LayerPair::Player(pair.server)) {}
  /// Makes one frame of calls and steps both worlds until every body ran.
  void Frame() {
    {
      engine::World::Scope scope(pair.client);
      for (int i = 0; i < kPerFrame; ++i) mine->launch(engine::Vec3{0.6f, 0.8f, 0}, engine::Vec3{-25, -11, 0}, 0, 0);
    }
    expected += kPerFrame;
    while (onServer->launches < expected) pair.Step(/*clientFirst=*/true);
  }
  /// The sender's counters of the connection the calls go over.
  NetworkManager::Counters Sent() { return NetworkManager::Of(pair.client).CountersFor(kServerClientId); }
  LayerPair pair;
  Bench* mine;
  Bench* onServer;
  int64_t expected = 0;
};

/// Frames of kPerFrame contacts from the server, all to the client's player object.
struct ContactFrameLoop {
  explicit ContactFrameLoop(bool compress, bool webSocket = false)
      : pair(compress, webSocket), onServer(LayerPair::Player(pair.server)), copy(LayerPair::Player(pair.client)) {}
  void Frame() {
    {
      engine::World::Scope scope(pair.server);
      for (int i = 0; i < kPerFrame; ++i) onServer->hit(engine::Vec3{1.5f, -2, 0}, engine::Vec2{3, 4});
    }
    expected += kPerFrame;
    while (copy->hits < expected) pair.Step();
  }
  NetworkManager::Counters Sent() { return NetworkManager::Of(pair.server).CountersFor(pair.id); }
  LayerPair pair;
  Bench* onServer;
  Bench* copy;
  int64_t expected = 0;
};

/// Frames of kPerFrame contacts from the server, each to a ball of its own, as in a match: no two
/// calls in a row address one object, so none shares a record or an event with the one before
/// (the loops above do).
struct BallFrameLoop {
  explicit BallFrameLoop(bool compress, bool webSocket = false) : pair(compress, webSocket) {
    {
      engine::World::Scope scope(pair.server);
      for (int i = 0; i < kPerFrame; ++i) {
        engine::GameObject* ball = pair.server.Instantiate(BallTemplate(), engine::Vec3{}, 0.0f);
        ball->GetComponent<NetworkObject>()->Spawn();
        balls.push_back(ball->GetComponent<Bench>());
      }
    }
    while (NetworkManager::Of(pair.client).SpawnedCount() < static_cast<size_t>(kPerFrame) + 1) pair.Step();
    expected = Bench::allHits;
  }
  /// Sends one frame and steps both worlds until every contact ran.
  void Frame() {
    {
      engine::World::Scope scope(pair.server);
      for (Bench* ball : balls) ball->hit(engine::Vec3{1.5f, -2, 0}, engine::Vec2{3, 4});
    }
    expected += kPerFrame;
    while (Bench::allHits < expected) pair.Step();
  }
  NetworkManager::Counters Sent() { return NetworkManager::Of(pair.server).CountersFor(pair.id); }
  LayerPair pair;
  std::vector<Bench*> balls;
  int64_t expected = 0;
};

/// The layer's run of one loop; `Payload` is what each call carries.
template <class Loop, class Payload>
void LayerFrames(benchmark::State& state) {
  Loop loop(state.range(0) != 0);
  const auto before = loop.Sent();
  for (auto _ : state) loop.Frame();
  const auto after = loop.Sent();
  const double calls = static_cast<double>(state.iterations() * kPerFrame);
  state.SetItemsProcessed(state.iterations() * kPerFrame);
  state.SetBytesProcessed(state.iterations() * kPerFrame * static_cast<int64_t>(PayloadBytes<Payload>().size()));
  state.counters["framing_bytes"] = (after.bytesOut - before.bytesOut) / calls - PayloadBytes<Payload>().size();
}

void BM_Layer_LaunchRequests(benchmark::State& state) { LayerFrames<LaunchFrameLoop, Launch>(state); }
void BM_Layer_ContactBroadcasts(benchmark::State& state) { LayerFrames<ContactFrameLoop, Hit>(state); }
void BM_Layer_ContactBroadcastsToBalls(benchmark::State& state) { LayerFrames<BallFrameLoop, Hit>(state); }

constexpr int kTurnFrames = 200;

/// Two loops timed in turns of kTurnFrames frames in one process: a busy machine slows both alike,
/// which two runs seconds apart do not see.
struct Turns {
  double medianRatio = 0;  ///< over the turns: first's time over second's (second's speed over first's)
  double firstSeconds = 0, secondSeconds = 0;
  double messages = 0;  ///< each side's messages over all turns
};
template <class First, class Second>
Turns TimeInTurns(benchmark::State& state, First& first, Second& second) {
  using Clock = std::chrono::steady_clock;
  auto timeTurn = [](auto& loop) {
    const auto start = Clock::now();
    for (int i = 0; i < kTurnFrames; ++i) loop.Frame();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<double> ratios;
  Turns turns;
  for (auto _ : state) {
    const double a = timeTurn(first);
    const double b = timeTurn(second);
    turns.firstSeconds += a;
    turns.secondSeconds += b;
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  turns.medianRatio = ratios[ratios.size() / 2];
  turns.messages = static_cast<double>(state.iterations()) * kTurnFrames * kPerFrame;
  return turns;
}

// Each layer run (compress=0) and its batched raw baseline side by side, in turns: layer_over_raw
// is the median over the turns of the layer's speed over the raw speed of the turn before it;
// layer_msgs and raw_msgs are each side's messages a second over all turns.
template <class RawPayload, class Loop>
void LayerOverRaw(benchmark::State& state, bool fromServer) {
  RawFrameLoop<RawPayload> raw(fromServer, /*oneBatch=*/true);
  Loop layer(/*compress=*/false);
  const Turns turns = TimeInTurns(state, raw, layer);
  benchmark::DoNotOptimize(raw.pair.sum);
  state.counters["layer_over_raw"] = turns.medianRatio;
  state.counters["layer_msgs"] = benchmark::Counter(turns.messages / turns.secondSeconds);
  state.counters["raw_msgs"] = benchmark::Counter(turns.messages / turns.firstSeconds);
}

void BM_LayerOverRaw_LaunchRequests(benchmark::State& state) { LayerOverRaw<Launch, LaunchFrameLoop>(state, false); }
void BM_LayerOverRaw_ContactBroadcasts(benchmark::State& state) { LayerOverRaw<Hit, ContactFrameLoop>(state, true); }
void BM_LayerOverRaw_ContactBroadcastsToBalls(benchmark::State& state) {
  LayerOverRaw<HitToBall, BallFrameLoop>(state, true);
}

// The same layer case over WebSocket and over ENet, in turns as above.
template <class Loop>
void WebSocketOverEnet(benchmark::State& state) {
  Loop enet(/*compress=*/false, /*webSocket=*/false);
  Loop ws(/*compress=*/false, /*webSocket=*/true);
  const Turns turns = TimeInTurns(state, enet, ws);
  state.counters["ws_over_enet"] = turns.medianRatio;
  state.counters["ws_msgs"] = benchmark::Counter(turns.messages / turns.secondSeconds);
  state.counters["enet_msgs"] = benchmark::Counter(turns.messages / turns.firstSeconds);
}

void BM_WebSocketOverEnet_LaunchRequests(benchmark::State& state) { WebSocketOverEnet<LaunchFrameLoop>(state); }
void BM_WebSocketOverEnet_ContactBroadcasts(benchmark::State& state) { WebSocketOverEnet<ContactFrameLoop>(state); }
void BM_WebSocketOverEnet_ContactBroadcastsToBalls(benchmark::State& state) { WebSocketOverEnet<BallFrameLoop>(state); }

// The layer's runs take the argument compress=1 (its default) and compress=0.
const double kShortRun = skiprock::bench::QuickOr(2.0);
const double kTurnsRun = skiprock::bench::QuickOr(8.0);
BENCHMARK(BM_RawEnet_LaunchRequests)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_RawEnetBatched_LaunchRequests)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_Layer_LaunchRequests)->ArgName("compress")->Arg(1)->Arg(0)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_RawEnet_ContactBroadcasts)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_RawEnetBatched_ContactBroadcasts)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_Layer_ContactBroadcasts)->ArgName("compress")->Arg(1)->Arg(0)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_RawEnetBatched_ContactBroadcastsToBalls)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_Layer_ContactBroadcastsToBalls)->ArgName("compress")->Arg(1)->Arg(0)->UseRealTime()->MinTime(kShortRun);
BENCHMARK(BM_LayerOverRaw_LaunchRequests)->UseRealTime()->MinTime(kTurnsRun);
BENCHMARK(BM_LayerOverRaw_ContactBroadcasts)->UseRealTime()->MinTime(kTurnsRun);
BENCHMARK(BM_LayerOverRaw_ContactBroadcastsToBalls)->UseRealTime()->MinTime(kTurnsRun);
BENCHMARK(BM_WebSocketOverEnet_LaunchRequests)->UseRealTime()->MinTime(kTurnsRun);
BENCHMARK(BM_WebSocketOverEnet_ContactBroadcasts)->UseRealTime()->MinTime(kTurnsRun);
BENCHMARK(BM_WebSocketOverEnet_ContactBroadcastsToBalls)->UseRealTime()->MinTime(kTurnsRun);

}  // namespace
}  // namespace skiprock::net

BENCHMARK_MAIN();
