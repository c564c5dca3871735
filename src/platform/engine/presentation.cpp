/*
 * Lists sprites and labels in the world's PresentationIndex from Awake until OnDestroy. The index
 * holds bare pointers, so OnDestroy must run before a listed component is freed.
 */
#include "platform/engine/presentation.h"

#include "platform/engine/presentation_index.h"
#include "platform/engine/world.h"

namespace skiprock::engine {

namespace {

// Swap-and-pop keeps removal O(1); each element remembers its slot.
template <class T>
void AddTo(std::vector<T*>& list, T& item, size_t& slot) {
  slot = list.size();
  list.push_back(&item);
}

template <class T>
void RemoveFrom(std::vector<T*>& list, T& item, size_t& slot, size_t T::*slotOf) {
  // Slots start at 0, so comparing the pointer stops a component that was never added from
  // evicting another.
  if (slot >= list.size() || list[slot] != &item) return;
  T* last = list.back();
  list[slot] = last;
  // Removing slot 1 of five moves the item from slot 4 and sets its slot to 1.
  last->*slotOf = slot;
  list.pop_back();
}

}  // namespace

void PresentationIndex::Add(SpriteRenderer& sprite) { AddTo(sprites_, sprite, sprite.indexSlot_); }
void PresentationIndex::Remove(SpriteRenderer& sprite) {
  RemoveFrom(sprites_, sprite, sprite.indexSlot_, &SpriteRenderer::indexSlot_);
}
void PresentationIndex::Add(TextLabel& label) { AddTo(labels_, label, label.indexSlot_); }
void PresentationIndex::Remove(TextLabel& label) {
  RemoveFrom(labels_, label, label.indexSlot_, &TextLabel::indexSlot_);
}

void SpriteRenderer::Awake() { world().Service<PresentationIndex>().Add(*this); }
void SpriteRenderer::OnDestroy() {
  // FindService avoids creating an index just to remove from it.
  if (auto* index = world().FindService<PresentationIndex>()) index->Remove(*this);
}
void TextLabel::Awake() { world().Service<PresentationIndex>().Add(*this); }
void TextLabel::OnDestroy() {
  if (auto* index = world().FindService<PresentationIndex>()) index->Remove(*this);
}

}  // namespace skiprock::engine
