#pragma once
// The loaded UI packages, and the one place that turns a package component into a live tree.
//
//   Library library;
//   library.AddPackage("assets/ui/Skiprock.json");
//   auto view = library.CreateObject("Skiprock", "battle_view", [] { return std::make_unique<BattleView>(); });
//
// A component made with a factory is an instance of the factory's class; its OnConstruct runs once
// its children exist. Elements that are not components take the kind the package gives them.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/uitk/node.h"
#include "platform/uitk/package.h"

namespace skiprock::uitk {

class Library {
 public:
  using Factory = std::function<std::unique_ptr<Node>()>;

  /// Reads and checks a package file; a package of the same name is replaced. Throws PackageError.
  const Package& AddPackage(const std::filesystem::path& file);
  const Package& AddPackage(Package package);
  const Package* FindPackage(std::string_view name) const;

  /// The named component of a package, built. Null, with one warning per name, when the package or
  /// the component does not exist.
  std::unique_ptr<Node> CreateObject(std::string_view package, std::string_view component,
                                     const Factory& factory = {}) const;
  /// The same for an address "ui://<package>/<component>".
  std::unique_ptr<Node> CreateObjectFromUrl(std::string_view url, const Factory& factory = {}) const;

  /// The picture an address names ("ui://Skiprock/ball_1" -> "textures/ball/ball_1"), or empty
  /// (with one warning per address) when it names none. A plain resource path is returned as it is.
  std::string ResolvePicture(std::string_view url) const;

 private:
  std::unique_ptr<Node> Build(const Package& package, const ElementDef& def, const Factory& factory) const;
  void WarnOnce(std::string message) const;

  std::map<std::string, Package, std::less<>> packages_;
  mutable std::set<std::string, std::less<>> warned_;
};

/// Splits "ui://<package>/<item>"; false when the text is not such an address.
bool SplitUrl(std::string_view url, std::string_view* package, std::string_view* item);

}  // namespace skiprock::uitk
