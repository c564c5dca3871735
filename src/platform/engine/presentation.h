#pragma once
// Presentation is data on the objects: the renderer draws it, a server never looks at it.
#include <cstddef>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace skiprock::engine {

/// A sprite: an image reference (a resource path such as "textures/brick"), a tint and a size.
class SpriteRenderer : public Component {
 public:
  std::string sprite;     ///< empty: nothing drawn
  Color color;            ///< tint, alpha included
  Vec2 size{1.0f, 1.0f};  ///< world units
  /// The point of the picture that sits on the object's position, as a fraction of `size` from its
  /// lower-left corner; the picture turns about it with the object.
  Vec2 pivot{0.5f, 0.5f};
  int order = 0;  ///< higher draws on top
  /// Set on sprites that never move (bricks, walls): a renderer may paint them once into a cached
  /// picture of the field and repaint one only when its picture or colour changes.
  bool isStatic = false;

  void Awake() override;
  void OnDestroy() override;

 private:
  friend class PresentationIndex;
  size_t indexSlot_ = 0;
};

/// A text label drawn over its object.
class TextLabel : public Component {
 public:
  std::string text;
  Color color = Color::White();
  float height = 0.5f;  ///< world units
  /// Set on labels that never move (the bricks'): nothing follows their motion.
  bool isStatic = false;

  void Awake() override;
  void OnDestroy() override;

 private:
  friend class PresentationIndex;
  size_t indexSlot_ = 0;
};

/// An orthographic camera; the world makes one main camera.
class Camera : public Component {
 public:
  float orthographicSize = 20.0f;  ///< half the visible height, world units
};

}  // namespace skiprock::engine
