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

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("skiprock_prefs_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) saved_ = xdg;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (saved_.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    }
  }
  void Write(const std::string& text) {
    fs::create_directories(PreferencesPath().parent_path());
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
  std::string error;
  ASSERT_TRUE(SavePreferences(path, changed, &error)) << error;
  const Preferences read = LoadPreferences(path, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(read.name, "小明");
  EXPECT_TRUE(read.hint_seen);
  EXPECT_FALSE(fs::exists(path.string() + ".new"));
}

TEST_F(PreferencesTest, ABrokenFileIsNamedAndItsDefaultsUsed) {
  struct Case {
    const char* text;
    const char* warning;  // part of it
    Preferences expected;
  };
  const std::vector<Case> cases = {
      {"hint_seen = [", "line 1", {}},
      {"name = \"a very long name indeed\"\nhint_seen = true", "longer than 12 characters", {"", true}},
      {"name = 7\n", "name: not a text", {}},
      {"hint_seen = \"yes\"\nname = \" Bo \"", "hint_seen must be true or false", {"Bo", false}},
  };
  for (const Case& c : cases) {
    Write(c.text);
    std::vector<std::string> warnings;
    const Preferences read = LoadPreferences(PreferencesPath(), &warnings);
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    EXPECT_NE(warnings[0].find(PreferencesPath().string()), std::string::npos) << "names the file: " << warnings[0];
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    EXPECT_EQ(read.name, c.expected.name) << c.text;
    EXPECT_EQ(read.hint_seen, c.expected.hint_seen) << c.text;
  }
}

}  // namespace
}  // namespace skiprock::app
