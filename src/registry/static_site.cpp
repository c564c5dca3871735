/*
 * Reads the files at the top level of a folder into memory once and answers GET requests from
 * those copies. Load builds the table, Find picks a file and its headers for a path, and Mount
 * connects Find to the server. A request path is only compared with the loaded names, so it never
 * reaches the file system, and a file changed on disk shows only after another Load. Replies point
 * into the site's own strings, so a mounted site must outlive the server's use of it.
 */
#include "registry/static_site.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace skiprock::registry {

namespace {

/// The site is a few megabytes; a much larger file is not one of its own.
constexpr uintmax_t kMaxFileBytes = 64u << 20;

// Case matters, so ".PNG" falls through to the generic type. Since replies carry nosniff, a new
// kind of file needs its own line here for browsers to treat it properly.
std::string ContentType(const std::filesystem::path& name) {
  const std::string ext = name.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

/// "skiprock.0123456789ab.wasm": a name that changes whenever its content does.
bool CarriesContentHash(const std::string& name) {
  // Exactly three dot-separated parts: "a.min.0123456789ab.js" has four, so it does not match and
  // is cached as a changeable file.
  static const std::regex hashed(R"(^[^.]+\.[0-9a-f]{12}\.[a-z0-9]+$)");
  return std::regex_match(name, hashed);
}

bool ReadFile(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool AcceptsGzip(std::string_view acceptEncoding) {
  // "gzip" listed, and not refused with a weight of 0 ("gzip;q=0").
  const size_t at = acceptEncoding.find("gzip");
  if (at == std::string_view::npos) return false;
  // Cut at the next comma so that another coding's weight is not read as gzip's: "gzip, br;q=0"
  // leaves nothing here and gzip is accepted, while "gzip;q=0.5, br" leaves ";q=0.5".
  std::string_view params = acceptEncoding.substr(at + 4);
  params = params.substr(0, params.find(','));
  const size_t q = params.find("q=");
  if (q == std::string_view::npos) return true;
  // Copied because strtod needs a terminated string, which a view does not promise.
  const std::string weight(params.substr(q + 2));
  return std::strtod(weight.c_str(), nullptr) > 0.0;
}

}  // namespace

std::optional<std::string> StaticSite::Load(const std::string& root, std::unique_ptr<StaticSite>* site) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return "no site folder at " + root + " (make web builds one)";
  if (!fs::is_regular_file(fs::path(root) / "index.html", ec)) return "no index.html in " + root;
  // Filled aside and handed over only at the end, so a failed load leaves `*site` as it was.
  auto loaded = std::make_unique<StaticSite>();
  for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // A ".gz" file is picked up below as the twin of its plain file; one without a plain file is
    // not served.
    if (name.ends_with(".gz") || name.starts_with(".")) continue;
    // On an error file_size returns the largest uintmax_t, so a file whose size cannot be read is
    // refused here too.
    if (entry.file_size(ec) > kMaxFileBytes) return name + " is larger than a site file may be";
    StaticFile file;
    file.contentType = ContentType(entry.path());
    file.immutable = CarriesContentHash(name);
    if (!ReadFile(entry.path(), &file.body)) return "cannot read " + entry.path().string();
    const fs::path twin = entry.path().string() + ".gz";
    if (fs::is_regular_file(twin, ec) && !ReadFile(twin, &file.gzipBody)) return "cannot read " + twin.string();
    loaded->files_.emplace(name, std::move(file));
  }
  if (ec) return "cannot list " + root + ": " + ec.message();
  *site = std::move(loaded);
  return std::nullopt;
}

StaticReply StaticSite::Find(std::string_view path, std::string_view acceptEncoding) const {
  StaticReply reply;
  static const std::string kNotFound = "not found";
  // Static because the reply carries only a pointer, which must stay valid after the return; the
  // early returns below rely on it for their body.
  reply.body = &kNotFound;
  if (!path.starts_with('/')) return reply;
  std::string_view name = path.substr(1);
  if (name.empty()) name = "index.html";
  auto it = files_.find(name);
  if (it == files_.end()) return reply;
  const StaticFile& file = it->second;
  reply.status = 200;
  reply.contentType = file.contentType;
  // A hashed name gets new content only under a new name, so it may be kept for 365 days;
  // "no-cache" lets others be stored but checked again before each use.
  reply.cacheControl = file.immutable ? "public, max-age=31536000, immutable" : "no-cache";
  // An empty gzipBody stands for no twin, and the plain body is sent whatever the client accepts.
  if (!file.gzipBody.empty() && AcceptsGzip(acceptEncoding)) {
    reply.contentEncoding = "gzip";
    reply.body = &file.gzipBody;
  } else {
    reply.body = &file.body;
  }
  return reply;
}

void StaticSite::Mount(httplib::Server& server) const {
  // The pattern allows a single segment, matching the flat table: "/a/b" does not come to this
  // handler.
  server.Get(R"(/[^/]*)", [this](const httplib::Request& req, httplib::Response& res) {
    const StaticReply reply = Find(req.path, req.get_header_value("Accept-Encoding"));
    res.status = reply.status;
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    // Set on plain replies too, so that a shared cache does not give one client's encoding to
    // another that cannot read it.
    res.set_header("Vary", "Accept-Encoding");
    if (!reply.cacheControl.empty()) res.set_header("Cache-Control", reply.cacheControl);
    if (reply.contentEncoding.empty()) {
      res.set_content(*reply.body, reply.contentType);  // the server may compress text itself
      return;
    }
    // A body of known length from a provider goes out as it is: already compressed, it must not
    // be compressed again.
    res.set_header("Content-Encoding", reply.contentEncoding);
    // The provider runs after this handler has returned and `reply` is gone, so it captures the
    // pointer to the site's string, not the reply.
    const std::string* body = reply.body;
    res.set_content_provider(body->size(), reply.contentType,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, length);
                             });
  });
}

}  // namespace skiprock::registry
