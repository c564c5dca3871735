// One compressed stream per connection: what goes in comes out, piece by piece, each piece coded
// against the ones before; a piece that is not one of such a stream breaks it for good.
#include <gtest/gtest.h>

#include <zstd.h>

#include <random>

#include "platform/netcode/protocol.h"
#include "platform/netcode/stream_compression.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {
namespace {

using Bytes = std::vector<uint8_t>;

/// Packets shaped like a server's: records of a few objects, each with an id, a position and a
/// velocity that drift from packet to packet.
std::vector<Bytes> MatchLikePackets(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> step(-0.5f, 0.5f);
  std::vector<engine::Vec3> positions(40);
  std::vector<Bytes> packets;
  for (size_t i = 0; i < count; ++i) {
    Writer w;
    const size_t objects = 5 + random() % 20;
    for (size_t k = 0; k < objects; ++k) {
      const size_t id = random() % positions.size();
      positions[id].x += step(random);
      positions[id].y += step(random);
      w.WriteU8(8);
      w.WriteVarU32(static_cast<uint32_t>(id * 7 + 1000));
      w.WriteVec3(positions[id]);
      w.WriteVec2({step(random), step(random)});
    }
    packets.push_back(w.TakeBytes());
  }
  return packets;
}

Bytes Compressed(StreamCompressor& compressor, const Bytes& packet) {
  Bytes piece;
  EXPECT_TRUE(compressor.Compress(packet, piece));
  return piece;
}

class StreamCompressionHistory : public testing::TestWithParam<StreamCompressor::History> {};

// A client's short history is read by the same decompressor as a server's long one.
TEST_P(StreamCompressionHistory, EveryPacketComesOutAsItWentInAndRepeatsCostLittle) {
  StreamCompressor compressor(GetParam());
  StreamDecompressor decompressor;
  const std::vector<Bytes> packets = MatchLikePackets(300, 7);
  size_t plain = 0;
  size_t coded = 0;
  Bytes out;
  for (const Bytes& packet : packets) {
    const Bytes piece = Compressed(compressor, packet);
    ASSERT_TRUE(decompressor.Decompress(piece, packet.size(), out));
    ASSERT_EQ(out, packet);
    plain += packet.size();
    coded += piece.size();
  }
  EXPECT_LT(coded, plain);
  // A packet seen before is found in the history: far smaller than coding it afresh.
  const Bytes again = Compressed(compressor, packets[290]);
  StreamCompressor fresh;
  EXPECT_LT(again.size() * 4, Compressed(fresh, packets[290]).size());
  ASSERT_TRUE(decompressor.Decompress(again, packets[290].size(), out));
  EXPECT_EQ(out, packets[290]);
}

INSTANTIATE_TEST_SUITE_P(BothHistories, StreamCompressionHistory,
                         testing::Values(StreamCompressor::History::Long, StreamCompressor::History::Short));

/// A piece of a stream that keeps a longer history than a compressor here.
Bytes PieceWithAWideWindow() {
  ZSTD_CCtx* wide = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(wide, ZSTD_c_windowLog, 20);
  const Bytes packet(300, 1);
  Bytes piece(1024);
  ZSTD_inBuffer in{packet.data(), packet.size(), 0};
  ZSTD_outBuffer out{piece.data(), piece.size(), 0};
  while (ZSTD_compressStream2(wide, &out, &in, ZSTD_e_flush) > 0) {}
  piece.resize(out.pos);
  ZSTD_freeCCtx(wide);
  return piece;
}

TEST(StreamCompression, APieceThatIsNotOneOfTheStreamBreaksItForGood) {
  const std::vector<Bytes> packets = MatchLikePackets(3, 9);
  StreamCompressor source;
  std::vector<Bytes> pieces;
  for (const Bytes& p : packets) pieces.push_back(Compressed(source, p));
  const Bytes cut(pieces[0].begin(), pieces[0].end() - 2);
  struct Case {
    const char* name;
    bool firstPieceRead;
    Bytes piece;
    size_t size;
  };
  const std::vector<Case> cases = {
      {"bytes that are no stream", false, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
      {"an empty piece", false, {}, 1},
      {"the second piece without the first", false, pieces[1], packets[1].size()},
      {"a piece cut short", false, cut, packets[0].size()},
      {"garbage after the first piece", true, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
      {"a second frame after the first piece", true, PieceWithAWideWindow(), 300},
      {"a history longer than this end keeps", false, PieceWithAWideWindow(), 300},
      {"fewer bytes than it names", false, pieces[0], packets[0].size() + 1},
      {"more bytes than it names", false, pieces[0], packets[0].size() - 1},
      {"no bytes named", false, pieces[0], 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamDecompressor decompressor;
    Bytes out;
    if (c.firstPieceRead) {
      ASSERT_TRUE(decompressor.Decompress(pieces[0], packets[0].size(), out));
    }
    EXPECT_FALSE(decompressor.Decompress(c.piece, c.size, out));
    EXPECT_TRUE(out.empty());
    // Nothing after it is read either, not even a piece that would otherwise continue the stream.
    const size_t next = c.firstPieceRead ? 1 : 0;
    EXPECT_FALSE(decompressor.Decompress(pieces[next], packets[next].size(), out));
  }
}

}  // namespace
}  // namespace skiprock::net
