#pragma once
// Static unit squares on whole-number cells, kept out of Box2D's tree. A field of thousands of
// square bricks in Box2D costs a tree query per moving ball and a refused pair for every brick of
// the ball's own colour; here a ball finds the few cells around its path by arithmetic.
//
// Each occupied cell remembers its collider and that collider's physics layer, so a contact test
// reads one byte per candidate cell. The grid grows to cover whatever cells are added.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skiprock::physics {

class Collider;

class CellGrid {
 public:
  static constexpr uint8_t kEmpty = 0xFF;

  struct Cell {
    Collider* collider = nullptr;
    uint8_t layer = kEmpty;
  };

  /// Puts a collider on cell (x, y); false when the cell already holds one.
  bool Add(Collider& collider, int x, int y, int layer);
  /// Frees the cell if it holds this collider.
  void Remove(const Collider& collider, int x, int y);
  void SetLayer(const Collider& collider, int x, int y, int layer);

  /// The cell at (x, y), or null outside the grid or when nothing is there.
  const Cell* At(int x, int y) const {
    const unsigned cx = static_cast<unsigned>(x - minX_), cy = static_cast<unsigned>(y - minY_);
    if (cx >= static_cast<unsigned>(width_) || cy >= static_cast<unsigned>(height_)) return nullptr;
    const Cell& c = cells_[static_cast<size_t>(cy) * static_cast<size_t>(width_) + cx];
    return c.collider != nullptr ? &c : nullptr;
  }
  /// The layer of the cell at (x, y), or kEmpty. Contact tests read these bytes, a whole field of
  /// them in a few cache lines, and the cell itself only for a contact.
  uint8_t LayerAt(int x, int y) const {
    const unsigned cx = static_cast<unsigned>(x - minX_), cy = static_cast<unsigned>(y - minY_);
    if (cx >= static_cast<unsigned>(width_) || cy >= static_cast<unsigned>(height_)) return kEmpty;
    return layers_[static_cast<size_t>(cy) * static_cast<size_t>(width_) + cx];
  }
  size_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }

  /// Every occupied cell with its coordinates, in storage order.
  template <class F>
  void ForEach(F&& f) const {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const Cell& c = cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
        if (c.collider != nullptr) f(x + minX_, y + minY_, c);
      }
    }
  }

 private:
  Cell* Slot(int x, int y);
  void GrowToCover(int x, int y);

  std::vector<Cell> cells_;
  std::vector<uint8_t> layers_;  // each cell's layer again, kEmpty where none
  int minX_ = 0, minY_ = 0, width_ = 0, height_ = 0;
  size_t count_ = 0;
};

}  // namespace skiprock::physics
