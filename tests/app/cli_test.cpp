// Runs the built program and checks what it answers to good and bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The exit code stays -1 when the program could not be started or was ended by a signal, so it
// matches none of the codes expected here.
struct ProgramRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Runs the command line through the shell, so arguments with spaces or special characters need
// shell quoting. The prefix goes before the program's path, which lets a test change the
// environment with env.
ProgramRun RunSkiprock(const std::string& arguments, const std::string& prefix = "") {
  const std::string command = prefix + std::string(SKIPROCK_BINARY) + " " + arguments + " 2>&1";
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  // Reached only after the pipe has been read to its end; waiting earlier could hang on a program
  // blocked on a full pipe.
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// The roles this build of the program offers; each role adds its name here as main gains it.
const std::vector<std::string> kRoles = {
    "server", "bot",  "demo", "registry",
#ifdef SKIPROCK_WITH_CLIENT
    "client", "host", "play",
#endif
};

// Checks the help against kRoles, so a role that is listed there but absent from the help fails,
// including the window roles when the client is built in.
TEST(CommandLine, HelpListsTheRolesAndGlobalOptions) {
  const ProgramRun run = RunSkiprock("--help");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("--config"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("--version"), std::string::npos) << run.output;
  if (!kRoles.empty()) {
    EXPECT_NE(run.output.find("Roles:"), std::string::npos) << run.output;
  }
  for (const std::string& role : kRoles) {
    // The spaces on both sides tie the match to an entry in the list; a bare "bot" or "play" could
    // be found inside other words.
    EXPECT_NE(run.output.find("  " + role + " "), std::string::npos) << role << "\n" << run.output;
  }
}

TEST(CommandLine, VersionPrintsTheVersion) {
  const ProgramRun run = RunSkiprock("--version");
  EXPECT_EQ(run.exit_code, 0);
  // Compares the whole output, stderr included, so one extra line of logging would fail this too.
  EXPECT_EQ(run.output, "skiprock " SKIPROCK_VERSION "\n");
}

// Each case must give exit code 2 and mention its message somewhere in the combined output. The
// inner quotes around 'a b:7777' are for the shell, which passes it on as a single argument.
TEST(CommandLine, BadCommandLinesAreUsageErrorsWithExitCodeTwo) {
  struct Case {
    const char* arguments;
    const char* message;
  } const cases[] = {
      {"nosuchrole", "unknown role 'nosuchrole'"},
      {"--no-such-flag", "unknown option '--no-such-flag'"},
      {"", "no role given"},
      {"--config", "--config"},  // the option without its value
      // A server address needs a host name or address and a port in 1..65535.
      {"bot --connect 127.0.0.1", "--connect must be HOST:PORT"},
      {"bot --connect 'a b:7777'", "--connect must be HOST:PORT"},
      {"bot --connect host:0", "--connect must be HOST:PORT"},
      {"bot --connect host:70000", "--connect must be HOST:PORT"},
      // Number flags name their range as the help writes it, and a word as not a number.
      {"server --speed 1e308", "--speed: must be from 0.01 to 1000 (is 1e308)"},
      {"server --speed -1", "--speed: must be from 0.01 to 1000 (is -1)"},
      {"bot --speed fast", "--speed: 'fast' is not a number"},
      {"server --port abc", "--port: 'abc' is not a whole number"},
      {"server --port 1.5", "--port: '1.5' is not a whole number"},
      {"server --seed -3", "--seed: '-3' is not a whole number"},
      {"demo --players 11", "--players: must be from 1 to 10 (is 11)"},
      {"server --status-every 0", "--status-every: must be from 0.01 to 3600 (is 0)"},
      // A file past its bound is an error before it fills memory.
      {"server --map /dev/zero", "/dev/zero: is larger than 1 MiB, the most a map file may be"},
      {"--config /dev/zero server", "/dev/zero: is larger than 1 MiB, the most a settings file may be"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunSkiprock(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << "skiprock " << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << "skiprock " << c.arguments << "\n" << run.output;
  }
}

// Every address here is refused as a usage error. Only the third carries a password, but the check
// for it runs on all of them.
TEST(CommandLine, ABadStoreAddressIsAClearUsageErrorThatHidesThePassword) {
  struct Case {
    const char* store;
    const char* message;
  } const cases[] = {
      {"redis://127.0.0.1:99999", "--store: the port must be 1..65535"},
      {"mysql://127.0.0.1", "--store: must be \"memory\" or a redis://HOST[:PORT][/DB] address"},
      {"redis://:hunter2@127.0.0.1/x", "--store: the database must be a number"},
      {"rediss://127.0.0.1", "--store: rediss:// (TLS) is not supported"},
  };
  for (const Case& c : cases) {
    // The single quotes make the shell hand the address over unchanged as one argument.
    const ProgramRun run = RunSkiprock(std::string("registry --port 0 --store '") + c.store + "'");
    EXPECT_EQ(run.exit_code, 2) << c.store << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // The bad part of that address is its database, so the message has to name the fault without
    // echoing the address around it.
    EXPECT_EQ(run.output.find("hunter2"), std::string::npos) << run.output;
  }
}

// A registry beyond loopback with no token would let anyone fill its table and choose where players
// are sent. (Neither run gets as far as binding: the TLS files named here do not exist.)
TEST(CommandLine, ARegistryBeyondLoopbackNeedsATokenOrAnExplicitOpen) {
  const std::string config = ::testing::TempDir() + "/registry_beyond_loopback.toml";
  FILE* file = std::fopen(config.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(
      "[registry_service]\nbind = \"0.0.0.0\"\ncert_file = \"/nonexistent/cert.pem\"\n"
      "key_file = \"/nonexistent/key.pem\"\n",
      file);
  std::fclose(file);

  // Exit code 1, not 2: the command line itself is well formed, and the refusal comes from the
  // settings it leads to.
  const ProgramRun closed = RunSkiprock("--config " + config + " registry --port 0");
  EXPECT_EQ(closed.exit_code, 1) << closed.output;
  EXPECT_NE(closed.output.find("listening on 0.0.0.0 needs a registration token"), std::string::npos) << closed.output;

  const ProgramRun open = RunSkiprock("--config " + config + " registry --port 0 --open");
  EXPECT_EQ(open.output.find("needs a registration token"), std::string::npos) << open.output;
  // Getting as far as the certificate shows that --open passed the token check; the missing token
  // message alone would also fit a run that stopped earlier.
  EXPECT_NE(open.output.find("cannot load the TLS certificate or key"), std::string::npos) << open.output;
  // The checks on both runs are EXPECT, so a failure there still reaches this removal.
  std::remove(config.c_str());
}

#ifdef SKIPROCK_WITH_CLIENT
// The env prefix removes the display variables for the child process only, and /dev/null serves as
// an empty settings file. Exit code 3 sets a missing display apart from usage errors (2), and
// "fatal" must not appear in the output.
TEST(CommandLine, AWindowRoleWithoutADisplaySaysSoInOneLine) {
  for (const char* role : {"client --connect 127.0.0.1:7777", "host", "play"}) {
    const ProgramRun run =
        RunSkiprock(std::string("--config /dev/null ") + role, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ");
    EXPECT_EQ(run.exit_code, 3) << role << ": " << run.output;
    EXPECT_NE(run.output.find("no display"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("fatal"), std::string::npos) << run.output;
  }
  // Run without the env prefix: a bad option must give the usage error, 2, whether or not the
  // machine has a display.
  const ProgramRun bad = RunSkiprock("client --window 12by3");
  EXPECT_EQ(bad.exit_code, 2) << bad.output;
  EXPECT_NE(bad.output.find("--window must be WIDTHxHEIGHT"), std::string::npos) << bad.output;
  // Only the folder is named in the expected message, since the trace file itself would be created
  // by the run.
  const ProgramRun trace = RunSkiprock("client --frame-trace /nonexistent-skiprock/trace.txt");
  EXPECT_EQ(trace.exit_code, 2) << trace.output;
  EXPECT_NE(trace.output.find("--frame-trace: there is no folder /nonexistent-skiprock"), std::string::npos)
      << trace.output;
}

// Goes through two states of the same assets folder: first with no package file, then with one
// whose size array has one number instead of two. Each must end with exit code 2 and a message
// that leads to the fault.
TEST(CommandLine, AWindowRoleWithABrokenUiPackageNamesTheFileAndTheField) {
  // The process id keeps test processes running at the same time out of each other's folders.
  const std::filesystem::path assets =
      std::filesystem::temp_directory_path() / ("skiprock-cli-ui-" + std::to_string(getpid()));
  std::filesystem::create_directories(assets / "ui");
  const std::string config = (assets / "skiprock.toml").string();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program reads it. The package file below relies on the same.
  std::ofstream(config) << "[client]\nassets_dir = \"" << assets.string() << "\"\n";

  const ProgramRun missing = RunSkiprock("--config " + config + " client --connect 127.0.0.1:7777");
  EXPECT_EQ(missing.exit_code, 2) << missing.output;
  EXPECT_NE(missing.output.find((assets / "ui" / "Skiprock.json").string() + ": cannot be read"), std::string::npos)
      << missing.output;

  std::ofstream(assets / "ui" / "Skiprock.json")
      << R"({"name": "Skiprock", "components": {"main_view": {"size": [1]}}})";
  const ProgramRun broken = RunSkiprock("--config " + config + " host");
  EXPECT_EQ(broken.exit_code, 2) << broken.output;
  EXPECT_NE(broken.output.find("component 'main_view': field 'size' must be an array of two numbers"),
            std::string::npos)
      << broken.output;
  std::filesystem::remove_all(assets);
}
#endif

}  // namespace
