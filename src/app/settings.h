#pragma once
// The deployment settings, from one TOML file (skiprock.toml). Every key is optional:
//
//   [registry]          base_url, token, token_file, ca_file, connect_timeout_s, total_timeout_s
//   [server]            port, ws_port, restart_pause_s, players_per_address, resume_grace_s,
//                       tls_cert, tls_key, public_host, fill_bots, metrics_port, metrics_bind,
//                       max_spectators, join_key, public_address
//   [ui]                package_path
//   [input]             horizontal_axis, vertical_axis, axis_sensitivity, axis_gravity
//   [analytics]         app_id, channel
//   [registry_service]  port, bind, token, token_file, open, cert_file, key_file, max_servers,
//                       max_connections_per_address, store, store_password, metrics_port, metrics_bind,
//                       web_root, join_key
//   [client]            font, zoom, assets_dir, ca_file
//
// The file is the one named by --config, else by SKIPROCK_CONFIG, else ./skiprock.toml. A missing
// file gives the defaults, except that a file named with --config must exist. A malformed file or a
// value of the wrong type is a SettingsError naming the file, the line and the key; an unknown key is
// a warning. Tokens are secrets: nothing here logs or prints them.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/rules/config.h"
#include "platform/engine/input_axes.h"

namespace skiprock::app {

/// A settings file that cannot be used; what() names the file, the line and the key.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// How this program reaches the web registry.
struct RegistryClientSettings {
  /// Scheme and host, e.g. "https://registry.example.org"; plain http only to a loopback host.
  std::string base_url = game::ConfigSettings{}.RegistryBaseUrl;
  /// Secret sent with the server's registration; empty when the server does not register.
  std::string token;
  /// A file holding the token instead (a mounted secret); read when the settings are.
  std::string token_file;
  /// Extra CA bundle for the registry's certificate; empty = the system store.
  std::string ca_file;
  double connect_timeout_s = 5.0;
  double total_timeout_s = 10.0;
};

/// The dedicated match server.
struct ServerSettings {
  int port = 7777;
  /// Pause between tearing a match down and starting the next one.
  double restart_pause_s = 10.0;
  /// Connections one IP address may hold, below a match's ten players so that one address cannot
  /// take a match; loopback addresses are not counted (the demo, bots on the same machine).
  int players_per_address = 4;
  /// A player whose connection drops keeps its seat, base and balls this long and may come back
  /// with its resume token; 0 removes it at once.
  double resume_grace_s = 30.0;
  /// TCP port of the WebSocket door; -1: the same number as `port`; 0: no WebSocket door.
  int ws_port = -1;
  /// Certificate chain and private key (PEM files), both or neither: with them the WebSocket door
  /// speaks only wss.
  std::string tls_cert;
  std::string tls_key;
  /// The host name the server reports to the registry for its WebSocket address (the name its
  /// certificate carries); empty: the registry uses the address it sees.
  std::string public_host;
  /// While people play, bots in the server's own process fill the match up to this many players
  /// (0: none); a person who comes takes a bot's seat.
  int fill_bots = 0;
  /// TCP port of /metrics; 0: no metrics.
  int metrics_port = 0;
  /// Address of the metrics port; beyond this machine only on a private network.
  std::string metrics_bind = "127.0.0.1";
  /// Spectators a match admits at once (they take no seat).
  int max_spectators = 20;
  /// Shared with the registry (registry_service.join_key): the value, or "@FILE" for the first
  /// line of FILE. Set, the server admits only connections with a valid join token from the
  /// registry (or a resume token); empty admits every connection (LAN play). Never logged.
  std::string join_key;
  /// The address the registry knows this server by; a join token must name it. Empty: tokens are
  /// checked for the port alone (the registry sees the server's address, the server may not).
  std::string public_address;
};

struct UiSettings {
  /// Resource path of the authored UI package.
  std::string package_path = game::ConfigSettings{}.ViewPackagePath;
};

/// The engine's key-driven input axes, which the on-screen sticks follow from the keyboard.
struct InputSettings {
  /// A/D and Left/Right.
  std::string horizontal_axis = "Horizontal";
  /// S/W and Down/Up.
  std::string vertical_axis = "Vertical";
  /// Units per second at which a smoothed axis moves toward a held key...
  double axis_sensitivity = 3.0;
  /// ...and back to 0 once the keys are let go.
  double axis_gravity = 3.0;

  /// The two axes as the engine defines them (A/D and Left/Right; S/W and Down/Up).
  std::vector<engine::AxisDefinition> AxisDefinitions() const;
};

struct AnalyticsSettings {
  /// 16 lower-case letters and digits.
  std::string app_id = game::ConfigSettings{}.AnalyticsAppId;
  /// Names the store through which the game is distributed.
  std::string channel = "local";
};

/// The web registry service (`skiprock registry`).
struct RegistryServiceSettings {
  int port = 8080;
  std::string bind = "127.0.0.1";
  /// Secret that servers must present to register; empty = any host may register (a warning at start).
  /// Beyond loopback an empty token is refused at start unless `open` is set.
  std::string token;
  /// A file holding the token instead (a mounted secret); read when the settings are.
  std::string token_file;
  /// Serve beyond loopback without a token: registration open to anyone (also `--open`).
  bool open = false;
  /// TLS certificate and key; both or neither. Needed to serve beyond loopback.
  std::string cert_file;
  std::string key_file;
  int max_servers = 256;
  /// Connections one address may hold open at once (players behind one NAT share an address).
  int max_connections_per_address = 64;
  /// "memory", or redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] for a table shared by several registries.
  std::string store = "memory";
  /// The Redis password, when `store` carries none (a secret, like the tokens).
  std::string store_password;
  /// TCP port of /metrics (plain HTTP, apart from the API); 0: no metrics.
  int metrics_port = 0;
  std::string metrics_bind = "127.0.0.1";
  /// Folder of the browser client's site (`make web` builds build-web/site), served at "/".
  std::string web_root;
  /// The key join tokens are signed with, shared with the servers (server.join_key): the value,
  /// or "@FILE". Empty: get_server carries no token.
  std::string join_key;
};

/// The window of a person's client (`skiprock client`, `host`, `play`).
struct ClientSettings {
  /// Font file for every text; empty = "WenQuanYi Micro Hei" found through fontconfig.
  std::string font;
  /// Camera zoom: above 1 shows less of the field, larger.
  double zoom = 1.0;
  /// Folder holding textures/; empty = the project's assets/ (or $SKIPROCK_ASSETS).
  std::string assets_dir;
  /// Extra CA bundle for a wss server's certificate; empty = the system store.
  std::string ca_file;
};

struct Settings {
  /// The file the settings came from; empty when they are the defaults.
  std::string source;

  RegistryClientSettings registry;
  ServerSettings server;
  UiSettings ui;
  InputSettings input;
  AnalyticsSettings analytics;
  RegistryServiceSettings registry_service;
  ClientSettings client;

  /// One line per problem, each starting with the key it concerns; empty when the settings are usable.
  std::vector<std::string> Validate() const;
  /// Every setting, one "key = value" line each, with the secrets shown only as set or not set.
  std::string Describe() const;
  /// The secrets set (tokens, the store's password), for the log to keep out of every line.
  std::vector<std::string> Secrets() const;
  /// The part of the settings that the game's tables carry.
  game::ConfigSettings ToConfigSettings() const;
};

/// Where the settings file is, and who said so.
struct SettingsLocation {
  enum class Origin { CommandLine, Environment, Default };
  std::filesystem::path path;
  Origin origin = Origin::Default;
};

inline constexpr std::string_view kSettingsFileName = "skiprock.toml";
inline constexpr const char* kSettingsEnvironmentVariable = "SKIPROCK_CONFIG";

/// `command_line_path` (the --config value) when not empty, else $SKIPROCK_CONFIG when set and not
/// empty, else ./skiprock.toml.
SettingsLocation LocateSettings(const std::string& command_line_path);

/// Reads the file at `location`; the defaults when it does not exist (a SettingsError when it was
/// named on the command line). Throws SettingsError for a file that is malformed or holds a wrong type.
Settings LoadSettings(const SettingsLocation& location);

/// Reads settings from TOML text; `source_name` names it in messages.
Settings ParseSettings(std::string_view text, const std::string& source_name);

}  // namespace skiprock::app
