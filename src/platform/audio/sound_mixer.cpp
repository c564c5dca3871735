/*
 * Plays named sound effects through SDL_mixer. Open starts the device, gives each effect its own
 * run of channels and loads its files; PlayAt then takes a free channel from that run and the next
 * file in turn, or drops the request. Volume, mute and hidden state all pass through ApplyVolume.
 * The destructor also cleans up after an Open that fails while loading.
 */
#include "platform/audio/sound_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace skiprock::audio {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
/// Samples per device buffer: about 23 ms, short enough that an effect follows its cause.
constexpr int kBufferSamples = 1024;

double WallSeconds() {
  using Clock = std::chrono::steady_clock;
  // Set on the first call, so times count from then. The steady clock keeps intervals right when
  // the system time is changed.
  static const Clock::time_point start = Clock::now();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The largest sample of a chunk in the device's format (signed 16-bit), as a share of full scale.
double ChunkPeak(const Mix_Chunk& chunk) {
  int16_t top = 0;
  const size_t count = chunk.alen / sizeof(int16_t);
  for (size_t i = 0; i < count; ++i) {
    int16_t s = 0;
    std::memcpy(&s, chunk.abuf + i * sizeof(int16_t), sizeof s);
    // The absolute value of -32768 does not fit in 16 bits, so it is taken as 32767, which also
    // keeps the peak at 1.0 or below.
    top = std::max<int16_t>(top, static_cast<int16_t>(s == INT16_MIN ? INT16_MAX : std::abs(s)));
  }
  return static_cast<double>(top) / 32767.0;
}

}  // namespace

std::unique_ptr<SoundMixer> SoundMixer::Open(const std::filesystem::path& folder, std::vector<SoundEffect> effects,
                                             std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = SDL_GetError();
    return nullptr;
  }
  auto mixer = std::unique_ptr<SoundMixer>(new SoundMixer());
  if (Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, kBufferSamples) != 0) {
    *error = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // From here on the destructor closes the device and the SDL subsystem, so a failed load below
  // can simply return. The failure above had to undo SDL_InitSubSystem itself.
  mixer->audioOpen_ = true;
  int channels = 0;
  for (SoundEffect& effect : effects) channels += std::max(1, effect.voices);
  Mix_AllocateChannels(channels);
  int channel = 0;
  for (SoundEffect& effect : effects) {
    Group group;
    effect.voices = std::max(1, effect.voices);
    group.firstChannel = channel;
    const int tag = static_cast<int>(mixer->groups_.size());
    // Effects with 2 and 3 voices get channels 0-1 and 2-4 under tags 0 and 1. The tag must equal
    // the effect's index in groups_, because PlayAt works it out from that position.
    Mix_GroupChannels(channel, channel + effect.voices - 1, tag);
    channel += effect.voices;
    for (const std::string& file : effect.files) {
      const std::filesystem::path path = folder / file;
      Mix_Chunk* chunk = Mix_LoadWAV(path.string().c_str());
      if (chunk == nullptr) {
        *error = path.string() + ": " + Mix_GetError();
        // This group is not in groups_ yet, so the destructor would miss its chunks. Groups loaded
        // earlier are freed along with `mixer`.
        for (Mix_Chunk* loaded : group.chunks) Mix_FreeChunk(loaded);
        return nullptr;
      }
      group.chunks.push_back(chunk);
    }
    group.effect = std::move(effect);
    mixer->groups_.push_back(std::move(group));
  }
  mixer->ApplyVolume();
  return mixer;
}

SoundMixer::~SoundMixer() {
  // Playback stops before the chunks are freed, so no channel is still reading one, and the device
  // closes last.
  if (audioOpen_) Mix_HaltChannel(-1);
  for (Group& group : groups_) {
    for (Mix_Chunk* chunk : group.chunks) Mix_FreeChunk(chunk);
  }
  if (audioOpen_) {
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void SoundMixer::Play(std::string_view effect) { PlayAt(effect, WallSeconds()); }

// Returns true only when a sound has started. A refused request changes neither lastPlayed nor
// next, so it does not restart the interval or skip a file.
bool SoundMixer::PlayAt(std::string_view effect, double nowSeconds) {
  if (silent()) return false;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.effect.name == effect; });
  if (it == groups_.end() || it->chunks.empty()) return false;
  Group& group = *it;
  // With an interval of 0.1 and a last play at 5.0, a request at 5.05 is dropped and one at 5.2
  // may go ahead.
  if (nowSeconds - group.lastPlayed < group.effect.minIntervalSeconds) return false;
  const int tag = static_cast<int>(it - groups_.begin());
  const int channel = Mix_GroupAvailable(tag);
  if (channel < 0) return false;
  // Takes the files in rotation: with three of them, successive plays use 0, 1, 2 and then 0
  // again.
  Mix_Chunk* chunk = group.chunks[group.next % group.chunks.size()];
  if (Mix_PlayChannel(channel, chunk, 0) < 0) return false;
  ++group.next;
  group.lastPlayed = nowSeconds;
  ++played_;
  return true;
}

void SoundMixer::SetVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  ApplyVolume();
}

void SoundMixer::SetMuted(bool muted) {
  muted_ = muted;
  ApplyVolume();
}

void SoundMixer::SetHidden(bool hidden) {
  hidden_ = hidden;
  ApplyVolume();
}

void SoundMixer::ApplyVolume() {
  if (!audioOpen_) return;
  // What is already sounding stops at once when the window goes silent.
  if (silent()) Mix_HaltChannel(-1);
  // Channel -1 addresses all channels. A volume_ of 0.5 gives 0.5 * 128 = 64; silence sets 0 but
  // leaves volume_ alone, so the chosen level returns afterwards.
  Mix_Volume(-1, silent() ? 0 : static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

// Gives the worst case, with each voice of each effect playing its loudest file at its peak. Peaks
// of 0.4 with 2 voices and 0.3 with 1 add up to 1.1, above full scale. The volume setting is not
// counted in.
double SoundMixer::LoudestMix() const {
  double sum = 0.0;
  for (const Group& group : groups_) {
    double loudest = 0.0;
    for (const Mix_Chunk* chunk : group.chunks) loudest = std::max(loudest, ChunkPeak(*chunk));
    sum += loudest * group.effect.voices;
  }
  return sum;
}

}  // namespace skiprock::audio
