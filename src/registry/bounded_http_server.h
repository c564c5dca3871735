#pragma once
// cpp-httplib servers with the limits the library lacks. The library bounds the request line and each
// header line, but not the number of header lines, so one peer could grow a request without end; and
// its stop() waits out the whole keep-alive timeout of every idle connection. These servers serve each
// connection with a per-request byte budget and end idle waits as soon as the server stops.
#include <httplib.h>

#include <cstddef>
#include <memory>
#include <string>

namespace skiprock::registry {

/// A plain HTTP server; a request (line, headers and body) larger than `maxRequestBytes` gets no
/// further and its connection is closed.
std::unique_ptr<httplib::Server> MakeBoundedServer(size_t maxRequestBytes);

/// The same over TLS with the given PEM files; check `is_valid()` for files that could not be used.
std::unique_ptr<httplib::Server> MakeBoundedTlsServer(const std::string& certFile, const std::string& keyFile,
                                                      size_t maxRequestBytes);

/// cpp-httplib listens with a backlog of 5, too short for a burst of connections; call after binding.
void WidenListenBacklog(httplib::Server& server);

}  // namespace skiprock::registry
