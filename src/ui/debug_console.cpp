/*
 * Mirrors the tail of the log into a fixed set of text rows. The constructor creates as many rows
 * as the panel has room for, and Refresh rewrites them all from the kept lines. OnUpdate calls
 * Refresh only when the tail's version differs from the one last shown, so a quiet log costs no
 * text updates.
 */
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

DebugConsole::DebugConsole(const std::string& worldLogger)
    : uitk::Node("debug_console"), tail_(worldLogger, kKeptLines) {
  // The upper part of the screen, over everything, taking every pointer while it is open.
  rect().anchorMin = {0.0f, 0.0f};
  rect().anchorMax = {1.0f, 0.0f};
  rect().pivot = {0.5f, 0.0f};
  SetPosition({0.0f, 0.0f});
  SetSize({0.0f, 640.0f});
  look.color = engine::Color{0.0f, 0.0f, 0.0f, 0.88f};
  blocksPointer = true;
  clipChildren = true;
  SetVisible(false);

  // (640 - 24) / 26 is 23.7, cut to 23 rows. The last starts at 12 + 26 * 22 = 584 and ends at
  // 610, inside the panel.
  const auto rows = static_cast<size_t>((rect().sizeDelta.y - 24.0f) / kLineHeight);
  for (size_t i = 0; i < rows; ++i) {
    auto* row = Add<uitk::TextField>("line_" + std::to_string(i));
    row->rect().anchorMin = {0.0f, 0.0f};
    row->rect().anchorMax = {1.0f, 0.0f};
    row->rect().pivot = {0.0f, 0.0f};
    row->SetPosition({20.0f, 12.0f + kLineHeight * static_cast<float>(i)});
    row->SetSize({-40.0f, kLineHeight});
    row->fontSize = 20.0f;
    row->textColor = engine::Color{0.85f, 0.95f, 0.85f, 1.0f};
    row->wrap = false;
    row->vAlign = uitk::VAlign::Middle;
    rows_.push_back(row);
  }
}

void DebugConsole::Toggle() {
  SetVisible(!visible());
  // Fills the rows on opening, so they are current without waiting for the next update.
  if (visible()) Refresh();
}

std::string DebugConsole::shownText() const {
  std::string text;
  for (const uitk::TextField* row : rows_) {
    if (row->text().empty()) continue;
    if (!text.empty()) text += '\n';
    text += row->text();
  }
  return text;
}

void DebugConsole::OnUpdate(float /*dt*/) {
  if (tail_.Version() != shownVersion_) Refresh();
}

void DebugConsole::Refresh() {
  // Read before the lines, so a line added in between changes the version again and causes another
  // refresh instead of being missed.
  shownVersion_ = tail_.Version();
  const std::vector<engine::LogLine> lines = tail_.Lines();
  // The newest lines fill the rows from the bottom up.
  const size_t shown = std::min(lines.size(), rows_.size());
  const size_t firstRow = rows_.size() - shown;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (i < firstRow) {
      rows_[i]->SetText("");
      continue;
    }
    const engine::LogLine& line = lines[lines.size() - shown + (i - firstRow)];
    std::string text = std::string(LevelMark(line.level)) + " " + line.text;
    std::replace(text.begin(), text.end(), '\n', ' ');  // a row holds one line
    rows_[i]->SetText(std::move(text));
    // Set on every pass, because a row shows a different line as the log moves on.
    rows_[i]->textColor = line.level == engine::LogLevel::Error     ? engine::Color{1.0f, 0.55f, 0.55f, 1.0f}
                          : line.level == engine::LogLevel::Warning ? engine::Color{1.0f, 0.85f, 0.45f, 1.0f}
                                                                    : engine::Color{0.85f, 0.95f, 0.85f, 1.0f};
  }
}

}  // namespace skiprock::ui
