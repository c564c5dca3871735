#pragma once
// Every sprite and label of a world, so a renderer finds what to draw without walking the scene
// and testing each object's components. Sprites and labels enter when they wake and leave when
// they are destroyed; the order of the lists is not meaningful.
#include <vector>

namespace skiprock::engine {

class SpriteRenderer;
class TextLabel;
class World;

class PresentationIndex {
 public:
  explicit PresentationIndex(World&) {}

  const std::vector<SpriteRenderer*>& sprites() const { return sprites_; }
  const std::vector<TextLabel*>& labels() const { return labels_; }

  void Add(SpriteRenderer& sprite);
  void Remove(SpriteRenderer& sprite);
  void Add(TextLabel& label);
  void Remove(TextLabel& label);

 private:
  std::vector<SpriteRenderer*> sprites_;
  std::vector<TextLabel*> labels_;
};

}  // namespace skiprock::engine
