/*
 * Turns held or tapped keys into axis values and writes them back into the same input state. For
 * each axis, an update derives a raw direction from its two key lists, moves the stored smoothed
 * value toward it and publishes both. Smoothed values and press counts are kept per axis, so two
 * axes sharing a key both see a short tap.
 */
#include "platform/engine/input_axes.h"

#include <algorithm>
#include <cmath>

namespace skiprock::engine {
namespace {

/// Every key is read (no short cut), so each reader's press counts stay current.
bool AnyHeld(const std::vector<Key>& keys, const InputState& input, KeyPressReader& presses) {
  bool any = false;
  // HeldOrTapped stands left of the `||` so that it runs for each key; a skipped key would keep
  // its press unread and report it as a tap in a later update.
  for (Key key : keys) any = presses.HeldOrTapped(input, key) || any;
  return any;
}

float MoveTowards(float current, float target, float maxStep) {
  // Landing on the target once it is within one step prevents overshoot and jitter around it.
  if (std::fabs(target - current) <= maxStep) return target;
  return current + (target > current ? maxStep : -maxStep);
}

}  // namespace

std::vector<AxisDefinition> InputAxes::Standard(const std::string& horizontal, const std::string& vertical,
                                                float sensitivity, float gravity) {
  return {
      {horizontal, {Key::A, Key::Left}, {Key::D, Key::Right}, sensitivity, gravity, true},
      {vertical, {Key::S, Key::Down}, {Key::W, Key::Up}, sensitivity, gravity, true},
  };
}

void InputAxes::Define(AxisDefinition definition) {
  auto same =
      std::find_if(axes_.begin(), axes_.end(), [&](const Axis& a) { return a.definition.name == definition.name; });
  if (same != axes_.end()) {
    *same = Axis{std::move(definition), 0.0f, {}};
  } else {
    axes_.push_back(Axis{std::move(definition), 0.0f, {}});
  }
}

void InputAxes::Define(const std::vector<AxisDefinition>& definitions) {
  for (const AxisDefinition& definition : definitions) Define(definition);
}

bool InputAxes::Defines(const std::string& name) const {
  return std::any_of(axes_.begin(), axes_.end(), [&](const Axis& a) { return a.definition.name == name; });
}

float InputAxes::RawOf(const AxisDefinition& definition, const InputState& input, KeyPressReader& presses) {
  // Both directions held cancel out.
  const float positive = AnyHeld(definition.positive, input, presses) ? 1.0f : 0.0f;
  const float negative = AnyHeld(definition.negative, input, presses) ? 1.0f : 0.0f;
  return positive - negative;
}

float InputAxes::Smooth(const AxisDefinition& definition, float current, float raw, float dt) {
  if (raw == 0.0f) return MoveTowards(current, 0.0f, definition.gravity * dt);
  // With sensitivity 3 and dt 0.1, going from -0.5 toward 1 gives 0.3 with snap and -0.2 without.
  if (definition.snap && current * raw < 0.0f) current = 0.0f;
  return MoveTowards(current, raw, definition.sensitivity * dt);
}

void InputAxes::Update(InputState& input, float dt) {
  // The negated test catches NaN too; with dt at 0 the raw reading is still refreshed while the
  // smoothed one takes no timed step.
  if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
  for (Axis& axis : axes_) {
    const float raw = RawOf(axis.definition, input, axis.presses);
    axis.smoothed = Smooth(axis.definition, axis.smoothed, raw, dt);
    input.SetAxis(axis.definition.name, raw, axis.smoothed);
  }
}

}  // namespace skiprock::engine
