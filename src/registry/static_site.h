#pragma once
// The browser client's site, served by the registry next to its API: index.html at "/", every
// other file of the folder by its name. The folder is read once at start into memory; only the
// names found then are served, so no request can reach outside it.
//
// Each reply carries its content type (application/wasm for the program), the gzip twin
// (NAME.gz) when the browser accepts gzip, a cache lifetime (a year for names that carry a
// content hash, none for index.html) and a Content-Security-Policy that lets the page run its
// program and open WebSockets, and nothing else.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace skiprock::registry {

struct StaticFile {
  std::string contentType;
  std::string body;
  std::string gzipBody;  ///< empty: no gzip twin
  bool immutable = false;
};

/// One reply: what goes in the headers and the body.
struct StaticReply {
  int status = 404;
  std::string contentType = "text/plain";
  std::string contentEncoding;  ///< "gzip" or empty
  std::string cacheControl;
  const std::string* body = nullptr;
};

class StaticSite {
 public:
  /// Reads the folder; a reason when it is not a folder or holds no index.html.
  static std::optional<std::string> Load(const std::string& root, std::unique_ptr<StaticSite>* site);

  /// The reply for a request path ("/" or "/NAME") and its Accept-Encoding header.
  StaticReply Find(std::string_view path, std::string_view acceptEncoding) const;
  /// Adds the GET routes of the site to the server (after the API's, which stay first).
  void Mount(httplib::Server& server) const;
  size_t FileCount() const { return files_.size(); }

  static constexpr const char* kContentSecurityPolicy =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' ws: wss:; "
      "img-src 'self' data: blob:; style-src 'self'; object-src 'none'; base-uri 'none'; "
      "frame-ancestors 'none'";

 private:
  std::map<std::string, StaticFile, std::less<>> files_;
};

}  // namespace skiprock::registry
