// Copies beside a reliable stream: the sender's window and budget, and the receiver delivering
// each message once and in order whichever of its copies comes first.
#include "platform/netcode/copy_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skiprock::net {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Builds the expected wire form of a copy: the message number in four bytes, lowest first, then
// the payload.
std::vector<uint8_t> CopyOf(uint32_t number, const std::string& text) {
  std::vector<uint8_t> d(4 + text.size());
  for (size_t i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(number >> (8 * i));
  std::copy(text.begin(), text.end(), d.begin() + 4);
  return d;
}

TEST(CopyChannel, TheSenderCopiesOnlyAfterALossWithinTheWindowNewestFirstAndWithinTheBudget) {
  CopySender out;
  std::vector<std::vector<uint8_t>> sent;
  const auto collect = [&](std::span<const uint8_t> d) { sent.emplace_back(d.begin(), d.end()); };
  // Messages sent before Start are not kept, yet they are numbered: this is 1, so "c" below
  // becomes 3.
  out.Sent(Bytes("a"), 0);
  out.Copies(10, 1000, collect);
  EXPECT_TRUE(sent.empty()) << "nothing is kept before a loss";
  out.Start();
  out.Sent(Bytes("b"), 100);
  out.Sent(Bytes("c"), 200);
  out.Sent(std::vector<uint8_t>(CopySender::kMaxCopiedBytes + 1, 'x'), 250);  // too large to copy
  // At 320 with a window of 150, "c" is 120 old and goes out, while "b" is 220 old and does not.
  // The large message is recent enough but is left out for its size, though it still takes number
  // 4.
  out.Copies(320, 150, collect);
  ASSERT_EQ(sent.size(), 1u) << "b is older than the window";
  EXPECT_EQ(sent[0], CopyOf(3, "c"));
  EXPECT_EQ(out.sent(), 4u);

  sent.clear();
  // These take numbers 5 to 24. Each copy is 4 + 100 = 104 bytes, so the budget divided by 104
  // gives how many fit, and the first one sent starts with byte 24.
  for (int i = 0; i < 20; ++i) out.Sent(std::vector<uint8_t>(100, 'y'), 400);
  out.Copies(400, 150, collect);
  size_t bytes = 0;
  for (const auto& d : sent) bytes += d.size();
  EXPECT_LE(bytes, CopySender::kBudgetBytes);
  EXPECT_EQ(sent.size(), CopySender::kBudgetBytes / 104);
  EXPECT_EQ(sent.front()[0], 24u) << "the newest first";
}

TEST(CopyChannel, TheReceiverDeliversEachMessageOnceInOrderWhicheverCopyComesFirst) {
  struct Arrival {
    bool copy;
    uint32_t number;  // copies only
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::string delivered;
  };
  // A reliable message carries no number; its place in the stream gives it, counting from 1. In
  // the third case copies 3 and 2 are held, "a" releases "abc", the reliable "b" and "c" are then
  // skipped as already delivered, and "d" is new.
  const Case cases[] = {
      {"reliable only", {{false, 0, "a"}, {false, 0, "b"}}, "ab"},
      {"a copy before its reliable one", {{false, 0, "a"}, {true, 2, "b"}, {false, 0, "b"}, {false, 0, "c"}}, "abc"},
      {"copies ahead wait for the gap",
       {{true, 3, "c"}, {true, 2, "b"}, {false, 0, "a"}, {false, 0, "b"}, {false, 0, "c"}, {false, 0, "d"}},
       "abcd"},
      {"a copy twice, and one behind", {{true, 1, "a"}, {true, 1, "a"}, {false, 0, "a"}, {true, 1, "a"}}, "a"},
      {"a copy too far ahead is dropped", {{true, CopyReceiver::kMaxEarly + 2, "z"}, {false, 0, "a"}}, "a"},
  };
  for (const Case& c : cases) {
    CopyReceiver in;
    std::string got;
    const auto deliver = [&](std::span<const uint8_t> m) { got.append(m.begin(), m.end()); };
    for (const Arrival& a : c.arrivals) {
      if (a.copy) {
        // True means that the copy was well formed, not that it was delivered: repeated, late and
        // too early copies return true as well.
        EXPECT_TRUE(in.Copy(CopyOf(a.number, a.text), deliver)) << c.name;
      } else {
        in.Reliable(Bytes(a.text), deliver);
      }
    }
    EXPECT_EQ(got, c.delivered) << c.name;
  }
  CopyReceiver in;
  // Fails the test if a malformed copy is delivered in spite of the false result.
  const auto never = [](std::span<const uint8_t>) { FAIL(); };
  EXPECT_FALSE(in.Copy(std::vector<uint8_t>{1, 0, 0}, never)) << "shorter than its number";
  EXPECT_FALSE(in.Copy(CopyOf(1, std::string(CopySender::kMaxCopiedBytes + 1, 'x')), never)) << "larger than a copy";
}

}  // namespace
}  // namespace skiprock::net
