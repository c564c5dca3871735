/*
 * Derives rectangles from anchors, pivot, offset and size delta by walking up the parent chain on
 * each call. Nothing is cached, so a changed field shows in the next query. DesignRect works in
 * the root's design units, and the screen versions multiply its result by the root's scale.
 */
#include "platform/uitk/rect_transform.h"

namespace skiprock::uitk {

using engine::Vec2;

void RectTransform::SetCanvas(Vec2 pixels, float scale) {
  canvas_ = true;
  // Zero, negative and NaN scales become 1, because the size below is divided by this value.
  canvasScale_ = scale > 0.0f ? scale : 1.0f;
  parent_ = nullptr;
  anchorMin = anchorMax = {0.0f, 0.0f};
  pivot = {0.0f, 0.0f};
  anchoredPosition = {};
  sizeDelta = {pixels.x / canvasScale_, pixels.y / canvasScale_};
}

float RectTransform::Scale() const {
  const RectTransform* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return node->canvas_ ? node->canvasScale_ : 1.0f;
}

Vec2 RectTransform::Size() const {
  if (parent_ == nullptr) return sizeDelta;
  const Vec2 parentSize = parent_->Size();
  // With a parent 800 wide, anchors at 0.25 and 0.75 and a sizeDelta.x of -20, the width is 400 -
  // 20 = 380.
  return {parentSize.x * (anchorMax.x - anchorMin.x) + sizeDelta.x,
          parentSize.y * (anchorMax.y - anchorMin.y) + sizeDelta.y};
}

Rect RectTransform::LocalRect() const {
  const Vec2 size = Size();
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

Rect RectTransform::DesignRect() const {
  const Vec2 size = Size();
  if (parent_ == nullptr) {
    return {anchoredPosition.x - pivot.x * size.x, anchoredPosition.y - pivot.y * size.y, size.x, size.y};
  }
  // Continuing that case with the parent's left edge at 100, pivot 0.5 and no offset: the
  // reference point is 100 + 800 * 0.5 = 500, so the left edge is 500 - 190 = 310.
  const Rect p = parent_->DesignRect();
  // The reference point lies between the anchors, weighted by the pivot.
  const float refX = p.x + p.width * (anchorMin.x + (anchorMax.x - anchorMin.x) * pivot.x);
  const float refY = p.y + p.height * (anchorMin.y + (anchorMax.y - anchorMin.y) * pivot.y);
  const float pivotX = refX + anchoredPosition.x;
  const float pivotY = refY + anchoredPosition.y;
  return {pivotX - pivot.x * size.x, pivotY - pivot.y * size.y, size.x, size.y};
}

Vec2 RectTransform::LocalPosition() const {
  const Rect own = DesignRect();
  const Vec2 ownPivot{own.x + pivot.x * own.width, own.y + pivot.y * own.height};
  if (parent_ == nullptr) return ownPivot;
  const Rect p = parent_->DesignRect();
  const Vec2 parentPivot{p.x + parent_->pivot.x * p.width, p.y + parent_->pivot.y * p.height};
  return ownPivot - parentPivot;
}

void RectTransform::SetLocalPosition(Vec2 position) {
  // The pivot moves one for one with anchoredPosition, so adding the missing distance lands on the
  // target whatever the anchors are.
  anchoredPosition = anchoredPosition + (position - LocalPosition());
}

Vec2 RectTransform::ScreenPivot() const {
  const Rect r = ScreenRect();
  return {r.x + pivot.x * r.width, r.y + pivot.y * r.height};
}

Rect RectTransform::ScreenRect() const {
  const Rect d = DesignRect();
  const float s = Scale();
  return {d.x * s, d.y * s, d.width * s, d.height * s};
}

bool RectTransform::ScreenPointToLocal(Vec2 screen, Vec2* local) const {
  const float s = Scale();
  // Written as a negation so that NaN is refused too; `local` is then left untouched.
  if (!(s > 0.0f)) return false;
  const Vec2 pivotPx = ScreenPivot();
  *local = {(screen.x - pivotPx.x) / s, (screen.y - pivotPx.y) / s};
  return true;
}

bool RectTransform::VisibleInHierarchy() const {
  for (const RectTransform* node = this; node != nullptr; node = node->parent_) {
    if (!node->visible) return false;
  }
  return true;
}

}  // namespace skiprock::uitk
