#pragma once
// Seedable uniform random numbers; the same seed gives the same sequence on every machine.
#include <cstdint>

namespace skiprock::engine {

class Random {
 public:
  explicit Random(uint64_t seed = 0x5EED5EEDull) { Seed(seed); }
  void Seed(uint64_t seed);

  /// Uniform integer in [a, b); returns a when b <= a.
  int Range(int a, int b);
  /// Uniform float in [0, 1], both ends included.
  float Value();
  /// Uniform float in [a, b].
  float Range(float a, float b) { return a + (b - a) * Value(); }
  uint32_t NextU32();

 private:
  uint64_t s_[4] = {};
};

}  // namespace skiprock::engine
