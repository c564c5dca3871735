/*
 * Carries the game's connections over the browser's WebSockets. Connect creates a socket and a
 * Connection, and the browser's callbacks then find that Connection through their user pointer.
 * Callbacks and local closes put their events in one queue, which Poll hands to the caller in
 * order; Poll also supplies the clock for the connect and silence timeouts. Each way of ending a
 * connection erases its Connection, so references to it must not be used afterwards.
 */
#include "platform/netcode/browser_websocket_transport.h"

#include <emscripten/websocket.h>

#include "platform/engine/log.h"

namespace skiprock::net {

namespace {

constexpr unsigned short kNormalClosure = 1000;
constexpr unsigned short kMessageTooBig = 1009;
constexpr unsigned short kUnsupportedData = 1003;
constexpr unsigned short kPolicyViolation = 1008;

}  // namespace

// Held through a unique_ptr in connections_, so its address stays fixed while the browser keeps it
// as the callbacks' user pointer.
struct BrowserWebSocketTransport::Connection {
  BrowserWebSocketTransport* owner = nullptr;
  ConnectionId id = 0;
  EMSCRIPTEN_WEBSOCKET_T socket = 0;
  std::string url;
  // Decides whether Send works, which timeout applies, and whether a close counts as ClosedByPeer
  // or ConnectFailed.
  bool open = false;
  // Negative means not stamped yet: Connect is given no time, so the first Poll afterwards starts
  // the connect timeout.
  float startedAt = -1.0f;
  float lastHeard = -1.0f;
  /// Set by the browser's calls; the next Poll stamps lastHeard with its clock (the transport's own
  /// clock may not have been polled for seconds before a connection opens).
  bool heard = false;
  TransportCounters counters;
};

/// The browser's calls, between two frames; each only queues what happened.
struct BrowserWebSocketTransport::Callbacks {
  static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
    auto* c = static_cast<Connection*>(user);
    c->open = true;
    c->heard = true;
    c->owner->Report({TransportEvent::Type::Connected, c->id, {}, DisconnectReason::ClosedByPeer});
    return EM_TRUE;
  }

  static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
    auto* c = static_cast<Connection*>(user);
    BrowserWebSocketTransport& t = *c->owner;
    if (!c->open) return EM_TRUE;
    c->heard = true;
    if (e->isText) {
      engine::Log::Warn("WebSocket {}: a text message, closing", c->url);
      // Close destroys the Connection, so the handler must return without touching c again.
      t.Close(*c, kUnsupportedData, "binary messages only", DisconnectReason::ClosedLocally);
      return EM_TRUE;
    }
    if (e->numBytes > t.options_.maxMessageBytes) {
      engine::Log::Warn("WebSocket {}: a message of {} bytes is over the limit, closing", c->url, e->numBytes);
      t.Close(*c, kMessageTooBig, "message too big", DisconnectReason::ClosedLocally);
      return EM_TRUE;
    }
    c->counters.bytesIn += e->numBytes;
    ++c->counters.messagesIn;
    TransportEvent event{TransportEvent::Type::Data, c->id, {}, DisconnectReason::ClosedByPeer};
    // The event needs its own copy of the bytes, since it waits in the queue until the next Poll.
    event.data.assign(e->data, e->data + e->numBytes);
    t.Report(std::move(event));
    return EM_TRUE;
  }

  static EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void* user) {
    // The close that follows every error says how the connection ended.
    engine::Log::Warn("WebSocket {}: error", static_cast<Connection*>(user)->url);
    return EM_TRUE;
  }

  static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
    auto* c = static_cast<Connection*>(user);
    BrowserWebSocketTransport& t = *c->owner;
    engine::Log::Info("WebSocket {} closed (code {})", c->url, e->code);
    const DisconnectReason reason = c->open ? DisconnectReason::ClosedByPeer : DisconnectReason::ConnectFailed;
    // Copied out because the id is still needed for the event after the erase. Data queued earlier
    // stays ahead of this Disconnected event.
    const ConnectionId id = c->id;
    emscripten_websocket_delete(c->socket);
    t.connections_.erase(id);  // `c` is gone from here on
    t.Report({TransportEvent::Type::Disconnected, id, {}, reason});
    return EM_TRUE;
  }
};

BrowserWebSocketTransport::BrowserWebSocketTransport(BrowserWebSocketOptions options) : options_(options) {}

BrowserWebSocketTransport::~BrowserWebSocketTransport() { Shutdown(); }

bool BrowserWebSocketTransport::Listen(uint16_t) {
  engine::Log::Warn("a page cannot accept connections: hosting needs the desktop program");
  return false;
}

bool BrowserWebSocketTransport::Connect(const std::string& host, uint16_t port) {
  const std::string url = WebSocketUrl(host, port, options_.tls);
  if (url.empty()) {
    engine::Log::Warn("not a WebSocket address: {} {}", host, port);
    return false;
  }
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = url.c_str();
  attributes.protocols = nullptr;
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  // Failures come back as zero or a negative error code. No id has been used up and nothing stored
  // at this point.
  if (socket <= 0) {
    engine::Log::Warn("the browser refused a WebSocket to {}", url);
    return false;
  }

  auto c = std::make_unique<Connection>();
  c->owner = this;
  c->id = nextId_++;
  c->socket = socket;
  c->url = url;
  Connection* raw = c.get();
  connections_[c->id] = std::move(c);

  // Registered once the Connection is in the map, since OnClose looks it up there by id to erase
  // it.
  emscripten_websocket_set_onopen_callback(socket, raw, Callbacks::OnOpen);
  emscripten_websocket_set_onmessage_callback(socket, raw, Callbacks::OnMessage);
  emscripten_websocket_set_onerror_callback(socket, raw, Callbacks::OnError);
  emscripten_websocket_set_onclose_callback(socket, raw, Callbacks::OnClose);
  return true;
}

void BrowserWebSocketTransport::Report(TransportEvent event) { pending_.push_back(std::move(event)); }

bool BrowserWebSocketTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  auto it = connections_.find(connection);
  if (it == connections_.end()) return false;
  Connection& c = *it->second;
  // A message of exactly maxMessageBytes is still sent. A longer one is refused but leaves the
  // connection open.
  if (!c.open || message.size() > options_.maxMessageBytes) return false;
  unsigned long long buffered = 0;
  emscripten_websocket_get_buffered_amount(c.socket, &buffered);
  // Counts what the browser still holds plus this message. With a limit of 1000, 900 bytes waiting
  // and a message of 200 make 1100, so the connection is closed and the caller later gets a
  // TimedOut event as well as the false.
  if (buffered + message.size() > options_.maxBufferedBytes) {
    engine::Log::Warn("WebSocket {}: {} bytes wait unsent, closing", c.url, buffered);
    Close(c, kPolicyViolation, "link too slow", DisconnectReason::TimedOut);
    return false;
  }
  // The browser copies the bytes before the call returns.
  if (emscripten_websocket_send_binary(c.socket, const_cast<uint8_t*>(message.data()),
                                       static_cast<uint32_t>(message.size())) != EMSCRIPTEN_RESULT_SUCCESS) {
    return false;
  }
  c.counters.bytesOut += message.size();
  ++c.counters.messagesOut;
  return true;
}

void BrowserWebSocketTransport::Poll(float now, std::vector<TransportEvent>& events) {
  // Collected first and closed after the loop, because Close erases from the map being walked.
  std::vector<std::pair<ConnectionId, DisconnectReason>> expired;
  for (auto& [id, c] : connections_) {
    if (c->startedAt < 0.0f) c->startedAt = now;
    // Done before the timeout tests, so a message that came in since the last Poll counts as heard
    // now and keeps the connection alive.
    if (c->heard) {
      c->lastHeard = now;
      c->heard = false;
    }
    // With connectSeconds at 5 and a first Poll at 10, a Poll at 15 still waits and the next later
    // one gives up.
    if (!c->open && now - c->startedAt > options_.connectSeconds) {
      engine::Log::Warn("WebSocket {}: no answer within {} s", c->url, options_.connectSeconds);
      expired.emplace_back(id, DisconnectReason::ConnectFailed);
    } else if (c->open && c->lastHeard >= 0.0f && now - c->lastHeard > options_.timeoutSeconds) {
      engine::Log::Warn("WebSocket {}: silent for {} s", c->url, options_.timeoutSeconds);
      expired.emplace_back(id, DisconnectReason::TimedOut);
    }
  }
  for (auto [id, why] : expired) Close(*connections_.at(id), kNormalClosure, "", why);
  // Comes after the closes, so a connection that expired in this Poll is also reported by it.
  for (TransportEvent& e : pending_) events.push_back(std::move(e));
  pending_.clear();
}

// Ends a connection from this side and queues its single Disconnected event. Deleting the socket
// keeps OnClose from reporting a second one. Callers pass a reference into the map, which is dead
// on return.
void BrowserWebSocketTransport::Close(Connection& c, unsigned short code, const char* reason, DisconnectReason why) {
  emscripten_websocket_close(c.socket, code, reason);
  // No more callbacks: the connection ends here, whatever the browser reports later.
  emscripten_websocket_delete(c.socket);
  const ConnectionId id = c.id;
  connections_.erase(id);  // `c` is gone from here on
  Report({TransportEvent::Type::Disconnected, id, {}, why});
}

void BrowserWebSocketTransport::Disconnect(ConnectionId connection) {
  auto it = connections_.find(connection);
  if (it != connections_.end()) Close(*it->second, kNormalClosure, "", DisconnectReason::ClosedLocally);
}

// Ends everything silently: no Disconnected events are queued, and events not yet polled are
// dropped. nextId_ keeps counting, so a later connection does not take an old id.
void BrowserWebSocketTransport::Shutdown() {
  for (auto& [id, c] : connections_) {
    emscripten_websocket_close(c->socket, kNormalClosure, "");
    emscripten_websocket_delete(c->socket);
  }
  connections_.clear();
  pending_.clear();
}

// Takes effect at the next Poll, for connections already open too.
void BrowserWebSocketTransport::SetTimeout(float seconds) { options_.timeoutSeconds = seconds; }

TransportCounters BrowserWebSocketTransport::Counters(ConnectionId connection) const {
  auto it = connections_.find(connection);
  // Counters go away with their connection, so an ended or unknown id yields default ones.
  return it == connections_.end() ? TransportCounters{} : it->second->counters;
}

}  // namespace skiprock::net
