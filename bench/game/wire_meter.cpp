#include <functional>
#include "wire_meter.h"

#include <enet/enet.h>

#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/map/item.h"
#include "game/net/rpc_ids.h"
#include "game/player/player.h"
#include "game/scene/templates.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/network_object.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/wire.h"

namespace skiprock::bench {

namespace {

using net::protocol::MessageType;

/// A brick status change: the brick index (16 bits) and the status byte.
constexpr uint64_t kBrickChangeBytes = 3;
/// A contact correction: a position (x, y, z) and a velocity (x, y), 12 + 8 bytes.
constexpr uint64_t kCorrectionBytes = 20;
/// Status bytes of players are 1..10; 0 is neutral and 100 on creep.
constexpr uint8_t kFirstCreepStatus = 100;

std::string TemplateName(uint32_t id) {
  for (const engine::Template* t : game::Templates().Networked()) {
    if (t->Id() == id) return t->name;
  }
  return "template " + std::to_string(id);
}

std::string RpcName(uint32_t id) {
  namespace ids = game::RpcId;
  switch (id) {
    case ids::SubmitLaunchBallRequestServerRpc: return "SubmitLaunchBallRequestServerRpc";
    case ids::SubmitMoveBaseRequestServerRpc: return "SubmitMoveBaseRequestServerRpc";
    case ids::OnMoveBaseClientRpc: return "OnMoveBaseClientRpc";
    case ids::OnGetBuffClientRpc: return "OnGetBuffClientRpc";
    case ids::OnGameEndClientRpc: return "OnGameEndClientRpc";
    case ids::OnHitClientRpc: return "OnHitClientRpc";
    case ids::OnBallEndClientRpc: return "OnBallEndClientRpc";
    default: return "rpc " + std::to_string(id);
  }
}

std::string FieldName(const net::NetworkBehaviour& b, const net::NetworkField* f) {
  if (const auto* m = dynamic_cast<const game::BattleMap*>(&b)) {
    if (f == &m->_bricksStatus) return "BattleMap._bricksStatus";
    if (f == &m->GameTimer) return "BattleMap.GameTimer";
  }
  if (const auto* ball = dynamic_cast<const game::BallBase*>(&b)) {
    if (f == &ball->Position) return "Ball.Position";
    if (f == &ball->Velocity) return "Ball.Velocity";
    if (f == &ball->PlayerIndex) return "Ball.PlayerIndex";
    if (f == &ball->hp) return "Ball.hp";
    if (f == &ball->ballType) return "Ball.ballType";
  }
  if (const auto* p = dynamic_cast<const game::Player*>(&b)) {
    if (f == &p->energy) return "Player.energy";
    if (f == &p->BasePos) return "Player.BasePos";
    if (f == &p->playerId) return "Player.playerId";
    if (f == &p->ballCount) return "Player.ballCount";
  }
  if (const auto* item = dynamic_cast<const game::Item*>(&b)) {
    if (f == &item->mapItem) return "Item.mapItem";
  }
  return "field " + std::to_string(f->index());
}

const char* MessageName(uint8_t type) {
  switch (static_cast<MessageType>(type)) {
    case MessageType::ConnectRequest: return "connect request";
    case MessageType::Approved: return "approved";
    case MessageType::Refused: return "refused";
    case MessageType::SyncDone: return "sync done";
    case MessageType::Spawn: return "spawn";
    case MessageType::Despawn: return "despawn";
    case MessageType::Delta: return "delta";
    case MessageType::ListChange: return "list";
    case MessageType::ServerRpc: return "server rpc";
    case MessageType::ClientRpc: return "client rpc";
  }
  return "unknown";
}

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

EnetWireModel EnetWireModel::Enet13() {
  return EnetWireModel{
      .mtu = ENET_HOST_DEFAULT_MTU,
      .protocolHeader = sizeof(ENetProtocolHeader),
      .reliableCommand = sizeof(ENetProtocolSendReliable),
      .fragmentCommand = sizeof(ENetProtocolSendFragment),
      .acknowledge = sizeof(ENetProtocolAcknowledge),
      .ipUdpHeaders = 20 + 8,
  };
}

WireMeter::WireMeter(std::unique_ptr<net::Transport> inner, EnetWireModel model)
    : inner_(std::move(inner)), model_(model) {}

WireMeter::~WireMeter() = default;

// ---------------------------------------------------------------- transport

bool WireMeter::Listen(uint16_t port) { return inner_->Listen(port); }
bool WireMeter::Connect(const std::string& host, uint16_t port) { return inner_->Connect(host, port); }
uint16_t WireMeter::LocalPort() const { return inner_->LocalPort(); }
void WireMeter::Flush() { inner_->Flush(); }
void WireMeter::Disconnect(net::ConnectionId connection) { inner_->Disconnect(connection); }
void WireMeter::Shutdown() { inner_->Shutdown(); }
void WireMeter::SetTimeout(float seconds) { inner_->SetTimeout(seconds); }
net::TransportCounters WireMeter::Counters(net::ConnectionId connection) const { return inner_->Counters(connection); }
size_t WireMeter::MaxMessageSize() const { return inner_->MaxMessageSize(); }

bool WireMeter::Send(net::ConnectionId connection, std::span<const uint8_t> message) {
  if (!inner_->Send(connection, message)) return false;
  if (!seen_[connection]) {
    seen_[connection] = true;
    ++connectionsSeen_;
  }
  FrameTally& frame = frame_[connection];
  frame.packets.push_back(message.size());
  ++totals_.packetsOut;
  totals_.packetBytesOut += message.size();
  ReadPacket(frame, message);
  return true;
}

void WireMeter::Poll(float now, std::vector<net::TransportEvent>& events) {
  const size_t first = events.size();
  inner_->Poll(now, events);
  for (size_t i = first; i < events.size(); ++i) {
    const net::TransportEvent& e = events[i];
    if (e.type != net::TransportEvent::Type::Data) continue;
    ++frame_[e.connection].received;
    ++totals_.packetsIn;
    totals_.packetBytesIn += e.data.size();
    ReadIncoming(e.data);
  }
}

// ---------------------------------------------------------------- frames

void WireMeter::EndFrame() {
  const uint64_t fitsOne = model_.mtu - model_.protocolHeader;
  const uint64_t fragmentPayload = model_.mtu - model_.protocolHeader - model_.fragmentCommand;
  for (auto& [connection, frame] : frame_) {
    uint64_t commands = 0;
    for (size_t packet : frame.packets) {
      if (packet + model_.reliableCommand <= fitsOne) {
        commands += model_.reliableCommand + packet;
      } else {
        commands += CeilDiv(packet, fragmentPayload) * model_.fragmentCommand + packet;
      }
    }
    const uint64_t datagrams = commands == 0 ? 0 : CeilDiv(commands, fitsOne);
    uint64_t packetBytes = 0;
    for (size_t packet : frame.packets) packetBytes += packet;
    totals_.datagramsOut += datagrams;
    totals_.commandHeaderBytes += commands - packetBytes;
    totals_.datagramHeaderBytes += datagrams * (model_.protocolHeader + model_.ipUdpHeaders);
    totals_.wireBytesOut += commands + datagrams * (model_.protocolHeader + model_.ipUdpHeaders);
    // ENet acknowledges every reliable packet of the client in its next datagram to it.
    if (frame.received > 0) {
      totals_.ackBytesOut += frame.received * model_.acknowledge;
      if (datagrams == 0) {
        ++totals_.ackOnlyDatagrams;
        totals_.ackBytesOut += model_.protocolHeader + model_.ipUdpHeaders;
      }
    }
    if (frame.changeBytes > 0) {
      totals_.floorChangeBytes += frame.changeBytes;
      ++totals_.floorDatagrams;
      totals_.floorBytes += frame.changeBytes + model_.DatagramFloor();
    }
    frame = FrameTally{};
  }
}

// ---------------------------------------------------------------- reading

void WireMeter::Count(std::map<std::string, Category>& into, const std::string& what, size_t bytes) {
  Category& c = into[what];
  ++c.messages;
  c.bytes += bytes;
}

void WireMeter::ForEachMessage(std::span<const uint8_t> packet, std::map<std::string, Category>& unreadable,
                               const std::function<void(uint8_t, std::span<const uint8_t>, size_t)>& read) {
  net::Reader r(packet);
  while (r.remaining() > 0) {
    const size_t start = r.position();
    uint8_t type = 0;
    uint32_t length = 0;
    std::span<const uint8_t> body;
    if (!r.ReadU8(type) || !r.ReadVarU32(length) || !r.ReadBytes(length, body)) {
      Count(unreadable, "unreadable", packet.size() - start);
      return;
    }
    read(type, body, r.position() - start);
  }
}

void WireMeter::ReadPacket(FrameTally& frame, std::span<const uint8_t> packet) {
  ForEachMessage(packet, sent_, [&](uint8_t type, std::span<const uint8_t> body, size_t whole) {
    ReadMessage(frame, type, body, whole);
  });
}

void WireMeter::ReadMessage(FrameTally& frame, uint8_t type, std::span<const uint8_t> body, size_t wholeSize) {
  net::Reader r(body);
  uint32_t object = 0;
  const auto kind = static_cast<MessageType>(type);
  if (kind != MessageType::Spawn && kind != MessageType::Despawn && kind != MessageType::Delta &&
      kind != MessageType::ListChange && kind != MessageType::ClientRpc) {
    Count(sent_, MessageName(type), wholeSize);
    return;
  }
  r.ReadVarU32(object);
  if (kind == MessageType::Spawn) {
    uint32_t templateId = 0;
    r.ReadU32(templateId);
    templateOf_[object] = templateId;
    Learn(templateId, object);
    Count(sent_, "spawn " + TemplateName(templateId), wholeSize);
    return;
  }
  Layout* layout = LayoutOf(object);
  const std::string owner = layout ? layout->name : "unknown object";
  if (kind == MessageType::Despawn) {
    Count(sent_, "despawn " + owner, wholeSize);
    return;
  }
  uint8_t behaviour = 0;
  r.ReadU8(behaviour);
  const std::vector<FieldInfo>* fields =
      layout && behaviour < layout->behaviours.size() ? &layout->behaviours[behaviour] : nullptr;

  if (kind == MessageType::ClientRpc) {
    uint32_t rpc = 0;
    r.ReadU32(rpc);
    Count(sent_, "rpc " + RpcName(rpc), wholeSize);
    if (rpc == game::RpcId::OnHitClientRpc) {
      ++totals_.corrections;
      frame.changeBytes += kCorrectionBytes;
    }
    return;
  }
  if (kind == MessageType::ListChange) {
    uint8_t field = 0, change = 0;
    r.ReadU8(field);
    r.ReadU8(change);
    const std::string name = fields && field < fields->size() ? (*fields)[field].name : owner + " list";
    Count(sent_, "list " + name, wholeSize);
    if (name == "BattleMap._bricksStatus") {
      uint32_t index = 0;
      uint8_t status = 0;
      if (change != static_cast<uint8_t>(net::NetworkListEventType::Add)) r.ReadVarU32(index);
      r.ReadU8(status);
      ++totals_.brickChanges;
      if (status > 0 && status < kFirstCreepStatus) ++totals_.captures;
      frame.changeBytes += kBrickChangeBytes;
    }
    return;
  }
  // A delta: (field, value) pairs; the value sizes come from the live object's fields.
  std::string name;
  while (r.remaining() > 0) {
    uint8_t field = 0;
    r.ReadU8(field);
    if (!name.empty()) name += '+';
    if (!fields || field >= fields->size() || (*fields)[field].list) {
      name += '?';
      break;
    }
    const FieldInfo& info = (*fields)[field];
    name += info.name;
    std::span<const uint8_t> skipped;
    if (!r.ReadBytes(info.size, skipped)) break;
  }
  Count(sent_, "delta " + name, wholeSize);
}

void WireMeter::ReadIncoming(std::span<const uint8_t> packet) {
  ForEachMessage(packet, received_, [&](uint8_t type, std::span<const uint8_t> body, size_t whole) {
    if (static_cast<MessageType>(type) == MessageType::ServerRpc) {
      net::Reader b(body);
      uint32_t object = 0, rpc = 0;
      uint8_t behaviour = 0;
      b.ReadVarU32(object);
      b.ReadU8(behaviour);
      b.ReadU32(rpc);
      Count(received_, "rpc " + RpcName(rpc), whole);
    } else {
      Count(received_, MessageName(type), whole);
    }
  });
}

WireMeter::Layout* WireMeter::LayoutOf(net::NetworkObjectId object) {
  auto it = templateOf_.find(object);
  if (it == templateOf_.end()) return nullptr;
  auto layout = layouts_.find(it->second);
  if (layout == layouts_.end()) return nullptr;
  if (layout->second.behaviours.empty()) Learn(it->second, object);
  return &layout->second;
}

void WireMeter::Learn(uint32_t templateId, net::NetworkObjectId object) {
  Layout& layout = layouts_[templateId];
  if (layout.name.empty()) layout.name = TemplateName(templateId);
  if (!layout.behaviours.empty() || server_ == nullptr) return;
  const net::NetworkObject* live = server_->FindSpawned(object);
  if (live == nullptr) return;
  for (const net::NetworkBehaviour* b : live->behaviours()) {
    std::vector<FieldInfo> fields;
    if (b != nullptr) {
      for (const net::NetworkField* f : b->fields()) {
        FieldInfo info{FieldName(*b, f), f->IsList(), 0};
        if (!info.list) {
          net::Writer w;
          f->WriteState(w);
          info.size = w.size();
        }
        fields.push_back(std::move(info));
      }
    }
    layout.behaviours.push_back(std::move(fields));
  }
}

}  // namespace skiprock::bench
