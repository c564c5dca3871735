// `skiprock demo` as a person runs it: one command that starts a server and bots, shows the match,
// prints the ranking and the bots' texts, writes the picture, and leaves no process behind.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

/// The processes whose parent is `parent` (from /proc).
std::set<pid_t> ChildrenOf(pid_t parent) {
  std::set<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only entries with all-digit names are processes; /proc holds other files and directories
    // too.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // For "42 (my prog) S 17 ..." the scan starts at " S 17" and gives state S and parent 17. The
    // state is read only to step over it, so a child that has exited but has not been waited for
    // is still counted.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.insert(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

// Signal 0 delivers nothing and only asks whether the process exists. An exited process that
// nobody has waited for still exists, so the checks below need the children reaped, not just
// killed.
bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(Demo, PlaysAMatchPrintsTheRankingAndTheTextsAndWritesThePicture) {
  const std::filesystem::path dir = TestDirectory("demo");
  const std::filesystem::path picture = dir / "field.png";
  std::string error;
  auto demo = app::ChildProcess::Start({SKIPROCK_BINARY,
                                        {"demo", "--players", "2", "--speed", "60", "--out", picture.string()},
                                        (dir / "demo.err").string()},
                                       &error);
  ASSERT_TRUE(demo) << error;
  std::vector<std::string> lines;
  std::set<pid_t> started;
  // How long the match takes is the machine's business (a loaded one plays slower than x60); the
  // demo itself stops a match that stands still for a minute. This bound only catches a demo that
  // hangs past that, inside ctest's own limit.
  const bool ended = PumpUntil(
      {&*demo}, [&](size_t, const std::string& line) { lines.push_back(line); },
      [&] {
        for (pid_t child : ChildrenOf(demo->pid())) started.insert(child);
        return !demo->Running();
      },
      Clock::now() + std::chrono::seconds(540));
  demo->Stop(1.0);
  ASSERT_TRUE(ended) << "the demo did not finish in time";
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  EXPECT_EQ(demo->TryWait(), 0) << out << ReadFile(dir / "demo.err");

  EXPECT_NE(out.find("match [##############################] 600.0/600 s"), std::string::npos) << out;
  EXPECT_NE(out.find("Final ranking"), std::string::npos) << out;
  EXPECT_NE(out.find("恭喜获得第1名！"), std::string::npos) << out;
  EXPECT_NE(out.find("恭喜获得第2名！"), std::string::npos) << out;
  EXPECT_NE(out.find("final field: " + picture.string()), std::string::npos) << out;
  EXPECT_GE(started.size(), 2u) << "a server and at least one bot process";
  for (pid_t child : started) EXPECT_FALSE(Alive(child)) << "process " << child << " outlived the demo";

  // A PNG of the field: 55 x 73 cells (bricks and the wall ring) of 8 pixels.
  FILE* file = std::fopen(picture.string().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  png_byte signature[8] = {};
  ASSERT_EQ(std::fread(signature, 1, 8, file), 8u);
  EXPECT_EQ(png_sig_cmp(signature, 0, 8), 0);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  EXPECT_EQ(png_get_image_width(png, info), 55u * 8u);
  EXPECT_EQ(png_get_image_height(png, info), 73u * 8u);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  std::filesystem::remove_all(dir);
}

TEST(Demo, CtrlCStopsEveryProcessItStarted) {
  const std::filesystem::path dir = TestDirectory("demo-interrupt");
  std::string error;
  // At speed 1 the 600 s match is far from over when the interrupt is sent.
  auto demo = app::ChildProcess::Start(
      {SKIPROCK_BINARY, {"demo", "--players", "3", "--speed", "1", "--out", (dir / "field.png").string()}, ""}, &error);
  ASSERT_TRUE(demo) << error;
  std::set<pid_t> started;
  bool playing = false;
  // Wait until the match runs: the server and every bot process are up.
  const bool running = PumpUntil(
      {&*demo},
      [&](size_t, const std::string& line) { playing = playing || line.find(" 3 players") != std::string::npos; },
      [&] {
        for (pid_t child : ChildrenOf(demo->pid())) started.insert(child);
        return playing || !demo->Running();
      },
      Clock::now() + std::chrono::seconds(120));
  // The wait also ends when the demo exits early, so its result alone does not show that the match
  // began.
  ASSERT_TRUE(running && playing) << "the demo did not get its bots into the match";
  ASSERT_GE(started.size(), 3u) << "a server and two bot processes";

  // The signal goes to the demo alone, whereas a terminal would signal the whole foreground group.
  // The children therefore have to be stopped by the demo itself.
  kill(demo->pid(), SIGINT);
  std::optional<int> code;
  // At most 300 waits of 50 ms, about 15 s.
  for (int i = 0; i < 300 && !code; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    code = demo->TryWait();
  }
  // The exit code was taken before this call, so a demo that had to be stopped here leaves it
  // empty and fails the next check.
  demo->Stop(1.0);
  // 130 is the shell convention for an end by SIGINT: 128 + 2.
  EXPECT_EQ(code, 130) << "the demo ends promptly on Ctrl-C";
  for (pid_t child : started) EXPECT_FALSE(Alive(child)) << "process " << child << " outlived the demo";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skiprock::e2e
