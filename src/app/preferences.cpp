/*
 * Turns the player's settings file into a Preferences and back. Loading starts from the struct's
 * defaults and overwrites a field only after its value has passed its own check, so one bad key
 * costs that key alone, while a syntax error costs them all. Trouble while loading becomes
 * warnings, trouble while saving an error text. Saving builds the file from the struct alone, so
 * comments and unknown keys added by hand do not survive it.
 */
#include "app/preferences.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "game/rules/player_name.h"

namespace skiprock::app {

namespace {

std::string Where(const std::filesystem::path& path) { return path.string() + ": "; }

}  // namespace

std::filesystem::path PreferencesPath() {
  // A relative value is passed over like an unset one; it would make the file's place depend on
  // the folder the program was started in.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / "skiprock" / "settings.toml";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::filesystem::path(home) / ".config" / "skiprock" / "settings.toml";
  }
  return {};
}

Preferences LoadPreferences(const std::filesystem::path& path, std::vector<std::string>* warnings) {
  Preferences prefs;
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return prefs;
  const auto warn = [&](const std::string& what) {
    if (warnings != nullptr) warnings->push_back(Where(path) + what + "; the default is used");
  };
  // A settings file of a person is small; anything larger is not one.
  constexpr std::uintmax_t kMaxBytes = 64 * 1024;
  // On failure file_size returns the largest uintmax_t, so an unreadable size ends here too,
  // before the parser opens the file.
  if (std::filesystem::file_size(path, ec) > kMaxBytes || ec) {
    warn("not a settings file (too large or unreadable)");
    return prefs;
  }
  toml::table root;
  try {
    root = toml::parse_file(path.string());
  } catch (const toml::parse_error& e) {
    std::ostringstream why;
    why << "line " << e.source().begin.line << ": " << e.description();
    if (warnings != nullptr) warnings->push_back(Where(path) + why.str() + "; the defaults are used");
    return prefs;
  }
  if (auto v = root["name"]; v) {
    std::string why;
    // For a value that is no string `why` stays empty, which is how the warning below knows to say
    // "not a text".
    std::optional<std::string> clean =
        v.is_string() ? game::CleanPlayerName(*v.value<std::string>(), &why) : std::nullopt;
    if (clean) {
      prefs.name = *clean;
    } else {
      warn("name: " + (why.empty() ? std::string("not a text") : why));
    }
  }
  // A missing key leaves `out` at its default without a warning. value_exact converts nothing, so
  // `muted = 1` is warned about, not taken as true.
  const auto flag = [&](const char* key, bool& out) {
    if (auto v = root[key]; v) {
      if (const std::optional<bool> b = v.value_exact<bool>()) {
        out = *b;
      } else {
        warn(std::string(key) + " must be true or false");
      }
    }
  };
  flag("hint_seen", prefs.hint_seen);
  flag("muted", prefs.muted);
  flag("frame_counter", prefs.frame_counter);
  if (auto v = root["volume"]; v) {
    const std::optional<int64_t> volume = v.value_exact<int64_t>();
    // The range is checked on the 64-bit value, before the cast: 4294967376 is refused here, where
    // a cast first could wrap it to 80.
    if (volume && *volume >= 0 && *volume <= 100) {
      prefs.volume = static_cast<int>(*volume);
    } else {
      warn("volume must be a whole number from 0 to 100");
    }
  }
  if (auto v = root["field_detail"]; v) {
    const std::optional<std::string> detail = v.value_exact<std::string>();
    if (detail && std::find(std::begin(kFieldDetails), std::end(kFieldDetails), *detail) != std::end(kFieldDetails)) {
      prefs.field_detail = *detail;
    } else {
      warn("field_detail must be low, medium or high");
    }
  }
  return prefs;
}

bool SavePreferences(const std::filesystem::path& path, const Preferences& prefs, std::string* error) {
  if (path.empty()) {
    *error = "no place for the settings (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    *error = "cannot make " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  toml::table root;
  if (!prefs.name.empty()) root.insert("name", prefs.name);
  root.insert("hint_seen", prefs.hint_seen);
  root.insert("volume", prefs.volume);
  root.insert("muted", prefs.muted);
  root.insert("field_detail", prefs.field_detail);
  root.insert("frame_counter", prefs.frame_counter);
  // Beside the target, so the rename stays within one file system and swaps the whole file in one
  // step; a write that breaks off leaves the old settings in place.
  const std::filesystem::path temporary = path.string() + ".new";
  {
    // The scope closes the stream, and so writes out its buffer, before the rename below.
    std::ofstream out(temporary, std::ios::trunc);
    out << "# Skiprock: what you chose. Safe to edit; a broken file is named in a warning.\n" << root << "\n";
    if (!out) {
      *error = "cannot write " + temporary.string();
      return false;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    *error = "cannot replace " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace skiprock::app
