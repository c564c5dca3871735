#pragma once
// cpp-httplib servers with the limits the library lacks. The library bounds the request line and each
// header line, but not the number of header lines, so one peer could grow a request without end; it
// bounds each read but not a whole request, so a peer trickling a byte a second holds a thread for
// ever; and its stop() waits out the whole keep-alive timeout of every idle connection. These servers
// serve each connection with a per-request byte budget and deadline, cap the connections of one
// address, make idle and dawdling connections give their thread up while others wait for one, and
// end idle waits as soon as the server stops.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace skiprock::registry {

/// What one peer, and a slow one, may take of the server.
struct ConnectionLimits {
  /// A request (line, headers and body) larger than this gets no further and its connection is closed.
  size_t maxRequestBytes = 32 * 1024;
  /// Connections served at once; each open connection holds one thread.
  size_t maxConnections = 512;
  /// Connections open at once from one address; more are answered 503 and closed.
  size_t maxConnectionsPerAddress = 64;
  /// From its first byte, a whole request must have arrived within this, however it trickles.
  std::chrono::milliseconds requestDeadline{4000};
  /// While connections wait for a thread, a request still arriving after this gives its thread up,
  /// and so does a connection idling between requests at once.
  std::chrono::milliseconds graceWhenCrowded{1000};
  /// Told, on the connection's thread, when a connection is refused or cut off: the peer's address
  /// and why. Idle kept-alive connections closed for others are not reported: that is routine.
  std::function<void(const std::string& address, const char* why)> onShed;
};

/// A plain HTTP server with these limits; its connections are served by a pool of its own.
std::unique_ptr<httplib::Server> MakeBoundedServer(const ConnectionLimits& limits);

/// The same over TLS with the given PEM files; check `is_valid()` for files that could not be used.
std::unique_ptr<httplib::Server> MakeBoundedTlsServer(const std::string& certFile, const std::string& keyFile,
                                                      const ConnectionLimits& limits);

/// cpp-httplib listens with a backlog of 5, too short for a burst of connections; call after binding.
void WidenListenBacklog(httplib::Server& server);

}  // namespace skiprock::registry
