#pragma once
// How long a client's last frames took to run (events, steps and drawing, the present included),
// for the line a window prints when it closes and the page's own figures. Keeps the most recent
// kKept frames; older ones fall out.
#include <cstddef>
#include <vector>

namespace skiprock::app {

class FrameTimes {
 public:
  static constexpr size_t kKept = 8192;

  void Add(double milliseconds);
  /// Forgets every frame (a measurement starts afresh).
  void Clear();
  /// Frames added so far (also those that fell out).
  size_t count() const { return count_; }
  /// The `percent` percentile (0..100, nearest rank) of the kept frames in milliseconds; 0 before any frame.
  double Percentile(int percent) const;

 private:
  std::vector<double> kept_;
  size_t count_ = 0;
};

}  // namespace skiprock::app
