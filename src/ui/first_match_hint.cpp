/*
 * Builds a dimmed full-screen layer with a card of five text lines, and reports once when it is
 * dismissed.
 */
#include "ui/first_match_hint.h"

#include <utility>

#include "platform/uitk/text_field.h"

namespace skiprock::ui {

namespace {

// `y` runs down from the card's top edge to the top of the line, whose box is 1.5 times the font
// size. The title at 40 with size 56 thus ends at 124, above the next line at 150. A larger font
// or another line needs these offsets checked, as nothing lays them out.
uitk::TextField& Line(uitk::Node& card, const char* name, const char* text, float y, float size, engine::Color colour) {
  auto* line = card.Add<uitk::TextField>(name);
  line->rect().anchorMin = line->rect().anchorMax = {0.5f, 0.0f};
  line->rect().pivot = {0.5f, 0.0f};
  line->SetPosition({0.0f, y});
  line->SetSize({940.0f, size * 1.5f});
  line->SetText(text);
  line->fontSize = size;
  line->textColor = colour;
  line->hAlign = uitk::HAlign::Center;
  line->vAlign = uitk::VAlign::Middle;
  line->wrap = false;
  return *line;
}

}  // namespace

FirstMatchHint::FirstMatchHint(std::function<void()> onSeen) : uitk::Node(kName), onSeen_(std::move(onSeen)) {
  MakeFullScreen();
  // It takes no pointer: the first press anywhere takes it away (see UIManager) and still reaches
  // what lies below, so a player who starts at once loses nothing.
  look.color = engine::Color{0.02f, 0.03f, 0.10f, 0.45f};

  auto* card = Add<uitk::Node>("card");
  card->rect().anchorMin = card->rect().anchorMax = card->rect().pivot = {0.5f, 0.5f};
  card->SetSize({1040.0f, 470.0f});
  card->look.image = "textures/ui/panel_dark";
  card->look.slice = {44, 44, 44, 44};
  card->look.color = engine::Color::White();
  const engine::Color gold = engine::Color::FromBytes(0xff, 0xd7, 0x6a);
  const engine::Color white = engine::Color::White();
  const engine::Color soft = engine::Color{0.80f, 0.85f, 1.0f, 1.0f};
  Line(*card, "title", kTitle, 40.0f, 56.0f, gold);
  Line(*card, "move", kMove, 150.0f, 36.0f, white);
  Line(*card, "fire", kFire, 220.0f, 36.0f, white);
  Line(*card, "goal", kGoal, 290.0f, 32.0f, soft);
  Line(*card, "dismiss", kDismiss, 375.0f, 32.0f, gold);
}

// The callback is moved out of the member before it runs, so it cannot run twice, even if it calls
// Dismiss itself. It comes last, after the card is hidden, and no member is used after it.
void FirstMatchHint::Dismiss() {
  if (!visible()) return;
  SetVisible(false);
  if (auto seen = std::exchange(onSeen_, nullptr)) seen();
}

}  // namespace skiprock::ui
