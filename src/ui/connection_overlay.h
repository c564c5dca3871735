#pragma once
// What the screens say about the client's connection, above every view and dialog:
//
//   connecting            "连接中…" with a cancel button (back to the main view)
//   lost, reconnecting    "连接中断，正在重连…" and the seconds left of the server's grace, over
//                         the frozen battle, with a cancel button; it goes away when play goes on
//   failed                "连接失败" with the reason and "返回" to the main view
//
// It reads the world's networking layer every frame; the card is the package's "dialog_confirm".
#include <string>

#include "platform/uitk/node.h"

namespace skiprock::engine {
class World;
}
namespace skiprock::uitk {
class Button;
class TextField;
}  // namespace skiprock::uitk

namespace skiprock::ui {

class UIManager;

class ConnectionOverlay : public uitk::Node {
 public:
  enum class Shown { Nothing, Connecting, Reconnecting, Failed };

  /// Puts the overlay on the screens' stage; null when the package has no card for it.
  static ConnectionOverlay* Install(UIManager& screens);

  ConnectionOverlay(UIManager& screens, std::unique_ptr<uitk::Node> card);

  Shown shown() const { return shown_; }
  /// The card's texts (for tests and the log).
  std::string title() const;
  std::string detail() const;
  /// The one button on the card (cancel or back), null when none shows.
  uitk::Button* button() const;

  /// The reason of a failed connection as a player reads it.
  static std::string ReasonText(const std::string& failure);

  void OnUpdate(float dt) override;

 private:
  void Show(Shown what, const std::string& title, const std::string& detail, const std::string& button);
  void Cancel();
  void Back();

  UIManager& screens_;
  uitk::Node* card_ = nullptr;
  uitk::TextField* title_ = nullptr;
  uitk::TextField* detail_ = nullptr;
  uitk::Button* cancel_ = nullptr;
  uitk::Button* confirm_ = nullptr;
  Shown shown_ = Shown::Nothing;
  /// The layer's failures already shown (or there before this overlay looked).
  uint64_t failuresSeen_ = 0;
};

}  // namespace skiprock::ui
