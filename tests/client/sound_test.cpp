// The game's sounds through the real mixer into SDL's disk audio driver, which writes the mixed
// output to a file: what a player would hear, sample by sample.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/client_sound.h"
#include "platform/audio/sound_mixer.h"
#include "platform/engine/log.h"
#include "platform/engine/sound_out.h"
#include "platform/engine/world.h"

namespace skiprock::app {
namespace {

const std::filesystem::path kSounds = std::filesystem::path(SKIPROCK_ASSET_DIR) / "sounds";

/// Points SDL's audio at the disk driver writing into a fresh file of its own, for one test.
class DiskAudio {
 public:
  explicit DiskAudio(const std::string& name)
      : file_(std::filesystem::path(SKIPROCK_TEST_ARTIFACTS) / ("sound_" + name + ".raw")) {
    std::filesystem::create_directories(file_.parent_path());
    std::filesystem::remove(file_);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
  }
  ~DiskAudio() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  /// The signed 16-bit samples the device was given (read once the mixer is closed).
  std::vector<int16_t> Samples() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  std::filesystem::path file_;
};

std::unique_ptr<audio::SoundMixer> OpenGameSounds() {
  std::string error;
  auto mixer = audio::SoundMixer::Open(kSounds, GameSoundEffects(), &error);
  EXPECT_NE(mixer, nullptr) << error;
  return mixer;
}

/// Lets the device take what is playing (the disk driver runs at the speed of real time).
void WaitUntilQuiet() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Mix_Playing(-1) > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The last buffer the mixer filled goes out too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

int Peak(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

const char* const kEveryEffect[] = {"launch", "capture", "pickup", "buff", "countdown", "match_end", "click"};

TEST(Sound, EveryEffectPlaysIntoTheDeviceAndTheLoudestMixCannotClip) {
  DiskAudio disk("every_effect");
  {
    auto mixer = OpenGameSounds();
    ASSERT_NE(mixer, nullptr);
    EXPECT_LT(mixer->LoudestMix(), 1.0) << "all groups at once at full volume would clip";
    EXPECT_GT(mixer->LoudestMix(), 0.3) << "the effects are there, and not all but silent";
    double now = 0.0;
    for (const char* effect : kEveryEffect) {
      EXPECT_TRUE(mixer->PlayAt(effect, now)) << effect;
      now += 1.0;
    }
    // Everything at once, as a busy match could: the mix stays below full scale.
    EXPECT_TRUE(mixer->PlayAt("capture", now + 0.5));
    EXPECT_TRUE(mixer->PlayAt("launch", now + 0.5));
    EXPECT_FALSE(mixer->PlayAt("no_such_effect", now + 0.5));
    WaitUntilQuiet();
  }
  const std::vector<int16_t> samples = disk.Samples();
  ASSERT_GT(samples.size(), 44100u / 4) << "the device took a quarter of a second at least";
  const int peak = Peak(samples);
  EXPECT_GT(peak, 32767 / 20) << "what the mixer played is not silent";
  EXPECT_LT(peak, 32767) << "nothing reached full scale";
}

constexpr size_t kSamplesPerSecond = 44100 * 2;  // the device's rate, two channels

TEST(Sound, MutedHiddenOrAtNoVolumeTheDeviceGetsSilence) {
  struct Case {
    const char* name;
    bool muted;
    bool hidden;
    float volume;
  };
  for (const Case& c :
       {Case{"muted", true, false, 1.0f}, Case{"hidden", false, true, 1.0f}, Case{"no_volume", false, false, 0.0f}}) {
    SCOPED_TRACE(c.name);
    DiskAudio disk(c.name);
    {
      auto mixer = OpenGameSounds();
      ASSERT_NE(mixer, nullptr);
      mixer->SetVolume(c.volume);
      mixer->SetMuted(c.muted);
      mixer->SetHidden(c.hidden);
      for (const char* effect : kEveryEffect) EXPECT_FALSE(mixer->PlayAt(effect, 10.0)) << effect;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const std::vector<int16_t> samples = disk.Samples();
    ASSERT_GT(samples.size(), kSamplesPerSecond / 4) << "the device ran";
    EXPECT_EQ(Peak(samples), 0);
  }
}

TEST(Sound, WhatIsSoundingStopsWhenTheWindowIsHidden) {
  DiskAudio disk("hidden_while_sounding");
  {
    auto mixer = OpenGameSounds();
    ASSERT_NE(mixer, nullptr);
    ASSERT_TRUE(mixer->PlayAt("match_end", 0.0));  // rings for well over a second
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    mixer->SetHidden(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The disk driver writes at the pace of real time, or slower on a loaded machine.
  const std::vector<int16_t> samples = disk.Samples();
  ASSERT_GT(samples.size(), kSamplesPerSecond / 2);
  const std::vector<int16_t> first(samples.begin(), samples.begin() + kSamplesPerSecond / 4);
  const std::vector<int16_t> last(samples.end() - kSamplesPerSecond / 5, samples.end());
  EXPECT_GT(Peak(first), 32767 / 100) << "it sounded before";
  EXPECT_EQ(Peak(last), 0) << "and stopped when the window was hidden";
}

TEST(Sound, AStormOfOneEffectIsSpacedAndCappedToItsVoices) {
  DiskAudio disk("storm");
  auto mixer = OpenGameSounds();
  ASSERT_NE(mixer, nullptr);
  // A hundred captures in one second of play: at most one each 70 ms gets through.
  int sounded = 0;
  for (int i = 0; i < 100; ++i) sounded += mixer->PlayAt("capture", i * 0.01) ? 1 : 0;
  EXPECT_GE(sounded, 2);
  EXPECT_LE(sounded, 15);
  // Unmuting brings the sound back.
  mixer->SetMuted(true);
  EXPECT_FALSE(mixer->PlayAt("click", 5.0));
  mixer->SetMuted(false);
  EXPECT_TRUE(mixer->PlayAt("click", 5.0));
}

TEST(Sound, WithoutAnAudioDeviceTheGamePlaysOnInSilenceWithOneLine) {
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  engine::LogCapture log;
  engine::World world("client");
  engine::World::Scope scope(world);
  {
    std::unique_ptr<ClientSound> sound = ClientSound::Open(world, SKIPROCK_ASSET_DIR);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(world.Singleton<engine::SoundOut>(), nullptr);
    engine::PlaySound("click");  // nothing to play into, nothing breaks
    sound->SetVolume(0.5f);
    sound->SetMuted(true);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(log.Count("sound: none ("), 1u);
  EXPECT_EQ(log.Count("the game plays on in silence"), 1u);
}

TEST(Sound, AnOpenSoundIsTheWorldsOutputUntilItCloses) {
  DiskAudio disk("world");
  engine::World world("client");
  engine::World::Scope scope(world);
  {
    std::unique_ptr<ClientSound> sound = ClientSound::Open(world, SKIPROCK_ASSET_DIR);
    auto* out = dynamic_cast<audio::SoundMixer*>(world.Singleton<engine::SoundOut>());
    ASSERT_NE(out, nullptr);
    engine::PlaySound("click");
    EXPECT_EQ(out->played(), 1u);
    sound->SetHidden(true);
    engine::PlaySound("launch");
    EXPECT_EQ(out->played(), 1u);
  }
  EXPECT_EQ(world.Singleton<engine::SoundOut>(), nullptr);
}

}  // namespace
}  // namespace skiprock::app
