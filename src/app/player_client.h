#pragma once
// A person's client in one process: a window, a world with the game's scene, the screens (with the
// controller on the battle view's sticks and W/A/S/D) and the loop that steps the world by the wall clock and draws
// every frame. The bot is the same without a window and with a pilot instead of a person.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/client_sound.h"
#include "app/client_window.h"
#include "app/frame_times.h"
#include "app/preferences.h"
#include "app/settings.h"
#include "game/scene/game_scene.h"
#include "platform/engine/world.h"
#include "ui/player_settings.h"

namespace skiprock::net {
class NetworkManager;
}
namespace skiprock::game {
class GameManager;
}

namespace skiprock::app {

class PlayerClient {
 public:
  /// Opens the window first (so a machine without a display fails before anything else), then
  /// builds the world. Nothing (and `error` filled) when the window cannot be opened.
  static std::unique_ptr<PlayerClient> Make(const ClientWindowOptions& options, const game::MapLayout& layout,
                                            const Settings& settings, std::string* error);
  ~PlayerClient();

  engine::World& world() { return *world_; }
  game::GameManager& gm() { return *scene_.gameManager; }
  net::NetworkManager& net() { return *net_; }
  ClientWindow& window() { return *window_; }
  /// How long the frames that were drawn took to run.
  FrameTimes& frameTimes() { return frameTimes_; }

  /// Runs until the window is closed, `stop` is set or `afterFrame` returns false; returns the
  /// frames drawn.
  uint64_t Run(const std::atomic<bool>& stop, const std::function<bool()>& afterFrame = {});
  /// One frame: events, controls, the world's steps that are due, drawing (unless `draw` is false:
  /// a hidden page keeps its game running without drawing). False once the window closed.
  bool Frame(double wallSeconds, bool draw = true);
  /// Opens the window again, with every picture and the text (a page whose graphics context was
  /// lost and restored has none of them left). False (and `error` filled) when it cannot.
  bool ReopenWindow(std::string* error);
  /// Game seconds per wall second (a match against bots played faster or slower); more steps a
  /// frame, never a longer step. Set before Run.
  void SetSpeed(double speed) { speed_ = speed; }

 private:
  PlayerClient() = default;
  /// The first-match hint was tapped away: kept in the player's settings file.
  void RememberHintSeen();
  /// What the 设置 screen starts from: the kept choices and the name in use.
  ui::PlayerSettings Choices() const;
  /// Puts the choices to work: the sound, the field's detail.
  void ApplyChoices(const ui::PlayerSettings& choices);
  /// The 设置 screen changed something: applied, and kept in the player's settings file.
  void ChoicesChanged(const ui::PlayerSettings& choices);
  /// False (and a warning in the log) when the file cannot be written.
  bool SavePreferencesOrWarn();
  /// Once a second, the frames drawn go to the frame counter.
  void CountFrames(double wallSeconds);

  ClientWindowOptions windowOptions_;
  std::unique_ptr<ClientWindow> window_;
  std::unique_ptr<engine::World> world_;
  std::unique_ptr<ClientSound> sound_;
  game::GameScene scene_;
  net::NetworkManager* net_ = nullptr;
  Preferences prefs_;
  std::filesystem::path prefsPath_;
  /// The name the 设置 screen was last given (--name's until it is changed there).
  std::string shownName_;
  double countSince_ = -1.0;
  uint64_t drawnAtCount_ = 0;
  uint64_t steps_ = 0;
  double speed_ = 1.0;
  double stepOffset_ = -1.0;
  /// Whether the last frame ran a step (and with it the screens, which take the pointer samples).
  bool lastFrameStepped_ = true;
  /// Whether the last frame was drawn (a menu that did not change is not).
  bool lastFrameDrawn_ = true;
  FrameTimes frameTimes_;
};

}  // namespace skiprock::app
