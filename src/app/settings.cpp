/*
 * Turns a TOML settings file into a Settings value and checks, prints or converts the result.
 * LocateSettings picks the path and records where it came from, LoadSettings uses that origin to
 * decide what a missing file means, and ParseSettings copies the file's keys over the defaults.
 * Malformed TOML, wrong types and unreadable token files throw SettingsError at once, while
 * Validate gathers out-of-range or contradictory values into a list. Loading does not run
 * Validate, so the caller has to do so before relying on the ranges. Secrets stay out of
 * Describe's text, which shows only whether they are set.
 */
#include "app/settings.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "game/rules/game_config.h"
#include "platform/engine/bounded_file.h"
#include "platform/engine/log.h"
#include "platform/tokens/secret_value.h"
#include "registry/redis_url.h"

namespace skiprock::app {
namespace {

// The names carry their article because they end the sentence "must be X, not Y" in the type
// errors.
std::string_view TypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
  }
  return "nothing";
}

/// "file:line", or just "file" when the position is unknown.
std::string Where(const std::string& source, const toml::source_region& region) {
  if (region.begin.line == 0) return source;
  return fmt::format("{}:{}", source, region.begin.line);
}

/// Reads typed values out of a parsed file and remembers which keys it knows, so that the rest can
/// be reported as unknown.
class SettingsReader {
 public:
  SettingsReader(const toml::table& root, const std::string& source) : root_(root), source_(source) {}

  // A key missing from the file leaves `out` as it was, which is how the defaults in Settings
  // survive. The other readers follow the same rule. WrongType does not return, so the typed
  // access below it runs only on a node of the right type.
  void Read(std::string_view section, std::string_view key, std::string& out) {
    const toml::node* node = Find(section, key);
    if (node == nullptr) return;
    if (!node->is_string()) WrongType(*node, section, key, "a string");
    out = node->as_string()->get();
  }

  void Read(std::string_view section, std::string_view key, int& out) {
    const toml::node* node = Find(section, key);
    if (node == nullptr) return;
    if (!node->is_integer()) WrongType(*node, section, key, "an integer");
    const int64_t value = node->as_integer()->get();
    // TOML integers are 64-bit, so the range is checked before narrowing. With a 32-bit int,
    // 3000000000 is above 2147483647 and throws here instead of being cast to some other number.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
      throw SettingsError(fmt::format("{}: {}.{} is out of range", Where(source_, node->source()), section, key));
    }
    out = static_cast<int>(value);
  }

  void Read(std::string_view section, std::string_view key, bool& out) {
    const toml::node* node = Find(section, key);
    if (node == nullptr) return;
    // Nothing is converted: 1 or "true" in quotes is a type error, not true.
    if (!node->is_boolean()) WrongType(*node, section, key, "true or false");
    out = node->as_boolean()->get();
  }

  /// A duration in seconds: an integer or a float.
  void ReadSeconds(std::string_view section, std::string_view key, double& out) {
    ReadNumber(section, key, out, "a number of seconds");
  }

  /// An integer or a float; `what` names the expected value in the error.
  void ReadNumber(std::string_view section, std::string_view key, double& out, const char* what = "a number") {
    const toml::node* node = Find(section, key);
    if (node == nullptr) return;
    // TOML keeps integers and floats apart, so `zoom = 2` arrives as an integer node and `zoom =
    // 2.0` as a float. Both give 2.0. The floats inf and nan are legal TOML too and pass through
    // here; the isfinite tests in Validate catch them.
    if (node->is_integer()) {
      out = static_cast<double>(node->as_integer()->get());
    } else if (node->is_floating_point()) {
      out = node->as_floating_point()->get();
    } else {
      WrongType(*node, section, key, what);
    }
  }

  // Compares the file with what Find has recorded, so it must run after the last read. A key read
  // later would be reported as unknown although it is used.
  void WarnAboutUnknownKeys() const {
    for (const auto& [name, node] : root_) {
      // An unknown section gets one warning and its keys are skipped. A misspelt [sever] with five
      // keys logs one line, not six.
      if (!known_.contains(name.str())) {
        Warn(name, name.str());
        continue;
      }
      for (const auto& [key, value] : *node.as_table()) {
        // Keys are recorded with their section, so a key that is valid in one section is still
        // reported when it stands in another.
        const std::string path = fmt::format("{}.{}", name.str(), key.str());
        if (!known_.contains(path)) Warn(key, path);
      }
    }
  }

 private:
  /// The node at section.key, or null when the file does not set it.
  const toml::node* Find(std::string_view section, std::string_view key) {
    // Both names are recorded before the lookup, since a key is known because the program asks for
    // it, not because the file has it. Recording the section again on later calls changes nothing,
    // as known_ is a set.
    known_.emplace(section);
    known_.emplace(fmt::format("{}.{}", section, key));
    const toml::node* table = root_.get(section);
    if (table == nullptr) return nullptr;
    // A line such as `server = 5` makes a plain value where a section is expected. It is an error
    // rather than an absent section, because the settings meant for it would otherwise be dropped
    // without notice. WarnAboutUnknownKeys also counts on sections being tables when it walks into
    // them.
    if (!table->is_table()) {
      throw SettingsError(fmt::format("{}: [{}] must be a table, not {}", Where(source_, table->source()), section,
                                      TypeName(table->type())));
    }
    return table->as_table()->get(key);
  }

  [[noreturn]] void WrongType(const toml::node& node, std::string_view section, std::string_view key,
                              std::string_view expected) const {
    throw SettingsError(fmt::format("{}: {}.{} must be {}, not {}", Where(source_, node.source()), section, key,
                                    expected, TypeName(node.type())));
  }

  void Warn(const toml::key& key, std::string_view path) const {
    engine::Log::Warn("settings: unknown key '{}' in {} (ignored)", path, Where(source_, key.source()));
  }

  // Neither reference is owned: the parsed table and the source name must outlive the reader.
  const toml::table& root_;
  const std::string& source_;
  // Holds section names and "section.key" paths side by side. std::less<> allows lookups by
  // string_view without building a std::string each time.
  std::set<std::string, std::less<>> known_;
};

// Compares text only and resolves no name. The IPv6 form has brackets because that is how
// RegistryUrlProblem cuts it out of a URL.
bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host.starts_with("127.") || host == "[::1]";
}

/// Why `url` cannot be the registry's base address, or empty when it can.
std::string RegistryUrlProblem(std::string_view url) {
  const bool https = url.starts_with("https://");
  if (!https && !url.starts_with("http://")) return "must begin with https:// (or http:// to a loopback host)";
  for (char c : url) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as below the space. With it, the comparison catches just the space and the control
    // characters, such as tab and newline.
    if (c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ') {
      return "must be a scheme and host (and optional port and path) without spaces, query or fragment";
    }
  }
  const std::string_view rest = url.substr(url.find("//") + 2);
  // The host ends at the port or path, or after the closing bracket of an IPv6 address, whose own
  // colons must not end it. "localhost:8080/api" gives 9 and so "localhost"; "[::1]:8080" gives 4
  // + 1 = 5 and so "[::1]". With neither port nor path, host_end is npos and substr takes the
  // whole rest. A missing bracket makes npos + 1 wrap to 0, which leaves the host empty and is
  // reported below.
  const size_t host_end = rest.starts_with('[') ? rest.find(']') + 1 : rest.find_first_of(":/");
  const std::string_view host = rest.substr(0, host_end);
  if (host.empty()) return "names no host";
  // The registration token travels with the requests: never in clear beyond this machine.
  if (!https && !IsLoopbackHost(host)) return "plain http is allowed to a loopback host only; use https://";
  return {};
}

bool IsAnalyticsAppId(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Like the other Check helpers, appends a message instead of throwing, so that one run of Validate
// can report several mistakes. `key` is the full dotted name as the user would look it up in the
// file.
void CheckPort(std::vector<std::string>& problems, std::string_view key, int port) {
  if (port < 1 || port > 65535) problems.push_back(fmt::format("{}: must be in 1..65535 (is {})", key, port));
}

void CheckMetrics(std::vector<std::string>& problems, std::string_view section, int port, const std::string& bind) {
  // Unlike CheckPort, this lets 0 through, which stands for no metrics port. The bind address is
  // checked even then.
  if (port < 0 || port > 65535) {
    problems.push_back(fmt::format("{}.metrics_port: must be in 0..65535, 0 for none (is {})", section, port));
  }
  if (bind.empty()) problems.push_back(fmt::format("{}.metrics_bind: must not be empty", section));
}

void CheckPositiveSeconds(std::vector<std::string>& problems, std::string_view key, double seconds) {
  // Written as the negation of what is allowed, so NaN, for which comparisons are false, lands on
  // the error side along with infinity, 0 and negative values.
  if (!(std::isfinite(seconds) && seconds > 0)) {
    problems.push_back(fmt::format("{}: must be a number of seconds above 0 (is {})", key, seconds));
  }
}

void CheckPositiveRate(std::vector<std::string>& problems, std::string_view key, double perSecond) {
  // Also bounded: a rate beyond any frame's reach is a typo, and a float must hold it.
  if (!(std::isfinite(perSecond) && perSecond > 0 && perSecond <= 1000)) {
    problems.push_back(fmt::format("{}: must be above 0 and at most 1000 units per second (is {})", key, perSecond));
  }
}

std::string_view SetOrNot(const std::string& secret) { return secret.empty() ? "(not set)" : "(set)"; }

/// Why `store` cannot be used, or empty. The text never repeats the address, which may hold a password.
std::string StoreProblem(const std::string& store, const std::string& password) {
  // The memory store has no address, so there is nothing to parse.
  if (registry::IsMemoryStore(store)) return {};
  registry::RedisUrlResult parsed = registry::ParseRedisUrl(store);
  if (!parsed.endpoint) return parsed.error;
  // Two passwords are refused even when they are equal, so there is no question of which one wins.
  if (!parsed.endpoint->password.empty() && !password.empty()) {
    return "the password is given both in the address and in store_password; keep one";
  }
  return {};
}

/// The store as it may be shown: without its credentials.
std::string DescribeStore(const std::string& store) {
  if (registry::IsMemoryStore(store)) return "memory";
  registry::RedisUrlResult parsed = registry::ParseRedisUrl(store);
  // Describe may be called on settings that were not validated. An address that does not parse is
  // replaced by a fixed word, because printing it raw could show a password inside it.
  if (!parsed.endpoint) return "(unusable)";
  return parsed.endpoint->Describe() + (parsed.endpoint->password.empty() ? "" : " (password set)");
}

/// Fills `token` from `file` when one is named. The error names the file, never what it holds.
void ReadTokenFile(const std::string& source, std::string_view key, const std::string& file, std::string& token) {
  if (file.empty()) return;
  // Must run before the file is read, since reading overwrites `token`. ParseSettings therefore
  // calls this only after both keys have been read.
  if (!token.empty()) throw SettingsError(fmt::format("{}: {}_file and {} are both set; keep one", source, key, key));
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open leaves `in` in a failed state, which is tested here. An empty file sets the
  // failure flag on `text` instead, so it passes this test and gets the "is empty" error below.
  // The loop between the two drops trailing whitespace, so "abc\r\n" yields "abc" and a file of
  // blank lines counts as empty.
  if (!in) throw SettingsError(fmt::format("{}: {}_file {} cannot be read", source, key, file));
  token = text.str();
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  if (token.empty()) throw SettingsError(fmt::format("{}: {}_file {} is empty", source, key, file));
}

}  // namespace

// Returns one message per problem, in the order of the checks, and an empty list when there are
// none. It changes nothing and does not throw for a bad value; what to do with the list is up to
// the caller.
std::vector<std::string> Settings::Validate() const {
  std::vector<std::string> problems;
  if (std::string problem = RegistryUrlProblem(registry.base_url); !problem.empty()) {
    problems.push_back(fmt::format("registry.base_url: {} (is \"{}\")", problem, registry.base_url));
  }
  CheckPositiveSeconds(problems, "registry.connect_timeout_s", registry.connect_timeout_s);
  CheckPositiveSeconds(problems, "registry.total_timeout_s", registry.total_timeout_s);

  CheckPort(problems, "server.port", server.port);
  // Zero is allowed here, meaning no pause, so CheckPositiveSeconds would be too strict.
  if (!(std::isfinite(server.restart_pause_s) && server.restart_pause_s >= 0)) {
    problems.push_back(
        fmt::format("server.restart_pause_s: must be 0 or more seconds (is {})", server.restart_pause_s));
  }
  if (server.players_per_address < 1 || server.players_per_address > 64) {
    problems.push_back(fmt::format("server.players_per_address: must be in 1..64 (is {})", server.players_per_address));
  }
  if (server.ws_port < -1 || server.ws_port > 65535) {
    problems.push_back(fmt::format(
        "server.ws_port: must be -1 (the same as server.port), 0 (off) or in 1..65535 (is {})", server.ws_port));
  }
  // The two emptiness tests differ exactly when one of the pair is set without the other.
  if (server.tls_cert.empty() != server.tls_key.empty()) {
    problems.push_back("server.tls_key: server.tls_cert and server.tls_key go together (both or neither)");
  }
  // Any of these characters means that more than a name was given: "play.example:443" fails on the
  // colon, and a bracketed IPv6 address on its bracket. An empty value passes.
  if (server.public_host.find_first_of(" /:?#@[]") != std::string::npos) {
    problems.push_back(fmt::format("server.public_host: must be a bare host name (is \"{}\")", server.public_host));
  }
  if (server.max_spectators < 0 || server.max_spectators > 1000) {
    problems.push_back(fmt::format("server.max_spectators: must be in 0..1000 (is {})", server.max_spectators));
  }
  // The upper limit comes from the game rules, so it follows a change of MaxPlayer, in the message
  // as well.
  if (server.fill_bots < 0 || server.fill_bots > game::GameConfig::MaxPlayer) {
    problems.push_back(
        fmt::format("server.fill_bots: must be in 0..{} (is {})", game::GameConfig::MaxPlayer, server.fill_bots));
  }

  if (!(std::isfinite(server.resume_grace_s) && server.resume_grace_s >= 0 && server.resume_grace_s <= 3600)) {
    problems.push_back(fmt::format("server.resume_grace_s: must be 0 to 3600 seconds (is {})", server.resume_grace_s));
  }
  CheckMetrics(problems, "server", server.metrics_port, server.metrics_bind);

  // The list holds pointers so that the keys are not copied. The message names the setting and
  // adds the problem that ResolveSecret reports, not the value configured here.
  for (const auto& [key, value] : {std::pair{"server.join_key", &server.join_key},
                                   std::pair{"registry_service.join_key", &registry_service.join_key}}) {
    if (const tokens::SecretValue secret = tokens::ResolveSecret(*value); !secret.problem.empty()) {
      problems.push_back(fmt::format("{}: {}", key, secret.problem));
    }
  }

  if (ui.package_path.empty()) problems.push_back("ui.package_path: must not be empty");

  if (input.horizontal_axis.empty()) problems.push_back("input.horizontal_axis: must not be empty");
  if (input.vertical_axis.empty()) problems.push_back("input.vertical_axis: must not be empty");
  // Two empty names are equal as well, but each has been reported above. The first test keeps that
  // case at two messages instead of three.
  if (!input.horizontal_axis.empty() && input.horizontal_axis == input.vertical_axis) {
    problems.push_back(
        fmt::format("input.vertical_axis: must differ from input.horizontal_axis (both \"{}\")", input.vertical_axis));
  }
  CheckPositiveRate(problems, "input.axis_sensitivity", input.axis_sensitivity);
  CheckPositiveRate(problems, "input.axis_gravity", input.axis_gravity);

  if (!IsAnalyticsAppId(analytics.app_id)) {
    problems.push_back(
        fmt::format("analytics.app_id: must be 16 lower-case letters and digits (is \"{}\")", analytics.app_id));
  }

  CheckPort(problems, "registry_service.port", registry_service.port);
  if (registry_service.bind.empty()) problems.push_back("registry_service.bind: must not be empty");
  if (registry_service.cert_file.empty() != registry_service.key_file.empty()) {
    problems.push_back("registry_service.cert_file: cert_file and key_file go together; set both or neither");
  } else if (registry_service.cert_file.empty() && !registry_service.bind.empty() &&
             !IsLoopbackHost(registry_service.bind)) {
    problems.push_back(fmt::format(
        "registry_service.bind: serving on {} needs cert_file and key_file, or tokens would travel in clear",
        registry_service.bind));
  }
  // Both ends are included, and 0.25 and 4 have exact double values, so a file that sets either
  // limit passes.
  if (!(std::isfinite(client.zoom) && client.zoom >= 0.25 && client.zoom <= 4.0)) {
    problems.push_back(fmt::format("client.zoom: must be between 0.25 and 4 (is {})", client.zoom));
  }
  // Only the lower end is checked: with 0, no address could hold a connection.
  if (registry_service.max_connections_per_address < 1) {
    problems.push_back(fmt::format("registry_service.max_connections_per_address: must be 1 or more (is {})",
                                   registry_service.max_connections_per_address));
  }
  if (registry_service.max_servers < 1) {
    problems.push_back(
        fmt::format("registry_service.max_servers: must be 1 or more (is {})", registry_service.max_servers));
  }
  CheckMetrics(problems, "registry_service", registry_service.metrics_port, registry_service.metrics_bind);
  if (std::string problem = StoreProblem(registry_service.store, registry_service.store_password); !problem.empty()) {
    problems.push_back("registry_service.store: " + problem);
  }
  return problems;
}

// Lists the settings in effect, one "name = value" per line. The text is for reading and is not
// valid TOML, as strings are unquoted. A new setting needs its own line here; if it holds a
// secret, it must go through SetOrNot like the tokens and join keys, and the store goes through
// DescribeStore for the same reason.
std::string Settings::Describe() const {
  std::ostringstream out;
  out << "settings from " << (source.empty() ? std::string("(defaults)") : source) << "\n"
      << "registry.base_url = " << registry.base_url << "\n"
      << "registry.token = " << SetOrNot(registry.token) << "\n"
      << "registry.token_file = " << registry.token_file << "\n"
      << "registry.ca_file = " << registry.ca_file << "\n"
      << "registry.connect_timeout_s = " << registry.connect_timeout_s << "\n"
      << "registry.total_timeout_s = " << registry.total_timeout_s << "\n"
      << "server.port = " << server.port << "\n"
      << "server.restart_pause_s = " << server.restart_pause_s << "\n"
      << "server.players_per_address = " << server.players_per_address << "\n"
      << "server.resume_grace_s = " << server.resume_grace_s << "\n"
      << "server.ws_port = " << server.ws_port << "\n"
      << "server.tls_cert = " << server.tls_cert << "\n"
      << "server.tls_key = " << server.tls_key << "\n"
      << "server.public_host = " << server.public_host << "\n"
      << "server.fill_bots = " << server.fill_bots << "\n"
      << "server.metrics_port = " << server.metrics_port << "\n"
      << "server.metrics_bind = " << server.metrics_bind << "\n"
      << "server.max_spectators = " << server.max_spectators << "\n"
      << "server.join_key = " << SetOrNot(server.join_key) << "\n"
      << "server.public_address = " << server.public_address << "\n"
      << "ui.package_path = " << ui.package_path << "\n"
      << "input.horizontal_axis = " << input.horizontal_axis << "\n"
      << "input.vertical_axis = " << input.vertical_axis << "\n"
      << "input.axis_sensitivity = " << input.axis_sensitivity << "\n"
      << "input.axis_gravity = " << input.axis_gravity << "\n"
      << "analytics.app_id = " << analytics.app_id << "\n"
      << "analytics.channel = " << analytics.channel << "\n"
      << "registry_service.port = " << registry_service.port << "\n"
      << "registry_service.bind = " << registry_service.bind << "\n"
      << "registry_service.token = " << SetOrNot(registry_service.token) << "\n"
      << "registry_service.token_file = " << registry_service.token_file << "\n"
      << "registry_service.open = " << (registry_service.open ? "true" : "false") << "\n"
      << "registry_service.cert_file = " << registry_service.cert_file << "\n"
      << "registry_service.key_file = " << registry_service.key_file << "\n"
      << "registry_service.max_servers = " << registry_service.max_servers << "\n"
      << "registry_service.max_connections_per_address = " << registry_service.max_connections_per_address << "\n"
      << "registry_service.store = " << DescribeStore(registry_service.store) << "\n"
      << "registry_service.store_password = " << SetOrNot(registry_service.store_password) << "\n"
      << "registry_service.metrics_port = " << registry_service.metrics_port << "\n"
      << "registry_service.metrics_bind = " << registry_service.metrics_bind << "\n"
      << "registry_service.web_root = " << registry_service.web_root << "\n"
      << "registry_service.join_key = " << SetOrNot(registry_service.join_key) << "\n"
      << "client.font = " << client.font << "\n"
      << "client.zoom = " << client.zoom << "\n"
      << "client.assets_dir = " << client.assets_dir << "\n"
      << "client.ca_file = " << client.ca_file << "\n";
  return out.str();
}

// Returns copies of the tokens and store passwords that are set. Empty ones are left out, so the
// list holds no empty strings. Tokens that came from a token file are included, because
// ParseSettings has already put them into the token fields.
std::vector<std::string> Settings::Secrets() const {
  std::vector<std::string> secrets;
  for (const std::string* secret : {&registry.token, &registry_service.token, &registry_service.store_password}) {
    if (!secret->empty()) secrets.push_back(*secret);
  }
  // The store's password may stand in its address instead of in store_password, so the address is
  // parsed to find it there.
  if (!registry::IsMemoryStore(registry_service.store)) {
    registry::RedisUrlResult parsed = registry::ParseRedisUrl(registry_service.store);
    if (parsed.endpoint && !parsed.endpoint->password.empty()) secrets.push_back(parsed.endpoint->password);
  }
  return secrets;
}

std::vector<engine::AxisDefinition> InputSettings::AxisDefinitions() const {
  // The settings keep doubles, as TOML does, while the axes take floats. The limit of 1000 in
  // CheckPositiveRate keeps the narrowing within range, provided that Validate was run and its
  // result heeded.
  return engine::InputAxes::Standard(horizontal_axis, vertical_axis, static_cast<float>(axis_sensitivity),
                                     static_cast<float>(axis_gravity));
}

game::ConfigSettings Settings::ToConfigSettings() const {
  game::ConfigSettings config;
  config.RegistryBaseUrl = registry.base_url;
  config.ViewPackagePath = ui.package_path;
  config.AnalyticsAppId = analytics.app_id;
  return config;
}

// The command line wins over the environment, which wins over the default name. Whether the file
// exists is not checked here; the origin is passed along so that LoadSettings can judge a missing
// file by it.
SettingsLocation LocateSettings(const std::string& command_line_path) {
  if (!command_line_path.empty()) return {command_line_path, SettingsLocation::Origin::CommandLine};
  const char* from_environment = std::getenv(kSettingsEnvironmentVariable);
  // A variable that is set but empty counts as not set, so it falls through to the default file
  // instead of naming an empty path.
  if (from_environment != nullptr && *from_environment != '\0') {
    return {from_environment, SettingsLocation::Origin::Environment};
  }
  return {std::filesystem::path(kSettingsFileName), SettingsLocation::Origin::Default};
}

Settings LoadSettings(const SettingsLocation& location) {
  const std::string name = location.path.string();
  std::error_code error;
  // The error_code overload reports a failed lookup through its result instead of throwing a
  // filesystem_error, so a missing file reaches the switch below.
  const auto status = std::filesystem::status(location.path, error);
  if (!std::filesystem::exists(status)) {
    // How serious a missing file is depends on who asked for it. One named on the command line is
    // an error, one named by the environment gives a warning and the defaults, and a missing
    // default file is normal and passes in silence.
    switch (location.origin) {
      case SettingsLocation::Origin::CommandLine:
        throw SettingsError(fmt::format("{}: settings file not found (named with --config)", name));
      case SettingsLocation::Origin::Environment:
        engine::Log::Warn("settings: {} (named by {}) not found; using the defaults", name,
                          kSettingsEnvironmentVariable);
        return Settings{};
      case SettingsLocation::Origin::Default: return Settings{};
    }
  }
  // A directory exists, so it gets past the check above and needs its own message here.
  if (std::filesystem::is_directory(status))
    throw SettingsError(fmt::format("{}: is a directory, not a settings file", name));

  // The limit is 1 << 20 = 1048576. A read that yields no text throws with the reason that
  // ReadBoundedFile puts into `why`; it does not fall back to the defaults, since the file is
  // there and was meant to count.
  constexpr engine::FileBound kBound{1 << 20, "a settings file"};
  std::string why;
  const std::optional<std::string> text = engine::ReadBoundedFile(location.path, kBound, &why);
  if (!text) throw SettingsError(fmt::format("{}: {}", name, why));
  return ParseSettings(*text, name);
}

// Builds Settings from text already in memory; `source_name` serves for messages and for
// Settings::source. Although the text is given, this may still read from disk, because token files
// named in it are loaded at the end.
Settings ParseSettings(std::string_view text, const std::string& source_name) {
  toml::table root;
  try {
    root = toml::parse(text, source_name);
  } catch (const toml::parse_error& e) {
    // Rethrown as SettingsError so that callers have one type to catch, with the position as
    // "name:line:column".
    throw SettingsError(fmt::format("{}:{}:{}: malformed TOML: {}", source_name, e.source().begin.line,
                                    e.source().begin.column, e.description()));
  }

  // Starts from the defaults; the reads below replace only what the file sets.
  Settings settings;
  settings.source = source_name;
  SettingsReader reader(root, source_name);
  // The type of the member picks the overload: string, int or bool. Doubles need ReadSeconds or
  // ReadNumber, since a double does not bind to int&. A new setting must be read here, or its key
  // in the file is reported as unknown and has no effect.
  reader.Read("registry", "base_url", settings.registry.base_url);
  reader.Read("registry", "token", settings.registry.token);
  reader.Read("registry", "token_file", settings.registry.token_file);
  reader.Read("registry", "ca_file", settings.registry.ca_file);
  reader.ReadSeconds("registry", "connect_timeout_s", settings.registry.connect_timeout_s);
  reader.ReadSeconds("registry", "total_timeout_s", settings.registry.total_timeout_s);
  reader.Read("server", "port", settings.server.port);
  reader.ReadSeconds("server", "restart_pause_s", settings.server.restart_pause_s);
  reader.Read("server", "players_per_address", settings.server.players_per_address);
  reader.ReadSeconds("server", "resume_grace_s", settings.server.resume_grace_s);
  reader.Read("server", "ws_port", settings.server.ws_port);
  reader.Read("server", "tls_cert", settings.server.tls_cert);
  reader.Read("server", "tls_key", settings.server.tls_key);
  reader.Read("server", "public_host", settings.server.public_host);
  reader.Read("server", "fill_bots", settings.server.fill_bots);
  reader.Read("server", "metrics_port", settings.server.metrics_port);
  reader.Read("server", "metrics_bind", settings.server.metrics_bind);
  reader.Read("server", "max_spectators", settings.server.max_spectators);
  reader.Read("server", "join_key", settings.server.join_key);
  reader.Read("server", "public_address", settings.server.public_address);
  reader.Read("ui", "package_path", settings.ui.package_path);
  reader.Read("input", "horizontal_axis", settings.input.horizontal_axis);
  reader.Read("input", "vertical_axis", settings.input.vertical_axis);
  reader.ReadNumber("input", "axis_sensitivity", settings.input.axis_sensitivity);
  reader.ReadNumber("input", "axis_gravity", settings.input.axis_gravity);
  reader.Read("analytics", "app_id", settings.analytics.app_id);
  reader.Read("analytics", "channel", settings.analytics.channel);
  reader.Read("registry_service", "port", settings.registry_service.port);
  reader.Read("registry_service", "bind", settings.registry_service.bind);
  reader.Read("registry_service", "token", settings.registry_service.token);
  reader.Read("registry_service", "token_file", settings.registry_service.token_file);
  reader.Read("registry_service", "open", settings.registry_service.open);
  reader.Read("registry_service", "cert_file", settings.registry_service.cert_file);
  reader.Read("registry_service", "key_file", settings.registry_service.key_file);
  reader.Read("registry_service", "max_servers", settings.registry_service.max_servers);
  reader.Read("registry_service", "max_connections_per_address", settings.registry_service.max_connections_per_address);
  reader.Read("registry_service", "store", settings.registry_service.store);
  reader.Read("registry_service", "store_password", settings.registry_service.store_password);
  reader.Read("registry_service", "metrics_port", settings.registry_service.metrics_port);
  reader.Read("registry_service", "metrics_bind", settings.registry_service.metrics_bind);
  reader.Read("registry_service", "web_root", settings.registry_service.web_root);
  reader.Read("registry_service", "join_key", settings.registry_service.join_key);
  reader.Read("client", "font", settings.client.font);
  reader.ReadNumber("client", "zoom", settings.client.zoom);
  reader.Read("client", "assets_dir", settings.client.assets_dir);
  reader.Read("client", "ca_file", settings.client.ca_file);
  // Placed after the last read, when the set of known keys is complete.
  reader.WarnAboutUnknownKeys();
  // Comes after the reads because it needs both the token and the name of its file. From here on,
  // a token from a file looks the same as one written in the settings, so Describe shows it as
  // "(set)".
  ReadTokenFile(source_name, "registry.token", settings.registry.token_file, settings.registry.token);
  ReadTokenFile(source_name, "registry_service.token", settings.registry_service.token_file,
                settings.registry_service.token);
  return settings;
}

}  // namespace skiprock::app
