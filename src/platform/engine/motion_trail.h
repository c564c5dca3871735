#pragma once
// The last few places of one moving thing, each stamped with the moment it belongs to, and the
// place at any moment between them: on a straight line between the two around it, or, where the
// later one was a jump, still at the earlier one until the jump's moment.
#include <array>
#include <cstddef>

#include "platform/engine/math.h"

namespace skiprock::engine {

class MotionTrail {
 public:
  struct Sample {
    double time;
    Vec2 position;
    bool jump = false;  ///< reached at once from the place before, not by sliding there
  };
  static constexpr size_t kCapacity = 8;

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  /// Forgets every place but this one (a jump is not drawn as a slide).
  void Reset(Sample sample);
  /// Adds a later place, dropping the oldest when full; one stamped at or before the newest
  /// moment takes the newest place's position instead.
  void Push(Sample sample);
  /// Oldest first; `i` below size().
  const Sample& operator[](size_t i) const { return samples_[(start_ + i) % kCapacity]; }
  const Sample& newest() const { return (*this)[count_ - 1]; }
  const Sample& oldest() const { return (*this)[0]; }
  /// The place at `time`: the oldest before the first moment, the newest after the last. Not empty.
  Vec2 At(double time) const;

 private:
  std::array<Sample, kCapacity> samples_{};
  size_t start_ = 0;
  size_t count_ = 0;
};

}  // namespace skiprock::engine
