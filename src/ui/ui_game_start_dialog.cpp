/*
 * Starts a direct game as host, player or spectator. The starting buttons run StartHost or
 * StartClient, which first get both managers from ReadyToStart, then bring up the network, and
 * only on success reach GameStart, which starts the game and hides the dialog. A reported failure
 * goes through Say into the message line, and the dialog stays open for another try.
 */
#include "ui/ui_game_start_dialog.h"

#include <fmt/format.h>

#include "game/match/game_manager.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"
#include "platform/uitk/button.h"
#include "platform/uitk/text_input.h"
#include "ui/host_port.h"

namespace skiprock::ui {

namespace {
constexpr engine::Color kHintColour = engine::Color::FromBytes(0x8a, 0x86, 0xa0);
constexpr engine::Color kProblemColour = engine::Color::FromBytes(0xd8, 0x43, 0x4a);

net::NetworkManager* Net() {
  engine::World* w = engine::World::Current();
  return w ? &net::NetworkManager::Of(*w) : nullptr;
}
}  // namespace

void UIGameStartDialog::OnInit() {
  BuildContentPane("dialog_game_start", Placement::Centred);
  input = &contentPane()->Child<uitk::TextInput>("input");
  input->SetText("127.0.0.1");
  message = &contentPane()->Child<uitk::TextField>("message");
  contentPane()->Child<uitk::Button>("btn_host").OnClick([this] { StartHost(); });
  contentPane()->Child<uitk::Button>("btn_join").OnClick([this] { StartClient(); });
  contentPane()->Child<uitk::Button>("btn_watch").OnClick([this] { StartClient(true); });
  contentPane()->Child<uitk::Button>("closeButton").OnClick([this] { Close(); });
}

// Runs at each opening of the cached dialog, so a problem left from the last time gives way to the
// hint and its colour.
void UIGameStartDialog::Setup(const std::any& /*data*/) {
  // Until something goes wrong the line says where hosting listens.
  net::NetworkManager* net = Net();
  message->SetText(net ? fmt::format("开设主机将在端口 {} 上等待其他玩家加入", net->settings().port) : std::string());
  message->textColor = kHintColour;
}

void UIGameStartDialog::Say(std::string text) {
  message->SetText(std::move(text));
  message->textColor = kProblemColour;
}

// Both pointers are written even when the answer is false, and a missing manager fails without a
// message. After true neither is null, so the callers use them unchecked.
bool UIGameStartDialog::ReadyToStart(game::GameManager*& gm, net::NetworkManager*& net) {
  gm = game::GameManager::Instance();
  net = Net();
  if (gm == nullptr || net == nullptr) return false;
  if (net->IsListening()) {
    Say("已有一局游戏在进行");
    return false;
  }
  return true;
}

void UIGameStartDialog::StartHost() {
  game::GameManager* gm = nullptr;
  net::NetworkManager* net = nullptr;
  if (!ReadyToStart(gm, net)) return;
  gm->StartHost();
  // Success is judged by whether the network listens after the call; if it does not, the match
  // manager is reset before the problem is shown.
  if (!net->IsListening()) {
    gm->Reset();
    Say(fmt::format("无法在端口 {} 上开设游戏", net->settings().port));
    return;
  }
  GameStart();
}

void UIGameStartDialog::StartClient(bool watch) {
  game::GameManager* gm = nullptr;
  net::NetworkManager* net = nullptr;
  if (!ReadyToStart(gm, net)) return;
  const std::optional<HostPort> address = ParseHostPort(input->text(), net->settings().port);
  if (!address) {
    Say("地址格式不对，请输入 主机:端口，例如 127.0.0.1:7777");
    return;
  }
  // The typed address is the one joined, not whatever the transport held before.
  gm->SetTransportIp(address->TransportAddress(), address->port);
  // Written before the client starts and on each join, so a normal join after a watched one turns
  // the flag off again.
  net->settings().spectator = watch;
  if (!net->StartClient()) {
    Say(fmt::format("无法连接 {}:{}", address->TransportAddress(), address->port));
    return;
  }
  GameStart();
}

void UIGameStartDialog::GameStart() {
  if (game::GameManager* gm = game::GameManager::Instance()) gm->GameStart();
  HideIfShown();
}

void UIGameStartDialog::Close() { HideIfShown(); }

}  // namespace skiprock::ui
