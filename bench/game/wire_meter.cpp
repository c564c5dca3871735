/*
 * Wraps a net::Transport, passes each call to it, and accounts for the bytes that cross it. Send
 * and Poll undo the compression of each packet and walk its messages, adding their sizes to named
 * categories for what was sent and received. Names come from layouts that Learn builds out of the
 * server's live objects when a spawn passes by, so spawns must be seen before the updates that
 * refer to them. Meanwhile each connection gathers a tally of the frame, and EndFrame turns it
 * into modelled ENet datagrams, acknowledgements and a lower bound, then resets it. Call EndFrame
 * once per frame, after the sends.
 */
#include "wire_meter.h"
#include <functional>

#include <enet/enet.h>

#include <algorithm>
#include <array>

#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/map/item.h"
#include "game/net/rpc_ids.h"
#include "game/player/player.h"
#include "game/scene/templates.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_list.h"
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

// Searches the networked templates by id. An id that is not among them keeps its number in the
// name, so two such templates still get separate categories.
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

// Finds the name by comparing the field's address with the members of the concrete behaviour, so f
// must belong to this very object b, not to another instance of its class.
std::string FieldName(const net::NetworkBehaviour& b, const net::NetworkField* f) {
  if (const auto* m = dynamic_cast<const game::BattleMap*>(&b)) {
    // ReadUpdate compares against this exact text to find the brick list; change both together or
    // brick changes stop being counted.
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

// Bytes of a varint with seven value bits in each byte: 0 and 127 take one, 128 and 300 take two,
// 16384 takes three.
size_t VarintSize(uint64_t v) {
  size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// Rebuilds the encoded size from the parsed item: a head byte, one more byte when the behaviour
// number does not fit in the head, the body's length as a varint, and the body. A 200-byte body
// with a small behaviour number gives 1 + 0 + 2 + 200 = 203.
size_t ItemSize(const net::msg::Item& item) {
  return 1 + (item.behaviour >= net::protocol::kBehaviourFollows ? 1 : 0) + VarintSize(item.body.size()) +
         item.body.size();
}

// Rounds up, so 2801 over 1400 gives 3 and 0 gives 0. b must not be zero.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// Takes the header sizes from ENet's own structs, so the model follows the library it is built
// with. The 20 + 8 bytes are an IPv4 header without options and a UDP header.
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

// Takes ownership of inner, which must not be null: the forwarding methods use it without a check.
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
// These are the inner transport's own counters, not the figures modelled in EndFrame.
net::TransportCounters WireMeter::Counters(net::ConnectionId connection) const { return inner_->Counters(connection); }
size_t WireMeter::MaxMessageSize() const { return inner_->MaxMessageSize(); }

bool WireMeter::Send(net::ConnectionId connection, std::span<const uint8_t> message) {
  // A message the inner transport refuses returns here, before it can reach the tallies or advance
  // a decompressor.
  if (!inner_->Send(connection, message)) return false;
  // Started after the inner send, so ownSeconds_ holds the cost of metering alone and can be told
  // apart from the transport's.
  const auto started = std::chrono::steady_clock::now();
  // Counts a connection once, at its first accepted send; one that has only been received from is
  // not counted.
  if (!seen_[connection]) {
    seen_[connection] = true;
    ++connectionsSeen_;
  }
  FrameTally& frame = frame_[connection];
  // Kept as sent, still compressed, because EndFrame needs the size of each packet to decide
  // whether it travels whole or in fragments.
  frame.packets.emplace_back(message.begin(), message.end());
  ++totals_.packetsOut;
  totals_.packetBytesOut += message.size();
  const std::span<const uint8_t> plain = Unpacked(outgoingStreams_, connection, message);
  // The sizes are unsigned, so the comparison keeps the difference from wrapping when the plain
  // form is no larger, or is empty because unpacking failed. A 500-byte packet that unpacks to
  // 1200 saves 700.
  totals_.compressionSavedBytes += plain.size() > message.size() ? plain.size() - message.size() : 0;
  // Reads the unpacked form, so the categories hold bytes before compression and can add up to
  // more than packetBytesOut.
  ReadPacket(connection, frame, plain);
  ownSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}

void WireMeter::Poll(float now, std::vector<net::TransportEvent>& events) {
  // The caller's vector may already hold events; only those appended by this poll are metered.
  const size_t first = events.size();
  inner_->Poll(now, events);
  const auto started = std::chrono::steady_clock::now();
  for (size_t i = first; i < events.size(); ++i) {
    const net::TransportEvent& e = events[i];
    if (e.type != net::TransportEvent::Type::Data) continue;
    // EndFrame charges one acknowledgement for each packet counted here.
    ++frame_[e.connection].received;
    ++totals_.packetsIn;
    totals_.packetBytesIn += e.data.size();
    ReadIncoming(e.connection, Unpacked(incomingStreams_, e.connection, e.data));
  }
  ownSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// ---------------------------------------------------------------- frames

void WireMeter::EndFrame() {
  const uint64_t fitsOne = model_.mtu - model_.protocolHeader;
  // Room for payload in one fragment. For example, an mtu of 1400 with a 4-byte protocol header
  // and a 24-byte fragment command gives 1396 for fitsOne and 1372 here.
  const uint64_t fragmentPayload = model_.mtu - model_.protocolHeader - model_.fragmentCommand;
  for (auto& [connection, frame] : frame_) {
    (void)connection;
    uint64_t commands = 0;
    uint64_t packetBytes = 0;
    for (const auto& packet : frame.packets) {
      packetBytes += packet.size();
      // A packet that fits one datagram with its command costs one header; a larger one costs a
      // fragment header per piece. With the sizes above, 3000 bytes need 3 fragments, so 72 + 3000
      // = 3072 command bytes, which fill 3 datagrams.
      if (packet.size() + model_.reliableCommand <= fitsOne) {
        commands += model_.reliableCommand + packet.size();
      } else {
        commands += CeilDiv(packet.size(), fragmentPayload) * model_.fragmentCommand + packet.size();
      }
    }
    // All commands of the frame share datagrams and are treated as one run of bytes, without gaps
    // between them.
    const uint64_t datagrams = commands == 0 ? 0 : CeilDiv(commands, fitsOne);
    const uint64_t sent = commands;
    totals_.datagramsOut += datagrams;
    // commands includes the payload, so taking the packets' bytes off leaves the command headers
    // alone.
    totals_.commandHeaderBytes += commands - packetBytes;
    totals_.datagramHeaderBytes += datagrams * (model_.protocolHeader + model_.ipUdpHeaders);
    // Acknowledgements are not part of this sum; they are kept in ackBytesOut.
    totals_.wireBytesOut += sent + datagrams * (model_.protocolHeader + model_.ipUdpHeaders);
    // ENet acknowledges every reliable packet of the client in its next datagram to it.
    if (frame.received > 0) {
      totals_.ackBytesOut += frame.received * model_.acknowledge;
      // Acknowledgements ride along with outgoing data when there is some. Otherwise they need a
      // datagram of their own and its headers are charged here: three 8-byte acknowledgements with
      // 4 + 28 bytes of headers make 56.
      if (datagrams == 0) {
        ++totals_.ackOnlyDatagrams;
        totals_.ackBytesOut += model_.protocolHeader + model_.ipUdpHeaders;
      }
    }
    // The floor is what the frame's changes would cost as bare data in a single datagram, whatever
    // their number. Two brick changes and one correction are 2 * 3 + 20 = 26 bytes plus
    // DatagramFloor().
    if (frame.changeBytes > 0) {
      totals_.floorChangeBytes += frame.changeBytes;
      ++totals_.floorDatagrams;
      totals_.floorBytes += frame.changeBytes + model_.DatagramFloor();
    }
    frame = FrameTally{};
  }
}

// Returns the packet itself if it is not compressed, otherwise a view of a member buffer that a
// later call may overwrite, so use the result before unpacking again. A packet that cannot be
// unpacked gives an empty span.
std::span<const uint8_t> WireMeter::Unpacked(
    std::map<net::ConnectionId, std::unique_ptr<net::StreamDecompressor>>& streams, net::ConnectionId connection,
    std::span<const uint8_t> packet) {
  if (!packet.empty() &&
      (packet[0] == net::protocol::kSharedStreamPiece || packet[0] == net::protocol::kSharedStreamStart)) {
    // The same shared piece goes to several connections but may pass through the stream only once,
    // since each piece builds on the earlier ones. Repeats are answered from the stored result;
    // they must directly follow each other, as only the latest piece is remembered.
    if (std::equal(packet.begin(), packet.end(), lastSharedPiece_.begin(), lastSharedPiece_.end()))
      return lastSharedPlain_;
    net::msg::SharedStreamPacket piece;
    if (!net::msg::Read(packet, piece)) return lastSharedPlain_ = {};
    if (piece.start || !sharedStream_) sharedStream_ = std::make_unique<net::StreamDecompressor>();
    if (!sharedStream_->Decompress(piece.piece, piece.plainSize, lastSharedPlain_)) lastSharedPlain_.clear();
    // Stored even when decompression failed, so a repeat of that piece gives the empty result
    // again and is not fed to the stream a second time.
    lastSharedPiece_.assign(packet.begin(), packet.end());
    return lastSharedPlain_;
  }
  if (packet.empty() || packet[0] != net::protocol::kCompressedPacket) return packet;
  // Each connection has its own stream, and the caller passes a separate map for each direction,
  // because a decompressor's state depends on the pieces before.
  std::unique_ptr<net::StreamDecompressor>& stream = streams[connection];
  if (!stream) stream = std::make_unique<net::StreamDecompressor>();
  net::msg::CompressedPacket compressed;
  if (!net::msg::Read(packet, compressed) || !stream->Decompress(compressed.piece, compressed.plainSize, unpacked_))
    unpacked_.clear();
  return unpacked_;
}

// ---------------------------------------------------------------- reading

void WireMeter::Count(std::map<std::string, Category>& into, const std::string& what, size_t bytes) {
  Category& c = into[what];
  ++c.messages;
  c.bytes += bytes;
}

void WireMeter::ForEachMessage(std::span<const uint8_t> packet, std::map<std::string, Category>& unreadable,
                               const std::function<void(uint8_t, std::span<const uint8_t>, size_t)>& read) {
  const size_t end = net::msg::ForEachMessage(packet, [&](const net::msg::Frame& frame, size_t whole) {
    read(frame.type, frame.body, whole);
    return true;
  });
  // The walk returns the offset where it stopped; whatever lies behind it is booked as one
  // unreadable entry, so those bytes are not lost from the tally.
  if (end < packet.size()) Count(unreadable, "unreadable", packet.size() - end);
}

void WireMeter::ReadPacket(net::ConnectionId connection, FrameTally& frame, std::span<const uint8_t> packet) {
  ForEachMessage(packet, sent_, [&](uint8_t type, std::span<const uint8_t> body, size_t whole) {
    ReadMessage(connection, frame, type, body, whole);
  });
}

// A call carries either its full id or a short index that an earlier CallIndex message to the same
// connection defined. An index the book cannot resolve leaves the id at 0.
uint32_t WireMeter::CallIdOf(net::ConnectionId connection, const net::msg::CallItem& call) {
  if (call.index == net::protocol::kCallIdFollows) return call.callId;
  uint32_t id = 0;
  books_[connection].Find(call.index, id);
  return id;
}

// Cases that book the message themselves return. Those that break, such as a body that cannot be
// read, fall through to the last line and are counted under the message type's name.
void WireMeter::ReadMessage(net::ConnectionId connection, FrameTally& frame, uint8_t type,
                            std::span<const uint8_t> body, size_t wholeSize) {
  const auto kind = static_cast<MessageType>(type);
  switch (kind) {
    case MessageType::Spawn: {
      net::msg::Spawn spawn;
      if (!net::msg::Read(body, spawn)) break;
      // Later updates and despawns carry only the object id, so its template is remembered here.
      templateOf_[spawn.object] = spawn.templateId;
      Learn(spawn.templateId, spawn.object);
      Count(sent_, "spawn " + TemplateName(spawn.templateId), wholeSize);
      return;
    }
    case MessageType::Despawn: {
      net::msg::Despawn despawn;
      if (!net::msg::Read(body, despawn)) break;
      // The entry in templateOf_ is left in place, since the same despawn may still be sent to
      // other connections and needs its name there.
      Layout* layout = LayoutOf(despawn.object);
      Count(sent_, "despawn " + (layout ? layout->name : std::string("unknown object")), wholeSize);
      return;
    }
    case MessageType::CallIndex: {
      net::msg::CallIndex index;
      if (net::msg::Read(body, index)) books_[connection].Learn(index.index, index.callId);
      Count(sent_, "call index", wholeSize);
      return;
    }
    case MessageType::Update: {
      net::msg::Update update;
      if (!net::msg::Read(body, update)) break;
      ReadUpdate(connection, frame, update, wholeSize);
      return;
    }
    default: break;
  }
  Count(sent_, net::msg::NameOf(type), wholeSize);
}

void WireMeter::ReadUpdate(net::ConnectionId connection, FrameTally& frame, const net::msg::Update& update,
                           size_t wholeSize) {
  size_t itemBytes = 0;
  net::msg::ForEachRecord(update.records, [&](net::NetworkObjectId object, std::span<const uint8_t> items) {
    Layout* layout = LayoutOf(object);
    const std::string owner = layout ? layout->name : "unknown object";
    net::msg::ForEachItem(items, [&](const net::msg::Item& item) {
      const size_t size = ItemSize(item);
      itemBytes += size;
      // Null when the layout is not learned yet or has no such behaviour; fieldName then falls
      // back to the owner's name and the field's number.
      const std::vector<FieldInfo>* fields =
          layout && item.behaviour < layout->behaviours.size() ? &layout->behaviours[item.behaviour] : nullptr;
      auto fieldName = [&](size_t i) {
        return fields && i < fields->size() ? (*fields)[i].name : owner + " field " + std::to_string(i);
      };
      switch (item.kind) {
        case net::protocol::ItemKind::Values: {
          net::msg::ValuesItem values;
          std::string name;
          if (net::msg::Read(item.body, values)) {
            // Each set bit stands for one field in the item. A mask of 5 joins the names of fields
            // 0 and 2 with a plus, and the item's size is booked once under that combination, not
            // divided among the fields.
            for (size_t i = 0; i < 64; ++i) {
              if ((values.mask >> i & 1) == 0) continue;
              if (!name.empty()) name += '+';
              name += fieldName(i);
            }
          }
          Count(sent_, "values " + name, size);
          break;
        }
        case net::protocol::ItemKind::List: {
          net::msg::ListItem list;
          if (!net::msg::Read(item.body, list)) break;
          const std::string name = fieldName(list.field);
          Count(sent_, "list " + name, size);
          // Depends on a learned layout: under a fallback name the list is still booked, but its
          // brick changes are not counted.
          if (name == "BattleMap._bricksStatus") CountBrickChanges(frame, list.changes);
          break;
        }
        case net::protocol::ItemKind::Call: {
          net::msg::CallItem call;
          // The index was already carried in the item's head, so there is no call header to read
          // from the body.
          if (item.headIndex >= 0) {
            call.index = static_cast<uint8_t>(item.headIndex);
          } else if (!net::msg::Read(item.body, call)) {
            break;
          }
          const uint32_t rpc = CallIdOf(connection, call);
          Count(sent_, "rpc " + RpcName(rpc), size);
          if (rpc == game::RpcId::OnHitClientRpc) {
            ++totals_.corrections;
            frame.changeBytes += kCorrectionBytes;
          }
          break;
        }
      }
      return true;
    });
    return true;
  });
  // What remains after the items is the message's own overhead.
  Count(sent_, "~ update framing (type, length, record heads)", wholeSize - itemBytes);
}

// Walks the encoded list operations and adds each new brick status to the totals and to the
// frame's floor.
void WireMeter::CountBrickChanges(FrameTally& frame, std::span<const uint8_t> changes) {
  net::Reader r(changes);
  auto status = [&](uint8_t value) {
    ++totals_.brickChanges;
    // A capture is a status from 1 to 99: 7 counts, while 0 and 100 are changes but not captures.
    if (value > 0 && value < kFirstCreepStatus) ++totals_.captures;
    frame.changeBytes += kBrickChangeBytes;
  };
  while (r.remaining() > 0) {
    uint8_t op = 0;
    uint32_t index = 0, count = 0;
    uint8_t value = 0;
    r.ReadU8(op);
    // A run is a count followed by pairs of index and status. A count of 2 with (5, 3) and (6,
    // 100) gives two changes, one capture and 6 floor bytes.
    if (op == net::kListOpValueRun) {
      r.ReadVarU32(count);
      // A failed read ends the loop before status is called, so a cut-off pair is not counted and
      // an oversized count cannot run past the data.
      for (uint32_t i = 0; i < count && r.ReadVarU32(index) && r.ReadU8(value); ++i) status(value);
      continue;
    }
    const auto type = static_cast<net::NetworkListEventType>(op);
    // Clear is the operation byte alone, Add has only a value after it, and the others are read as
    // an index and a value.
    if (type == net::NetworkListEventType::Clear) continue;
    if (type != net::NetworkListEventType::Add) r.ReadVarU32(index);
    if (!r.ReadU8(value)) return;
    status(value);
  }
}

// The counterpart of ReadPacket for what clients send. Only Calls messages are broken down by
// item; the rest are booked by type.
void WireMeter::ReadIncoming(net::ConnectionId connection, std::span<const uint8_t> packet) {
  ForEachMessage(packet, received_, [&](uint8_t type, std::span<const uint8_t> body, size_t whole) {
    const auto kind = static_cast<MessageType>(type);
    if (kind == MessageType::CallIndex) {
      net::msg::CallIndex index;
      // Indexes defined by the client are kept apart from those in books_, because each side
      // numbers its own calls. The message itself is then counted by type below.
      if (net::msg::Read(body, index)) incomingBooks_[connection].Learn(index.index, index.callId);
    }
    net::msg::Calls calls;
    if (kind != MessageType::Calls || !net::msg::Read(body, calls)) {
      Count(received_, net::msg::NameOf(type), whole);
      return;
    }
    size_t itemBytes = 0;
    net::msg::ForEachRecord(calls.records, [&](net::NetworkObjectId, std::span<const uint8_t> items) {
      net::msg::ForEachItem(items, [&](const net::msg::Item& item) {
        net::msg::CallItem call;
        itemBytes += ItemSize(item);
        uint32_t rpc = 0;
        if (item.headIndex >= 0) {
          incomingBooks_[connection].Find(static_cast<uint8_t>(item.headIndex), rpc);
        } else if (net::msg::Read(item.body, call)) {
          rpc = call.index == net::protocol::kCallIdFollows ? call.callId : 0;
          if (rpc == 0) incomingBooks_[connection].Find(call.index, rpc);
        }
        // Booked even if the call could not be resolved, then under id 0, so its bytes do not end
        // up in the framing.
        Count(received_, "rpc " + RpcName(rpc), ItemSize(item));
        return true;
      });
      return true;
    });
    Count(received_, "~ calls framing (type, length, record heads)", whole - itemBytes);
  });
}

WireMeter::Layout* WireMeter::LayoutOf(net::NetworkObjectId object) {
  auto it = templateOf_.find(object);
  if (it == templateOf_.end()) return nullptr;
  auto layout = layouts_.find(it->second);
  if (layout == layouts_.end()) return nullptr;
  // The spawn may have been read while the server or the live object was not available, so
  // learning is tried again with the object at hand.
  if (layout->second.behaviours.empty()) Learn(it->second, object);
  return &layout->second;
}

// A layout belongs to a template, so the first live object found serves as the sample for all
// objects made from it. Without a server only the name is filled in, and the behaviours stay empty
// for a later attempt.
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
        // A list has no fixed size and keeps 0. Other fields are measured by writing their current
        // state to a scratch writer.
        if (!info.list) {
          net::Writer w;
          f->WriteState(w);
          info.size = w.size();
        }
        fields.push_back(std::move(info));
      }
    }
    // Added even for a null behaviour, as an empty list, so that positions here still match the
    // behaviour numbers in update items.
    layout.behaviours.push_back(std::move(fields));
  }
}

}  // namespace skiprock::bench
