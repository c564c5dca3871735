#pragma once
// The window flags every role with a window shares (client, host, play), and how they and the
// settings become the window's options.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/client_window.h"
#include "app/settings.h"

namespace skiprock::app {

struct WindowFlags {
  std::string size;  ///< "WxH"
  bool fullscreen = false;
  bool noVsync = false;
  bool software = false;
  double zoom = 0.0;  ///< 0: the setting
  std::string name;   ///< the player's name; empty: none ("玩家N")
  std::string frameTrace;  ///< where every drawn frame's moving pictures go; empty: nowhere
};

void AddWindowFlags(CLI::App& role, const std::shared_ptr<WindowFlags>& flags);

/// The window's options (with the checked --name); nothing (and `error` filled) when a flag is unusable.
std::optional<ClientWindowOptions> MakeWindowOptions(const WindowFlags& flags, const Settings& settings,
                                                     std::string* error);

/// Exit code of a client that cannot open its window (no display, no video driver).
inline constexpr int kNoWindow = 3;

}  // namespace skiprock::app
