// The 设置 screen of a real `skiprock client` window under Xvfb, clicked with xdotool, with its
// sound going to SDL's disk audio driver: the clicks are heard (the mixed output is not silent),
// and the choices land in a settings file made at the first change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace skiprock::e2e {
namespace {

class ClientSettings : public WindowTest {
 protected:
  ClientSettings() : WindowTest("client_settings") {}
};

int PeakOf(const std::filesystem::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int peak = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t s = 0;
    std::memcpy(&s, bytes.data() + i, 2);
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  return peak;
}

TEST_F(ClientSettings, ClicksAreHeardAndTheChoicesAreKeptInAFileMadeAtTheFirstChange) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  ASSERT_TRUE(StartDisplay(deadline)) << processes.Log("xvfb");
  const std::filesystem::path home = dir / "config";
  const std::filesystem::path file = home / "skiprock" / "settings.toml";
  const std::filesystem::path audio = dir / "client_audio.raw";
  std::filesystem::remove_all(home);
  std::filesystem::remove(audio);

  app::ChildProcess* client = processes.Start(
      "client", {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + home.string(), "SDL_AUDIODRIVER=disk",
                 "SDL_DISKAUDIOFILE=" + audio.string(), SKIPROCK_BINARY, "client", "--window",
                 std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(WaitForLog("client", client, "ui: view main_view", 30)) << processes.Log("client");
  Pause(1.0);
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written before a change";
  EXPECT_EQ(processes.Log("client").find("sound: none"), std::string::npos) << processes.Log("client");

  ClickAt(Px(1752), Px(100));  // 设置, top right
  ASSERT_TRUE(WaitForLog("client", client, "ui: dialog dialog_settings", 10)) << processes.Log("client");
  Pause(1.0);  // the pane slides into place
  // The dialog is 1100 x 840 in the middle: its top edge at design y 120.
  ClickAt(Px(960 + 110), Px(120 + 540 + 50));  // frame counter 开
  ClickAt(Px(960 + 110), Px(120 + 420 + 50));  // field detail 中
  ClickAt(Px(960 + 210), Px(120 + 300 + 50));  // volume +
  EXPECT_EQ(RunTool("xdotool", {"DISPLAY=" + display, "xdotool", "key", "Escape"}), 0) << processes.Log("xdotool");
  Pause(1.0);

  std::ifstream in(file);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("frame_counter = true"), std::string::npos) << kept;
  EXPECT_NE(kept.find("medium"), std::string::npos) << kept;
  EXPECT_NE(kept.find("volume = 90"), std::string::npos) << kept;

  client->Stop(2.0);
  EXPECT_GT(PeakOf(audio), 32767 / 50) << "the clicks went into the mixer's output: " << audio;
}

}  // namespace
}  // namespace skiprock::e2e
