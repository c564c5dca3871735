#pragma once
// What the tests of a real client window share: an X server of their own (Xvfb on a display
// number it picks itself), the processes they start (all stopped when the test ends, however it
// ends), xdotool, and pictures of the screen kept under <build>/test-artifacts/.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.h"
#include "platform/render/sdl_handles.h"
#include "process_fixture.h"

namespace skiprock::e2e {

inline constexpr int kWidth = 1280, kHeight = 720;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

inline Rgb PixelOf(SDL_Surface* s, int x, int y) {
  Uint8 r, g, b, a;
  const Uint32 p = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4);
  SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
  return {r, g, b};
}

/// Window pixels of a design point (1920 x 1080 shown in 1280 x 720: two thirds).
inline int Px(float design) { return static_cast<int>(design * kWidth / 1920.0f); }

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

class WindowTest : public ::testing::Test {
 protected:
  /// `name` names the test's directory of logs and pictures.
  explicit WindowTest(const std::string& name) : dir(TestDirectory(name)) {}

  /// Starts Xvfb on a display number it picks itself, of the test's window size; false when it
  /// does not come up before `deadline`.
  bool StartDisplay(Clock::time_point deadline) {
    app::ChildProcess* xvfb = processes.Start(
        "xvfb", {"Xvfb", "-displayfd", "1", "-screen", "0",
                 std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten", "tcp", "-noreset"});
    if (xvfb == nullptr) return false;
    // Xvfb writes the display number it took to the descriptor named by -displayfd (its stdout here).
    while (display.empty() && xvfb->Running() && Clock::now() < deadline) {
      app::WaitForOutput({xvfb}, 100);
      const std::string out = processes.Out("xvfb");
      // Built by append: GCC 12 at -O3 raises a false -Wrestrict on `":" + out.substr(...)`.
      if (const size_t end = out.find('\n'); end != std::string::npos) display.append(":").append(out, 0, end);
    }
    return !display.empty();
  }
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
  /// The port of `name`'s "READY <role> port=N" line (started with --port 0); 0 when none came.
  int WaitForReadyPort(const std::string& name, app::ChildProcess* child, const std::string& role, double seconds) {
    if (!WaitForLog(name, child, "READY " + role + " port=", seconds)) return 0;
    std::istringstream lines(processes.Out(name));
    for (std::string line; std::getline(lines, line);) {
      if (auto port = app::ParseReadyPort(line, role)) return *port;
    }
    return 0;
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
  /// Takes pictures until `ready(shot, previousShot)` holds (previousShot is null at first): a
  /// window still drawing its first frames, or a pane still sliding in, is simply taken again. At
  /// the deadline the last picture is returned for the caller's checks to report.
  render::SurfaceHandle ScreenshotWhen(const std::string& name,
                                       const std::function<bool(SDL_Surface* shot, SDL_Surface* previous)>& ready,
                                       double seconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    render::SurfaceHandle previous;
    for (;;) {
      render::SurfaceHandle shot = Screenshot(name);
      if (!shot || ready(shot.get(), previous.get()) || Clock::now() >= until) return shot;
      previous = std::move(shot);
      Pause(0.1);
    }
  }
  void ClickAt(int x, int y) {
    EXPECT_EQ(RunTool("xdotool", {"DISPLAY=" + display, "xdotool", "mousemove", "--sync", std::to_string(x),
                                  std::to_string(y), "click", "1"}),
              0)
        << processes.Log("xdotool");
  }

  std::filesystem::path dir;
  Processes processes{dir};
  std::string display;
};

}  // namespace skiprock::e2e
