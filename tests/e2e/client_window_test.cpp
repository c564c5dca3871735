// `skiprock client` in a real X server (Xvfb on a display number it picks itself) joined to a
// server with bots: a picture of the screen shows the field and the local base in the middle.
// Every process started here is stopped when the test ends, on success or not.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "game/rules/config.h"
#include "platform/render/sdl_handles.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Rgb {
  int r, g, b;
};

Rgb PixelOf(SDL_Surface* s, int x, int y) {
  Uint8 r, g, b, a;
  const Uint32 p = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4);
  SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
  return {r, g, b};
}

bool Near(Rgb a, engine::Color c, int tolerance) {
  const auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
  return std::abs(a.r - byte(c.r)) <= tolerance && std::abs(a.g - byte(c.g)) <= tolerance &&
         std::abs(a.b - byte(c.b)) <= tolerance;
}

/// Starts `program` found on the PATH (through env, as the child starter takes a path).
std::optional<app::ChildProcess> Start(const std::string& program, std::vector<std::string> args,
                                       const std::filesystem::path& log) {
  std::string error;
  args.insert(args.begin(), program);
  auto child = app::ChildProcess::Start({"/usr/bin/env", std::move(args), log.string()}, &error);
  EXPECT_TRUE(child) << program << ": " << error;
  return child;
}

TEST(ClientWindow, JoinsAServerWithBotsAndShowsTheFieldWithTheLocalBaseInTheMiddle) {
  const std::filesystem::path dir = TestDirectory("client");
  const auto deadline = Clock::now() + std::chrono::seconds(120);

  // Xvfb writes the display number it took to the descriptor named by -displayfd (here its stdout).
  auto xvfb = Start("Xvfb",
                    {"-displayfd", "1", "-screen", "0", std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24",
                     "-nolisten", "tcp", "-noreset"},
                    dir / "xvfb.log");
  ASSERT_TRUE(xvfb);
  std::string display;
  ASSERT_TRUE(PumpUntil(
      {&*xvfb},
      [&](size_t, const std::string& line) {
        if (display.empty()) display = ":" + line;
      },
      [&] { return !display.empty() || !xvfb->Running(); }, deadline))
      << ReadFile(dir / "xvfb.log");
  ASSERT_FALSE(display.empty()) << "Xvfb did not start:\n" << ReadFile(dir / "xvfb.log");

  auto server = Start(SKIPROCK_BINARY, {"server", "--bind", "127.0.0.1", "--port", "0", "--status-every", "0.5"},
                      dir / "server.log");
  ASSERT_TRUE(server);
  const int port = WaitForReadyPort(*server, "server", deadline);
  ASSERT_NE(port, 0) << ReadFile(dir / "server.log");
  bool serverUp = false;
  ASSERT_TRUE(PumpUntil(
      {&*server}, [&](size_t, const std::string& line) { serverUp = serverUp || line.rfind("STATUS ", 0) == 0; },
      [&] { return serverUp || !server->Running(); }, deadline));
  ASSERT_TRUE(serverUp) << ReadFile(dir / "server.log");
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  auto bots = Start(SKIPROCK_BINARY, {"bot", "--connect", endpoint, "--count", "2"}, dir / "bots.log");
  ASSERT_TRUE(bots);

  auto client = Start("DISPLAY=" + display,
                      {SKIPROCK_BINARY, "client", "--connect", endpoint, "--window",
                       std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                      dir / "client.log");
  ASSERT_TRUE(client);
  // The local player's index is in the log line that registers the copy this client owns.
  const std::regex owned(R"(IsOwner: True PlayerId: (\d+))");
  int player = -1;
  auto readClient = [&] {
    (void)client->ReadLines();
    (void)server->ReadLines();
    (void)bots->ReadLines();
    const std::string log = ReadFile(dir / "client.log");
    std::smatch m;
    if (player < 0 && std::regex_search(log, m, owned)) player = std::stoi(m[1]);
  };
  while (player < 0 && client->Running() && Clock::now() < deadline) {
    app::WaitForOutput({&*client}, 100);
    readClient();
  }
  ASSERT_GE(player, 0) << "the client never placed its base:\n" << ReadFile(dir / "client.log");
  // The camera closes on the base within a few frames; give the window time to show it.
  for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
    app::WaitForOutput({&*client}, 100);
    readClient();
  }
  ASSERT_TRUE(client->Running()) << ReadFile(dir / "client.log");

  const std::filesystem::path shot = dir / "screen.png";
  auto grab = Start("import", {"-display", display, "-window", "root", shot.string()}, dir / "import.log");
  ASSERT_TRUE(grab);
  for (auto until = Clock::now() + std::chrono::seconds(20); grab->Running() && Clock::now() < until;) {
    app::WaitForOutput({&*grab}, 100);
  }
  ASSERT_EQ(grab->Stop(), 0) << ReadFile(dir / "import.log");

  render::SurfaceHandle loaded(IMG_Load(shot.string().c_str()));
  ASSERT_TRUE(loaded) << IMG_GetError();
  render::SurfaceHandle picture(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->w, kWidth);
  ASSERT_EQ(picture->h, kHeight);
  std::filesystem::create_directories(SKIPROCK_TEST_ARTIFACTS);
  std::filesystem::copy_file(shot, std::filesystem::path(SKIPROCK_TEST_ARTIFACTS) / "client_window.png",
                             std::filesystem::copy_options::overwrite_existing);

  // The field: neutral bricks fill much of the screen.
  const game::Config& config = game::Config::Get();
  int neutral = 0, samples = 0;
  for (int y = 0; y < kHeight; y += 8) {
    for (int x = 0; x < kWidth; x += 8, ++samples) neutral += Near(PixelOf(picture.get(), x, y), config.PlayerNone, 6);
  }
  EXPECT_GT(neutral, samples / 5) << "neutral bricks on " << neutral << " of " << samples << " samples";
  // The local base: its 3 x 3 block in the player's colour around the middle of the screen (the
  // corners of the block lie outside the base ring; 18 pixels per world unit at the default zoom).
  int own = 0;
  for (int dy : {-1, 1}) {
    for (int dx : {-1, 1}) {
      own += Near(PixelOf(picture.get(), kWidth / 2 + dx * 23, kHeight / 2 + dy * 18),
                  config.Players[static_cast<size_t>(player)].BrickColor, 10);
    }
  }
  EXPECT_GE(own, 3) << "player " << player << "'s base is not in the middle; see " << shot;

  // F12 in the window saves a picture of it and prints where.
  auto key = Start("DISPLAY=" + display, {"xdotool", "mousemove", "640", "360", "key", "F12"}, dir / "xdotool.log");
  ASSERT_TRUE(key);
  std::string saved;
  for (auto until = Clock::now() + std::chrono::seconds(20); saved.empty() && Clock::now() < until;) {
    app::WaitForOutput({&*client}, 100);
    for (const std::string& line : client->ReadLines()) {
      if (line.rfind("screenshot: ", 0) == 0) saved = line.substr(12);
    }
  }
  ASSERT_FALSE(saved.empty()) << "no screenshot line; " << ReadFile(dir / "xdotool.log");
  render::SurfaceHandle f12(IMG_Load(saved.c_str()));
  ASSERT_TRUE(f12) << saved << ": " << IMG_GetError();
  EXPECT_EQ(f12->w, kWidth);
  EXPECT_EQ(f12->h, kHeight);
  std::filesystem::remove(saved);
}

/// The processes whose parent is `parent` (from /proc).
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the command may hold spaces, so read after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(PlayRole, StartsARegistryAServerAndBotsAndStopsThemAllOnCtrlC) {
  const std::filesystem::path dir = TestDirectory("play");
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  auto xvfb = Start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, dir / "xvfb.log");
  ASSERT_TRUE(xvfb);
  std::string display;
  ASSERT_TRUE(PumpUntil(
      {&*xvfb},
      [&](size_t, const std::string& line) {
        if (display.empty()) display = ":" + line;
      },
      [&] { return !display.empty() || !xvfb->Running(); }, deadline));
  ASSERT_FALSE(display.empty()) << ReadFile(dir / "xvfb.log");

  // Run directly (not through env) so that the play process is the one whose children we count.
  // Its exit code is checked: the X and GL libraries leave blocks behind at exit that a sanitized
  // build would report (the renderer's own code is leak-checked offscreen by the render tests).
  std::string error;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string previous = asan != nullptr ? asan : "";
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("ASAN_OPTIONS", (previous.empty() ? std::string() : previous + ":").append("detect_leaks=0").c_str(), 1);
  auto play = app::ChildProcess::Start(
      {SKIPROCK_BINARY, {"play", "--bots", "2", "--window", "640x480"}, (dir / "play.log").string()}, &error);
  ::unsetenv("DISPLAY");
  if (asan != nullptr) {
    ::setenv("ASAN_OPTIONS", previous.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  ASSERT_TRUE(play) << error;
  bool serving = false;
  ASSERT_TRUE(PumpUntil(
      {&*play}, [&](size_t, const std::string& line) { serving = serving || line.rfind("server on ", 0) == 0; },
      [&] { return serving || !play->Running(); }, deadline))
      << ReadFile(dir / "play.log");
  ASSERT_TRUE(serving) << ReadFile(dir / "play.log");
  const std::vector<pid_t> children = ChildrenOf(play->pid());
  EXPECT_EQ(children.size(), 3u) << "a registry, a server and one bot process";

  ::kill(play->pid(), SIGINT);
  std::optional<int> code;
  for (auto until = Clock::now() + std::chrono::seconds(30); !code && Clock::now() < until;) {
    app::WaitForOutput({&*play}, 100);
    (void)play->ReadLines();
    code = play->TryWait();
  }
  ASSERT_TRUE(code) << "play did not stop on Ctrl-C";
  EXPECT_EQ(*code, 130);
  for (pid_t child : children) EXPECT_FALSE(Alive(child)) << "child " << child << " still runs";
}

}  // namespace
}  // namespace skiprock::e2e
