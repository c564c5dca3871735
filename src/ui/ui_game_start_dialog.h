#pragma once
// "dialog_game_start": a direct game without the registry. Host starts a server and a player in
// this process on the settings' port; Join connects to the address typed in the field ("host" or
// "host:port"). An address that cannot be used, or a network that does not start, is said in the
// dialog's message line and nothing else happens.
#include <string_view>

#include "ui/ui_win_base.h"

namespace skiprock::game {
class GameManager;
}
namespace skiprock::net {
class NetworkManager;
}
namespace skiprock::uitk {
class TextField;
class TextInput;
}  // namespace skiprock::uitk

namespace skiprock::ui {

class UIGameStartDialog : public UIWinBase {
 public:
  /// The name it is cached under (it has no row in the view registry).
  static constexpr std::string_view kName = "dialog_game_start";

  uitk::TextInput* input = nullptr;
  /// The line under the field: where hosting listens, or what went wrong.
  uitk::TextField* message = nullptr;

  void StartHost();
  /// Joins the typed address; `watch`: as a spectator (观战), with no seat and no player.
  void StartClient(bool watch = false);
  void GameStart();
  void Close();
  void Setup(const std::any& data) override;

 protected:
  void OnInit() override;

 private:
  /// Shows a problem in the message line.
  void Say(std::string text);
  /// Finds the match manager and the networking layer; false (with a message when a game is
  /// already running) when nothing may start.
  bool ReadyToStart(game::GameManager*& gm, net::NetworkManager*& net);
};

}  // namespace skiprock::ui
