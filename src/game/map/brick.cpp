/*
 * Holds one brick's owner and hit points and turns them into its layer, colour, sprite and label.
 * On the server, changes made in play also go to the battle map's status list; on a client, the
 * repaint of that list calls ChangePlayerId or OnRefreshCreep, so the server's state wins. Creep
 * means no owner and hit points above zero.
 */
#include "game/map/brick.h"

#include <string>

#include "game/common/peer.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/res/res_manager.h"
#include "game/rules/config.h"
#include "game/rules/layer.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::game {

void Brick::ChangePlayerId(int id, bool init) {
  // With init the look is applied even for an unchanged owner, and the change stays local: no
  // report to the map, no CheckPlayerHit.
  if (!init && id == _playerId) return;
  _playerId = id;
  hp = 0;
  SetBrickColorLayer();
  ShowHp();
  if (!init && IsServerPeer()) {
    GameManager* gm = GameManager::Instance();
    if (gm == nullptr) return;
    if (gm->BattleMap != nullptr) gm->BattleMap->OnBrickChange(mapIndex, id);
    gm->CheckPlayerHit(gameObject().position(), id);
  }
}

void Brick::BrickOnHit(int id) {
  if (id == _playerId) return;
  // A creep brick with 2 hit points is stored as 101 after the first hit and changes owner on the
  // second, so a creep byte of 100 is never written here.
  if (IsServerPeer()) {
    if (hp == 0) {
      ChangePlayerId(id, false);
    } else if (hp == 1) {
      hp = 0;
      ChangePlayerId(id, false);
      // The last hit point of a creep brick: its captor gets a random buff.
      GameManager* gm = GameManager::Instance();
      if (Player* player = gm ? gm->GetPlayerFromId(id) : nullptr) {
        player->GetBuff(static_cast<ItemType>(world().random().Range(0, 3)));
      }
    } else {
      hp -= 1;
      if (GameManager* gm = GameManager::Instance(); gm && gm->BattleMap) gm->BattleMap->BrickChangeCreep(mapIndex, hp);
    }
  } else if (hp >= 1) {
    hp -= 1;  // a forecast; the server's status byte overrides it
  }
  ShowHp();
}

void Brick::CreateCreep() {
  _playerId = -1;
  hp = 2 * world().random().Range(1, 5);
  SetBrickColorLayer();
  ShowHp();
  if (IsServerPeer()) {
    if (GameManager* gm = GameManager::Instance(); gm && gm->BattleMap) gm->BattleMap->BrickChangeCreep(mapIndex, hp);
  }
}

void Brick::SetBrickColorLayer() {
  const Layer& layers = Layer::Get();
  const Config& config = Config::Get();
  ResManager& res = ResManager::Instance();
  // The owner is tested first, so hit points decide the look only for a brick without a valid
  // owner.
  if (_playerId >= 0 && _playerId < GameConfig::MaxPlayer) {
    gameObject().SetLayer(layers.pLayers[static_cast<size_t>(_playerId)]);
    if (sprite) {
      sprite->color = config.Players[static_cast<size_t>(_playerId)].BrickColor;
      sprite->sprite = res.defaultSprite;
    }
  } else if (hp >= 1) {
    gameObject().SetLayer(layers.pBrick);
    if (sprite) {
      sprite->color = engine::Color::White();
      sprite->sprite = res.creepSprite;
    }
  } else {
    gameObject().SetLayer(layers.pBrick);
    if (sprite) {
      sprite->color = config.PlayerNone;
      sprite->sprite = res.defaultSprite;
    }
  }
}

void Brick::ShowHp() {
  if (text) text->text = hp > 0 ? std::to_string(hp) : std::string();
}

void Brick::Init(int index, int clientId) {
  mapIndex = index;
  // A neutral start is not reported; a real owner is, under the mapIndex set just above.
  ChangePlayerId(clientId, clientId == -1);
}

void Brick::OnTransformChanged() {
  // Position questions use cached brick places, so without this a moved brick would still be
  // sought at its old one.
  GameManager* gm = GameManager::Instance();
  if (gm != nullptr && gm->BattleMap != nullptr) gm->BattleMap->InvalidateBrickIndex();
}

void Brick::OnRefreshCreep(int newHp) {
  _playerId = -1;
  hp = newHp;
  SetBrickColorLayer();
  ShowHp();
}

}  // namespace skiprock::game
