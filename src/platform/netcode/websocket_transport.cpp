// The WebSocket transport on Boost.Beast and Boost.Asio (OpenSSL for wss). This is the only
// translation unit that includes them: they are heavy to compile.
#include "platform/netcode/websocket_transport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>

#include "platform/engine/log.h"
#include "platform/netcode/rate_limited_log.h"

namespace skiprock::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// The client asks for this path, and the server answers 404 to any other.
constexpr std::string_view kPath = "/play";
/// Largest upgrade request we read (a browser's is well under 2 KiB).
constexpr uint32_t kMaxUpgradeBytes = 8 * 1024;

/// beast::tcp_stream with a rate policy of our own, so that the teardown below is the one a
/// WebSocket on it uses (found by argument-dependent lookup, Beast's customization point).
struct NoRateLimit {
  // Both budgets are the largest size_t and the hooks do nothing, so the policy never holds back a
  // read or a write.
  size_t available_read_bytes() const noexcept { return std::numeric_limits<size_t>::max(); }
  size_t available_write_bytes() const noexcept { return std::numeric_limits<size_t>::max(); }
  void transfer_read_bytes(size_t) const noexcept {}
  void transfer_write_bytes(size_t) const noexcept {}
  void on_timer() const noexcept {}
};
using TcpStream = beast::basic_stream<tcp, asio::any_io_executor, NoRateLimit>;
using PlainSocket = websocket::stream<TcpStream>;
using TlsSocket = websocket::stream<beast::ssl_stream<TcpStream>>;

// After the closing frames, Beast's own teardown waits for the peer to close its side (and, over
// TLS, for its close_notify): a hostile peer holds that until the closing timeout, and the error of
// the failed wait then replaces the reason the connection was failed for. Ours closes at once,
// which the protocol allows once the close frames are exchanged or the connection is failed.
template <class Handler>
void async_teardown(beast::role_type, TcpStream& stream, Handler&& handler) {
  // Errors are dropped: the socket may be closed already, and the teardown has to complete either
  // way.
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
  // Posted rather than called, since an Asio operation must not run its handler inside the
  // function that starts it.
  asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

// Goes straight to the TCP stream under the TLS one, so no close_notify is sent or waited for.
template <class Handler>
void async_teardown(beast::role_type role, beast::ssl_stream<TcpStream>& stream, Handler&& handler) {
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

// Float seconds do not convert to the clock's integer ticks by themselves; the cast cuts off what
// is below one tick.
Clock::duration Seconds(float s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(s));
}

// A dual-stack socket reports an IPv4 peer as a mapped IPv6 address, so that form is unwrapped
// before the test; otherwise a local IPv4 client would fall under the per-address cap.
bool IsLoopback(const asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4().is_loopback();
  const asio::ip::address_v6 v6 = a.to_v6();
  return v6.is_loopback() || (v6.is_v4_mapped() && asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback());
}

// Beast does not count the two size errors under its protocol_violation condition, so they are
// named one by one.
bool IsProtocolViolation(const error_code& ec) {
  return ec == websocket::condition::protocol_violation || ec == websocket::error::message_too_big ||
         ec == websocket::error::buffer_overflow;
}

}  // namespace

// Returns the first broken rule, with the shared limits tested before the WebSocket ones. The
// constructor drops the whole set of options when this returns a message.
std::optional<std::string> WebSocketOptions::Validate() const {
  if (auto shared = SocketOptions::Validate()) return shared;
  if (maxConnections == 0) return "maxConnections must be at least 1";
  if (maxConnectionsPerAddress == 0) return "maxConnectionsPerAddress must be at least 1";
  if (!(handshakeSeconds >= 0.1f && handshakeSeconds <= 60.0f)) return "handshakeSeconds must be in [0.1, 60]";
  // With less room than this, Send would cut off a peer with an empty queue as soon as one largest
  // message was sent to it.
  if (maxQueuedBytes < maxMessageBytes) return "maxQueuedBytes must hold at least one largest message";
  if (!(maxControlFramesPerSecond >= 1.0f)) return "maxControlFramesPerSecond must be at least 1";
  if (maxHandlersPerPoll == 0) return "maxHandlersPerPoll must be at least 1";
  if (tlsCertFile.empty() != tlsKeyFile.empty()) return "a TLS certificate needs its key, and a key its certificate";
  if (!tls && (insecure || !caFile.empty())) return "a CA file and insecure apply to wss only";
  return std::nullopt;
}

// The sockets, timers and links behind the transport. Handlers run only while RunReady or the loop
// in Shutdown drives the io_context, hence on the caller's thread, so nothing here is locked. A
// link is owned by the map and by the handlers of its operations in flight.
struct WebSocketTransport::Impl {
  struct Link;

  explicit Impl(WebSocketOptions& o) : options(o) {}

  /// Seconds since this transport was made: the clock of the rate-limited warnings.
  float LogTime() const { return std::chrono::duration<float>(Clock::now() - started).count(); }
  void Warn(const std::string& text) {
    warnings.Write(RateLimitedLog::Kind::Dropped, engine::LogLevel::Warning, LogTime(), text);
  }
  void Note(const std::string& text) {
    warnings.Write(RateLimitedLog::Kind::Dropped, engine::LogLevel::Info, LogTime(), text);
  }

  void Accept();
  void Admit(tcp::socket socket);
  bool EvictOldestUpgrade();
  void Forget(Link& link);
  /// Runs ready completions, at most the options' number.
  void RunReady();
  bool MakeServerTls(std::string* why);
  bool MakeClientTls(std::string* why);

  // A reference to the transport's own options, so what SetTimeout changes there also holds for
  // connections opened later.
  WebSocketOptions& options;
  // First: the sockets (in the links and in the handlers the context holds) go before it.
  asio::io_context io{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE};
  // Both contexts are made on first need and survive Shutdown, so a certificate file changed on
  // disk is not read again by a later Listen.
  std::optional<ssl::context> serverTls;
  std::optional<ssl::context> clientTls;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> acceptRetry;
  uint16_t port = 0;
  // Starts at 1 because 0 means no connection. Shutdown does not reset it, so an old id does not
  // come to mean a new connection after a restart.
  ConnectionId next = 1;
  // A link is here from its creation until Finish forgets it; a handler still to run may keep the
  // object alive a little longer in state Gone.
  std::unordered_map<ConnectionId, std::shared_ptr<Link>> links;
  /// Connections held per remote address (incoming only).
  std::unordered_map<std::string, size_t> perAddress;
  /// What happened since the last Poll, in order.
  std::vector<TransportEvent> pending;
  WebSocketGuardCounters guards;
  RateLimitedLog warnings;
  Clock::time_point started = Clock::now();
  /// During Shutdown: closes report nothing.
  bool stopping = false;
};

/// One connection, either end, plain or inside TLS.
struct WebSocketTransport::Impl::Link : std::enable_shared_from_this<Link> {
  // A link only moves forward through these: Open once the upgrade is done, Closing once a close
  // was asked for here, Gone after Finish. Handlers can still run after Finish, so they test for
  // Gone, themselves or through Finish, before they act.
  enum class State : uint8_t { Upgrading, Open, Closing, Gone };

  Link(Impl& owner, ConnectionId connection, bool fromPeer) : impl(owner), id(connection), incoming(fromPeer) {
    controlTokens = ControlBurst();
  }

  // Runs `f` on whichever of the two sockets is in use. One of them must have been emplaced before
  // the link is started; `f` is compiled for both types, so it may use only what they share.
  template <class F>
  void With(F&& f) {
    if (plain) {
      f(*plain);
    } else {
      f(*tls);
    }
  }
  // The TCP stream lies one layer below a plain WebSocket and two below one over TLS.
  TcpStream& Tcp() {
    if (plain) return plain->next_layer();
    return tls->next_layer().next_layer();
  }
  // Three seconds' worth of frames may come at once: at a limit of 10 a second, 30.
  float ControlBurst() const { return impl.options.maxControlFramesPerSecond * 3.0f; }
  std::string Who() const {
    return "WebSocket connection " + std::to_string(id) + (incoming ? " from " : " to ") + peer;
  }

  // Server side: TLS handshake, the upgrade request, the upgrade.
  void StartIncoming();
  void ReadUpgradeRequest();
  void OnUpgradeRequest(error_code ec);
  void Refuse(http::status status, const std::string& why);
  // Client side: TCP connect, TLS handshake, the upgrade.
  void StartOutgoing(const tcp::resolver::results_type& endpoints);
  void OnTcpConnected(error_code ec);
  void SendUpgrade();
  // Both.
  void Configure();
  void OnUpgraded(error_code ec);
  void ReadNext();
  void OnRead(error_code ec, size_t bytes);
  void OnControlFrame();
  void WriteNext();
  void OnWritten(error_code ec);
  void UpgradeFailed(const std::string& what, error_code ec);
  /// Ends the connection: the socket closes, the link is forgotten and, when the layer knew it
  /// (or was waiting for it to connect), a Disconnected event is posted.
  void Finish(DisconnectReason reason);
  void ApplyTimeout();

  Impl& impl;
  const ConnectionId id;
  const bool incoming;
  State state = State::Upgrading;
  /// The remote end, "address:port" (for logs), and its address (for the per-address cap).
  std::string peer;
  std::string address;
  std::string host;  // client: the name in the upgrade's Host and the certificate check
  uint16_t hostPort = 0;
  std::optional<PlainSocket> plain;
  std::optional<TlsSocket> tls;
  // Holds the bytes of the upgrade request first and of each incoming message after that.
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::empty_body>> request;
  // The front is the message being written. Beast gets its bytes by reference, so OnWritten
  // removes it only when the write is done; appending to a deque does not move the elements
  // already there.
  std::deque<std::vector<uint8_t>> outbox;
  // Sum of the sizes in `outbox`, the message being written included.
  size_t queuedBytes = 0;
  bool writing = false;
  bool closeSent = false;
  bool flooded = false;
  float controlTokens = 0.0f;
  Clock::time_point controlRefill = Clock::now();
  TransportCounters counters;
};

// ---- the server's door ----

void WebSocketTransport::Impl::Accept() {
  // Each successful accept is followed by the next from its own handler, so one is pending at a
  // time.
  if (!acceptor) return;
  acceptor->async_accept([this](error_code ec, tcp::socket socket) {
    // Closing the acceptor aborts a pending accept. The other two tests catch an accept that had
    // already succeeded when Shutdown began but whose handler runs only afterwards.
    if (ec == asio::error::operation_aborted || !acceptor || stopping) return;
    if (ec) {
      // Out of descriptors, most likely: try again shortly rather than spin.
      Warn("WebSocket transport: accept failed: " + ec.message());
      acceptRetry.emplace(io);
      acceptRetry->expires_after(std::chrono::milliseconds(50));
      acceptRetry->async_wait([this](error_code waited) {
        // A cancelled wait arrives with an error and must not start accepting again.
        if (!waited) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

// Ids rise with each connection, so the lowest one among the unfinished incoming upgrades is the
// oldest. Open connections and our own connects are left alone. False means there was nothing to
// cut, and the newcomer has to be refused.
bool WebSocketTransport::Impl::EvictOldestUpgrade() {
  Link* oldest = nullptr;
  for (auto& [id, link] : links) {
    if (link->incoming && link->state == Link::State::Upgrading && (oldest == nullptr || link->id < oldest->id))
      oldest = link.get();
  }
  if (oldest == nullptr) return false;
  ++guards.evictedHandshakes;
  Warn(oldest->Who() + ": upgrade not finished, cut to make room for a new connection");
  // Finish takes the link out of the map, and `oldest` is a bare pointer, so a reference is held
  // across the call.
  std::shared_ptr<Link> keep = oldest->shared_from_this();
  keep->Finish(DisconnectReason::ClosedLocally);
  return true;
}

// Takes the socket by value: each early return destroys it, which closes the connection without an
// answer.
void WebSocketTransport::Impl::Admit(tcp::socket socket) {
  error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // already gone
  const std::string address = remote.address().to_string();
  const std::string who = address + ":" + std::to_string(remote.port());
  if (links.size() >= options.maxConnections && !EvictOldestUpgrade()) {
    ++guards.refusedAtCapacity;
    Warn("WebSocket transport: refused a connection from " + who + ": " + std::to_string(links.size()) +
         " connections held");
    return;
  }
  const bool capped = !(options.exemptLoopback && IsLoopback(remote.address()));
  // With a cap of 4, the fifth connection from one address is refused. Reading through [] may add
  // an entry of zero, but the cap is at least 1, so that address passes and is counted below.
  if (capped && perAddress[address] >= options.maxConnectionsPerAddress) {
    ++guards.refusedAtCapacity;
    Warn("WebSocket transport: refused a connection from " + who + ": " + std::to_string(perAddress[address]) +
         " connections from that address");
    return;
  }
  // Small messages go out at once instead of waiting to be gathered by Nagle's algorithm. A
  // failure here is harmless to the connection and ignored.
  socket.set_option(tcp::no_delay(true), ec);
  auto link = std::make_shared<Link>(*this, next++, true);
  link->peer = who;
  link->address = address;
  if (serverTls) {
    link->tls.emplace(std::move(socket), *serverTls);
  } else {
    link->plain.emplace(std::move(socket));
  }
  // Exempt loopback addresses are counted as well, so that Forget can subtract without asking
  // whether the cap applied.
  ++perAddress[address];
  links.emplace(link->id, link);
  link->StartIncoming();
}

void WebSocketTransport::Impl::Link::StartIncoming() {
  // One deadline for the TLS handshake, the request and our answer together. It is not renewed
  // between the steps, so a peer that sends a byte now and then does not extend it; OnUpgraded
  // lifts it.
  Tcp().expires_at(Clock::now() + Seconds(impl.options.handshakeSeconds));
  if (tls) {
    // The handler holds a reference to the link, as the others here do, so the object outlives the
    // operation even when Finish has forgotten it meanwhile.
    tls->next_layer().async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
      if (self->state == State::Gone) return;
      if (ec) return self->UpgradeFailed("TLS handshake failed", ec);
      self->ReadUpgradeRequest();
    });
  } else {
    ReadUpgradeRequest();
  }
}

void WebSocketTransport::Impl::Link::ReadUpgradeRequest() {
  request.emplace();
  request->header_limit(kMaxUpgradeBytes);
  // An upgrade has no body: a request that declares one longer than zero bytes fails in the parser
  // and is answered with 400.
  request->body_limit(0);
  auto done = [self = shared_from_this()](error_code ec, size_t) { self->OnUpgradeRequest(ec); };
  // Reads plain HTTP from the layer below the WebSocket, so that the request can be judged here
  // before Beast is asked to accept it.
  With([&](auto& ws) { http::async_read(ws.next_layer(), buffer, *request, std::move(done)); });
}

void WebSocketTransport::Impl::Link::OnUpgradeRequest(error_code ec) {
  if (state == State::Gone) return;
  if (ec == beast::error::timeout) return UpgradeFailed("no upgrade within the deadline", ec);
  // bad_method only serves to name the HTTP category. Errors of that category are answered with
  // 400, while others, such as a reset connection, go to UpgradeFailed without an answer.
  if (ec.category() == http::make_error_code(http::error::bad_method).category()) {
    return Refuse(http::status::bad_request, "bad upgrade request (" + ec.message() + ")");
  }
  if (ec) return UpgradeFailed("upgrade request not read", ec);
  const auto& req = request->get();
  std::string_view target(req.target().data(), req.target().size());
  // Drops the query: "/play?x=1" becomes "/play". Without a question mark find returns npos, and
  // the whole target stays.
  target = target.substr(0, target.find('?'));
  // The path is judged before the upgrade headers, so a plain GET of another path gets 404 and one
  // of this path 426. At most 64 characters of the peer's text reach the log.
  if (target != kPath) return Refuse(http::status::not_found, "asked for " + std::string(target.substr(0, 64)));
  if (!websocket::is_upgrade(req)) return Refuse(http::status::upgrade_required, "sent a request that is no upgrade");
  // A client waits for our answer before it sends frames; bytes already here break that rule.
  if (buffer.size() != 0) return Refuse(http::status::bad_request, "sent data before the upgrade was answered");
  Configure();
  auto done = [self = shared_from_this()](error_code accepted) { self->OnUpgraded(accepted); };
  With([&](auto& ws) { ws.async_accept(req, std::move(done)); });
}

void WebSocketTransport::Impl::Link::Refuse(http::status status, const std::string& why) {
  // The state stays Upgrading while the answer is written, so the deadline from StartIncoming
  // still bounds the write and Finish reports nothing to the layer.
  ++impl.guards.failedUpgrades;
  impl.Warn(Who() + ": " + why + "; answered " + std::to_string(static_cast<int>(status)) + " and closed");
  // async_write keeps only a reference to the response, so the handler shares its ownership until
  // the write is over. 11 stands for HTTP/1.1.
  auto response = std::make_shared<http::response<http::string_body>>(status, 11);
  response->set(http::field::content_type, "text/plain");
  response->body() = std::string(http::obsolete_reason(status)) + "\n";
  response->keep_alive(false);
  response->prepare_payload();
  auto done = [self = shared_from_this(), response](error_code, size_t) {
    self->Finish(DisconnectReason::ClosedLocally);
  };
  With([&](auto& ws) { http::async_write(ws.next_layer(), *response, std::move(done)); });
}

// ---- the client's side ----

void WebSocketTransport::Impl::Link::StartOutgoing(const tcp::resolver::results_type& endpoints) {
  // One deadline for trying the endpoints in turn, the TLS handshake and the upgrade, the longer
  // of the two settings: with a handshake limit of 5 s and a timeout of 8 s, a connect is given up
  // after 8 s.
  Tcp().expires_after(Seconds(std::max(impl.options.handshakeSeconds, impl.options.timeoutSeconds)));
  Tcp().async_connect(endpoints,
                      [self = shared_from_this()](error_code ec, const tcp::endpoint&) { self->OnTcpConnected(ec); });
}

void WebSocketTransport::Impl::Link::OnTcpConnected(error_code ec) {
  if (state == State::Gone) return;
  if (ec) return UpgradeFailed("cannot connect", ec);
  error_code ignored;
  Tcp().socket().set_option(tcp::no_delay(true), ignored);
  if (!tls) return SendUpgrade();
  // The server's name in the handshake (SNI), and the certificate checked against it.
  SSL_set_tlsext_host_name(tls->next_layer().native_handle(), host.c_str());
  // MakeClientTls has the certificate chain checked; this adds that the certificate must be made
  // out to `host`. Without it, a valid certificate for another name would pass.
  if (!impl.options.insecure) tls->next_layer().set_verify_callback(ssl::host_name_verification(host));
  tls->next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this()](error_code shook) {
    if (self->state == State::Gone) return;
    if (shook) return self->UpgradeFailed("TLS handshake failed", shook);
    self->SendUpgrade();
  });
}

void WebSocketTransport::Impl::Link::SendUpgrade() {
  Configure();
  const std::string hostField = host + ":" + std::to_string(hostPort);
  auto done = [self = shared_from_this()](error_code ec) { self->OnUpgraded(ec); };
  With([&](auto& ws) { ws.async_handshake(hostField, std::string(kPath), std::move(done)); });
}

// ---- both ends ----

void WebSocketTransport::Impl::Link::Configure() {
  // Runs just before the handshake at either end, because the compression offer and the decorator
  // take effect in the handshake messages themselves.
  With([&](auto& ws) {
    ws.binary(true);
    // Each message goes out as one frame instead of being split at the size of Beast's write
    // buffer.
    ws.auto_fragment(false);
    // A longer message fails the read with message_too_big, which OnRead counts as a protocol
    // error.
    ws.read_message_max(impl.options.maxMessageBytes);
    websocket::permessage_deflate deflate;  // off both ways: the layer compresses
    deflate.server_enable = deflate.client_enable = false;
    ws.set_option(deflate);
    // The lambda is generic because Beast hands it the client's request or the server's response,
    // depending on the end.
    ws.set_option(websocket::stream_base::decorator([](auto& m) { m.set(http::field::server, "skiprock"); }));
    // Weak, because the callback is stored in the link's own socket: a shared reference there
    // would form a cycle and keep the link alive for good.
    ws.control_callback([weak = weak_from_this()](websocket::frame_type, beast::string_view) {
      if (auto self = weak.lock()) self->OnControlFrame();
    });
  });
}

// With a timeout of 5 s, a quiet peer is pinged after 2.5 s and given up after another 2.5 s
// without a sign of life. Called when a connection opens, and by SetTimeout for those already
// open.
void WebSocketTransport::Impl::Link::ApplyTimeout() {
  websocket::stream_base::timeout t;
  t.handshake_timeout = Seconds(impl.options.handshakeSeconds);  // the closing handshake
  t.idle_timeout = Seconds(impl.options.timeoutSeconds);
  t.keep_alive_pings = true;  // a ping at half the idle time keeps a quiet but live peer
  With([&](auto& ws) { ws.set_option(t); });
}

void WebSocketTransport::Impl::Link::OnUpgraded(error_code ec) {
  if (state == State::Gone) return;
  if (ec) return UpgradeFailed(incoming ? "upgrade failed" : "upgrade refused", ec);
  state = State::Open;
  buffer.clear();
  request.reset();
  // From here the WebSocket's own timeouts (with pings) watch the connection.
  Tcp().expires_never();
  ApplyTimeout();
  TransportEvent e;
  e.type = TransportEvent::Type::Connected;
  e.connection = id;
  // Queued before the first read starts, so the layer sees Connected ahead of any Data from this
  // connection.
  impl.pending.push_back(std::move(e));
  ReadNext();
  WriteNext();
}

// Keeps one read pending while the connection lasts, even when no message is expected: Beast deals
// with the peer's pings, pongs and close frames inside a read.
void WebSocketTransport::Impl::Link::ReadNext() {
  auto done = [self = shared_from_this()](error_code ec, size_t bytes) { self->OnRead(ec, bytes); };
  With([&](auto& ws) { ws.async_read(buffer, std::move(done)); });
}

// Each way a read can end leads either to Finish, with the reason the layer will get, or to the
// next read.
void WebSocketTransport::Impl::Link::OnRead(error_code ec, size_t bytes) {
  if (state == State::Gone) return;
  if (ec == websocket::error::closed) {
    if (state != State::Closing) {
      std::string reason;
      With(
          [&](auto& ws) { reason = std::to_string(ws.reason().code) + " " + std::string(ws.reason().reason.c_str()); });
      impl.Note(Who() + ": closed by the peer (" + reason + ")");
    }
    // The same error ends a close begun at either end; the state tells whose it was.
    return Finish(state == State::Closing ? DisconnectReason::ClosedLocally : DisconnectReason::ClosedByPeer);
  }
  if (ec == beast::error::timeout) {
    impl.Warn(Who() + ": nothing heard for " + std::to_string(impl.options.timeoutSeconds) + " s; timed out");
    return Finish(DisconnectReason::TimedOut);
  }
  if (ec && IsProtocolViolation(ec)) {
    ++impl.guards.protocolErrors;
    impl.Warn(Who() + ": closed for breaking the WebSocket framing rules: " + ec.message());
    // DisconnectReason has no value for a peer that broke the rules, so it is reported as closed
    // by the peer.
    return Finish(DisconnectReason::ClosedByPeer);
  }
  if (ec) {
    // An aborted read follows from a close on this side and is not worth a line in the log.
    if (ec != asio::error::operation_aborted) impl.Note(Who() + ": lost: " + ec.message());
    return Finish(state == State::Closing ? DisconnectReason::ClosedLocally : DisconnectReason::ClosedByPeer);
  }
  bool binary = true;
  With([&](auto& ws) { binary = ws.got_binary(); });
  if (!binary) {
    ++impl.guards.protocolErrors;
    impl.Warn(Who() + ": sent a text message; closed (binary messages only)");
    return Finish(DisconnectReason::ClosedByPeer);
  }
  // While Closing, a message is read and dropped: the layer must get nothing more after
  // Disconnect, but reading has to go on to reach the peer's close frame.
  if (state == State::Open) {
    const auto data = buffer.data();
    // A flat_buffer keeps its bytes in one piece, so a single pointer covers the message.
    const auto* begin = static_cast<const uint8_t*>(data.data());
    TransportEvent e;
    e.type = TransportEvent::Type::Data;
    e.connection = id;
    e.data.assign(begin, begin + bytes);
    counters.bytesIn += bytes;
    ++counters.messagesIn;
    impl.pending.push_back(std::move(e));
  }
  // async_read appends to the buffer, so it is emptied for the next message to start at the front.
  buffer.consume(buffer.size());
  ReadNext();
}

// A token bucket: it refills with the time since the last control frame, up to the burst, and each
// frame takes one token. At 10 a second, 30 frames in one instant pass and the next one counts as
// a flood; a peer that keeps to 10 a second does not run dry.
void WebSocketTransport::Impl::Link::OnControlFrame() {
  const auto now = Clock::now();
  const float elapsed = std::chrono::duration<float>(now - controlRefill).count();
  controlRefill = now;
  controlTokens = std::min(ControlBurst(), controlTokens + elapsed * impl.options.maxControlFramesPerSecond);
  if (controlTokens >= 1.0f) {
    controlTokens -= 1.0f;
    return;
  }
  // Frames that follow in the same read must not post the close again.
  if (flooded) return;
  flooded = true;
  // Not from inside the read that called us: the close goes after it.
  asio::post(impl.io, [self = shared_from_this()] {
    if (self->state == State::Gone) return;
    ++self->impl.guards.floodsCut;
    self->impl.Warn(self->Who() + ": closed for a flood of control frames (over " +
                    std::to_string(static_cast<int>(self->impl.options.maxControlFramesPerSecond)) + " a second)");
    self->Finish(DisconnectReason::ClosedByPeer);
  });
}

// The one place that starts a write or the close. Beast allows one write at a time, which
// `writing` ensures, so Send, Disconnect and OnWritten can call this without checking. The close
// is started only when the outbox is empty, so that queued messages go out before it.
void WebSocketTransport::Impl::Link::WriteNext() {
  if (writing || state == State::Gone || state == State::Upgrading) return;
  if (outbox.empty()) {
    if (state == State::Closing && !closeSent) {
      closeSent = true;
      writing = true;
      auto done = [self = shared_from_this()](error_code) {
        self->writing = false;
        // Our close went out and the peer's came back (or the closing handshake timed out).
        self->Finish(DisconnectReason::ClosedLocally);
      };
      With([&](auto& ws) { ws.async_close(websocket::close_code::normal, std::move(done)); });
    }
    return;
  }
  writing = true;
  auto done = [self = shared_from_this()](error_code ec, size_t) { self->OnWritten(ec); };
  With([&](auto& ws) { ws.async_write(asio::buffer(outbox.front()), std::move(done)); });
}

// Removes the message just written and starts the next. When the last one is gone and the link is
// Closing, the WriteNext below sends the close frame.
void WebSocketTransport::Impl::Link::OnWritten(error_code ec) {
  writing = false;
  if (state == State::Gone) return;
  if (ec) {
    if (ec != asio::error::operation_aborted) impl.Note(Who() + ": lost while sending: " + ec.message());
    return Finish(state == State::Closing ? DisconnectReason::ClosedLocally : DisconnectReason::ClosedByPeer);
  }
  queuedBytes -= outbox.front().size();
  outbox.pop_front();
  WriteNext();
}

void WebSocketTransport::Impl::Link::UpgradeFailed(const std::string& what, error_code ec) {
  if (incoming) {
    ++impl.guards.failedUpgrades;
    impl.Warn(Who() + ": " + what + " (" + ec.message() + "); closed");
  } else {
    impl.Warn(Who() + ": " + what + ": " + ec.message());
  }
  // The layer hears this reason for our own connects only; Finish posts nothing for an incoming
  // connection that was never up.
  Finish(DisconnectReason::ConnectFailed);
}

// The one way out for a link, whatever ended it. The test for Gone makes every later call do
// nothing, so at most one Disconnected is posted. The socket closes at once, without a close
// frame, and messages still queued are lost; a graceful close goes through WriteNext first.
void WebSocketTransport::Impl::Link::Finish(DisconnectReason reason) {
  if (state == State::Gone) return;
  // Must be read before the state is overwritten.
  const bool known = state != State::Upgrading;
  state = State::Gone;
  error_code ignored;
  Tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
  Tcp().socket().close(ignored);
  outbox.clear();
  queuedBytes = 0;
  // Forget drops the map's reference; this one keeps the link valid to the end of the method.
  auto keep = shared_from_this();
  impl.Forget(*this);
  // The layer hears of the connections it was told of, and of its own connects that failed.
  if (impl.stopping || (incoming && !known)) return;
  TransportEvent e;
  e.type = TransportEvent::Type::Disconnected;
  e.connection = id;
  // A connect we gave up ourselves (Disconnect before it was up) was closed locally, as ENet says.
  e.reason = known || reason == DisconnectReason::ClosedLocally ? reason : DisconnectReason::ConnectFailed;
  // Goes behind any Data still pending from this connection, which the layer therefore gets first.
  impl.pending.push_back(std::move(e));
}

void WebSocketTransport::Impl::Forget(Link& link) {
  if (link.incoming) {
    auto it = perAddress.find(link.address);
    // An address whose last connection ends loses its entry, so the table does not grow with every
    // address ever seen.
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
  }
  links.erase(link.id);
}

void WebSocketTransport::Impl::RunReady() {
  // An io_context that has run out of work counts as stopped, and poll_one would return 0 from
  // then on without this.
  io.restart();
  // poll_one does not wait, and the limit keeps a burst of traffic from holding up the caller's
  // frame; what is left runs at the next call.
  for (size_t i = 0; i < options.maxHandlersPerPoll && io.poll_one() > 0; ++i) {}
}

bool WebSocketTransport::Impl::MakeServerTls(std::string* why) {
  try {
    serverTls.emplace(ssl::context::tls_server);
    // Leaves TLS 1.2 and later.
    serverTls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    serverTls->use_certificate_chain_file(options.tlsCertFile);
    serverTls->use_private_key_file(options.tlsKeyFile, ssl::context::pem);
    return true;
  } catch (const boost::system::system_error& e) {
    // The message names the file and OpenSSL's reason, never the key itself.
    *why = e.code().message() + " (certificate " + options.tlsCertFile + ", key " + options.tlsKeyFile + ")";
    // Drops the half-made context, so that it is not used and the next Listen tries again.
    serverTls.reset();
    return false;
  }
}

bool WebSocketTransport::Impl::MakeClientTls(std::string* why) {
  try {
    clientTls.emplace(ssl::context::tls_client);
    clientTls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    if (options.insecure) {
      clientTls->set_verify_mode(ssl::verify_none);
    } else {
      // The handshake fails when the server's chain leads to no known authority: the system's
      // default ones, or those in the CA file when one is given.
      clientTls->set_verify_mode(ssl::verify_peer);
      if (options.caFile.empty()) {
        clientTls->set_default_verify_paths();
      } else {
        clientTls->load_verify_file(options.caFile);
      }
    }
    return true;
  } catch (const boost::system::system_error& e) {
    *why = e.code().message() + (options.caFile.empty() ? "" : " (CA file " + options.caFile + ")");
    clientTls.reset();
    return false;
  }
}

// ---- the transport ----

WebSocketTransport::WebSocketTransport(WebSocketOptions options) : options_(std::move(options)) {
  // One bad value replaces the whole set, so valid settings such as the bind address and the TLS
  // files go back to their defaults too.
  if (const auto problem = options_.Validate()) {
    engine::Log::Error("WebSocket transport: {}; using the defaults", *problem);
    options_ = WebSocketOptions{};
  }
  // Made once the options are settled, as Impl refers to them from then on.
  impl_ = std::make_unique<Impl>(options_);
}

// May block for up to shutdownFlushSeconds while queued messages go out.
WebSocketTransport::~WebSocketTransport() { Shutdown(); }

bool WebSocketTransport::Listen(uint16_t port) {
  Impl& m = *impl_;
  // One listening port at a time; Shutdown makes room for another Listen.
  if (m.acceptor) return false;
  if (!options_.tlsCertFile.empty() && !m.serverTls) {
    std::string why;
    if (!m.MakeServerTls(&why)) {
      engine::Log::Error("WebSocket transport: cannot load the TLS certificate: {}", why);
      return false;
    }
  }
  error_code ec;
  const asio::ip::address address = asio::ip::make_address(options_.bindAddress, ec);
  if (ec) {
    engine::Log::Error("WebSocket transport: bad bind address {}", options_.bindAddress);
    return false;
  }
  // Set up as a local and moved into place only once it listens, so a failure leaves the transport
  // as it was and Listen can be tried again.
  tcp::acceptor acceptor(m.io);
  const tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  // On POSIX systems this lets a restarted server bind its port while old connections linger in
  // TIME_WAIT. Each step runs only if the one before succeeded, so `ec` keeps the first failure.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    engine::Log::Error("WebSocket transport: cannot listen on {}:{}: {}", options_.bindAddress, port, ec.message());
    return false;
  }
  // Asked of the socket, because for port 0 the system picked the number.
  m.port = acceptor.local_endpoint().port();
  m.acceptor.emplace(std::move(acceptor));
  m.Accept();
  return true;
}

bool WebSocketTransport::Connect(const std::string& host, uint16_t port) {
  Impl& m = *impl_;
  if (options_.tls && !m.clientTls) {
    std::string why;
    if (!m.MakeClientTls(&why)) {
      engine::Log::Error("WebSocket transport: cannot set up TLS: {}", why);
      return false;
    }
  }
  tcp::resolver resolver(m.io);
  error_code ec;
  // Blocks the caller until the name is resolved. A false return is the whole answer and no event
  // follows; after true, the outcome comes through Poll.
  const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
  if (ec || endpoints.empty()) {
    engine::Log::Warn("WebSocket transport: cannot resolve {}", host);
    return false;
  }
  auto link = std::make_shared<Impl::Link>(m, m.next++, false);
  link->peer = host + ":" + std::to_string(port);
  link->host = host;
  link->hostPort = port;
  if (m.clientTls) {
    link->tls.emplace(m.io, *m.clientTls);
  } else {
    link->plain.emplace(m.io);
  }
  m.links.emplace(link->id, link);
  link->StartOutgoing(endpoints);
  return true;
}

uint16_t WebSocketTransport::LocalPort() const { return impl_->port; }

bool WebSocketTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  Impl& m = *impl_;
  auto it = m.links.find(connection);
  if (it == m.links.end() || it->second->state != Impl::Link::State::Open) return false;
  if (message.size() > options_.maxMessageBytes) return false;
  // Finish erases the map entry, so the link is held here for the calls below.
  std::shared_ptr<Impl::Link> link = it->second;
  // With a limit of 1000 bytes and 900 waiting, a message of 100 still fits, while one of 200 ends
  // the connection. The layer learns of it from a TimedOut event as well as from the false
  // returned here.
  if (link->queuedBytes + message.size() > options_.maxQueuedBytes) {
    ++m.guards.slowReadersCut;
    m.Warn(link->Who() + ": " + std::to_string(link->queuedBytes) +
           " bytes wait for a peer that does not read; cut off");
    link->Finish(DisconnectReason::TimedOut);
    return false;
  }
  // The message is copied, so the caller may reuse its buffer at once. The counters below count it
  // when queued, not when sent.
  link->outbox.emplace_back(message.begin(), message.end());
  link->queuedBytes += message.size();
  link->counters.bytesOut += message.size();
  ++link->counters.messagesOut;
  link->WriteNext();
  return true;
}

void WebSocketTransport::Poll(float /*now*/, std::vector<TransportEvent>& events) {
  Impl& m = *impl_;
  m.RunReady();
  if (m.pending.empty()) return;
  // Swapping hands over all events at once and leaves the caller's empty vector, with its
  // capacity, for the next round.
  if (events.empty()) {
    events.swap(m.pending);
  } else {
    std::move(m.pending.begin(), m.pending.end(), std::back_inserter(events));
    m.pending.clear();
  }
}

// Send already starts a write when none is running; this runs the completions that let the next
// queued message follow. Events that turn up wait for the next Poll.
void WebSocketTransport::Flush() { impl_->RunReady(); }

void WebSocketTransport::Disconnect(ConnectionId connection) {
  Impl& m = *impl_;
  auto it = m.links.find(connection);
  if (it == m.links.end()) return;
  std::shared_ptr<Impl::Link> link = it->second;
  if (link->state == Impl::Link::State::Upgrading) {
    // Not connected yet: there is nothing to close gracefully.
    link->Finish(DisconnectReason::ClosedLocally);
    return;
  }
  // A second call finds the link Closing and changes nothing.
  if (link->state != Impl::Link::State::Open) return;
  // Set before WriteNext, which sends the close frame only in this state; Send refuses messages
  // from here on.
  link->state = Impl::Link::State::Closing;
  link->WriteNext();
}

void WebSocketTransport::Shutdown() {
  Impl& m = *impl_;
  // Nothing is open, so a repeated call, such as the destructor's after an explicit Shutdown,
  // returns at once.
  if (!m.acceptor && m.links.empty()) return;
  // Set before anything closes, so that Finish posts no events and a late accept is dropped.
  m.stopping = true;
  error_code ignored;
  if (m.acceptor) m.acceptor->close(ignored);
  if (m.acceptRetry) m.acceptRetry->cancel();
  // Finish erases from the map, so the loops go over a copy.
  std::vector<std::shared_ptr<Impl::Link>> all;
  for (auto& [id, link] : m.links) all.push_back(link);
  for (auto& link : all) {
    if (link->state == Impl::Link::State::Open) {
      link->state = Impl::Link::State::Closing;
      link->WriteNext();
    } else if (link->state == Impl::Link::State::Upgrading) {
      link->Finish(DisconnectReason::ClosedLocally);
    }
  }
  // Queued messages and the closing handshakes, within the time given.
  const auto deadline = Clock::now() + Seconds(options_.shutdownFlushSeconds);
  while (!m.links.empty() && Clock::now() < deadline) {
    m.io.restart();
    // Waits up to 5 ms for one completion, so the loop neither spins nor overruns the deadline by
    // much, and it ends as soon as the last link is gone.
    m.io.run_one_for(std::chrono::milliseconds(5));
  }
  all.clear();
  for (auto& [id, link] : m.links) all.push_back(link);
  // Links that did not close in time are cut off, and their unsent messages are lost.
  for (auto& link : all) link->Finish(DisconnectReason::ClosedLocally);
  all.clear();
  m.RunReady();  // the aborted operations' completions
  m.links.clear();
  m.perAddress.clear();
  // Messages received but not yet polled are discarded as well.
  m.pending.clear();
  m.acceptor.reset();
  m.acceptRetry.reset();
  m.port = 0;
  m.stopping = false;
}

void WebSocketTransport::SetTimeout(float seconds) {
  // The bounds of SocketOptions::Validate; a value outside them, NaN included, is ignored and the
  // old timeout stays.
  if (!(seconds >= 0.5f && seconds <= 60.0f)) return;
  options_.timeoutSeconds = seconds;
  for (auto& [id, link] : impl_->links) {
    // A link still upgrading picks up the new value in OnUpgraded, and one that is closing keeps
    // the old.
    if (link->state == Impl::Link::State::Open) link->ApplyTimeout();
  }
}

// The counts live in the link, so an id that is unknown or already finished gives all zeros.
TransportCounters WebSocketTransport::Counters(ConnectionId connection) const {
  auto it = impl_->links.find(connection);
  return it == impl_->links.end() ? TransportCounters{} : it->second->counters;
}

// Counted over the transport's whole life; Shutdown does not reset them.
const WebSocketGuardCounters& WebSocketTransport::guardCounters() const { return impl_->guards; }

// Includes links that are still upgrading or closing, so it can exceed the number the layer knows
// as connected.
size_t WebSocketTransport::ConnectionCount() const { return impl_->links.size(); }

}  // namespace skiprock::net
