#include "app/role.h"

#include <memory>
#include <utility>

namespace skiprock::app {

RoleCommand::RoleCommand(std::string name, std::string description, RoleMain main)
    : CLI::App(std::move(description), std::move(name)), main_(std::move(main)) {
  group("Roles");
  // Global options such as --config may also follow the role's name.
  fallthrough();
}

CLI::App& AddRole(CLI::App& app, std::string name, std::string description, RoleMain main) {
  return *app.add_subcommand(std::make_shared<RoleCommand>(std::move(name), std::move(description), std::move(main)));
}

}  // namespace skiprock::app
