#pragma once
// The bricks by the whole-number cell nearest to their centre, so that a question about one place
// on the field reads the few bricks near it instead of every brick. It only narrows the search:
// callers still apply their own exact test to each brick it offers, in map order, so answers are
// the same as those of a scan over all bricks.
#include <cstddef>
#include <vector>

#include "platform/engine/math.h"

namespace skiprock::game {

class Brick;

class BrickIndex {
 public:
  /// Indexes the bricks as they stand now (their positions in map order).
  void Build(const std::vector<Brick*>& bricks);
  void Invalidate() { built_ = false; }
  /// Whether it no longer describes `bricks` (never built, invalidated, or another brick count).
  bool Stale(const std::vector<Brick*>& bricks) const { return !built_ || count_ != bricks.size(); }

  /// Fills `out` with the map indices, ascending, of every brick whose centre may lie within
  /// `reach` of `at` on both axes (and maybe a few more). False when the place cannot be indexed
  /// (not finite, or far outside any field): the caller then scans every brick.
  bool Near(engine::Vec2 at, float reach, std::vector<int>& out) const;

 private:
  std::vector<int> start_;    // per cell, where its bricks begin in indices_ (one more at the end)
  std::vector<int> indices_;  // map indices, cell by cell, ascending within a cell
  int minX_ = 0, minY_ = 0, width_ = 0, height_ = 0;
  size_t count_ = 0;
  bool built_ = false;
  bool scanOnly_ = false;  // some brick sits where no cell can hold it
};

}  // namespace skiprock::game
