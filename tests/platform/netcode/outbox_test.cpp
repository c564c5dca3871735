// The outbox's object records at a send: a frame's calls to many objects in a row, past what one
// message holds, come out whole, in order, each in a record of its own, in messages within the limit;
// values and other calls between them go where they were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/netcode/messages.h"
#include "platform/netcode/outbox.h"

namespace skiprock::net {
namespace {

constexpr uint32_t kHit = 1706482460u;
constexpr uint32_t kBounce = 2041307000u;

/// One item as a client reads it: the object, the kind, a call's index, the body.
struct Arrived {
  NetworkObjectId object;
  protocol::ItemKind kind;
  int16_t index;
  std::vector<uint8_t> body;
  bool operator==(const Arrived&) const = default;
};

std::vector<Arrived> Decode(const Outbox::Built& built) {
  std::vector<Arrived> out;
  msg::ForEachMessage(built.bytes(), [&](const msg::Frame& frame, size_t) {
    EXPECT_EQ(frame.type, static_cast<uint8_t>(protocol::MessageType::Update));
    EXPECT_LE(frame.body.size(), protocol::kMaxMessageBytes);
    msg::Update update;
    EXPECT_TRUE(msg::Read(frame.body, update));
    EXPECT_TRUE(msg::ForEachRecord(update.records, [&](NetworkObjectId object, std::span<const uint8_t> items) {
      EXPECT_TRUE(msg::ForEachItem(items, [&](const msg::Item& item) {
        out.push_back({object, item.kind, item.headIndex, {item.body.begin(), item.body.end()}});
        return true;
      }));
      return true;
    }));
    return true;
  });
  return out;
}

/// An outbox and the items a client should read from it, in order.
struct Log {
  Outbox outbox;
  std::vector<Arrived> expected;
  void Call(NetworkObjectId object, uint8_t fill, size_t size = 200, uint32_t callId = kHit) {
    uint8_t* room = outbox.AddCall(object, 0, callId, size);
    std::memset(room, fill, size);
    const auto index = static_cast<int16_t>(callId == kHit ? 0 : 1);
    expected.push_back({object, protocol::ItemKind::Call, index, std::vector<uint8_t>(size, fill)});
  }
  Outbox::Built Build(std::span<const PendingValues> values = {}) const {
    Outbox::Built built;
    outbox.Build(0, 7, protocol::MessageType::Update, values, built);
    return built;
  }
};

TEST(Outbox, CallsToSuccessiveObjectsPastAMessageComeOutWholeAndInOrder) {
  // 400 objects in a row, two calls in a run on two of them, a gap in the ids at 200, and 200-byte
  // arguments: about 82 KB, more than one message holds.
  Log log;
  log.Call(1, 0xAA);
  log.Call(1, 0xAB);
  for (NetworkObjectId id = 2; id <= 400; ++id) {
    log.Call(id == 200 ? 900 : id, static_cast<uint8_t>(id));
    if (id == 50) log.Call(id, 0x55);
  }
  const Outbox::Built built = log.Build();
  EXPECT_GE(built.ends.size(), 2u) << "more than one message";
  EXPECT_TRUE(built.indexes.test(0));
  EXPECT_EQ(Decode(built), log.expected);
}

TEST(Outbox, AnObjectsValuesAndOtherCallsGoWhereTheyFallInARunOfCalls) {
  // Short calls on objects 10 to 20, values waiting for 15 and for 30 (about which nothing else
  // was logged), another call on 20 and 21 between the runs, 21 again in a run that joins its
  // record, and a run that starts far from the object before it.
  Log log;
  for (NetworkObjectId id = 10; id <= 20; ++id) log.Call(id, static_cast<uint8_t>(id), 12);
  log.Call(20, 0x20, 12, kBounce);
  log.Call(21, 0x21, 12, kBounce);
  log.Call(21, 0x22, 12);
  log.Call(22, 0x23, 12);
  log.Call(500, 0x50, 12);
  log.Call(501, 0x51, 12);
  const std::vector<uint8_t> values15{1, 0x15}, values30{1, 0x30};
  const std::vector<PendingValues> values{{15, {{0, values15}}}, {30, {{0, values30}}}};
  std::vector<Arrived> expected = log.expected;
  const auto after15 = std::find_if(expected.begin(), expected.end(), [](const Arrived& a) { return a.object == 15; });
  expected.insert(after15 + 1, {15, protocol::ItemKind::Values, -1, values15});
  expected.push_back({30, protocol::ItemKind::Values, -1, values30});

  const Outbox::Built built = log.Build(values);
  EXPECT_EQ(built.ends.size(), 1u);
  EXPECT_TRUE(built.indexes.test(0) && built.indexes.test(1));
  EXPECT_EQ(Decode(built), expected);
  // Without the values the runs are copied whole, and read the same.
  EXPECT_EQ(Decode(log.Build()), log.expected);
}

TEST(Outbox, MoreCallsOnOneObjectThanARecordCountsGoInRecordsOfTheirOwn) {
  Log log;
  log.Call(4, 0x04, 3);
  for (int i = 0; i < 300; ++i) log.Call(5, static_cast<uint8_t>(i), 3);
  log.Call(6, 0x06, 3);
  EXPECT_EQ(Decode(log.Build()), log.expected);
}

}  // namespace
}  // namespace skiprock::net
