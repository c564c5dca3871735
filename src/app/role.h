#pragma once
// A role of the program (`skiprock server`, `skiprock registry`, ...) is a subcommand that runs its
// body once the whole command line has been parsed and the settings loaded and validated.
//
// Each role lives in `app/<name>_role.h/.cpp` and is declared through one function that main calls:
//
//   void AddRegistryRole(CLI::App& app) {
//     auto options = std::make_shared<RegistryOptions>();
//     CLI::App& role = AddRole(app, "registry", "Run the web registry service",
//                              [options](const RoleContext& context) { return RunRegistry(context, *options); });
//     role.add_option("--port", options->port, "Port to listen on (overrides registry_service.port)");
//   }
//
// The body's result is the process exit code.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "app/settings.h"

namespace skiprock::app {

/// What a role receives when it runs.
struct RoleContext {
  /// The settings from skiprock.toml (or the defaults), already validated. Flags of the role that
  /// override a setting are applied by the role itself.
  const Settings& settings;
};

using RoleMain = std::function<int(const RoleContext&)>;

/// The subcommand of one role; main runs the one that the command line selected.
class RoleCommand : public CLI::App {
 public:
  RoleCommand(std::string name, std::string description, RoleMain main);
  int Run(const RoleContext& context) const { return main_(context); }

 private:
  RoleMain main_;
};

/// Declares a role of `app`; returns its subcommand so the role can add flags of its own.
CLI::App& AddRole(CLI::App& app, std::string name, std::string description, RoleMain main);

}  // namespace skiprock::app
