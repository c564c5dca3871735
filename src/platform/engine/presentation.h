#pragma once
// Presentation is data on the objects: the renderer draws it, a server never looks at it.
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace skiprock::engine {

/// A sprite: an image reference (a resource path such as "textures/brick"), a tint and a size.
class SpriteRenderer : public Component {
 public:
  std::string sprite;       ///< empty: nothing drawn
  Color color;              ///< tint, alpha included
  Vec2 size{1.0f, 1.0f};    ///< world units
  int order = 0;            ///< higher draws on top
};

/// A text label drawn over its object.
class TextLabel : public Component {
 public:
  std::string text;
  Color color = Color::White();
  float height = 0.5f;  ///< world units
};

/// An orthographic camera; the world makes one main camera.
class Camera : public Component {
 public:
  float orthographicSize = 20.0f;  ///< half the visible height, world units
};

}  // namespace skiprock::engine
