#pragma once
// The value below which `fraction` of the samples lie (nearest rank), 0 for no samples.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace skiprock::bench {

inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

}  // namespace skiprock::bench
