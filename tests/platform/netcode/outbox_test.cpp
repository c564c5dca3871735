// The outbox's object records at a send: a frame's calls to many objects in a row, past what one
// message holds, come out whole, in order, each in a record of its own, in messages within the limit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/netcode/messages.h"
#include "platform/netcode/outbox.h"

namespace skiprock::net {
namespace {

struct Arrived {
  NetworkObjectId object;
  uint8_t index;
  std::vector<uint8_t> args;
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
        EXPECT_GE(item.headIndex, 0);
        out.push_back({object, static_cast<uint8_t>(item.headIndex), {item.body.begin(), item.body.end()}});
        return true;
      }));
      return true;
    }));
    return true;
  });
  return out;
}

TEST(Outbox, CallsToSuccessiveObjectsPastAMessageComeOutWholeAndInOrder) {
  // 400 objects in a row, two calls in a run on two of them, a gap in the ids at 200, and 200-byte
  // arguments: about 82 KB, more than one message holds.
  Outbox outbox;
  std::vector<Arrived> expected;
  auto call = [&](NetworkObjectId object, uint8_t fill) {
    uint8_t* room = outbox.AddCall(object, 0, 1706482460u, 200);
    std::memset(room, fill, 200);
    expected.push_back({object, 0, std::vector<uint8_t>(200, fill)});
  };
  call(1, 0xAA);
  call(1, 0xAB);
  for (NetworkObjectId id = 2; id <= 400; ++id) {
    call(id == 200 ? 900 : id, static_cast<uint8_t>(id));
    if (id == 50) call(id, 0x55);
  }
  Outbox::Built built;
  outbox.Build(0, 7, protocol::MessageType::Update, {}, built);
  EXPECT_GE(built.ends.size(), 2u) << "more than one message";
  EXPECT_TRUE(built.indexes.test(0));
  EXPECT_EQ(Decode(built), expected);
}

}  // namespace
}  // namespace skiprock::net
