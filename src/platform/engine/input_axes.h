#pragma once
// Named input axes driven by keys, read raw and smoothed.
//
// The raw reading is -1, 0 or 1 from the keys held now. The smoothed reading moves toward it at
// `sensitivity` units per second while a key is held and back to 0 at `gravity` once none is; a
// key against the current direction snaps the smoothed value to 0 first, so reversing is crisp.
// The world updates its axes once per frame from the key state, before any component runs; a key
// pressed and let go between two updates reads as held for one update.
#include <string>
#include <vector>

#include "platform/engine/input.h"

namespace skiprock::engine {

struct AxisDefinition {
  std::string name;
  std::vector<Key> negative;
  std::vector<Key> positive;
  /// Units per second toward a held key's value.
  float sensitivity = 3.0f;
  /// Units per second back to 0 when no key of the axis is held.
  float gravity = 3.0f;
  /// A key against the current direction starts from 0.
  bool snap = true;
};

class InputAxes {
 public:
  static constexpr const char* kHorizontal = "Horizontal";
  static constexpr const char* kVertical = "Vertical";

  /// The desktop pair: horizontal from A/D and Left/Right, vertical from S/W and Down/Up.
  static std::vector<AxisDefinition> Standard(const std::string& horizontal = kHorizontal,
                                              const std::string& vertical = kVertical, float sensitivity = 3.0f,
                                              float gravity = 3.0f);

  /// Adds an axis, or replaces the one of the same name (its smoothed value starts again at 0).
  void Define(AxisDefinition definition);
  void Define(const std::vector<AxisDefinition>& definitions);
  bool Defines(const std::string& name) const;

  /// Reads the keys of `input` and writes every defined axis back into it, raw and smoothed.
  void Update(InputState& input, float dt);

 private:
  struct Axis {
    AxisDefinition definition;
    float smoothed = 0.0f;
    /// A key tapped between two updates moves the axis for one update.
    KeyPressReader presses;
  };
  static float RawOf(const AxisDefinition& definition, const InputState& input, KeyPressReader& presses);
  static float Smooth(const AxisDefinition& definition, float current, float raw, float dt);

  std::vector<Axis> axes_;
};

}  // namespace skiprock::engine
