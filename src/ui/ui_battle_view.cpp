/*
 * Binds the battle HUD's package nodes once and then refreshes them each frame from the
 * GameManager singleton. OnConstruct finds the children, connects the clicks and builds the
 * markers; Setup puts the view back to its starting state at each opening and chooses between the
 * player's and the spectator's layout. Refresh then drives the timer, sounds, ball count, markers
 * and toast, and the ranking at a slower pace. The node pointers are not owned, and the map's zoom
 * flag, its controller page and the mask are changed together.
 */
#include "ui/ui_battle_view.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/config.h"
#include "game/rules/player_name.h"
#include "platform/engine/game_object.h"
#include "platform/uitk/button.h"
#include "platform/uitk/controller.h"
#include "platform/uitk/graph.h"
#include "platform/uitk/library.h"
#include "platform/uitk/list_view.h"
#include "platform/uitk/loader.h"
#include "platform/uitk/text_field.h"
#include "ui/first_match_hint.h"
#include "ui/number_format.h"
#include "ui/own_base_hint.h"
#include "ui/ui_manager.h"

namespace skiprock::ui {

namespace {

using game::GameConfig;

std::string PackageUrl(std::string_view item) {
  return "ui://" + game::Config::Get().ViewPackageName + "/" + std::string(item);
}

// A node without the named controller is left as it is.
void SelectPage(uitk::Node& node, std::string_view controller, int page) {
  if (uitk::Controller* c = node.GetController(controller)) c->SetSelectedIndex(page);
}

}  // namespace

std::string RemainingTimeText(float gameTimer) {
  // The whole seconds change only when a full second has passed, so 0 appears only once the time
  // is up.
  const float remaining = std::ceil(static_cast<float>(GameConfig::GameTime) - gameTimer);
  return "剩余时间: " + std::to_string(static_cast<int>(remaining));
}

// Player indices count from 0 and the pictures from 1: player 0 gets "ui_character_1".
std::string CharacterUrl(int playerIndex) { return PackageUrl("ui_character_" + std::to_string(playerIndex + 1)); }
std::string RankRowName(int playerIndex, std::string_view name, bool isBot) {
  return game::PlayerLabel(playerIndex, name) + (isBot ? " AI" : "");
}
std::string BallUrl(int playerIndex) { return PackageUrl("ball_" + std::to_string(playerIndex + 1)); }

// The child pointers must be set first, since Reset, SetMiniMap and ZoominMap at the end use them
// without a check.
void UIBattleView::OnConstruct() {
  _textTimer = &Child<uitk::TextField>("text_timer");
  _list = &Child<uitk::ListView>("list_rank");
  _textBallCount = &Child<uitk::TextField>("n8");
  _ballLoader = &Child<uitk::Loader>("n7");
  _mapComp = &Child<uitk::Node>("mini_map");
  _mapGraph = &_mapComp->Child<uitk::Graph>("content");
  _backBtn = &Child<uitk::Button>("btn_back");
  _mask = &Child<uitk::Node>("mask");
  _autoBtn = &Child<uitk::Button>("btn_auto");
  _toast = &Child<uitk::Node>("toast");
  _toastText = &_toast->Child<uitk::TextField>("title");
  _toast->SetVisible(false);

  _mask->OnClick([this] { ZoominMap(); });
  // The mask takes clicks only while the map is enlarged; ClickMap and ZoominMap switch it.
  _mask->SetEnabled(false);
  _autoBtn->OnClick([this] { SetAutoMode(); });
  _backBtn->OnClick([this] { ClickBack(); });

  const uitk::Library* lib = library();
  for (int i = 0; i < GameConfig::MaxPlayer; ++i) {
    std::unique_ptr<uitk::Node> marker =
        lib ? lib->CreateObject(game::Config::Get().ViewPackageName, "player_minimap") : nullptr;
    // A plain node stands in when the library is absent or makes nothing, so that each player
    // index has a marker.
    if (!marker) marker = std::make_unique<uitk::Node>("player_minimap");
    // Markers are placed in the mini-map's own coordinates: from its top-left corner.
    marker->rect().anchorMin = marker->rect().anchorMax = {0.0f, 0.0f};
    marker->SetVisible(false);
    marker->Child<uitk::Loader>("icon").SetUrl(CharacterUrl(i));
    // The array index is the player index, which RefreshPlayerPos relies on; the mini-map owns the
    // marker.
    _playerComs[static_cast<size_t>(i)] = _mapComp->AddChild(std::move(marker));
  }

  spectatorPan_ = Add<uitk::Node>("spectator_pan");
  spectatorPan_->MakeFullScreen();
  spectatorPan_->SetPointerHandler(&spectatorCamera_);
  miniMapTap_.onTap = [this](engine::Vec2 point) {
    const uitk::Rect map = _mapGraph->rect().ScreenRect();
    // An empty rectangle would make the divisions below divide by zero.
    if (map.width <= 0.0f || map.height <= 0.0f) return;
    // A tap a quarter of the way across gives the fraction 0.25 and so world x = -31 + 0.25 * 63 =
    // -15.25.
    spectatorCamera_.JumpTo(WorldAtMiniMap({(point.x - map.x) / map.width, (point.y - map.y) / map.height}));
  };
  spectatorPan_->SetVisible(false);
  // Below everything else the view holds, so the HUD's buttons stay on top of it.
  std::vector<uitk::Node*> above;
  // The children are collected first because removing and adding them changes the list being
  // walked.
  for (const auto& child : children()) {
    if (child.get() != spectatorPan_) above.push_back(child.get());
  }
  // Each child goes to the end in its old order, which leaves the pan node first and therefore
  // lowest.
  for (uitk::Node* child : above) AddChild(RemoveChild(child));

  Reset();
  SetMiniMap();
  ZoominMap();
}

void UIBattleView::Setup(const std::any& /*data*/) {
  Reset();
  game::GameManager* gm = game::GameManager::Instance();
  // The view opens once the local base is placed: show the player where it is.
  if (gm != nullptr && gm->OwnerPlayer != nullptr) {
    OwnBaseHint::ShowOn(gm->OwnerPlayer->world(), gm->OwnerPlayer->gameObject().id());
  }
  // Runs at each opening, in both directions, so a view used by a spectator gets its player parts
  // back in the next match.
  ShowForSpectator(gm != nullptr && gm->IsSpectating());
}

void UIBattleView::ShowForSpectator(bool spectating) {
  _textBallCount->SetVisible(!spectating);
  _ballLoader->SetVisible(!spectating);
  _autoBtn->SetVisible(!spectating);
  // The sticks are looked up by name because they are added from outside this class and may not be
  // there.
  for (const auto& child : children()) {
    if (child->name() == "sticks" || child->name() == "ball_panel") child->SetVisible(!spectating);
  }
  spectatorPan_->SetVisible(spectating);
  _mapComp->SetPointerHandler(spectating ? &miniMapTap_ : nullptr);
  // A drag in an earlier match may have switched following off.
  spectatorCamera_.following = true;
}

void UIBattleView::Reset() {
  // The list stays empty until Refresh has counted more than a second again.
  _rankTimer = 0.0f;
  sounds_.Reset();
  _list->RemoveChildrenToPool();
  _textTimer->SetText("剩余时间：" + std::to_string(GameConfig::GameTime));
  ZoominMap();
  // Off, on its controller "button" too; the match manager clears IsAuto itself when it resets.
  _autoBtn->SetSelected(false);
}

void UIBattleView::SetMiniMap() {
  _mapComp->OnClick([this] { ClickMap(); });
  _mapGraph->SetTexture("RT_minimap");
  _mapGraph->rect().pivot = {0.0f, 0.0f};
}

void UIBattleView::ClickMap() {
  _mapZoomed = !_mapZoomed;
  SelectPage(*_mapComp, "zoom_map", _mapZoomed ? 1 : 0);
  // The mask is on exactly while the map is enlarged, so that a tap outside reaches it and shrinks
  // the map.
  _mask->SetEnabled(_mapZoomed);
}

void UIBattleView::ZoominMap() {
  _mapZoomed = false;
  SelectPage(*_mapComp, "zoom_map", 0);
  _mask->SetEnabled(false);
}

void UIBattleView::SetAutoMode() {
  const uitk::Controller* state = _autoBtn->GetController("button");
  // The state is read from the button, not flipped here: page 1 of its controller means on, and
  // the selected flag serves when there is no such controller.
  const bool on = state ? state->selectedIndex() == 1 : _autoBtn->selected();
  if (game::GameManager* gm = game::GameManager::Instance()) gm->SetIsAuto(on);
}

void UIBattleView::ClickBack() {
  if (UIManager* manager = UIManager::Instance()) manager->OpenDialog("dialog_quit_battle", std::any{});
}

// Each press does one thing only: dismiss a visible hint, else shrink the map, else open the quit
// dialog. The result is true in all three cases, so the caller sees the press as used.
bool UIBattleView::OnBack() {
  // A back press first takes the first-match hint away, as a tap would.
  if (auto* hint = dynamic_cast<FirstMatchHint*>(FindPath(FirstMatchHint::kName)); hint != nullptr && hint->visible()) {
    hint->Dismiss();
    return true;
  }
  // Then it shrinks an enlarged mini-map, as a tap outside it would.
  if (_mapZoomed) {
    ZoominMap();
  } else {
    ClickBack();
  }
  return true;
}

void UIBattleView::ShowToast(std::string_view info) {
  _toast->SetVisible(true);
  _toastText->SetText(std::string(info));
  // A new toast replaces the text of one still showing and starts its second afresh.
  _toastTimer = 1.0f;
}

void UIBattleView::Refresh(float dt) {
  game::GameManager* gm = game::GameManager::Instance();
  // Without a match or a map nothing below runs, so the ranking and toast timers stand still as
  // well.
  if (gm == nullptr || gm->BattleMap == nullptr) return;
  _textTimer->SetText(RemainingTimeText(gm->GameTimer()));
  sounds_.Update(*gm);
  if (gm->IsSpectating()) {
    UIManager* manager = UIManager::Instance();
    spectatorCamera_.Update(*gm, gm->world(), manager != nullptr ? manager->stage().windowSize() : engine::Vec2{});
  }
  // A spectator or a client without its own player has no ball data to show.
  if (const game::Player* owner = gm->OwnerPlayer) {
    _ballLoader->SetUrl(BallUrl(owner->PlayerId()));
    _textBallCount->SetText(std::to_string(owner->BallCount()) + "/" + std::to_string(GameConfig::MaxPlayerBall));
  }
  _rankTimer += dt;
  if (_rankTimer > 1.0f) {
    // Set to zero instead of reduced by one, so rebuilds lie slightly more than a second apart and
    // a long frame causes only one.
    _rankTimer = 0.0f;
    RefreshRank();
  }
  RefreshPlayerPos();
  if (_toastTimer > 0.0f) {
    _toastTimer -= dt;
    // Reached once per toast, since the timer is then no longer above zero.
    if (_toastTimer <= 0.0f) _toast->SetVisible(false);
  }
}

void UIBattleView::RefreshRank() {
  // Emptied before the checks, so no old rows remain when the match is gone.
  _list->RemoveChildrenToPool();
  game::GameManager* gm = game::GameManager::Instance();
  if (gm == nullptr || gm->BattleMap == nullptr) return;
  game::BattleMap& map = *gm->BattleMap;
  std::vector<std::pair<int, float>> shares;
  // The rows come from the registered seats, not the present players, so a seat whose player
  // object is missing is still ranked.
  for (const auto& [playerIndex, clientId] : gm->ClientIdDic()) {
    shares.emplace_back(playerIndex, map.GetPlayerMapCapture(playerIndex) * 100.0f);
  }
  // Largest share first. Equal shares come in no promised order, and each row still takes the next
  // rank number.
  std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return b.second < a.second; });
  // No player index is -1, so without a local player no row is marked.
  const int own = gm->OwnerPlayer != nullptr ? gm->OwnerPlayer->PlayerId() : -1;
  int rank = 1;
  for (const auto& [playerIndex, share] : shares) {
    uitk::Node* row = _list->AddItemFromPool();
    if (row == nullptr) break;
    MarkRow(*row, playerIndex == own);
    const game::Player* player = gm->GetPlayerFromId(playerIndex);
    // A missing player counts as unnamed and not a bot, which leaves the label to the player index
    // alone.
    row->Child<uitk::TextField>("player").SetText(
        RankRowName(playerIndex, player != nullptr ? player->displayName.Value() : std::string(),
                    player != nullptr && player->IsBot()));
    row->Child<uitk::TextField>("num_rank").SetText(std::to_string(rank++));
    row->Child<uitk::TextField>("num_value").SetText(FormatN1(map.GetPlayerMapCapture(playerIndex) * 100.0f) + "%");
    row->Child<uitk::Loader>("icon").SetUrl(CharacterUrl(playerIndex));
  }
}

void UIBattleView::MarkRow(uitk::Node& row, bool own) {
  // Rows come from a pool: every row is set one way or the other.
  constexpr engine::Color kOwnRow = engine::Color::FromBytes(0xd9, 0x7a, 0x1c, 0xe6);
  constexpr engine::Color kOwnName = engine::Color::FromBytes(0xff, 0xe2, 0x7a);
  uitk::Node& bg = row.Child<uitk::Node>("bg");
  // Remembered from the first row before it is ever painted; later a pooled row may still carry
  // the own-row colour.
  if (!rowColour_) rowColour_ = bg.look.color;
  bg.look.color = own ? kOwnRow : *rowColour_;
  row.Child<uitk::TextField>("player").textColor = own ? kOwnName : engine::Color::White();
}

namespace {
/// The world rectangle the mini-map shows: x from -31 over 63 units, y from 39 down over 79.
constexpr float kMiniMapLeft = -31.0f, kMiniMapWidth = 63.0f, kMiniMapTop = 39.0f, kMiniMapHeight = 79.0f;
}  // namespace

// World y grows upward and the fraction downward, hence the subtraction from the top. The point
// (0.5, -0.5) gives (0.5, 0.5), the middle; points outside the rectangle give fractions outside
// 0..1.
engine::Vec2 MiniMapFraction(engine::Vec3 world) {
  return {(world.x - kMiniMapLeft) / kMiniMapWidth, (kMiniMapTop - world.y) / kMiniMapHeight};
}

// The exact reverse of MiniMapFraction, so both must keep using the same four constants.
engine::Vec2 WorldAtMiniMap(engine::Vec2 fraction) {
  return {kMiniMapLeft + fraction.x * kMiniMapWidth, kMiniMapTop - fraction.y * kMiniMapHeight};
}

void UIBattleView::RefreshPlayerPos() {
  game::GameManager* gm = game::GameManager::Instance();
  if (gm == nullptr) return;
  // Read on each call, so the markers fit whatever size the map has at the moment.
  const engine::Vec2 size = _mapGraph->rect().Size();
  for (int i = 0; i < GameConfig::MaxPlayer; ++i) {
    uitk::Node* marker = _playerComs[static_cast<size_t>(i)];
    const game::Player* player = nullptr;
    // Two steps lead to the player: index to client id, then client id to player. If either is
    // missing, the marker is hidden.
    if (auto slot = gm->ClientIdDic().find(i); slot != gm->ClientIdDic().end()) {
      if (auto entry = gm->PlayersDic().find(slot->second); entry != gm->PlayersDic().end()) player = entry->second;
    }
    if (player == nullptr) {
      marker->SetVisible(false);
      continue;
    }
    const engine::Vec2 at = MiniMapFraction(player->gameObject().position());
    marker->SetVisible(true);
    // On a map 200 by 250 in size, the fraction (0.5, 0.5) puts the marker at (100, 125).
    marker->SetPosition({at.x * size.x, at.y * size.y});
  }
}

}  // namespace skiprock::ui
