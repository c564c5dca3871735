#pragma once
// An overlay of the world's last log lines, toggled with the ` key. It keeps the last few hundred
// lines from the moment it is made and shows the newest ones that fit its panel.
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/uitk/node.h"

namespace skiprock::uitk {
class TextField;
}

namespace skiprock::ui {

class DebugConsole : public uitk::Node {
 public:
  static constexpr size_t kKeptLines = 300;
  /// Design units per line.
  static constexpr float kLineHeight = 26.0f;

  explicit DebugConsole(const std::string& worldLogger);

  void Toggle();
  /// The text shown now (the newest lines that fit, oldest first, one per row).
  std::string shownText() const;
  size_t keptLines() const { return tail_.Lines().size(); }

  void OnUpdate(float dt) override;

 private:
  void Refresh();

  engine::LogTail tail_;
  /// One row per line: text is drawn a line at a time, so a long line is cut, never wrapped.
  std::vector<uitk::TextField*> rows_;
  uint64_t shownVersion_ = ~uint64_t{0};
};

}  // namespace skiprock::ui
