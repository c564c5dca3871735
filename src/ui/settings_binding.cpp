/*
 * Holds the world's current settings and passes them on to the frame counter and to one listener.
 * Awake and OnDestroy register and clear the world's singleton, which is how Of finds the binding.
 * SetInitial and Change both store first and then update the counter, but only Change calls the
 * listener.
 */
#include "ui/settings_binding.h"

#include <string>

#include "platform/engine/world.h"
#include "platform/uitk/stage.h"
#include "platform/uitk/text_field.h"

namespace skiprock::ui {

SettingsBinding* SettingsBinding::Of(const engine::World& world) { return world.Singleton<SettingsBinding>(); }

void SettingsBinding::Awake() { world().SetSingleton<SettingsBinding>(this); }

void SettingsBinding::OnDestroy() { world().ClearSingleton<SettingsBinding>(this); }

void SettingsBinding::SetInitial(const PlayerSettings& initial) {
  current_ = initial;
  ShowCounter();
}

void SettingsBinding::Change(const PlayerSettings& next) {
  // Setting the same values again causes no call to the listener.
  if (next == current_) return;
  current_ = next;
  ShowCounter();
  if (onChanged) onChanged(current_);
}

void SettingsBinding::AddFrameCounter(uitk::Stage& stage) {
  auto counter = std::make_unique<uitk::TextField>("frame_counter");
  // Anchored at the bottom centre; the negative y below lifts it off the edge.
  counter->rect().anchorMin = counter->rect().anchorMax = counter->rect().pivot = {0.5f, 1.0f};
  counter->SetPosition({0.0f, -10.0f});
  counter->SetSize({220.0f, 46.0f});
  counter->look.color = engine::Color{0.04f, 0.06f, 0.20f, 0.70f};
  counter->look.cornerRadius = 23.0f;
  counter->fontSize = 28.0f;
  counter->textColor = engine::Color{0.85f, 0.90f, 1.0f, 1.0f};
  counter->hAlign = uitk::HAlign::Center;
  counter->vAlign = uitk::VAlign::Middle;
  counter->wrap = false;
  counter->SetText("— 帧/秒");
  // The overlay owns the counter after the move, so the plain pointer is taken before it.
  counter_ = counter.get();
  stage.overlay().AddChild(std::move(counter));
  ShowCounter();
}

void SettingsBinding::ReportFrameRate(int framesPerSecond) {
  if (counter_ != nullptr) counter_->SetText(std::to_string(framesPerSecond) + " 帧/秒");
}

void SettingsBinding::ShowCounter() {
  if (counter_ != nullptr) counter_->SetVisible(current_.frameCounter);
}

}  // namespace skiprock::ui
