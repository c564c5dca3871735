/*
 * Keeps an item's picture in step with its replicated value: the server sets it through Setup,
 * while other peers redraw from a change subscription made at network spawn and dropped at
 * despawn.
 */
#include "game/map/item.h"

#include "game/res/res_manager.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/physics/collider.h"

namespace skiprock::game {

namespace {
constexpr uint8_t kItemTypeCount = 3;
}  // namespace

void Item::Awake() {
  sprite = gameObject().GetComponent<engine::SpriteRenderer>();
  if (collider == nullptr) collider = gameObject().GetComponent<physics::Collider>();
}

void Item::Setup(MapItem value) {
  mapItem.SetValue(value);
  Refresh(value);
}

void Item::Refresh(MapItem value) {
  if (sprite == nullptr) return;
  // A type of 3 or more is logged and leaves the old picture in place.
  if (value.Type >= kItemTypeCount) {
    world().log().Warn("item of unknown type {} at brick {}", value.Type, value.Index);
    return;
  }
  sprite->sprite = ResManager::Instance().GetItemSprite(value.Type);
}

void Item::OnNetworkSpawn() {
  // A pooled copy that a ball took earlier comes back with its shape switched off.
  if (collider != nullptr) collider->SetEnabled(true);
  if (IsServer()) return;
  // A repeated spawn would otherwise leave two subscriptions.
  if (subscription_ != 0) mapItem.OnValueChanged.Unsubscribe(subscription_);
  subscription_ = mapItem.OnValueChanged.Subscribe([this](const MapItem&, const MapItem& now) { Refresh(now); });
  // The subscription covers later changes, so the value already held is drawn here.
  Refresh(mapItem.Value());
}

void Item::OnNetworkDespawn() {
  if (subscription_ != 0) mapItem.OnValueChanged.Unsubscribe(subscription_);
  subscription_ = 0;
}

}  // namespace skiprock::game
