// What the screens say while a client connects, loses its server and fails: headless, through the
// real screens on a match client.
#include <gtest/gtest.h>

#include "platform/uitk/button.h"
#include "screens_rig.h"
#include "ui/connection_overlay.h"

namespace skiprock::ui {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using Shown = ConnectionOverlay::Shown;
using namespace ui::testing;

// Fixture for a client with real screens against a server the test can silence. The helpers build
// on one another: AddClient must come before Connect, StepUntilShown and Sever, which use client
// and overlay unchecked. A server is optional, and leaving it out is itself one of the cases.
class ConnectionScreens : public ::testing::Test {
 protected:
  // The grace time is how long a lost client may still resume. It is set before the server starts,
  // so it holds from the first connection on.
  void StartServer(float grace) {
    server = &match.AddPeer("server");
    server->net->settings().resumeGraceSeconds = grace;
    server->In([&] { server->gm().StartServer(); });
  }
  // A failed assertion in here leaves this helper but not the calling test. The final step gives
  // the screens their first frame before a connection begins.
  void AddClient() {
    client = &match.AddPeer("client");
    screens = &AddScreens(*client);
    overlay = screens->stage().overlay().FindChildAs<ConnectionOverlay>("connection_overlay");
    ASSERT_NE(overlay, nullptr);
    match.Step();
  }
  void Connect() {
    client->In([&] { client->net->StartClient(); });
  }
  bool StepUntilShown(Shown what, float seconds = 12.0f) {
    return match.StepUntil([&] { return overlay->shown() == what; }, seconds);
  }
  // The cut is made at the client's own transport and can be undone with false, which is what
  // allows a resume. The cast is unchecked and relies on the harness using MemoryTransport.
  void Sever(bool severed) {
    match.network().SetSevered(*static_cast<net::MemoryTransport*>(client->net->transport()), severed);
  }
  // Gives an empty string when no view or more than one is visible, so a match with a name also
  // proves that nothing else is shown.
  std::string CurrentView() const {
    const std::vector<std::string> views = VisibleViews(*screens);
    return views.size() == 1 ? views.front() : "";
  }

  MatchHarness match;
  Peer* server = nullptr;
  Peer* client = nullptr;
  UIManager* screens = nullptr;
  ConnectionOverlay* overlay = nullptr;
};

TEST_F(ConnectionScreens, ConnectingShowsACancelThatLeadsBackToTheMainView) {
  StartServer(0);
  // A server that accepts and never answers.
  server->net->SetConnectionApprovalCallback([](const auto&, auto) {});
  AddClient();
  Connect();
  ASSERT_TRUE(StepUntilShown(Shown::Connecting));
  EXPECT_EQ(overlay->title(), "连接中…");
  ASSERT_NE(overlay->button(), nullptr);
  EXPECT_EQ(overlay->button()->title(), "取消");
  Click(match, *client, *overlay->button());
  match.Step(2);
  EXPECT_EQ(overlay->shown(), Shown::Nothing) << "cancelled: nothing to say";
  EXPECT_FALSE(client->net->IsListening());
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
}

TEST_F(ConnectionScreens, AServerThatNeverApprovesFailsWithinTenSecondsAndBackReturnsToTheMainView) {
  StartServer(0);
  // The server's own limit is raised to 30 s, well above the 10.5 s checked below, so the failure
  // has to come from the client's side of the wait.
  server->net->settings().approvalTimeoutSeconds = 30.0f;
  server->net->SetConnectionApprovalCallback([](const auto&, auto) {});
  AddClient();
  Connect();
  const float start = client->world->time();
  ASSERT_TRUE(StepUntilShown(Shown::Failed, 12.0f));
  EXPECT_LE(client->world->time() - start, 10.5f);
  EXPECT_EQ(overlay->title(), "连接失败");
  EXPECT_EQ(overlay->detail(), "服务器没有应答");
  ASSERT_NE(overlay->button(), nullptr);
  EXPECT_EQ(overlay->button()->title(), "返回");
  Click(match, *client, *overlay->button());
  EXPECT_EQ(overlay->shown(), Shown::Nothing);
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
}

TEST_F(ConnectionScreens, EachFailureSaysItsReason) {
  // Three known phrases are translated whole. A version mismatch gets advice with the original
  // text in brackets, and an unknown reason is quoted after a heading, so the player can still
  // report it.
  EXPECT_EQ(ConnectionOverlay::ReasonText("no answer"), "服务器没有应答");
  EXPECT_EQ(ConnectionOverlay::ReasonText("server full"), "服务器已满");
  EXPECT_EQ(ConnectionOverlay::ReasonText("the connection to the server was lost"), "与服务器的连接已断开");
  EXPECT_EQ(ConnectionOverlay::ReasonText("protocol version mismatch: server 4, client 3"),
            "版本不一致，请更新游戏\n(protocol version mismatch: server 4, client 3)");
  EXPECT_EQ(ConnectionOverlay::ReasonText("join token refused: expired"),
            "服务器拒绝了连接：\njoin token refused: expired");

  StartServer(0);
  AddClient();
  // The rest goes through a real connection: the client announces version 3 before connecting and
  // the server's refusal must reach the dialog. The search is for a part of the text because the
  // full detail also carries the original reason.
  client->net->settings().protocolVersion = 3;
  Connect();
  ASSERT_TRUE(StepUntilShown(Shown::Failed));
  EXPECT_NE(overlay->detail().find("版本不一致"), std::string::npos) << overlay->detail();
}

TEST_F(ConnectionScreens, ALostServerShowsTheSecondsLeftOverTheFrozenBattleAndGoesAwayOnResume) {
  StartServer(30);
  AddClient();
  Connect();
  ASSERT_TRUE(match.StepUntil([&] { return CurrentView() == "battle_view"; }));
  EXPECT_EQ(overlay->shown(), Shown::Nothing);
  Sever(true);
  ASSERT_TRUE(StepUntilShown(Shown::Reconnecting));
  EXPECT_EQ(overlay->title(), "连接中断，正在重连…");
  EXPECT_EQ(overlay->detail(), "剩余 30 秒");
  ASSERT_NE(overlay->button(), nullptr);
  EXPECT_EQ(overlay->button()->title(), "取消") << "a way out while waiting";
  match.StepSeconds(2.0f);
  // 30 - 2 = 28: the count follows the match's time.
  EXPECT_EQ(overlay->detail(), "剩余 28 秒");
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"battle_view"}) << "over the frozen battle";
  // About 28 s of grace remain and the wait below lasts at most 12 s, so the link returns in time
  // to resume.
  Sever(false);
  ASSERT_TRUE(StepUntilShown(Shown::Nothing));
  EXPECT_EQ(client->net->clientPhase(), net::NetworkManager::ClientPhase::Connected);
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"battle_view"});
}

TEST_F(ConnectionScreens, AConnectRefusedBeforeTheNextFrameStillEndsInTheFailedDialog) {
  // Nothing listens: the attempt begins and fails between two of the overlay's looks, as a browser's
  // refused WebSocket does.
  AddClient();
  Connect();
  // Three seconds is far less than the wait for a silent server, so this failure comes from the
  // refusal. The player reads the same text in both cases.
  ASSERT_TRUE(StepUntilShown(Shown::Failed, 3.0f));
  EXPECT_EQ(overlay->detail(), "服务器没有应答");
  Click(match, *client, *overlay->button());
  // Two more frames let the overlay look at the failed connection again; it must not bring back a
  // dialog that was dismissed.
  match.Step(2);
  EXPECT_EQ(overlay->shown(), Shown::Nothing) << "a failure shows once";
}

TEST_F(ConnectionScreens, AServerGoneForGoodEndsInTheFailedDialog) {
  StartServer(3);
  AddClient();
  Connect();
  ASSERT_TRUE(match.StepUntil([&] { return CurrentView() == "battle_view"; }));
  // Unlike Sever, this takes the server's end away and is not undone. The client first counts down
  // the 3 s of grace and then gives up, inside the 10 s allowed.
  static_cast<net::MemoryTransport*>(server->net->transport())->Vanish();
  ASSERT_TRUE(StepUntilShown(Shown::Reconnecting));
  ASSERT_TRUE(StepUntilShown(Shown::Failed, 10.0f));
  EXPECT_EQ(overlay->detail(), "与服务器的连接已断开");
  EXPECT_EQ(CurrentView(), "main_view") << "the match was reset beneath the dialog";
}

}  // namespace
}  // namespace skiprock::ui
