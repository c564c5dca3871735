#pragma once
// The physics layer table: up to 16 named layers and which pairs of them collide.
// It is a project-wide setting (the scene defines it once at start-up), shared by every world of
// the process; layer numbers are the same on every peer because every peer defines the same names
// in the same order.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace skiprock::physics {

/// Thrown when a layer name is looked up that no one defined.
class UnknownLayerError : public std::runtime_error {
 public:
  explicit UnknownLayerError(std::string_view name);
};

class LayerTable {
 public:
  static constexpr int kMaxLayers = 16;
  /// Layer 0 always exists and collides with everything unless the matrix says otherwise.
  static constexpr std::string_view kDefaultLayerName = "Default";

  LayerTable();
  /// The process-wide table.
  static LayerTable& Default();

  /// Adds a layer (or returns the number of an existing one with that name).
  int Define(std::string_view name);
  /// The number of a defined layer; throws UnknownLayerError naming it otherwise.
  int Index(std::string_view name) const;
  /// -1 when the name is not defined.
  int Find(std::string_view name) const;
  const std::string& Name(int layer) const;
  int Count() const { return static_cast<int>(names_.size()); }

  void SetCollision(int a, int b, bool collide);
  bool Collides(int a, int b) const;
  /// Box2D filter bits of a layer: its own category bit and the mask of the layers it collides with.
  uint16_t CategoryBits(int layer) const;
  uint16_t MaskBits(int layer) const;
  /// Bumped on every matrix change so that physics worlds re-filter their shapes.
  uint32_t version() const { return version_; }

 private:
  std::vector<std::string> names_;
  std::array<uint16_t, kMaxLayers> masks_{};
  uint32_t version_ = 0;
};

}  // namespace skiprock::physics
