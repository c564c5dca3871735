#include "ui/debug_console.h"

#include <algorithm>

#include "platform/uitk/text_field.h"

namespace skiprock::ui {

namespace {
const char* LevelMark(engine::LogLevel level) {
  switch (level) {
    case engine::LogLevel::Info: return "I";
    case engine::LogLevel::Warning: return "W";
    case engine::LogLevel::Error: return "E";
  }
  return "?";
}
}  // namespace

DebugConsole::DebugConsole(const std::string& worldLogger) : uitk::Node("debug_console"), tail_(worldLogger, kKeptLines) {
  // The upper part of the screen, over everything, taking every pointer while it is open.
  rect().anchorMin = {0.0f, 0.0f};
  rect().anchorMax = {1.0f, 0.0f};
  rect().pivot = {0.5f, 0.0f};
  SetPosition({0.0f, 0.0f});
  SetSize({0.0f, 640.0f});
  look.color = engine::Color{0.0f, 0.0f, 0.0f, 0.78f};
  blocksPointer = true;
  clipChildren = true;
  SetVisible(false);

  lines_ = Add<uitk::TextField>("lines");
  lines_->MakeFullScreen();
  lines_->SetSize({-40.0f, -24.0f});
  lines_->fontSize = 20.0f;
  lines_->textColor = engine::Color{0.85f, 0.95f, 0.85f, 1.0f};
  lines_->wrap = false;
  lines_->vAlign = uitk::VAlign::Bottom;
}

void DebugConsole::Toggle() {
  SetVisible(!visible());
  if (visible()) Refresh();
}

const std::string& DebugConsole::shownText() const { return lines_->text(); }

void DebugConsole::OnUpdate(float /*dt*/) {
  if (tail_.Version() != shownVersion_) Refresh();
}

void DebugConsole::Refresh() {
  shownVersion_ = tail_.Version();
  const std::vector<engine::LogLine> lines = tail_.Lines();
  const auto fit = static_cast<size_t>(std::max(1.0f, lines_->rect().Size().y / kLineHeight));
  const size_t first = lines.size() > fit ? lines.size() - fit : 0;
  std::string text;
  for (size_t i = first; i < lines.size(); ++i) {
    if (!text.empty()) text += '\n';
    text += LevelMark(lines[i].level);
    text += ' ';
    text += lines[i].text;
  }
  lines_->SetText(std::move(text));
}

}  // namespace skiprock::ui
