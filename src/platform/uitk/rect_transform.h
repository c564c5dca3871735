#pragma once
// The layout rectangle of every UI element: where it sits in its parent, how big it is, and how a
// screen point maps into it.
//
// Layout values are in design units (the screens are authored for 1920 x 1080); the canvas at the
// root maps design units to window pixels with one scale factor. Like the window, y grows downward.
//
//   anchorMin/anchorMax  fractions of the parent's rectangle, (0, 0) its top-left corner. Equal
//                        anchors pin the element to one point; different ones stretch it.
//   pivot                fraction of the element's own rectangle, (0, 0) its top-left corner: the
//                        point that anchoredPosition places and that rotation turns about.
//   anchoredPosition     the pivot's offset from the anchors' reference point (the point between
//                        anchorMin and anchorMax weighted by the pivot).
//   sizeDelta            the size beyond the anchors' span; with equal anchors, the size itself.
#include "platform/engine/math.h"
#include "platform/uitk/rect.h"

namespace skiprock::uitk {

class RectTransform {
 public:
  engine::Vec2 anchorMin{0.5f, 0.5f};
  engine::Vec2 anchorMax{0.5f, 0.5f};
  engine::Vec2 pivot{0.5f, 0.5f};
  engine::Vec2 anchoredPosition{};
  engine::Vec2 sizeDelta{100.0f, 100.0f};
  /// Degrees, clockwise on screen, about the pivot. Drawing turns the element; hit tests do not.
  float rotation = 0.0f;
  /// A hidden element and everything under it are neither drawn nor hit.
  bool visible = true;

  RectTransform() = default;
  RectTransform(const RectTransform&) = delete;
  RectTransform& operator=(const RectTransform&) = delete;

  /// Not owning; the parent must outlive the child or be reset first. Null makes a root.
  void SetParent(RectTransform* parent) { parent_ = parent; }
  RectTransform* parent() const { return parent_; }

  /// Makes this element a canvas: its rectangle is the whole window of `pixels` window pixels,
  /// seen as pixels / scale design units. Only a root uses this.
  void SetCanvas(engine::Vec2 pixels, float scale);
  /// Window pixels per design unit (the root canvas's scale).
  float Scale() const;

  /// The element's size in design units.
  engine::Vec2 Size() const;
  /// The element's rectangle relative to its own pivot, in design units.
  Rect LocalRect() const;
  /// The pivot's position relative to the parent's pivot, in design units.
  engine::Vec2 LocalPosition() const;
  /// Moves the element so that its pivot sits at `position` relative to the parent's pivot.
  void SetLocalPosition(engine::Vec2 position);
  /// The pivot's position in window pixels.
  engine::Vec2 ScreenPivot() const;
  /// The rectangle in window pixels (rotation ignored).
  Rect ScreenRect() const;
  /// The window point as an offset from the pivot in design units (y downward). False when the
  /// canvas has no scale yet.
  bool ScreenPointToLocal(engine::Vec2 screen, engine::Vec2* local) const;
  /// Visible, and every ancestor visible.
  bool VisibleInHierarchy() const;

 private:
  /// The rectangle in the root's design units.
  Rect DesignRect() const;

  RectTransform* parent_ = nullptr;
  bool canvas_ = false;
  float canvasScale_ = 1.0f;
};

}  // namespace skiprock::uitk
