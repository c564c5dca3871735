// A person's way into a match through the real window of `skiprock client`, under Xvfb on a display
// it picks itself: the main view, a click on the battle button (xdotool), matchmaking through a
// registry, a server and bots, and the battle HUD with its timer ticking. Pictures of the screen
// are checked and kept under <build>/test-artifacts/. Every process started here is stopped when
// the test ends, on success or not.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "platform/render/sdl_handles.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr const char* kToken = "e2e-screens-secret";

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb PixelOf(SDL_Surface* s, int x, int y) {
  Uint8 r, g, b, a;
  const Uint32 p = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4);
  SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
  return {r, g, b};
}

/// Window pixels of a design point (1920 x 1080 shown in 1280 x 720: two thirds).
int Px(float design) { return static_cast<int>(design * kWidth / 1920.0f); }

/// Every process of the test; stopped in reverse order when the test ends, however it ends.
class Processes {
 public:
  explicit Processes(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~Processes() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) it->process.Stop(1.0);
  }
  /// Starts `program` from the PATH (through env, which also sets variables given as NAME=value).
  app::ChildProcess* Start(const std::string& name, std::vector<std::string> args) {
    std::string error;
    auto child = app::ChildProcess::Start({"/usr/bin/env", std::move(args), (dir_ / (name + ".log")).string()}, &error);
    EXPECT_TRUE(child) << name << ": " << error;
    if (!child) return nullptr;
    children_.push_back({name, std::move(*child), {}});
    return &children_.back().process;
  }
  /// What a child printed on its standard output so far.
  std::string Out(const std::string& name) {
    Drain();
    for (const Child& c : children_) {
      if (c.name == name) return c.out;
    }
    return {};
  }
  /// Its standard output, then its standard error.
  std::string Log(const std::string& name) { return Out(name) + ReadFile(dir_ / (name + ".log")); }
  /// Reads every child's output so none blocks on a full pipe.
  void Drain() {
    for (Child& c : children_) {
      for (const std::string& line : c.process.ReadLines()) c.out += line + "\n";
    }
  }

 private:
  struct Child {
    std::string name;
    app::ChildProcess process;
    std::string out;
  };
  std::filesystem::path dir_;
  // A deque keeps the children where they are as more are started.
  std::deque<Child> children_;
};

class ClientScreens : public ::testing::Test {
 protected:
  /// Waits until `name`'s log holds `text`; false at the deadline or when the process ended.
  bool WaitForLog(const std::string& name, app::ChildProcess* child, const std::string& text, double seconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < until) {
      processes.Drain();
      if (processes.Log(name).find(text) != std::string::npos) return true;
      if (!child->Running()) return false;
      app::WaitForOutput({child}, 100);
    }
    return processes.Log(name).find(text) != std::string::npos;
  }
  void Pause(double seconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < until) {
      processes.Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  /// Runs a short helper (xdotool, import) to its end.
  int RunTool(const std::string& name, std::vector<std::string> args) {
    app::ChildProcess* tool = processes.Start(name, std::move(args));
    if (tool == nullptr) return -1;
    for (auto until = Clock::now() + std::chrono::seconds(20); tool->Running() && Clock::now() < until;) {
      app::WaitForOutput({tool}, 100);
    }
    return tool->Stop(1.0);
  }
  render::SurfaceHandle Screenshot(const std::string& name) {
    const std::filesystem::path shot = dir / (name + ".png");
    EXPECT_EQ(RunTool("import_" + name, {"import", "-display", display, "-window", "root", shot.string()}), 0);
    render::SurfaceHandle loaded(IMG_Load(shot.string().c_str()));
    if (!loaded) return loaded;
    std::filesystem::create_directories(SKIPROCK_TEST_ARTIFACTS);
    std::filesystem::copy_file(shot, std::filesystem::path(SKIPROCK_TEST_ARTIFACTS) / ("client_" + name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
    return render::SurfaceHandle(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  }
  void ClickAt(int x, int y) {
    EXPECT_EQ(RunTool("xdotool", {"DISPLAY=" + display, "xdotool", "mousemove", "--sync", std::to_string(x),
                                  std::to_string(y), "click", "1"}),
              0)
        << processes.Log("xdotool");
  }

  std::filesystem::path dir = TestDirectory("client_screens");
  Processes processes{dir};
  std::string display;
};

TEST_F(ClientScreens, MainViewBattleButtonMatchmakingAndTheHudWithItsTimerTicking) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  app::ChildProcess* xvfb = processes.Start(
      "xvfb", {"Xvfb", "-displayfd", "1", "-screen", "0", std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24",
               "-nolisten", "tcp", "-noreset"});
  ASSERT_NE(xvfb, nullptr);
  // Xvfb writes the display number it took to the descriptor named by -displayfd (its stdout here).
  while (display.empty() && xvfb->Running() && Clock::now() < deadline) {
    app::WaitForOutput({xvfb}, 100);
    const std::string out = processes.Out("xvfb");
    if (const size_t end = out.find('\n'); end != std::string::npos) display = ":" + out.substr(0, end);
  }
  ASSERT_FALSE(display.empty()) << processes.Log("xvfb");

  const std::filesystem::path config = dir / "skiprock.toml";
  std::ofstream(config) << "[registry]\ntoken = \"" << kToken << "\"\n[registry_service]\ntoken = \"" << kToken << "\"\n";
  app::ChildProcess* registry = processes.Start(
      "registry", {SKIPROCK_BINARY, "--config", config.string(), "registry", "--bind", "127.0.0.1", "--port", "0"});
  ASSERT_NE(registry, nullptr);
  ASSERT_TRUE(WaitForLog("registry", registry, "READY registry port=", 20)) << processes.Log("registry");
  const std::string ready = processes.Log("registry");
  const int registryPort = std::atoi(ready.c_str() + ready.find("READY registry port=") + 20);
  ASSERT_GT(registryPort, 0) << ready;
  const std::string url = "http://127.0.0.1:" + std::to_string(registryPort);

  const int port = app::FindFreeUdpPort();
  ASSERT_NE(port, 0);
  app::ChildProcess* server =
      processes.Start("server", {SKIPROCK_BINARY, "--config", config.string(), "server", "--bind", "127.0.0.1", "--port",
                                 std::to_string(port), "--registry", url, "--status-every", "0.5"});
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(WaitForLog("server", server, "STATUS ", 20)) << processes.Log("server");
  ASSERT_NE(processes.Start("bots", {SKIPROCK_BINARY, "bot", "--connect", "127.0.0.1:" + std::to_string(port), "--count", "2"}),
            nullptr);

  // The player's window: found through the registry, as a person's client is.
  app::ChildProcess* client = processes.Start(
      "client", {"DISPLAY=" + display, SKIPROCK_BINARY, "--config", config.string(), "client", "--registry", url,
                 "--window", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(WaitForLog("client", client, "ui: view main_view", 30)) << processes.Log("client");
  Pause(1.0);
  render::SurfaceHandle main = Screenshot("main_view");
  ASSERT_TRUE(main);
  ASSERT_EQ(main->w, kWidth);
  // The battle button: orange in the middle of the lower half (design centre 960, 665).
  const Rgb button = PixelOf(main.get(), Px(960), Px(640));
  EXPECT_GT(button.r, 200) << "no orange battle button; see " << (dir / "main_view.png");
  EXPECT_LT(button.b, 120);
  EXPECT_EQ(processes.Log("client").find("ui: view matching"), std::string::npos) << "matching before the click";

  ClickAt(Px(960), Px(665));
  ASSERT_TRUE(WaitForLog("client", client, "ui: view matching", 10)) << processes.Log("client");
  ASSERT_TRUE(WaitForLog("client", client, "ui: view battle_view", 30)) << processes.Log("client");
  Pause(1.5);
  render::SurfaceHandle first = Screenshot("battle_view");
  Pause(2.2);
  render::SurfaceHandle later = Screenshot("battle_view_later");
  ASSERT_TRUE(first && later);

  // The back button's navy disc in the top-left corner and the timer's text, which changed.
  const Rgb back = PixelOf(first.get(), Px(120), Px(85));
  EXPECT_LT(back.r, 80) << "no back button; see " << (dir / "battle_view.png");
  EXPECT_GT(back.b, back.r);
  int changed = 0;
  for (int y = Px(40); y < Px(120); ++y) {
    for (int x = Px(800); x < Px(1180); ++x) {
      const Rgb a = PixelOf(first.get(), x, y), b = PixelOf(later.get(), x, y);
      changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
    }
  }
  EXPECT_GT(changed, 20) << "the timer did not tick between " << (dir / "battle_view.png") << " and "
                         << (dir / "battle_view_later.png");
  EXPECT_TRUE(client->Running()) << processes.Log("client");
}

}  // namespace
}  // namespace skiprock::e2e
