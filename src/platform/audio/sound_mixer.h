#pragma once
// The sound effects of a window's process, through SDL2_mixer: every effect loaded once, played on
// a few channels of its own group so that a storm of one effect (captures) stays a texture and can
// never drown or clip the others, each group at most so often. Silent while muted or hidden.
//
// SDL_mixer has one output per process: at most one SoundMixer is open at a time.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/sound_out.h"

struct Mix_Chunk;

namespace skiprock::audio {

/// One effect as the screens name it: its files (several: each play takes the next), how many
/// copies may sound at once (further plays are left out) and the least time between two plays.
struct SoundEffect {
  std::string name;
  std::vector<std::string> files;
  int voices = 1;
  double minIntervalSeconds = 0.0;
};

class SoundMixer : public engine::SoundOut {
 public:
  /// Opens the audio device (SDL's choice, or SDL_AUDIODRIVER's) and loads every effect's files
  /// from `folder`. Nothing (and `error` filled) when there is no device or a file is unusable.
  static std::unique_ptr<SoundMixer> Open(const std::filesystem::path& folder, std::vector<SoundEffect> effects,
                                          std::string* error);
  ~SoundMixer() override;
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  void Play(std::string_view effect) override;
  /// Plays at `nowSeconds` of a clock of the caller's (tests); Play uses the wall clock. True when
  /// it sounded.
  bool PlayAt(std::string_view effect, double nowSeconds);

  /// 0 (nothing) to 1 (the files as they are).
  void SetVolume(float volume);
  void SetMuted(bool muted);
  /// A hidden or minimised window makes no sound.
  void SetHidden(bool hidden);
  bool silent() const { return muted_ || hidden_ || volume_ <= 0.0f; }

  /// The highest sample that all groups together could reach at full volume, as a share of full
  /// scale: the sum over the groups of their loudest file's peak times their voices. Below 1, the
  /// mix cannot clip.
  double LoudestMix() const;
  /// Plays that sounded so far.
  uint64_t played() const { return played_; }

 private:
  struct Group {
    SoundEffect effect;
    std::vector<Mix_Chunk*> chunks;
    int firstChannel = 0;
    size_t next = 0;
    double lastPlayed = -1e9;
  };
  SoundMixer() = default;
  void ApplyVolume();

  std::vector<Group> groups_;
  bool audioOpen_ = false;
  float volume_ = 1.0f;
  bool muted_ = false;
  bool hidden_ = false;
  uint64_t played_ = 0;
};

}  // namespace skiprock::audio
