// The server's shared stream: a send's packet for every client in step is compressed once and the
// same piece goes to each; a client out of step is served on its own stream until the shared one
// starts afresh, and every client's world stays whole throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "net_rig.h"
#include "platform/engine/log.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/shared_stream.h"

namespace skiprock::net::testing {
namespace {

/// The server's transport, keeping what each send of a frame put on each connection.
class Tap : public Transport {
 public:
  // Takes ownership of the wrapped transport. Every override passes its call on to it, and only
  // `Send` does something more.
  explicit Tap(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}
  bool Listen(uint16_t port) override { return inner_->Listen(port); }
  bool Connect(const std::string& host, uint16_t port) override { return inner_->Connect(host, port); }
  uint16_t LocalPort() const override { return inner_->LocalPort(); }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override {
    // The bytes are copied because the span only borrows them from the caller. They are recorded
    // before the inner send, so a message counts here even if that send returns false.
    sent[connection].emplace_back(message.begin(), message.end());
    return inner_->Send(connection, message);
  }
  void Poll(float now, std::vector<TransportEvent>& events) override { inner_->Poll(now, events); }
  void Flush() override { inner_->Flush(); }
  void Disconnect(ConnectionId connection) override { inner_->Disconnect(connection); }
  void Shutdown() override { inner_->Shutdown(); }
  void SetTimeout(float seconds) override { inner_->SetTimeout(seconds); }
  TransportCounters Counters(ConnectionId connection) const override { return inner_->Counters(connection); }
  size_t MaxMessageSize() const override { return inner_->MaxMessageSize(); }

  std::map<ConnectionId, std::vector<std::vector<uint8_t>>> sent;

 private:
  std::unique_ptr<Transport> inner_;
};

class SharedStreamTest : public ::testing::Test {
 protected:
  // The order matters: the server must be world 0, the tap must be in place before the server
  // starts, and client worlds take the indexes 1 to 3. They are not connected here; each test
  // connects those it needs.
  void SetUp() override {
    rig.AddWorld("server");
    auto transport = std::make_unique<Tap>(rig.memory().CreateTransport());
    // The plain pointer has to be taken before the move, which hands the tap over to the server's
    // manager.
    tap = transport.get();
    rig.net(0).SetTransport(std::move(transport));
    for (int i = 1; i <= 3; ++i) rig.AddWorld("client" + std::to_string(i));
    ASSERT_TRUE(rig.StartServer());
  }

  /// The packets the server sent to client world `i` since the last `Clear`.
  const std::vector<std::vector<uint8_t>>& SentTo(size_t i) {
    // Looks the connection up anew on each call, so a client that came back is found under its new
    // connection. The reference stays valid while other connections are added to the map, but not
    // after `tap->sent.clear()`.
    return tap->sent[rig.net(0).ConnectionOf(rig.net(i).LocalClientId())];
  }
  /// One change of the thing's count per frame for `frames` frames; true when every client has the last.
  bool Play(int frames) {
    for (int f = 0; f < frames; ++f) {
      // The count goes on rising across calls, so every frame carries a real change and a client
      // can't match the final value with an old one.
      rig.StateOf(0, thing)->count.SetValue(++count);
      rig.Step();
    }
    return rig.StepUntil([&] {
      for (size_t i = 1; i < rig.size(); ++i) {
        // Client worlds that aren't listening, such as one not yet connected or one shut down, are
        // left out. A missing copy of the thing counts as not there yet, so the wait goes on.
        if (rig.net(i).IsListening() &&
            (rig.StateOf(i, thing) == nullptr || rig.StateOf(i, thing)->count.Value() != count))
          return false;
      }
      return true;
    });
  }

  Rig rig{Link::Memory};
  Tap* tap = nullptr;
  NetworkObjectId thing = kNoNetworkObject;
  int32_t count = 0;
};

TEST_F(SharedStreamTest, ClientsInStepGetOnePieceAndAClientJoiningLaterComesIntoStep) {
  ASSERT_TRUE(rig.ConnectClient(1));
  ASSERT_TRUE(rig.ConnectClient(2));
  thing = rig.SpawnThing()->Id();
  ASSERT_TRUE(Play(30));

  tap->sent.clear();
  ASSERT_TRUE(Play(30));
  // Two empty lists would compare equal, so this makes sure that there was traffic to compare.
  ASSERT_FALSE(SentTo(1).empty());
  EXPECT_EQ(SentTo(1), SentTo(2)) << "the same bytes to both";
  for (const auto& packet : SentTo(1)) EXPECT_EQ(packet[0], protocol::kSharedStreamPiece);

  // A third client is served on its own stream at first, then all three read one stream again.
  ASSERT_TRUE(rig.ConnectClient(3));
  tap->sent.clear();
  // At 60 frames a second this covers the whole restart interval plus half a second, so that the
  // fresh start falls within the recorded frames.
  const int frames = static_cast<int>(SharedStream::kRestartAfterSeconds * 60) + 30;
  ASSERT_TRUE(Play(frames));
  const auto& third = SentTo(3);
  auto start =
      std::find_if(third.begin(), third.end(), [](const auto& p) { return p[0] == protocol::kSharedStreamStart; });
  ASSERT_NE(start, third.end()) << "the shared stream started afresh";
  // Pieces before the start continue a stream whose beginning the third client never got, so it
  // could not decompress them.
  for (auto p = third.begin(); p != start; ++p) EXPECT_NE((*p)[0], protocol::kSharedStreamPiece) << "not in step yet";
  ASSERT_TRUE(std::find(SentTo(1).begin(), SentTo(1).end(), *start) != SentTo(1).end()) << "the others got that start";

  tap->sent.clear();
  ASSERT_TRUE(Play(20));
  EXPECT_EQ(SentTo(1), SentTo(3));
  EXPECT_EQ(SentTo(2), SentTo(3));
}

TEST_F(SharedStreamTest, AClientThatLeavesDoesNotDisturbTheOthers) {
  for (size_t i = 1; i <= 3; ++i) ASSERT_TRUE(rig.ConnectClient(i));
  thing = rig.SpawnThing()->Id();
  ASSERT_TRUE(Play(20));
  rig.net(2).Shutdown();
  // The server must have dropped the client before the record is cleared, so that the frames
  // compared below are sent to the two remaining clients only.
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(0).ConnectedClientIds().size() == 2; }));
  tap->sent.clear();
  ASSERT_TRUE(Play(20));
  EXPECT_EQ(SentTo(1), SentTo(3));
  // A restart would show up as a packet with a different first byte, so this also proves that the
  // stream ran on without one.
  for (const auto& packet : SentTo(1)) EXPECT_EQ(packet[0], protocol::kSharedStreamPiece) << "no fresh start needed";
}

TEST_F(SharedStreamTest, AClientBackOnANewConnectionIsBroughtIntoStepAgain) {
  rig.net(0).settings().resumeGraceSeconds = 30.0f;
  rig.net(0).settings().clientTimeoutSeconds = 30.0f;
  // Only the client times out soon; the server would keep the silent connection for 30 s, so it is
  // the client's return that replaces it.
  rig.net(2).settings().clientTimeoutSeconds = 1.0f;
  for (size_t i = 1; i <= 2; ++i) ASSERT_TRUE(rig.ConnectClient(i));
  thing = rig.SpawnThing()->Id();
  ASSERT_TRUE(Play(20));
  auto& link = static_cast<MemoryTransport&>(*rig.net(2).transport());
  rig.memory().SetSevered(link, true);
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(2).clientPhase() == NetworkManager::ClientPhase::Reconnecting; }));
  rig.memory().SetSevered(link, false);
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(2).clientPhase() == NetworkManager::ClientPhase::Connected; }));
  // Capturing starts once the client is back, so the check below covers the time until it is in
  // step again and nothing from before the cut.
  engine::LogCapture log;
  ASSERT_TRUE(Play(static_cast<int>(SharedStream::kRestartAfterSeconds * 60) + 30));
  EXPECT_TRUE(rig.net(2).IsListening());
  EXPECT_FALSE(log.Contains("shared stream", "client2")) << "no piece it could not read";
  tap->sent.clear();
  ASSERT_TRUE(Play(10));
  EXPECT_EQ(SentTo(1), SentTo(2));
}

TEST_F(SharedStreamTest, WithoutCompressionEveryClientStillGetsEverything) {
  // Set while no client is connected yet, so no packet to a client is sent under the default
  // setting.
  rig.net(0).settings().compress = false;
  for (size_t i = 1; i <= 2; ++i) ASSERT_TRUE(rig.ConnectClient(i));
  thing = rig.SpawnThing()->Id();
  ASSERT_TRUE(Play(20));
  // The record was not cleared in this test, so the check covers everything sent since the client
  // connected. That the state arrives all the same is shown by `Play` returning true.
  for (const auto& packet : SentTo(1)) {
    EXPECT_NE(packet[0], protocol::kSharedStreamPiece);
    EXPECT_NE(packet[0], protocol::kSharedStreamStart);
  }
}

}  // namespace
}  // namespace skiprock::net::testing
