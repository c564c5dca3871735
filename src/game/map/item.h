#pragma once
// A special item lying on a brick; a ball that overlaps its trigger takes it.
#include "game/net/map_item_serializer.h"
#include "game/rules/enums.h"
#include "game/rules/map_item.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_variable.h"

namespace skiprock::engine {
class SpriteRenderer;
}
namespace skiprock::physics {
class Collider;
}

namespace skiprock::game {

class Item : public net::NetworkBehaviour {
 public:
  /// Where the item lies and what it gives; written by the server before the network spawn.
  net::NetworkVariable<MapItem> mapItem{this, MapItem(0, 0)};
  engine::SpriteRenderer* sprite = nullptr;  ///< taken at creation
  physics::Collider* collider = nullptr;     ///< the trigger shape, set in the template

  void Setup(MapItem value);
  void Refresh(MapItem value);
  ItemType GetItemType() const { return static_cast<ItemType>(mapItem.Value().Type); }

  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

 private:
  net::EventToken subscription_ = 0;
};

}  // namespace skiprock::game
