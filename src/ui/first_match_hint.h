#pragma once
// The card a newcomer sees over their first battle: how to move and how to fire. It lies over the
// whole battle view, takes no pointer, and goes at the first press anywhere (or Escape); whoever
// built it remembers that (the client keeps it in the player's settings), so it is shown once.
#include <functional>

#include "platform/uitk/node.h"

namespace skiprock::ui {

class FirstMatchHint : public uitk::Node {
 public:
  static constexpr const char* kName = "first_match_hint";
  static constexpr const char* kTitle = "怎么玩";
  static constexpr const char* kMove = "移动基地：拖动左下的摇杆，或按 W A S D";
  static constexpr const char* kFire = "发射：按住右下的发射摇杆瞄准，松开即发射";
  static constexpr const char* kGoal = "占领更多的砖块，比赛结束时占地最多者获胜";
  static constexpr const char* kDismiss = "点一下开始";

  /// `onSeen` runs once, when the card is tapped away.
  explicit FirstMatchHint(std::function<void()> onSeen);

  /// Takes the card away (as a tap does).
  void Dismiss();

 private:
  std::function<void()> onSeen_;
};

}  // namespace skiprock::ui
