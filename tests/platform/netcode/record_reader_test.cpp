// The receive path walks records with RecordReader, a hand-written decoder of the framing that
// RecordHead and Item describe. These tests hold the two to the same answer, byte for byte: what one
// takes the other takes, decoded alike, and what one refuses the other refuses at the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "platform/netcode/messages.h"
#include "platform/netcode/wire_stream.h"

namespace skiprock::net {
namespace {

using msg::Item;
using protocol::ItemKind;
using msg::RecordHead;

struct DecodedItem {
  ItemKind kind;
  uint8_t behaviour;
  int16_t headIndex;
  std::vector<uint8_t> body;
  bool operator==(const DecodedItem&) const = default;
};

struct DecodedRecord {
  uint64_t object;
  std::vector<DecodedItem> items;
  std::vector<uint8_t> itemBytes;
  bool operator==(const DecodedRecord&) const = default;
};

struct Walk {
  std::vector<DecodedRecord> records;  ///< the records read before the walk ended
  bool whole = false;                  ///< every byte decoded
  bool operator==(const Walk&) const = default;
};

DecodedItem Decoded(const Item& item) {
  return {item.kind, item.behaviour, item.headIndex, {item.body.begin(), item.body.end()}};
}

/// The records of `bytes` as the message codec reads them.
Walk ByCodec(std::span<const uint8_t> bytes) {
  Walk walk;
  Reader r(bytes);
  ReadStream s(r);
  int64_t object = 0;
  while (r.remaining() > 0) {
    RecordHead head;
    if (!head.Serialize(s)) return walk;
    constexpr int64_t kMaxId = int64_t{UINT32_MAX};
    if (head.objectDelta > kMaxId || head.objectDelta < -kMaxId) return walk;
    object += head.objectDelta;
    if (object <= 0 || object > kMaxId) return walk;
    DecodedRecord record{static_cast<uint64_t>(object), {}, {}};
    const size_t start = r.position();
    for (uint8_t i = 0; i < head.items; ++i) {
      Item item;
      if (!item.Serialize(s)) return walk;
      record.items.push_back(Decoded(item));
    }
    record.itemBytes.assign(bytes.begin() + static_cast<ptrdiff_t>(start),
                            bytes.begin() + static_cast<ptrdiff_t>(r.position()));
    walk.records.push_back(std::move(record));
  }
  walk.whole = r.ok();
  return walk;
}

/// The records of `bytes` as the receive path reads them.
Walk ByRecordReader(std::span<const uint8_t> bytes) {
  Walk walk;
  msg::RecordReader reader(bytes);
  std::vector<Item> items;
  while (!reader.AtEnd()) {
    NetworkObjectId object = kNoNetworkObject;
    size_t count = 0;
    std::span<const uint8_t> itemBytes;
    if (!reader.Next(object, items, count, itemBytes)) return walk;
    DecodedRecord record{object, {}, {itemBytes.begin(), itemBytes.end()}};
    for (size_t i = 0; i < count; ++i) record.items.push_back(Decoded(items[i]));
    walk.records.push_back(std::move(record));
  }
  walk.whole = true;
  return walk;
}

struct ItemShape {
  ItemKind kind;
  uint8_t behaviour;
  int16_t headIndex;  ///< -1: the call's index is in its body
  size_t bodySize;
};
struct RecordShape {
  int64_t objectDelta;
  std::vector<ItemShape> items;
};

/// Records written by the codec, each form of every field at least once: deltas of one and of
/// several bytes, both signs; behaviours below, at and past the one-byte limit; calls with their
/// index in the head (lowest and highest) and in the body; bodies whose length takes one byte and two.
std::vector<uint8_t> WrittenRecords() {
  const std::vector<RecordShape> records = {
      {1, {{ItemKind::Values, 0, -1, 3}}},
      {5, {{ItemKind::Call, 0, 0, 12}, {ItemKind::Call, 0, 62, 1}, {ItemKind::Call, 4, -1, 5}}},
      {-3, {{ItemKind::List, 62, -1, 127}}},
      {70'000, {{ItemKind::Values, 63, -1, 128}, {ItemKind::Call, 200, -1, 300}}},
      {-69'990, {{ItemKind::Call, 0, 7, 0}, {ItemKind::List, 1, -1, 2}}},
      {int64_t{UINT32_MAX} - 13, {{ItemKind::Values, 2, -1, 1}}},
  };
  Writer w;
  WriteStream s(w);
  uint8_t fill = 0;
  for (const RecordShape& shape : records) {
    RecordHead head{shape.objectDelta, static_cast<uint8_t>(shape.items.size())};
    head.Serialize(s);
    for (const ItemShape& itemShape : shape.items) {
      std::vector<uint8_t> body(itemShape.bodySize);
      for (uint8_t& byte : body) byte = fill++;
      Item item{itemShape.kind, itemShape.behaviour, itemShape.headIndex, body};
      item.Serialize(s);
    }
  }
  return {w.bytes().begin(), w.bytes().end()};
}

void ExpectSameWalk(const std::vector<uint8_t>& bytes, const std::string& what) {
  EXPECT_EQ(ByRecordReader(bytes), ByCodec(bytes)) << what;
}

TEST(RecordReader, ReadsWhatTheCodecWritesAsTheCodecReadsIt) {
  const std::vector<uint8_t> bytes = WrittenRecords();
  const Walk walk = ByRecordReader(bytes);
  EXPECT_TRUE(walk.whole);
  ASSERT_EQ(walk.records.size(), 6u);
  EXPECT_EQ(walk.records[1].object, 6u);
  EXPECT_EQ(walk.records[1].items[1], (DecodedItem{ItemKind::Call, 0, 62, {15}}));
  EXPECT_EQ(walk.records[3].items[1].behaviour, 200);
  EXPECT_EQ(walk.records[3].items[1].body.size(), 300u);
  EXPECT_EQ(walk.records[5].object, uint64_t{UINT32_MAX});
  EXPECT_EQ(walk, ByCodec(bytes));
}

TEST(RecordReader, RefusesWhatTheCodecRefusesAtTheSameRecord) {
  const std::vector<uint8_t> written = WrittenRecords();
  for (size_t size = 0; size < written.size(); ++size) {
    ExpectSameWalk({written.begin(), written.begin() + static_cast<ptrdiff_t>(size)},
                   "cut to " + std::to_string(size) + " bytes");
  }
  // Every byte in turn set to the values at the edges of each form: the one-byte varint limit, the
  // behaviour that says another byte follows, the kind bits.
  for (size_t at = 0; at < written.size(); ++at) {
    for (uint8_t value : {0x00, 0x01, 0x3E, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0xBF, 0xC0, 0xFE, 0xFF}) {
      std::vector<uint8_t> changed = written;
      changed[at] = value;
      ExpectSameWalk(changed, "byte " + std::to_string(at) + " set to " + std::to_string(value));
    }
  }
  // Ids that leave 1 .. 2^32-1 or reach its ends, from the start of a message and from a record
  // about object 5: by one step, and by deltas that would overflow the sum either way.
  constexpr int64_t kMaxId = int64_t{UINT32_MAX};
  for (int64_t from : {int64_t{0}, int64_t{5}}) {
    for (int64_t delta : {int64_t{0}, int64_t{-1}, -from, 1 - from, kMaxId - from, kMaxId - from + 1, -kMaxId,
                          kMaxId + 1, INT64_MAX, INT64_MIN, INT64_MIN + 3}) {
      Writer w;
      WriteStream s(w);
      std::vector<uint8_t> body = {9};
      for (int64_t step : from == 0 ? std::vector<int64_t>{delta} : std::vector<int64_t>{from, delta}) {
        RecordHead head{step, 1};
        head.Serialize(s);
        Item item{ItemKind::Values, 0, -1, body};
        item.Serialize(s);
      }
      const std::vector<uint8_t> bytes(w.bytes().begin(), w.bytes().end());
      const std::string what = "delta " + std::to_string(delta) + " from " + std::to_string(from);
      ExpectSameWalk(bytes, what);
      const bool inRange = delta >= 1 - from && delta <= kMaxId - from;
      EXPECT_EQ(ByRecordReader(bytes).whole, inRange) << what;
    }
  }
}

TEST(RecordReader, AgreesWithTheCodecOnRandomBytes) {
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> size(0, 48);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20'000; ++i) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size(random)));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    // Every other input starts with a head that decodes (a small positive delta, one to three
    // items), so that the walk gets to the items.
    if (bytes.size() >= 2 && i % 2 == 0) {
      bytes[0] = static_cast<uint8_t>(2 * (1 + bytes[0] % 7));
      bytes[1] = static_cast<uint8_t>(1 + bytes[1] % 3);
    }
    ExpectSameWalk(bytes, "random input " + std::to_string(i));
  }
}

}  // namespace
}  // namespace skiprock::net
