/*
 * Keeps colliders in a row-major rectangle of integer cells, at most one to a cell, which grows to
 * cover added coordinates. A second array with the same indexing repeats each cell's layer, or
 * kEmpty where no collider stands, so a change to a cell must write both. Removing and relayering
 * act only for the collider stored there.
 */
#include "platform/physics/cell_grid.h"

#include <algorithm>

namespace skiprock::physics {

// Null outside the rectangle, so for every coordinate while the width is 0. Growing the grid
// invalidates the pointer.
CellGrid::Cell* CellGrid::Slot(int x, int y) {
  const int cx = x - minX_, cy = y - minY_;
  if (cx < 0 || cy < 0 || cx >= width_ || cy >= height_) return nullptr;
  return &cells_[static_cast<size_t>(cy) * static_cast<size_t>(width_) + static_cast<size_t>(cx)];
}

void CellGrid::GrowToCover(int x, int y) {
  if (Slot(x, y) != nullptr) return;
  // Grow by at least half again, so a field added cell by cell costs few copies.
  int minX = width_ == 0 ? x : std::min(minX_, x), minY = height_ == 0 ? y : std::min(minY_, y);
  int maxX = width_ == 0 ? x : std::max(minX_ + width_ - 1, x),
      maxY = height_ == 0 ? y : std::max(minY_ + height_ - 1, y);
  if (width_ != 0) {
    // Only the overrun side is padded: with columns 0 to 7, adding x = 8 makes maxX 8 + 4 = 12, so
    // 13 columns.
    const int padX = std::max(width_ / 2, 4), padY = std::max(height_ / 2, 4);
    if (x < minX_) minX -= padX;
    if (x >= minX_ + width_) maxX += padX;
    if (y < minY_) minY -= padY;
    if (y >= minY_ + height_) maxY += padY;
  }
  std::vector<Cell> grown(static_cast<size_t>(maxX - minX + 1) * static_cast<size_t>(maxY - minY + 1));
  const int newWidth = maxX - minX + 1;
  for (int cy = 0; cy < height_; ++cy) {
    for (int cx = 0; cx < width_; ++cx) {
      const size_t to = static_cast<size_t>(cy + minY_ - minY) * static_cast<size_t>(newWidth) +
                        static_cast<size_t>(cx + minX_ - minX);
      grown[to] = cells_[static_cast<size_t>(cy) * static_cast<size_t>(width_) + static_cast<size_t>(cx)];
    }
  }
  cells_ = std::move(grown);
  // Indices shift with the width and minimum corner, so the layers are rebuilt from the moved
  // cells.
  layers_.assign(cells_.size(), kEmpty);
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].collider != nullptr) layers_[i] = cells_[i].layer;
  }
  minX_ = minX;
  minY_ = minY;
  width_ = newWidth;
  height_ = maxY - minY + 1;
}

bool CellGrid::Add(Collider& collider, int x, int y, int layer) {
  GrowToCover(x, y);
  Cell* c = Slot(x, y);
  if (c->collider != nullptr) return false;
  c->collider = &collider;
  c->layer = static_cast<uint8_t>(layer);
  layers_[static_cast<size_t>(c - cells_.data())] = c->layer;
  ++count_;
  return true;
}

void CellGrid::Remove(const Collider& collider, int x, int y) {
  Cell* c = Slot(x, y);
  // A collider that Add refused must not clear the cell of the one holding it.
  if (c == nullptr || c->collider != &collider) return;
  *c = Cell{};
  layers_[static_cast<size_t>(c - cells_.data())] = kEmpty;
  --count_;
}

void CellGrid::SetLayer(const Collider& collider, int x, int y, int layer) {
  Cell* c = Slot(x, y);
  if (c == nullptr || c->collider != &collider) return;
  c->layer = static_cast<uint8_t>(layer);
  layers_[static_cast<size_t>(c - cells_.data())] = c->layer;
}

}  // namespace skiprock::physics
