/*
 * Checks how the program's settings are located, loaded from TOML, validated and described.
 * LocateSettings turns a command-line path or the environment variable into a path with an origin,
 * and LoadSettings uses that origin to decide whether a missing file is an error. Problems in the
 * file's text or types throw a SettingsError that names file and line, while Validate returns
 * range and consistency problems as a list, each starting with its key. Most tests share a fixture
 * that writes files into a directory of its own and keeps the environment variable out of the way.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>

#include "platform/engine/log.h"

namespace skiprock::app {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory and an unset settings variable, so a value in the developer's
// shell cannot change which file is located.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("skiprock_settings_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // The optional tells an unset variable from one set to an empty text, and TearDown restores
    // either state. The value is copied before unsetenv, after which the pointer from getenv may
    // no longer be valid.
    if (const char* env = std::getenv(kSettingsEnvironmentVariable)) saved_env_ = env;
    unsetenv(kSettingsEnvironmentVariable);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (saved_env_) {
      setenv(kSettingsEnvironmentVariable, saved_env_->c_str(), 1);
    } else {
      unsetenv(kSettingsEnvironmentVariable);
    }
  }

  fs::path Write(const std::string& text, const std::string& name = "skiprock.toml") {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // path is returned. Writing the same name again replaces the earlier content.
    std::ofstream(path) << text;
    return path;
  }

  /// The SettingsError message for `text`, or "" when it loads.
  std::string ErrorFor(const std::string& text) {
    // Every call rewrites the same skiprock.toml, so one test can try many texts. An exception of
    // another type is not caught here and fails the test.
    try {
      LoadSettings({Write(text), SettingsLocation::Origin::CommandLine});
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "";
  }

  fs::path dir_;
  std::optional<std::string> saved_env_;
};

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

TEST_F(SettingsTest, NoFileGivesUsableDefaults) {
  // Nothing has been written to the directory, so this path does not exist. With the Default
  // origin that is accepted, and the empty `source` records that no file was read.
  const Settings settings = LoadSettings({dir_ / "skiprock.toml", SettingsLocation::Origin::Default});
  EXPECT_TRUE(settings.source.empty());
  EXPECT_EQ(settings.registry.base_url, "http://127.0.0.1:8080");
  EXPECT_EQ(settings.server.port, 7777);
  EXPECT_EQ(settings.server.restart_pause_s, 10.0);
  EXPECT_EQ(settings.ui.package_path, "ui/Skiprock");
  EXPECT_EQ(settings.analytics.app_id, "0000000000000000");
  EXPECT_EQ(settings.input.horizontal_axis, "Horizontal");
  EXPECT_EQ(settings.input.vertical_axis, "Vertical");
  EXPECT_TRUE(settings.registry.token.empty());
  EXPECT_TRUE(settings.Validate().empty());

  // The defaults exist twice, in Settings and in game::ConfigSettings. Comparing the two makes a
  // change to just one of them fail here.
  const game::ConfigSettings config = settings.ToConfigSettings();
  const game::ConfigSettings table_defaults;
  EXPECT_EQ(config.RegistryBaseUrl, table_defaults.RegistryBaseUrl);
  EXPECT_EQ(config.ViewPackagePath, table_defaults.ViewPackagePath);
  EXPECT_EQ(config.AnalyticsAppId, table_defaults.AnalyticsAppId);
}

TEST_F(SettingsTest, ReadsEveryKeyOfAGoodFile) {
  // Values differ from the defaults, so a key that was silently skipped would show up. Whole
  // numbers such as `connect_timeout_s = 3` must also be accepted where a floating-point setting
  // is read. The secrets differ from one another, so a leak in the description can be traced to
  // its key.
  const fs::path path = Write(R"(
[registry]
base_url = "https://registry.test"
token = "registry-secret-1"
ca_file = "/etc/skiprock/ca.pem"
connect_timeout_s = 3
total_timeout_s = 7.5

[server]
port = 7800
restart_pause_s = 4

[ui]
package_path = "res/ui/Skiprock"

[input]
horizontal_axis = "MoveX"
vertical_axis = "MoveY"
axis_sensitivity = 5
axis_gravity = 2.5

[analytics]
app_id = "abc123def456ghi7"
channel = "store"

[registry_service]
port = 8443
bind = "0.0.0.0"
token = "service-secret-2"
cert_file = "/etc/skiprock/cert.pem"
key_file = "/etc/skiprock/key.pem"
max_servers = 40
max_connections_per_address = 12
store = "redis://:store-secret-3@redis.internal:6380/2"
)");
  const Settings s = LoadSettings({path, SettingsLocation::Origin::CommandLine});
  EXPECT_EQ(s.source, path.string());
  EXPECT_EQ(s.registry.base_url, "https://registry.test");
  EXPECT_EQ(s.registry.token, "registry-secret-1");
  EXPECT_EQ(s.registry.ca_file, "/etc/skiprock/ca.pem");
  EXPECT_EQ(s.registry.connect_timeout_s, 3.0);
  EXPECT_EQ(s.registry.total_timeout_s, 7.5);
  EXPECT_EQ(s.server.port, 7800);
  EXPECT_EQ(s.server.restart_pause_s, 4.0);
  EXPECT_EQ(s.ui.package_path, "res/ui/Skiprock");
  EXPECT_EQ(s.input.horizontal_axis, "MoveX");
  EXPECT_EQ(s.input.vertical_axis, "MoveY");
  EXPECT_EQ(s.input.axis_sensitivity, 5.0);
  EXPECT_EQ(s.input.axis_gravity, 2.5);
  // The order is fixed: horizontal first, then vertical. The one sensitivity and the one gravity
  // from the file must reach the vertical axis as well.
  const auto axes = s.input.AxisDefinitions();
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(axes[0].name, "MoveX");
  EXPECT_EQ(axes[1].name, "MoveY");
  EXPECT_EQ(axes[1].sensitivity, 5.0f);
  EXPECT_EQ(axes[1].gravity, 2.5f);
  EXPECT_EQ(s.analytics.app_id, "abc123def456ghi7");
  EXPECT_EQ(s.analytics.channel, "store");
  EXPECT_EQ(s.registry_service.port, 8443);
  EXPECT_EQ(s.registry_service.bind, "0.0.0.0");
  EXPECT_EQ(s.registry_service.token, "service-secret-2");
  EXPECT_EQ(s.registry_service.cert_file, "/etc/skiprock/cert.pem");
  EXPECT_EQ(s.registry_service.key_file, "/etc/skiprock/key.pem");
  EXPECT_EQ(s.registry_service.max_servers, 40);
  EXPECT_EQ(s.registry_service.max_connections_per_address, 12);
  EXPECT_EQ(s.registry_service.store, "redis://:store-secret-3@redis.internal:6380/2");
  EXPECT_TRUE(s.Validate().empty());

  const game::ConfigSettings config = s.ToConfigSettings();
  EXPECT_EQ(config.RegistryBaseUrl, "https://registry.test");
  EXPECT_EQ(config.ViewPackagePath, "res/ui/Skiprock");
  EXPECT_EQ(config.AnalyticsAppId, "abc123def456ghi7");

  // The description shows the settings but never the secrets.
  const std::string description = s.Describe();
  EXPECT_TRUE(Has(description, "registry.base_url = https://registry.test")) << description;
  EXPECT_TRUE(Has(description, "registry.token = (set)")) << description;
  EXPECT_FALSE(Has(description, "registry-secret-1")) << description;
  EXPECT_FALSE(Has(description, "service-secret-2")) << description;
  EXPECT_TRUE(Has(description, "registry_service.store = redis://redis.internal:6380/2 (password set)")) << description;
  EXPECT_FALSE(Has(description, "store-secret-3")) << description;
}

TEST_F(SettingsTest, AMalformedFileNamesTheFileAndTheLine) {
  // The value is missing on the third line, and the message must give that line, not the one after
  // it where the text ends.
  const std::string message = ErrorFor("[server]\nport = 7777\nrestart_pause_s = \n");
  EXPECT_TRUE(Has(message, (dir_ / "skiprock.toml").string() + ":3:")) << message;
  EXPECT_TRUE(Has(message, "malformed TOML")) << message;

  const std::string unterminated = ErrorFor("[ui]\n\npackage_path = \"ui/Skiprock\n");
  EXPECT_TRUE(Has(unterminated, "skiprock.toml:3:")) << unterminated;
}

TEST_F(SettingsTest, AValueOfTheWrongTypeNamesFileLineAndKey) {
  // The expected texts are fragments of the message. 7777.0 is refused although it is whole,
  // because TOML types it as a float. 99999999999 is a valid TOML integer but does not fit a
  // 32-bit int, whose largest value is 2147483647, so it must be reported and not cut down to some
  // other port.
  struct Case {
    const char* text;
    const char* expected;
  } const cases[] = {
      {"[server]\nport = \"7777\"\n", "skiprock.toml:2: server.port must be an integer, not a string"},
      {"[server]\nport = 7777.0\n", "skiprock.toml:2: server.port must be an integer, not a float"},
      {"\n[registry]\nconnect_timeout_s = \"5\"\n", "skiprock.toml:3: registry.connect_timeout_s must be a number"},
      {"[analytics]\napp_id = 12\n", "skiprock.toml:2: analytics.app_id must be a string, not an integer"},
      {"[registry_service]\nmax_servers = true\n", "skiprock.toml:2: registry_service.max_servers must be an integer"},
      {"registry = 3\n", "skiprock.toml:1: [registry] must be a table, not an integer"},
      {"[server]\nport = 99999999999\n", "skiprock.toml:2: server.port is out of range"},
  };
  for (const Case& c : cases) {
    const std::string message = ErrorFor(c.text);
    EXPECT_TRUE(Has(message, c.expected)) << "for:\n" << c.text << "got: " << message;
    // The full directory must appear too, not just the file name, so that the user can tell which
    // of several files was read.
    EXPECT_TRUE(Has(message, dir_.string())) << message;
  }
}

TEST_F(SettingsTest, AWronglyTypedSecretIsNotEchoed) {
  // An 18-digit number fits a 64-bit integer, so it parses and reaches the type check. That
  // message may name the key and the type but must not quote the value.
  const std::string message = ErrorFor("[registry]\ntoken = 918273645546372819\n");
  EXPECT_TRUE(Has(message, "registry.token must be a string")) << message;
  EXPECT_FALSE(Has(message, "918273645546372819")) << message;
}

TEST_F(SettingsTest, ATokenFileGivesTheTokenAndItsErrorsNameOnlyTheFile) {
  // The file ends in a newline, as files written by an editor or a shell usually do; the token
  // must come out without it.
  const fs::path token = Write("s3cr3t-from-a-mounted-secret\n", "token");
  // One file serves both sections, which shows that each of them reads its own token_file key.
  const Settings settings = LoadSettings({Write("[registry]\ntoken_file = \"" + token.string() +
                                                "\"\n[registry_service]\ntoken_file = \"" + token.string() + "\"\n"),
                                          SettingsLocation::Origin::CommandLine});
  EXPECT_EQ(settings.registry.token, "s3cr3t-from-a-mounted-secret");
  EXPECT_EQ(settings.registry_service.token, "s3cr3t-from-a-mounted-secret");
  EXPECT_FALSE(Has(settings.Describe(), "s3cr3t")) << settings.Describe();

  struct Case {
    std::string text;
    std::string says;
  };
  // Three ways to fail: token and token_file given together, a file that does not exist, and a
  // file with nothing but white space, which counts as empty once trimmed. The extra file is named
  // "blank", so it does not collide with the skiprock.toml that ErrorFor writes.
  const Case cases[] = {
      {"[registry]\ntoken = \"a\"\ntoken_file = \"" + token.string() + "\"\n", "are both set"},
      {"[registry]\ntoken_file = \"" + (dir_ / "none").string() + "\"\n", "cannot be read"},
      {"[registry_service]\ntoken_file = \"" + Write(" \n", "blank").string() + "\"\n", "is empty"},
  };
  for (const Case& c : cases) {
    const std::string message = ErrorFor(c.text);
    EXPECT_TRUE(Has(message, c.says)) << message;
    EXPECT_FALSE(Has(message, "s3cr3t")) << message;
  }
}

TEST_F(SettingsTest, UnknownKeysAreWarnedAboutAndIgnored) {
  // Must exist before the load, or the warnings would be logged without being captured.
  engine::LogCapture log;
  const std::string message = ErrorFor("[server]\nprot = 1\nport = 7001\n[sound]\nvolume = 3\n");
  EXPECT_EQ(message, "");
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "unknown key 'server.prot'"), 1u);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "unknown key 'sound'"), 1u);
  // Two warnings in total: the unknown table is reported once as a whole, and the key inside it
  // gets no warning of its own.
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "unknown key"), 2u);
  EXPECT_TRUE(log.Contains("skiprock.toml:2"));
}

TEST_F(SettingsTest, ThePathComesFromTheCommandLineThenTheEnvironment) {
  // SetUp has unset the variable, so an empty command-line path falls through to the default name,
  // relative to the working directory.
  EXPECT_EQ(LocateSettings("").path, fs::path("skiprock.toml"));
  EXPECT_EQ(LocateSettings("").origin, SettingsLocation::Origin::Default);

  const fs::path from_env = Write("[server]\nport = 7123\n", "env.toml");
  setenv(kSettingsEnvironmentVariable, from_env.c_str(), 1);
  const SettingsLocation env_location = LocateSettings("");
  EXPECT_EQ(env_location.path, from_env);
  EXPECT_EQ(env_location.origin, SettingsLocation::Origin::Environment);
  EXPECT_EQ(LoadSettings(env_location).server.port, 7123);

  // The variable is still set at this point, so the result shows that the command line wins over
  // it. No other.toml exists: locating a file does not open it.
  const SettingsLocation cli_location = LocateSettings("other.toml");
  EXPECT_EQ(cli_location.path, fs::path("other.toml"));
  EXPECT_EQ(cli_location.origin, SettingsLocation::Origin::CommandLine);
}

TEST_F(SettingsTest, AMissingFileIsAnErrorOnlyWhenNamedOnTheCommandLine) {
  const fs::path missing = dir_ / "missing.toml";
  try {
    LoadSettings({missing, SettingsLocation::Origin::CommandLine});
    // FAIL() records the failure and returns from the test; it throws nothing that the catch below
    // could take for the expected error.
    FAIL() << "loaded a missing file";
  } catch (const SettingsError& e) {
    EXPECT_TRUE(Has(e.what(), missing.string())) << e.what();
  }

  // A path from the environment may be stale, so a missing file there gives one warning that names
  // it, and the defaults are used.
  engine::LogCapture log;
  const Settings from_env = LoadSettings({missing, SettingsLocation::Origin::Environment});
  EXPECT_EQ(from_env.server.port, 7777);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, missing.string()), 1u);
}

TEST(SettingsValidate, NamesEachProblemByItsKey) {
  // Each function spoils one setting of an otherwise valid Settings. Port 0 and port 65536 lie
  // just outside 1..65535. The NaN timeout matters because comparisons with NaN are false, so a
  // check written as `value <= 0` would let it through. The three bad app ids fail for different
  // reasons: capital letters, 15 characters where 16 are needed, and an underscore at the right
  // length. Setting the vertical axis to "Horizontal" is wrong because the horizontal axis already
  // has that name by default.
  struct Case {
    void (*spoil)(Settings&);
    // The colon is part of the key text, so a longer key that merely begins the same way does not
    // match.
    const char* key;
  } const cases[] = {
      {[](Settings& s) { s.server.port = 0; }, "server.port:"},
      {[](Settings& s) { s.server.port = 65536; }, "server.port:"},
      {[](Settings& s) { s.server.restart_pause_s = -1; }, "server.restart_pause_s:"},
      {[](Settings& s) { s.server.players_per_address = 0; }, "server.players_per_address:"},
      {[](Settings& s) { s.server.fill_bots = 11; }, "server.fill_bots:"},
      {[](Settings& s) { s.server.fill_bots = -1; }, "server.fill_bots:"},
      {[](Settings& s) { s.server.max_spectators = -1; }, "server.max_spectators:"},
      {[](Settings& s) { s.registry.connect_timeout_s = 0; }, "registry.connect_timeout_s:"},
      {[](Settings& s) { s.registry.total_timeout_s = -2; }, "registry.total_timeout_s:"},
      {[](Settings& s) { s.registry.total_timeout_s = std::numeric_limits<double>::quiet_NaN(); },
       "registry.total_timeout_s:"},
      {[](Settings& s) { s.analytics.app_id = "ABCDEF0123456789"; }, "analytics.app_id:"},
      {[](Settings& s) { s.analytics.app_id = "abcdef012345678"; }, "analytics.app_id:"},
      {[](Settings& s) { s.analytics.app_id = "abcdef01234567_8"; }, "analytics.app_id:"},
      {[](Settings& s) { s.registry.base_url = "ftp://registry.test"; }, "registry.base_url:"},
      {[](Settings& s) { s.registry.base_url = "https://"; }, "registry.base_url:"},
      {[](Settings& s) { s.registry.base_url = "http://registry.test"; }, "registry.base_url:"},
      {[](Settings& s) { s.registry.base_url = "https://registry.test/?x=1"; }, "registry.base_url:"},
      {[](Settings& s) { s.ui.package_path.clear(); }, "ui.package_path:"},
      {[](Settings& s) { s.input.horizontal_axis.clear(); }, "input.horizontal_axis:"},
      {[](Settings& s) { s.input.vertical_axis = "Horizontal"; }, "input.vertical_axis:"},
      {[](Settings& s) { s.input.axis_sensitivity = 0; }, "input.axis_sensitivity:"},
      {[](Settings& s) { s.input.axis_gravity = 1e9; }, "input.axis_gravity:"},
      {[](Settings& s) { s.registry_service.port = -1; }, "registry_service.port:"},
      {[](Settings& s) { s.registry_service.max_servers = 0; }, "registry_service.max_servers:"},
      {[](Settings& s) { s.registry_service.max_connections_per_address = 0; },
       "registry_service.max_connections_per_address:"},
      {[](Settings& s) { s.registry_service.bind = "0.0.0.0"; }, "registry_service.bind:"},
      {[](Settings& s) { s.registry_service.cert_file = "cert.pem"; }, "registry_service.cert_file:"},
      {[](Settings& s) { s.registry_service.store = "redis://"; }, "registry_service.store:"},
      {[](Settings& s) { s.registry_service.store = "postgres://db"; }, "registry_service.store:"},
      {[](Settings& s) {
         // The password is given twice, once inside the address and once in its own setting, and
         // the two disagree. The problem is reported under the store key.
         s.registry_service.store = "redis://:a@redis.test";
         s.registry_service.store_password = "b";
       },
       "registry_service.store:"},
  };
  for (const Case& c : cases) {
    // A new object per case, so one case's fault cannot add a second problem to the next.
    Settings settings;
    c.spoil(settings);
    const std::vector<std::string> problems = settings.Validate();
    // ASSERT, not EXPECT: with an empty list, reading problems[0] below would be out of bounds.
    // More than one entry would mean that a single mistake is reported twice.
    ASSERT_EQ(problems.size(), 1u) << c.key;
    EXPECT_EQ(problems[0].rfind(c.key, 0), 0u) << problems[0];
  }
}

TEST(SettingsValidate, AcceptsHttpsAnywhereAndPlainHttpOnLoopback) {
  // The counterpart to the refused addresses above: plain http is accepted for the loopback host
  // in its IPv4, name and bracketed IPv6 forms, with or without a port. With https the host is
  // free, and a port and a path may follow, while a query is refused.
  for (const char* url : {"https://registry.test", "https://registry.test:8443/skiprock", "http://127.0.0.1:8080",
                          "http://localhost", "http://[::1]:9000"}) {
    Settings settings;
    settings.registry.base_url = url;
    EXPECT_TRUE(settings.Validate().empty()) << url;
  }
}

}  // namespace
}  // namespace skiprock::app
