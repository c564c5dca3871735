#pragma once
// What a player chose for themselves, kept between runs in $XDG_CONFIG_HOME/skiprock/settings.toml
// (~/.config/skiprock/settings.toml without XDG_CONFIG_HOME):
//
//   name = "Ada"            # shown in the ranking (--name overrides it); none: 玩家N
//   hint_seen = false       # the first match's hint card was shown and tapped away
//   volume = 80             # the sound effects, 0..100
//   muted = false
//   field_detail = "high"   # low | medium | high: at most 16, 32 or 64 texels per brick
//   frame_counter = false   # frames drawn per second, at the bottom of the window
//
// The 设置 screen changes all of them but hint_seen.
// The file is made at the first change. A file that cannot be read, or a value that is not
// usable, is named in a warning and the defaults are used for what it could not give.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skiprock::app {

struct Preferences {
  std::string name;
  bool hint_seen = false;
  int volume = 80;
  bool muted = false;
  std::string field_detail = "high";
  bool frame_counter = false;
};

/// The field detail names of the file, in order (low, medium, high).
inline constexpr const char* kFieldDetails[] = {"low", "medium", "high"};

/// Where the preferences live: $XDG_CONFIG_HOME/skiprock/settings.toml, else
/// $HOME/.config/skiprock/settings.toml; empty when neither variable is set.
std::filesystem::path PreferencesPath();

/// Reads `path`; a missing file gives the defaults silently, a broken one the defaults with
/// `warnings` saying what is wrong (naming the file).
Preferences LoadPreferences(const std::filesystem::path& path, std::vector<std::string>* warnings);

/// Writes `prefs` to `path` (making its folder), through a file beside it renamed over the old
/// one; false (and `error` filled) when it cannot.
bool SavePreferences(const std::filesystem::path& path, const Preferences& prefs, std::string* error);

}  // namespace skiprock::app
