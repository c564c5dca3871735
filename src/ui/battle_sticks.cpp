#include "ui/battle_sticks.h"

#include <functional>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "platform/uitk/node.h"
#include "touch/ftc_delta.h"
#include "touch/ftc_joystick.h"
#include "touch/ui_space.h"
#include "ui/ui_player.h"

namespace skiprock::ui {
namespace {

using engine::Vec2;
using Layout = BattleSticksLayout;

/// A picture element of `size` design units pinned at `anchor` of its parent (y down).
uitk::Node* Picture(uitk::Node& parent, const char* name, const char* image, Vec2 anchor, float size) {
  uitk::Node* node = parent.Add<uitk::Node>(name);
  node->rect().anchorMin = node->rect().anchorMax = anchor;
  node->rect().pivot = {0.5f, 0.5f};
  node->SetSize({size, size});
  node->look.image = image;
  node->look.color = engine::Color::White();
  return node;
}

/// Moves `layer` below every other child of `view`, keeping their order.
void SendToBack(uitk::Node& view, uitk::Node* layer) {
  std::vector<uitk::Node*> above;
  for (const auto& child : view.children()) {
    if (child.get() != layer) above.push_back(child.get());
  }
  for (uitk::Node* child : above) view.AddChild(view.RemoveChild(child));
}

template <class T>
T* Control(engine::GameObject& owner, const char* name, uitk::Node& node, const std::function<void(T&)>& setup) {
  T* made = nullptr;
  owner.world().BuildObject(
      name,
      [&](engine::GameObject& object) {
        made = object.AddComponent<T>();
        made->SitOn(node);
        setup(*made);
      },
      &owner);
  return made;
}

}  // namespace

BattleSticks BattleSticks::Build(uitk::Node& view, engine::GameObject& owner, const BattleSticksOptions& options) {
  BattleSticks sticks;
  sticks.layer = view.Add<uitk::Node>("sticks");
  sticks.layer->MakeFullScreen();
  SendToBack(view, sticks.layer);

  // The touch area is the left half. Its pivot is its lower-left corner, so the stick's anchored
  // position (anchored at that pivot) is a point of the area's own space whatever the width.
  uitk::Node* area = sticks.layer->Add<uitk::Node>("move_area");
  area->rect().anchorMin = {0.0f, 0.0f};
  area->rect().anchorMax = {0.5f, 1.0f};
  area->rect().pivot = {0.0f, 1.0f};
  area->rect().sizeDelta = {0.0f, 0.0f};

  uitk::Node* inner = area->Add<uitk::Node>("move_inner");
  inner->rect().anchorMin = {0.0f, 0.0f};
  inner->rect().anchorMax = {1.0f, 1.0f};
  inner->rect().pivot = {0.0f, 1.0f};  // the placement area's corner is its pivot: lower-left
  inner->rect().sizeDelta = {-2.0f * Layout::kPlacementInset, -2.0f * Layout::kPlacementInset};
  touch::ui_space::SetAnchoredPosition(inner->rect(), {Layout::kPlacementInset, Layout::kPlacementInset});

  uitk::Node* moveStick = Picture(*area, "move_stick", "textures/ui/stick_base", {0.0f, 1.0f}, Layout::kStick);
  touch::ui_space::SetAnchoredPosition(moveStick->rect(), {Layout::kRestFromCorner, Layout::kRestFromCorner});
  uitk::Node* moveThumb = Picture(*moveStick, "move_thumb", "textures/ui/stick_thumb", {0.5f, 0.5f}, Layout::kThumb);

  uitk::Node* fireStick = Picture(*sticks.layer, "fire_stick", "textures/ui/fire_base", {1.0f, 1.0f}, Layout::kStick);
  touch::ui_space::SetAnchoredPosition(fireStick->rect(), {-Layout::kFireFromCorner, Layout::kFireFromCorner});
  uitk::Node* fireArrow = Picture(*fireStick, "fire_arrow", "textures/ui/fire_arrow", {0.5f, 0.5f}, Layout::kStick);
  fireArrow->SetVisible(false);
  uitk::Node* fireThumb = Picture(*fireStick, "fire_thumb", "textures/ui/fire_thumb", {0.5f, 0.5f}, Layout::kThumb);

  sticks.move = Control<touch::FTCJoystick>(owner, "move_stick", *moveStick, [&](touch::FTCJoystick& j) {
    j.Thumb = &moveThumb->rect();
    j.isLockEventByPointerId = true;
    j.isReleaseWhenDisable = true;
    // The keys move the base themselves; following them here shows the player what they do.
    j.EnableKeySimulation = true;
    j.AllowSimulationStandalone = true;
    j.KeyAxisX = options.axisX;
    j.KeyAxisY = options.axisY;
  });
  sticks.moveArea = Control<touch::FTCDelta>(owner, "move_area", *area, [&](touch::FTCDelta& d) {
    d._joystickRect = &moveStick->rect();
    d._joystick = sticks.move;
    d._innerRect = &inner->rect();
    d._outerRect = &area->rect();
    d.isLockEventByPointerId = true;
    d.isReleaseWhenDisable = true;
  });
  sticks.fire = Control<touch::FTCJoystick>(owner, "fire_stick", *fireStick, [&](touch::FTCJoystick& j) {
    j.Thumb = &fireThumb->rect();
    j.ExtraImage = &fireArrow->rect();
    j.ExtraImageTheta = 0.0f;  // the indicator is drawn pointing along +x
    j.isLockEventByPointerId = true;
    j.isReleaseWhenDisable = true;
  });

  // The floating stick's picture takes no pointer itself: the area hands it the finger.
  area->SetPointerHandler(sticks.moveArea);
  fireStick->SetPointerHandler(sticks.fire);
  return sticks;
}

void BattleSticks::Drive(UIPlayer& controller) const {
  controller.moveButton = move;
  controller.shootButton = fire;
}

}  // namespace skiprock::ui
