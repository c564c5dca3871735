// Beside the structs that read and write every form of a record (RecordHead, Item, CallItem, the
// message Frame), the hot paths write and read the usual forms by hand: a record about the next
// object, a call item in any form, a message's length, a short blob, and the receive loop's walk,
// RecordReader. These tests hold each to its struct both ways, byte for byte: what one writes the
// other reads as meant, what one takes the other takes, decoded alike, and what one refuses the
// other refuses at the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "platform/netcode/messages.h"
#include "platform/netcode/record_format.h"
#include "platform/netcode/wire_stream.h"

namespace skiprock::net {
namespace {

using msg::CallItem;
using msg::Item;
using msg::RecordHead;
using protocol::ItemKind;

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

std::vector<uint8_t> Bytes(const Writer& w) { return {w.bytes().begin(), w.bytes().end()}; }

std::vector<uint8_t> Filled(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(RecordFormat, ARecordHeadAboutTheNextObjectIsTheStructsHead) {
  for (int items : {1, 2, 127, 128, 255}) {
    const auto count = static_cast<uint8_t>(items);
    Writer hot;
    msg::PutNextRecordHead(hot.AppendRoom(msg::kNextRecordHeadBytes), count);
    Writer generic;
    msg::Write(generic, RecordHead{1, count});
    EXPECT_EQ(Bytes(hot), Bytes(generic)) << items;
    EXPECT_EQ(hot.bytes()[msg::kNextRecordCountAt], count);
    RecordHead read;
    ASSERT_TRUE(msg::Read(hot.bytes(), read)) << items;
    EXPECT_EQ(read.objectDelta, 1);
    EXPECT_EQ(read.items, count);
  }
  // The longest head is the bound the writers keep room for.
  Writer longest;
  msg::Write(longest, RecordHead{INT64_MIN, 255});
  EXPECT_EQ(longest.size(), msg::kMaxRecordHeadBytes);
}

TEST(RecordFormat, ACallItemInEveryFormIsTheStructsItem) {
  // Behaviours below, at and past the head's limit; indexes that ride in the head, that do not,
  // and the one that says the id follows; arguments whose length takes one byte and two.
  for (int behaviour : {0, 1, 62, 63, 254}) {
    for (int index : {0, 62, 63, 254, 255}) {
      for (size_t size : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{300}}) {
        const auto b = static_cast<uint8_t>(behaviour);
        const auto i = static_cast<uint8_t>(index);
        const uint32_t callId = 0xA1B2C3D4u;
        const std::vector<uint8_t> args = Filled(size);
        const std::string what = "behaviour " + std::to_string(behaviour) + " index " + std::to_string(index) +
                                 " size " + std::to_string(size);
        Writer hot;
        uint8_t* room = msg::WriteCallItem(hot, b, i, callId, size);
        if (size > 0) std::memcpy(room, args.data(), size);

        const bool inHead = behaviour == 0 && index < protocol::kHeadCallIndexes;
        Writer body;
        if (!inHead) msg::Write(body, CallItem{i, callId, args});
        Writer generic;
        msg::Write(generic, Item{ItemKind::Call, b, static_cast<int16_t>(inHead ? index : -1),
                                 inHead ? std::span<const uint8_t>(args) : body.bytes()});
        EXPECT_EQ(Bytes(hot), Bytes(generic)) << what;
        EXPECT_EQ(hot.size() == msg::kShortCallItemHeadBytes + size, msg::IsShortCall(b, i, size)) << what;

        // The struct reads back the call that was written.
        Item item;
        ASSERT_TRUE(msg::Read(hot.bytes(), item)) << what;
        EXPECT_EQ(item.kind, ItemKind::Call) << what;
        EXPECT_EQ(item.behaviour, b) << what;
        std::span<const uint8_t> readArgs = item.body;
        if (item.headIndex >= 0) {
          EXPECT_EQ(item.headIndex, index) << what;
        } else {
          CallItem call;
          ASSERT_TRUE(msg::Read(item.body, call)) << what;
          EXPECT_EQ(call.index, i) << what;
          if (i == protocol::kCallIdFollows) {
            EXPECT_EQ(call.callId, callId) << what;
          }
          readArgs = call.args;
        }
        EXPECT_EQ(std::vector<uint8_t>(readArgs.begin(), readArgs.end()), args) << what;
        EXPECT_LE(hot.size() - size, msg::kMaxItemHeadBytes + 1 + 4) << what;  // plus a CallItem's index and id
      }
    }
  }
}

TEST(RecordFormat, AMessageLengthPutInItsRoomIsTheFramesLength) {
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{16'383}, size_t{16'384}, protocol::kMaxMessageBytes}) {
    const std::vector<uint8_t> body = Filled(size);
    Writer hot;
    hot.WriteU8(7);  // a message before this one stays where it is
    hot.WriteU8(static_cast<uint8_t>(protocol::MessageType::Update));
    std::memset(hot.AppendRoom(msg::kMessageLengthRoom), 0xEE, msg::kMessageLengthRoom);
    const size_t bodyStart = hot.size();
    hot.WriteBytes(body);
    msg::PutMessageLength(hot, bodyStart);

    Writer generic;
    generic.WriteU8(7);
    msg::Write(generic, msg::Frame{static_cast<uint8_t>(protocol::MessageType::Update), body});
    EXPECT_EQ(Bytes(hot), Bytes(generic)) << size;
    msg::Frame frame;
    Reader r(hot.bytes().subspan(1));
    ReadStream s(r);
    ASSERT_TRUE(frame.Serialize(s)) << size;
    EXPECT_EQ(frame.body.size(), size);
    EXPECT_EQ(r.remaining(), 0u) << size;
  }
}

TEST(RecordFormat, AShortBlobIsReadAsReaderReadsABlobWhenItsLengthTakesOneByte) {
  std::mt19937 random(20270103);
  std::uniform_int_distribution<int> size(0, 6);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 5'000; ++n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size(random)));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    if (!bytes.empty() && n % 2 == 0) bytes[0] = static_cast<uint8_t>(bytes[0] % 8);  // lengths that may fit
    std::span<const uint8_t> fast;
    const bool fastRead = msg::ReadShortBlob(bytes, fast);
    Reader r(bytes);
    std::span<const uint8_t> generic;
    const bool genericRead = r.ReadBlob(generic);
    const bool oneByteLength = !bytes.empty() && bytes[0] < msg::kOneByteVarint;
    EXPECT_EQ(fastRead, genericRead && oneByteLength) << n;
    if (fastRead) {
      EXPECT_EQ(fast.data(), generic.data()) << n;
      EXPECT_EQ(fast.size(), generic.size()) << n;
    }
  }
  // And what the writer writes, the short read takes.
  Writer w;
  const std::vector<uint8_t> args = Filled(127);
  w.WriteBlob(args);
  std::span<const uint8_t> blob;
  ASSERT_TRUE(msg::ReadShortBlob(w.bytes(), blob));
  EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()), args);
}

}  // namespace
}  // namespace skiprock::net
