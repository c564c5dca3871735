#pragma once
// Where the screens find the player's settings: the 设置 dialog reads them and hands every change
// here, which keeps it, shows or hides the frame counter and tells whoever installed the screens
// (the client saves and applies it). One per world, on the UI manager's object.
#include <functional>

#include "platform/engine/component.h"
#include "ui/player_settings.h"

namespace skiprock::engine {
class World;
}
namespace skiprock::uitk {
class Stage;
class TextField;
}  // namespace skiprock::uitk

namespace skiprock::ui {

class SettingsBinding : public engine::Component {
 public:
  /// The binding of `world`, or null (a process without screens, or without settings).
  static SettingsBinding* Of(const engine::World& world);

  /// Called with the whole settings after each change.
  std::function<void(const PlayerSettings&)> onChanged;

  const PlayerSettings& current() const { return current_; }
  /// Takes `next` (when it differs) and tells onChanged.
  void Change(const PlayerSettings& next);
  /// The settings to start from, without telling anyone.
  void SetInitial(const PlayerSettings& initial);

  /// Puts the frame counter on `stage`'s overlay (shown while the settings ask for it).
  void AddFrameCounter(uitk::Stage& stage);
  /// The frames drawn in the last second, for the counter.
  void ReportFrameRate(int framesPerSecond);
  const uitk::TextField* frameCounter() const { return counter_; }

  void Awake() override;
  void OnDestroy() override;

 private:
  void ShowCounter();

  PlayerSettings current_;
  uitk::TextField* counter_ = nullptr;
};

}  // namespace skiprock::ui
