#pragma once
// What the netcode fuzz targets share: a transport whose traffic the target scripts, and small
// replicated test objects with fields and calls of every argument type.
#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/netcode.h"
#include "platform/netcode/stream_compression.h"

namespace skiprock::net::fuzzing {

/// A transport fed by the fuzz target: events are queued by hand and handed out by Poll; what the
/// layer sends is counted and forgotten.
class ScriptedTransport final : public Transport {
 public:
  bool Listen(uint16_t) override { return true; }
  bool Connect(const std::string&, uint16_t) override { return true; }
  uint16_t LocalPort() const override { return 7777; }
  bool Send(ConnectionId, std::span<const uint8_t> message) override {
    sent += message.size();
    return true;
  }
  void Poll(float, std::vector<TransportEvent>& events) override {
    while (!queued.empty()) {
      events.push_back(std::move(queued.front()));
      queued.pop_front();
    }
  }
  void Disconnect(ConnectionId connection) override { Push(TransportEvent::Type::Disconnected, connection); }
  void Shutdown() override { queued.clear(); }
  void SetTimeout(float) override {}
  TransportCounters Counters(ConnectionId) const override { return {}; }
  size_t MaxMessageSize() const override { return 1024 * 1024; }

  void Push(TransportEvent::Type type, ConnectionId connection, std::vector<uint8_t> data = {}) {
    TransportEvent e;
    e.type = type;
    e.connection = connection;
    e.data = std::move(data);
    queued.push_back(std::move(e));
  }

  std::deque<TransportEvent> queued;
  size_t sent = 0;
};

struct Item {
  int16_t Index = 0;
  uint8_t Type = 0;
  bool operator==(const Item&) const = default;
};

/// The packets as a compressing peer sends them: pieces of one stream. Random bytes almost never
/// make a piece that decompresses; these carry the input through the decompressor to the decoders.
inline std::vector<std::vector<uint8_t>> AsCompressedStream(std::vector<std::vector<uint8_t>> packets) {
  StreamCompressor compressor;
  for (auto& packet : packets) {
    if (packet.empty()) continue;
    Writer piece(packet.size() + 16);
    msg::Write(piece, msg::CompressedPacket{static_cast<uint32_t>(packet.size()), {}});
    std::vector<uint8_t> bytes = piece.TakeBytes();
    if (!compressor.Compress(packet, bytes)) break;
    packet = std::move(bytes);
  }
  return packets;
}

}  // namespace skiprock::net::fuzzing

template <>
struct skiprock::net::Serializer<skiprock::net::fuzzing::Item> {
  static void Write(Writer& w, const fuzzing::Item& v) {
    w.WriteI16(v.Index);
    w.WriteU8(v.Type);
  }
  static bool Read(Reader& r, fuzzing::Item& v) { return r.ReadI16(v.Index) && r.ReadU8(v.Type); }
};

namespace skiprock::net::fuzzing {

/// Fields of each kind and calls of each argument type; the bodies write replicated state, spawn
/// and despawn, and throw, as game bodies do.
class Target : public NetworkBehaviour {
 public:
  NetworkVariable<int32_t> energy{this, 40};
  NetworkVariable<engine::Vec3> basePos{this, {}};
  NetworkVariable<float> timer{this, 0};
  NetworkVariable<uint8_t> balls{this, 3};
  NetworkVariable<bool> flag{this, false};
  NetworkVariable<engine::Vec2> velocity{this, {}};
  NetworkVariable<Item> item{this, {}};
  NetworkList<uint8_t> status{this};

  ServerRpc<engine::Vec3, engine::Vec3, int32_t, int32_t> launch{
      this, 2041307000u, [this](engine::Vec3 dir, engine::Vec3 pos, int32_t index, int32_t type) {
        if (type < 0 || type > 4) throw std::out_of_range("type");
        energy.SetValue(energy.Value() - 20);
        basePos.SetValue(pos + dir);
        if (index >= 0 && index < 64) status.Add(static_cast<uint8_t>(index));
      }};
  ServerRpc<engine::Vec3> move{this, 2102184275u, [this](engine::Vec3 pos) { basePos.SetValue(pos); }};
  ServerRpc<std::optional<std::string>> say{this, 11u, [this](std::optional<std::string> text) {
                                              if (text && !text->empty())
                                                status.Insert(0, static_cast<uint8_t>((*text)[0]));
                                            }};
  ServerRpc<std::vector<uint64_t>> rank{this, 12u, [this](std::vector<uint64_t> ids) {
                                          if (!ids.empty() && status.Count() > 0)
                                            status.Set(0, static_cast<uint8_t>(ids[0]));
                                        }};
  ServerRpc<bool, uint8_t, Item> misc{this, 13u, [this](bool on, uint8_t n, Item i) {
                                        flag.SetValue(on);
                                        balls.SetValue(n);
                                        item.SetValue(i);
                                        if (n == 0 && status.Count() > 0) status.RemoveAt(0);
                                        if (n == 1) status.Clear();
                                      }};
  /// Spawns a new object (what >= 0) or despawns object -what.
  ServerRpc<int32_t> spawnOrDespawn{this, 14u, [this](int32_t what) { SpawnOrDespawn(what); }};
  ClientRpc<engine::Vec3, engine::Vec2> hit{this, 1706482460u, [this](engine::Vec3 pos, engine::Vec2 vel) {
                                              basePos.Reset(pos);
                                              velocity.Reset(vel);
                                            }};
  ClientRpc<std::optional<std::string>> toast{this, 3594074918u, [](std::optional<std::string> text) {
                                                if (text && text->size() > 3) throw std::runtime_error(*text);
                                              }};

  void SpawnOrDespawn(int32_t what);
};

/// A part on a child object, so that addressing reaches past the root.
class Part : public NetworkBehaviour {
 public:
  NetworkVariable<int32_t> hp{this, 5};
  ClientRpc<> end{this, 2399913524u, [this] { hp.Reset(0); }};
};

inline const engine::Template& ThingTemplate() {
  static const engine::Template t{"fuzz_thing", [](engine::GameObject& root) {
                                    root.AddComponent<NetworkObject>();
                                    root.AddComponent<Target>();
                                    root.AddChild("part")->AddComponent<Part>();
                                  }};
  return t;
}

inline const engine::Template& PlayerTemplate() {
  static const engine::Template t{"fuzz_player", [](engine::GameObject& root) {
                                    root.AddComponent<NetworkObject>();
                                    root.AddComponent<Target>();
                                  }};
  return t;
}

inline void Target::SpawnOrDespawn(int32_t what) {
  NetworkManager* manager = networkManager();
  if (manager == nullptr || !manager->IsServer()) return;
  if (what >= 0) {
    if (manager->SpawnedCount() < 64)
      world()
          .Instantiate(ThingTemplate(), {static_cast<float>(what % 100), 0, 0})
          ->GetComponent<NetworkObject>()
          ->Spawn();
    return;
  }
  if (NetworkObject* o = manager->FindSpawned(static_cast<NetworkObjectId>(-static_cast<int64_t>(what)))) o->Despawn();
}

/// Splits fuzz input into packets: each is a 16-bit little-endian length (capped by what is left)
/// and that many bytes.
/// Silences the console once per process; fuzzing prints nothing but findings.
inline void QuietLogs() {
  static const bool quiet = [] {
    engine::Log::SetConsole(false);
    return true;
  }();
  (void)quiet;
}

/// A networking layer on a scripted transport, with the fuzz templates registered.
inline ScriptedTransport& ScriptedManager(NetworkManager& net) {
  auto owned = std::make_unique<ScriptedTransport>();
  ScriptedTransport& transport = *owned;
  net.SetTransport(std::move(owned));
  net.RegisterTemplate(ThingTemplate());
  net.SetPlayerTemplate(PlayerTemplate());
  return transport;
}

inline std::vector<std::vector<uint8_t>> Packets(const uint8_t* data, size_t size, size_t maxPackets = 64) {
  std::vector<std::vector<uint8_t>> out;
  size_t pos = 0;
  while (pos + 2 <= size && out.size() < maxPackets) {
    size_t length = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    length = std::min(length, size - pos);
    out.emplace_back(data + pos, data + pos + length);
    pos += length;
  }
  return out;
}

}  // namespace skiprock::net::fuzzing
