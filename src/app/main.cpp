// The one program: `skiprock <role> [options]`. Parses the command line, loads and checks the
// settings, applies them to the game's tables, then runs the chosen role.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/bot_role.h"
#ifdef SKIPROCK_WITH_CLIENT
#include "app/client_role.h"
#include "app/play_role.h"
#include "app/replay_role.h"
#endif
#include "app/demo_role.h"
#include "app/registry_role.h"
#include "app/role.h"
#include "app/server_role.h"
#include "app/settings.h"
#include "game/rules/config.h"
#include "platform/engine/log.h"

namespace skiprock::app {
namespace {

/// Exit code of a command line or settings file that cannot be used.
constexpr int kUsageError = 2;

void AddRoles(CLI::App& app) {
  AddServerRole(app);
  AddBotRole(app);
  AddDemoRole(app);
  AddRegistryRole(app);
#ifdef SKIPROCK_WITH_CLIENT
  AddClientRoles(app);
  AddPlayRole(app);
  AddReplayRole(app);
#endif
}

std::string DescribeParseError(const CLI::ParseError& error, const CLI::App& app) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::vector<std::string> extras = app.remaining(true);
    if (!extras.empty()) {
      const std::string& first = extras.front();
      if (first.starts_with('-')) return "unknown option '" + first + "'";
      if (app.get_subcommands().empty()) return "unknown role '" + first + "'";
      return "unexpected argument '" + first + "'";
    }
  }
  return error.what();
}

/// Loads, checks and applies the settings; throws SettingsError with every problem found.
Settings PrepareSettings(const std::string& config_path) {
  Settings settings = LoadSettings(LocateSettings(config_path));
  for (const std::string& secret : settings.Secrets()) engine::Log::AddSecret(secret);
  const std::vector<std::string> problems = settings.Validate();
  if (!problems.empty()) {
    std::string message =
        (settings.source.empty() ? std::string("default settings") : settings.source) + ": unusable settings";
    for (const std::string& problem : problems) message += "\n  " + problem;
    throw SettingsError(message);
  }
  engine::Log::Info("settings: {}", settings.source.empty() ? std::string("defaults") : settings.source);
  game::Config::Initialize(settings.ToConfigSettings());
  return settings;
}

int Main(int argc, char** argv) {
  CLI::App app("Skiprock, a real-time multiplayer territory game. One program; the role says what it does.",
               "skiprock");
  app.set_version_flag("--version", "skiprock " SKIPROCK_VERSION);
  std::string config_path;
  app.add_option("--config", config_path, "Settings file (default: $SKIPROCK_CONFIG, else ./skiprock.toml)");
  std::string log_format = "text";
  app.add_option("--log-format", log_format, "Log lines on stderr: text (default) or json, one object a line")
      ->check(CLI::IsMember({"text", "json"}));
  app.require_subcommand(0, 1);
  app.fallthrough();
  AddRoles(app);

  // Runs after the whole command line is read and before any role's own callback, so the tables
  // carry the settings before anything reads them.
  std::optional<Settings> settings;
  app.parse_complete_callback([&] {
    if (app.get_subcommands().empty()) return;
    engine::Log::SetConsoleFormat(log_format == "json" ? engine::Log::Format::Json : engine::Log::Format::Text,
                                  app.get_subcommands().front()->get_name());
    settings = PrepareSettings(config_path);
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    std::cerr << "skiprock: " << DescribeParseError(error, app)
              << "\nRun 'skiprock --help' for the roles and options.\n";
    return kUsageError;
  } catch (const SettingsError& error) {
    std::cerr << "skiprock: " << error.what() << "\n";
    return kUsageError;
  }

  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (chosen.empty()) {
    std::cerr << "skiprock: no role given\n\n" << app.help();
    return kUsageError;
  }
  if (const auto* role = dynamic_cast<const RoleCommand*>(chosen.front()); role != nullptr) {
    return role->Run(RoleContext{*settings});
  }
  return 0;  // a plain subcommand has already run in its callback
}

}  // namespace
}  // namespace skiprock::app

int main(int argc, char** argv) {
  try {
    return skiprock::app::Main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "skiprock: fatal: " << error.what() << "\n";
    return 1;
  }
}
