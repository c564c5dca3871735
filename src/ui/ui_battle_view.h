#pragma once
// "battle_view", the HUD of a match: remaining time, the local player's ball picture and count,
// the ranking of every registered player by map share (rebuilt once a second), a mini-map with a
// marker per present player (tap to enlarge, tap again or tap outside to shrink), the auto-fire
// toggle, the back button that asks whether to quit, and one-second toasts.
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "game/rules/game_config.h"
#include "ui/battle_sounds.h"
#include "ui/ui_base.h"
#include "ui/watch_camera.h"

namespace skiprock::uitk {
class Button;
class Graph;
class ListView;
class Loader;
class TextField;
}  // namespace skiprock::uitk

namespace skiprock::ui {

/// A spectator's tap on the mini-map: `onTap` hears the window point tapped.
class MiniMapTap : public uitk::PointerHandler {
 public:
  std::function<void(engine::Vec2 windowPoint)> onTap;
  void OnPointerClick(const uitk::PointerEventData& event) override {
    if (onTap) onTap(event.position);
  }
};

class UIBattleView : public UIBase {
 public:
  uitk::TextField* _textTimer = nullptr;
  uitk::ListView* _list = nullptr;
  uitk::TextField* _textBallCount = nullptr;
  uitk::Loader* _ballLoader = nullptr;
  uitk::Node* _mapComp = nullptr;
  uitk::Graph* _mapGraph = nullptr;
  uitk::Button* _backBtn = nullptr;
  uitk::Node* _mask = nullptr;
  uitk::Button* _autoBtn = nullptr;
  uitk::Node* _toast = nullptr;
  uitk::TextField* _toastText = nullptr;
  float _rankTimer = 1.0f;
  bool _mapZoomed = false;
  float _toastTimer = 0.0f;
  std::array<uitk::Node*, game::GameConfig::MaxPlayer> _playerComs{};
  /// A spectator drags the field here, under everything else.
  uitk::Node* spectatorPan_ = nullptr;
  WatchCamera spectatorCamera_;
  BattleSounds sounds_;
  /// A spectator's tap on the mini-map jumps the camera there (a player's enlarges the map).
  MiniMapTap miniMapTap_;

  void OnConstruct() override;
  void Setup(const std::any& data) override;
  void Reset();
  void ShowToast(std::string_view info);
  void Refresh(float dt);
  /// A spectator sees the field, the ranking, the timer and the mini-map: no sticks, no ball count.
  void ShowForSpectator(bool spectating);
  void RefreshRank();
  void RefreshPlayerPos();
  void SetMiniMap();
  void ClickMap();
  void ZoominMap();
  void SetAutoMode();
  void ClickBack();

  void OnUpdate(float dt) override { Refresh(dt); }
  bool OnBack() override;

 private:
  /// Marks the local player's row of the ranking (rows are pooled: every row is set).
  void MarkRow(uitk::Node& row, bool own);
  std::optional<engine::Color> rowColour_;
};

/// Where a world point lies on the mini-map, as fractions of its width and height from its
/// top-left corner; and the world point at such a place.
engine::Vec2 MiniMapFraction(engine::Vec3 world);
engine::Vec2 WorldAtMiniMap(engine::Vec2 fraction);

/// "剩余时间: {0}" with the whole seconds left, rounded up (0.2 s left reads 1).
std::string RemainingTimeText(float gameTimer);

/// "ui://Skiprock/ui_character_" + (player index + 1).
std::string CharacterUrl(int playerIndex);
/// The name in a ranking row: the chosen name or "玩家N", and " AI" after it for a bot that fills a seat.
std::string RankRowName(int playerIndex, std::string_view name, bool isBot);
/// "ui://Skiprock/ball_" + (player index + 1).
std::string BallUrl(int playerIndex);

}  // namespace skiprock::ui
