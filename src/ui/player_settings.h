#pragma once
// What a player chooses on the 设置 screen. The screens show and change it; whoever installed them
// keeps it (the client: in the player's settings file) and applies it (sound, field, name).
#include <string>

namespace skiprock::ui {

/// How finely the field's picture is painted: at most 16, 32 or 64 texels per brick.
enum class FieldDetail { Low, Medium, High };

struct PlayerSettings {
  /// Empty: the ranking shows 玩家N.
  std::string name;
  /// 0..100.
  int volume = 80;
  bool muted = false;
  FieldDetail fieldDetail = FieldDetail::High;
  /// A small counter of the frames drawn each second.
  bool frameCounter = false;

  bool operator==(const PlayerSettings&) const = default;
};

/// The step of the volume's − and + buttons.
inline constexpr int kVolumeStep = 10;

}  // namespace skiprock::ui
