// A player's own settings: made at the first change, read back, and a broken file named in a
// warning with the defaults used.
#include "app/preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace skiprock::app {
namespace {

namespace fs = std::filesystem;

// Takes a plain function pointer, which a lambda without captures converts to. The expected values
// are thus the defaults plus one change, and stay right if a default changes.
Preferences With(void (*set)(Preferences&)) {
  Preferences prefs;
  set(prefs);
  return prefs;
}

// Points XDG_CONFIG_HOME at a directory of the test's own, so that PreferencesPath() leads there
// and the user's real settings are neither read nor overwritten.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("skiprock_prefs_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removed but not created: the first test needs a missing directory to show that loading
    // creates nothing and saving creates what it needs.
    fs::remove_all(dir_);
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) saved_ = xdg;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // An empty saved_ stands for a variable that was unset or empty; both end up unset.
    if (saved_.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    }
  }
  void Write(const std::string& text) {
    fs::create_directories(PreferencesPath().parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next load. It also replaces what an earlier case wrote.
    std::ofstream(PreferencesPath()) << text;
  }
  fs::path dir_;
  std::string saved_;
};

TEST_F(PreferencesTest, AreMadeAtTheFirstChangeUnderXdgConfigHomeAndReadBack) {
  const fs::path path = PreferencesPath();
  EXPECT_EQ(path, dir_ / "skiprock" / "settings.toml");
  std::vector<std::string> warnings;
  const Preferences fresh = LoadPreferences(path, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(fresh.hint_seen);
  EXPECT_FALSE(fs::exists(path)) << "reading makes nothing";

  Preferences changed;
  changed.name = "小明";
  changed.hint_seen = true;
  changed.volume = 30;
  changed.muted = true;
  changed.field_detail = "medium";
  changed.frame_counter = true;
  std::string error;
  ASSERT_TRUE(SavePreferences(path, changed, &error)) << error;
  // The same warnings vector is passed again, so the check below covers both loads.
  const Preferences read = LoadPreferences(path, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(read.name, "小明");
  EXPECT_TRUE(read.hint_seen);
  EXPECT_EQ(read.volume, 30);
  EXPECT_TRUE(read.muted);
  EXPECT_EQ(read.field_detail, "medium");
  EXPECT_TRUE(read.frame_counter);
  // No ".new" file may remain beside the settings after a successful save.
  EXPECT_FALSE(fs::exists(path.string() + ".new"));
}

TEST_F(PreferencesTest, ABrokenFileIsNamedAndItsDefaultsUsed) {
  struct Case {
    const char* text;
    const char* warning;  // part of it
    Preferences expected;
  };
  // One fault per text, often next to a good key that must still take effect: a volume of 101 is
  // refused while `muted` is kept. Text that does not parse at all gives the defaults throughout.
  // The name of 23 characters exceeds the limit of 12, and " Bo " is trimmed to "Bo".
  const std::vector<Case> cases = {
      {"hint_seen = [", "line 1", {}},
      {"name = \"a very long name indeed\"\nhint_seen = true", "longer than 12 characters", With([](Preferences& p) { p.hint_seen = true; })},
      {"name = 7\n", "name: not a text", {}},
      {"hint_seen = \"yes\"\nname = \" Bo \"", "hint_seen must be true or false", With([](Preferences& p) { p.name = "Bo"; })},
      {"volume = 101\nmuted = true", "volume must be a whole number from 0 to 100", With([](Preferences& p) { p.muted = true; })},
      {"volume = 0.5", "volume must be a whole number", {}},
      {"field_detail = \"ultra\"\nvolume = 0", "field_detail must be low, medium or high", With([](Preferences& p) { p.volume = 0; })},
      {"frame_counter = 1", "frame_counter must be true or false", {}},
  };
  for (const Case& c : cases) {
    Write(c.text);
    std::vector<std::string> warnings;
    const Preferences read = LoadPreferences(PreferencesPath(), &warnings);
    // Exactly one: the good key in the same file must not cause a warning of its own.
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    EXPECT_NE(warnings[0].find(PreferencesPath().string()), std::string::npos) << "names the file: " << warnings[0];
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    EXPECT_EQ(read.name, c.expected.name) << c.text;
    EXPECT_EQ(read.hint_seen, c.expected.hint_seen) << c.text;
    EXPECT_EQ(read.volume, c.expected.volume) << c.text;
    EXPECT_EQ(read.muted, c.expected.muted) << c.text;
    EXPECT_EQ(read.field_detail, c.expected.field_detail) << c.text;
    EXPECT_EQ(read.frame_counter, c.expected.frame_counter) << c.text;
  }
}

}  // namespace
}  // namespace skiprock::app
