#include "game/map/brick_index.h"

#include <algorithm>
#include <cmath>

#include "game/map/brick.h"
#include "platform/engine/game_object.h"

namespace skiprock::game {

namespace {

// Positions beyond this are not indexed (their cells would not fit an int); they are scanned.
constexpr float kIndexedLimit = 1.0e6f;

bool Indexable(float v) { return std::isfinite(v) && std::fabs(v) < kIndexedLimit; }

int CellOf(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

}  // namespace

void BrickIndex::Build(const std::vector<Brick*>& bricks) {
  built_ = true;
  scanOnly_ = false;
  count_ = bricks.size();
  start_.clear();
  indices_.clear();
  width_ = height_ = 0;
  std::vector<std::pair<int, int>> cells;  // per brick: its cell, or the far corner when unindexable
  int maxX = 0, maxY = 0;
  bool any = false;
  for (Brick* brick : bricks) {
    const engine::Vec3 p = brick->gameObject().position();
    if (!Indexable(p.x) || !Indexable(p.y)) {
      // A brick that cannot be indexed makes every question scan: it must never be missed.
      scanOnly_ = true;
      return;
    }
    const int x = CellOf(p.x), y = CellOf(p.y);
    cells.emplace_back(x, y);
    minX_ = any ? std::min(minX_, x) : x;
    minY_ = any ? std::min(minY_, y) : y;
    maxX = any ? std::max(maxX, x) : x;
    maxY = any ? std::max(maxY, y) : y;
    any = true;
  }
  if (!any) return;
  width_ = maxX - minX_ + 1;
  height_ = maxY - minY_ + 1;
  start_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) + 1, 0);
  for (const auto& [x, y] : cells) ++start_[static_cast<size_t>((y - minY_) * width_ + (x - minX_)) + 1];
  for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
  indices_.resize(cells.size());
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto [x, y] = cells[i];
    indices_[static_cast<size_t>(fill[static_cast<size_t>((y - minY_) * width_ + (x - minX_))]++)] =
        static_cast<int>(i);
  }
}

bool BrickIndex::Near(engine::Vec2 at, float reach, std::vector<int>& out) const {
  out.clear();
  if (!built_ || scanOnly_ || !Indexable(at.x) || !Indexable(at.y) || !std::isfinite(reach) || reach > kIndexedLimit)
    return false;
  if (width_ == 0) return true;
  // One cell more on every side than the reach needs: float rounding of the bounds never hides a brick.
  const int x0 = std::max(CellOf(at.x - reach) - 1, minX_), x1 = std::min(CellOf(at.x + reach) + 1, minX_ + width_ - 1);
  const int y0 = std::max(CellOf(at.y - reach) - 1, minY_),
            y1 = std::min(CellOf(at.y + reach) + 1, minY_ + height_ - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const size_t cell = static_cast<size_t>((y - minY_) * width_ + (x - minX_));
      out.insert(out.end(), indices_.begin() + start_[cell], indices_.begin() + start_[cell + 1]);
    }
  }
  std::sort(out.begin(), out.end());
  return true;
}

}  // namespace skiprock::game
