#pragma once
// A bar that fills its child "bar" to the fraction value / max of its own width.
#include "platform/uitk/node.h"

namespace skiprock::uitk {

class ProgressBar : public Node {
 public:
  using Node::Node;

  float max = 100.0f;
  float value() const { return value_; }
  /// Kept within 0..max.
  void SetValue(float value);
  /// 0..1.
  float Fraction() const { return max > 0.0f ? value_ / max : 0.0f; }

 private:
  float value_ = 0.0f;
};

}  // namespace skiprock::uitk
