/*
 * Keeps samples in a ring that begins at `start_`, with rising times, and interpolates between
 * neighbours.
 */
#include "platform/engine/motion_trail.h"

namespace skiprock::engine {

void MotionTrail::Reset(Sample sample) {
  start_ = 0;
  count_ = 1;
  samples_[0] = sample;
}

void MotionTrail::Push(Sample sample) {
  // Overwriting instead of appending keeps the times strictly rising, so At never divides by zero
  // between two samples; a jump already recorded stays recorded.
  if (count_ > 0 && sample.time <= newest().time) {
    Sample& last = samples_[(start_ + count_ - 1) % kCapacity];
    last.position = sample.position;
    last.jump = last.jump || sample.jump;
    return;
  }
  if (count_ == kCapacity) {
    start_ = (start_ + 1) % kCapacity;
    --count_;
  }
  samples_[(start_ + count_) % kCapacity] = sample;
  ++count_;
}

Vec2 MotionTrail::At(double time) const {
  if (time <= (*this)[0].time) return (*this)[0].position;
  for (size_t i = count_ - 1; i > 0; --i) {
    const Sample& before = (*this)[i - 1];
    const Sample& after = (*this)[i];
    if (time >= after.time) return after.position;
    if (time >= before.time) {
      if (after.jump) return before.position;
      // With samples at 1.0 and 1.2, time 1.05 gives f = 0.25.
      const auto f = static_cast<float>((time - before.time) / (after.time - before.time));
      return before.position + (after.position - before.position) * f;
    }
  }
  return (*this)[0].position;
}

}  // namespace skiprock::engine
