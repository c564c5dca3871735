// The codec against the byte-exact payloads of tests/data/wire.json, and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "net_rig.h"
#include "platform/netcode/rpc.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {
namespace {

using engine::Vec2;
using engine::Vec3;
using testing::TestItem;

// Emits the high nibble first in lowercase, so 0x2c becomes "2c". The vectors are compared as
// text, so the hex in wire.json has to be lowercase too.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Reads two digits per byte. Testing i + 1 keeps an empty string from underflowing and drops a
// last odd digit, so "abc" gives the single byte 0xab.
std::vector<uint8_t> Unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Vec3 V3(const nlohmann::json& a) { return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()}; }
Vec2 V2(const nlohmann::json& a) { return {a[0].get<float>(), a[1].get<float>()}; }

template <class... Args>
std::vector<uint8_t> Payload(const Args&... args) {
  // The result holds the arguments alone, in the order given and without a call id.
  Writer w;
  detail::WriteArgs(w, args...);
  return w.TakeBytes();
}

/// Decodes a payload with the same arguments as the remote call and returns what the body got.
template <class... Args>
std::optional<std::tuple<Args...>> Decode(const std::vector<uint8_t>& bytes) {
  std::optional<std::tuple<Args...>> got;
  // The body runs inside ReadAndRun and fills got by reference, so got is set before the outcome
  // is looked at. The argument types can't be deduced from bytes, so callers have to spell them
  // out in the order they were written.
  std::function<void(Args...)> body = [&](Args... a) { got.emplace(a...); };
  std::string error;
  const auto outcome = detail::ReadAndRun<Args...>(bytes, body, error);
  if (outcome != RpcBase::Outcome::Ran) return std::nullopt;
  return got;
}

nlohmann::json Vectors() {
  std::ifstream in(SKIPROCK_TEST_DATA_DIR "/wire.json");
  // ASSERT needs a function that returns void, so this only records the failure; parsing the
  // unread stream then throws and ends the test.
  EXPECT_TRUE(in.good()) << "missing tests/data/wire.json";
  return nlohmann::json::parse(in);
}

// Each vector is checked both ways: its JSON arguments are encoded and compared with the hex, and
// the hex is decoded and compared with the arguments.
TEST(WireVectors, EveryPayloadMatchesByteForByteBothWays) {
  const nlohmann::json doc = Vectors();
  int checked = 0;
  for (const auto& v : doc["vectors"]) {
    const std::string name = v["name"];
    const auto& a = v["args"];
    const std::vector<uint8_t> expected = Unhex(v["hex"]);
    SCOPED_TRACE(name + " " + a.dump());
    // The separate byte count catches a hex string that lost a digit, which Unhex would shorten
    // without complaint.
    ASSERT_EQ(expected.size(), v["bytes"].get<size_t>());
    std::vector<uint8_t> written;
    // Names are matched by prefix, so one call can have several vectors that differ in their
    // suffix.
    if (name.starts_with("SubmitLaunchBallRequestServerRpc")) {
      written = Payload(V3(a["dir"]), V3(a["pos"]), a["playerIndex"].get<int32_t>(), a["type"].get<int32_t>());
      auto back = Decode<Vec3, Vec3, int32_t, int32_t>(expected);
      ASSERT_TRUE(back);
      EXPECT_EQ(std::get<0>(*back), V3(a["dir"]));
      // The type is the last argument, so a wrong width read anywhere before it would shift this
      // value or make the decode fail.
      EXPECT_EQ(std::get<3>(*back), a["type"].get<int32_t>());
    } else if (name.starts_with("SubmitMoveBaseRequestServerRpc") || name.starts_with("OnMoveBaseClientRpc")) {
      written = Payload(V3(a["pos"]));
      auto back = Decode<Vec3>(expected);
      ASSERT_TRUE(back);
      EXPECT_EQ(std::get<0>(*back), V3(a["pos"]));
    } else if (name.starts_with("OnGetBuffClientRpc")) {
      std::optional<std::string> info;
      // JSON null becomes nullopt rather than an empty string, because the format marks absence
      // with its own presence byte.
      if (!a["info"].is_null()) info = a["info"].get<std::string>();
      written = Payload(info);
      auto back = Decode<std::optional<std::string>>(expected);
      ASSERT_TRUE(back);
      EXPECT_EQ(std::get<0>(*back), info);
    } else if (name.starts_with("OnGameEndClientRpc")) {
      const auto ids = a["result"].get<std::vector<uint64_t>>();
      written = Payload(ids);
      auto back = Decode<std::vector<uint64_t>>(expected);
      ASSERT_TRUE(back);
      EXPECT_EQ(std::get<0>(*back), ids);
    } else if (name.starts_with("OnHitClientRpc")) {
      written = Payload(V3(a["pos"]), V2(a["vel"]));
      auto back = Decode<Vec3, Vec2>(expected);
      ASSERT_TRUE(back);
      EXPECT_EQ(std::get<1>(*back), V2(a["vel"]));
    } else if (name.starts_with("OnBallEndClientRpc")) {
      written = Payload();
      // With no arguments a good decode is an engaged optional holding an empty tuple, which still
      // differs from the nullopt of a refusal.
      EXPECT_TRUE(Decode<>(expected));
    } else if (name.starts_with("MapItem")) {
      const TestItem item{a["Index"].get<int16_t>(), a["Type"].get<uint8_t>()};
      written = Payload(item);
      auto back = Decode<TestItem>(expected);
      ASSERT_TRUE(back);
      EXPECT_EQ(std::get<0>(*back), item);
    } else {
      ADD_FAILURE() << "a vector this test does not know: " << name;
      // Skipping the count as well makes the total at the end fall short of the number of vectors.
      continue;
    }
    EXPECT_EQ(Hex(written), v["hex"].get<std::string>());
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(doc["vectors"].size()));
}

// Payloads worked out by hand, independent of wire.json. Integers and UTF-16 units go low byte
// first: 300 is 0x012c and gives 2c 01, and the first character of the text is U+52A0 and gives a0
// 52.
TEST(WireVectors, TheExamplesSpelledOut) {
  // The launch request: three floats, three floats, two 4-byte integers, 32 bytes.
  EXPECT_EQ(Payload(Vec3{0.6f, 0.8f, 0}, Vec3{-25, -11, 0}, int32_t{0}, int32_t{0}).size(), 32u);
  // "加速": presence 1, length 2 (u32), four bytes of UTF-16LE text.
  EXPECT_EQ(Hex(Payload(std::optional<std::string>("加速"))),
            "01"
            "02000000"
            "a052"
            "1f90");
  EXPECT_EQ(Hex(Payload(std::optional<std::string>())), "00");
  // Three ids: presence 1, count 3 (i32), 24 bytes in the given order.
  const auto three = Payload(std::vector<uint64_t>{5, 1, 3});
  ASSERT_EQ(three.size(), 1u + 4u + 24u);
  EXPECT_EQ(Hex({three.begin(), three.begin() + 5}), "0103000000");
  // MapItem(300, 2): the 16-bit value 300, then the byte 2.
  EXPECT_EQ(Hex(Payload(TestItem{300, 2})), "2c0102");
}

// The ids in wire.json and the constants the tests use must change together; changing one side
// alone fails here.
TEST(WireVectors, CallIdsAreTheFixedOnes) {
  const nlohmann::json ids = Vectors()["remote_call_ids"];
  EXPECT_EQ(ids["SubmitLaunchBallRequestServerRpc"].get<uint32_t>(), testing::kLaunchRpc);
  EXPECT_EQ(ids["SubmitMoveBaseRequestServerRpc"].get<uint32_t>(), testing::kMoveRpc);
  EXPECT_EQ(ids["OnGetBuffClientRpc"].get<uint32_t>(), testing::kBuffRpc);
  EXPECT_EQ(ids["OnGameEndClientRpc"].get<uint32_t>(), testing::kGameEndRpc);
  EXPECT_EQ(ids["OnHitClientRpc"].get<uint32_t>(), testing::kHitRpc);
}

// ---------------------------------------------------------------- refusals

struct BadInput {
  const char* name;
  std::vector<uint8_t> bytes;
  // Makes one read on a new Reader and passes on its result; the value read is ignored.
  std::function<bool(Reader&)> read;
};

TEST(Reader, RefusesWhatIsShortOutOfRangeOrNotFinite) {
  auto f32 = [](Reader& r) {
    float v;
    return r.ReadF32(v);
  };
  auto str = [](Reader& r) {
    std::optional<std::string> v;
    return r.ReadString(v);
  };
  auto arr = [](Reader& r) {
    std::optional<std::vector<uint64_t>> v;
    return r.ReadU64Array(v);
  };
  // The bytes are little-endian: 00 00 c0 7f is 0x7fc00000, a NaN, and 00 d8 is the surrogate
  // D800. The counts that run past the end are short by a known amount: a string of 3 units needs
  // 6 bytes and has 2, and an array of 2 ids needs 16 and has 8.
  const std::vector<BadInput> cases = {
      {"empty i32",
       {},
       [](Reader& r) {
         int32_t v;
         return r.ReadI32(v);
       }},
      {"three bytes of i32",
       {1, 2, 3},
       [](Reader& r) {
         int32_t v;
         return r.ReadI32(v);
       }},
      {"bool 2",
       {2},
       [](Reader& r) {
         bool v;
         return r.ReadBool(v);
       }},
      {"NaN", {0x00, 0x00, 0xc0, 0x7f}, f32},
      {"+inf", {0x00, 0x00, 0x80, 0x7f}, f32},
      {"-inf in a vec3",
       {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0xff},
       [](Reader& r) {
         Vec3 v;
         return r.ReadVec3(v);
       }},
      {"string presence 2", {2}, str},
      {"string longer than the bytes", {1, 3, 0, 0, 0, 0x41, 0}, str},
      {"string over the unit limit", {1, 0xff, 0xff, 0xff, 0x7f}, str},
      {"lone high surrogate", {1, 1, 0, 0, 0, 0x00, 0xd8}, str},
      {"lone low surrogate", {1, 1, 0, 0, 0, 0x00, 0xdc}, str},
      {"high surrogate then a letter", {1, 2, 0, 0, 0, 0x00, 0xd8, 0x41, 0x00}, str},
      {"array count -1", {1, 0xff, 0xff, 0xff, 0xff}, arr},
      {"array count beyond the bytes", {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, arr},
      {"array count over the limit", {1, 0xff, 0xff, 0xff, 0x7f}, arr},
      {"varint of 11 bytes", std::vector<uint8_t>(11, 0x80),
       [](Reader& r) {
         // A varint carries 7 bits per byte, so 64 bits fit in 10 bytes; here the eleventh still
         // announces another.
         uint64_t v;
         return r.ReadVarU64(v);
       }},
      {"varint u32 overflow",
       {0xff, 0xff, 0xff, 0xff, 0x1f},
       [](Reader& r) {
         // Four bytes carry 28 bits, and 0x1f shifted by 28 sets bit 32, one more than a uint32_t
         // holds. A last byte of 0x0f would still fit.
         uint32_t v;
         return r.ReadVarU32(v);
       }},
  };
  for (const auto& c : cases) {
    // Each case needs its own Reader, since a failure sticks to the one it happened in.
    Reader r(c.bytes);
    EXPECT_FALSE(c.read(r)) << c.name;
    EXPECT_FALSE(r.ok()) << c.name;
    // A failed reader stays failed.
    uint8_t b;
    EXPECT_FALSE(r.ReadU8(b)) << c.name;
  }
}

TEST(Reader, RoundTripsEveryTypeAndStringsOutsideTheBasicPlane) {
  Writer w;
  w.WriteU8(250);
  w.WriteBool(true);
  w.WriteI16(-300);
  w.WriteI32(std::numeric_limits<int32_t>::min());
  w.WriteU32(0xdeadbeef);
  w.WriteU64(0x0123456789abcdefull);
  // Negative zero compares equal to zero, so the check below looks at the sign bit instead of the
  // value.
  w.WriteF32(-0.0f);
  w.WriteVec2({1.25f, -2});
  w.WriteVec3({3, 4, 5});
  // A hex escape runs on through every hex digit after it. The z ends this one; a letter from a to
  // f in its place would be swallowed.
  w.WriteString(std::string("a\xF0\x9F\x8E\xB1z"));  // U+1F3B1 takes a surrogate pair
  w.WriteU64Array(std::nullopt);
  w.WriteVarU64(std::numeric_limits<uint64_t>::max());
  Reader r(w.bytes());
  uint8_t u8;
  bool b;
  int16_t i16;
  int32_t i32;
  uint32_t u32;
  uint64_t u64, var;
  float f;
  Vec2 v2;
  Vec3 v3;
  std::optional<std::string> s;
  // Starts with a value, so the check below proves that reading an absent array clears what was
  // there.
  std::optional<std::vector<uint64_t>> a = std::vector<uint64_t>{1};
  // The stream carries no type tags, so the reads must follow the order of the writes. The && runs
  // them left to right and stops at the first failure.
  ASSERT_TRUE(r.ReadU8(u8) && r.ReadBool(b) && r.ReadI16(i16) && r.ReadI32(i32) && r.ReadU32(u32) && r.ReadU64(u64) &&
              r.ReadF32(f) && r.ReadVec2(v2) && r.ReadVec3(v3) && r.ReadString(s) && r.ReadU64Array(a) &&
              r.ReadVarU64(var));
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(u8, 250);
  EXPECT_TRUE(b);
  EXPECT_EQ(i16, -300);
  EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(u32, 0xdeadbeefu);
  EXPECT_EQ(u64, 0x0123456789abcdefull);
  EXPECT_TRUE(std::signbit(f));
  EXPECT_EQ(v2, (Vec2{1.25f, -2}));
  EXPECT_EQ(v3, (Vec3{3, 4, 5}));
  EXPECT_EQ(s, std::string("a\xF0\x9F\x8E\xB1z"));
  EXPECT_FALSE(a.has_value());
  EXPECT_EQ(var, std::numeric_limits<uint64_t>::max());
  // The surrogate pair: 'a', D83C, DFB1, 'z'.
  EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x8E\xB1z"), std::u16string(u"a\U0001F3B1z"));
}

// Each bad byte here gives one U+FFFD: one for 80, two for C0 AF and two for E4 B8. The letters
// between them also end the hex escapes, so they can't be swapped for a to f.
TEST(Writer, InvalidUtf8BecomesReplacementCharacters) {
  // A stray continuation byte, an overlong '/', and a truncated 3-byte sequence.
  EXPECT_EQ(Utf8ToUtf16("x\x80y\xC0\xAFz\xE4\xB8"), std::u16string(u"x\uFFFDy\uFFFD\uFFFDz\uFFFD\uFFFD"));
}

TEST(RemoteCallArguments, ShortOrTrailingBytesAreRefused) {
  // A Vec3 and an int32_t make 16 bytes; 15 and 17 must both be refused, so decoding has to use up
  // the payload exactly.
  const auto full = Payload(Vec3{1, 2, 3}, int32_t{4});
  std::vector<uint8_t> shorter(full.begin(), full.end() - 1);
  std::vector<uint8_t> longer = full;
  longer.push_back(0);
  // The inner parentheses keep the macro from splitting its argument at the comma in the template
  // list.
  EXPECT_TRUE((Decode<Vec3, int32_t>(full)));
  EXPECT_FALSE((Decode<Vec3, int32_t>(shorter)));
  EXPECT_FALSE((Decode<Vec3, int32_t>(longer)));
}

}  // namespace
}  // namespace skiprock::net
