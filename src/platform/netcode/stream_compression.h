#pragma once
// Compression of one connection's packets as a single zstd stream. Every connection is one
// reliable, ordered stream, so each packet can be coded against everything sent before it on that
// connection: a contact's velocity, an object's id and the shape of a record are found again in
// the history, which a coder that starts afresh for every packet of a few hundred bytes cannot do.
// Each packet ends the stream's current block (a flush), so the peer can read it on arrival.
//
// Both ends must see the same sequence of packets: a packet compressed but not sent, or received
// but not decompressed, leaves the stream out of step for good, and the connection has to go.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace skiprock::net {

class StreamCompressor {
 public:
  /// How far back a packet is coded against: a server's long stream of updates finds much in 64
  /// KiB; a client's few calls a second find what they repeat within 4 KiB, at a tenth of the tables.
  enum class History { Long, Short };
  explicit StreamCompressor(History history = History::Long);
  ~StreamCompressor();
  StreamCompressor(const StreamCompressor&) = delete;
  StreamCompressor& operator=(const StreamCompressor&) = delete;

  /// Adds `packet` to the stream and appends the stream's bytes up to the packet's end to `out`.
  /// False when the compressor failed (out of memory); the stream is then unusable.
  bool Compress(std::span<const uint8_t> packet, std::vector<uint8_t>& out);

 private:
  ZSTD_CCtx_s* context_ = nullptr;
};

class StreamDecompressor {
 public:
  StreamDecompressor();
  ~StreamDecompressor();
  StreamDecompressor(const StreamDecompressor&) = delete;
  StreamDecompressor& operator=(const StreamDecompressor&) = delete;

  /// Reads the next piece of the stream, which stands for exactly `size` bytes, into `out`. False
  /// when it is not a whole piece of such a stream, asks for a longer history than a compressor
  /// here keeps, or stands for another number of bytes; the stream cannot be read any further after
  /// that. A well-formed piece out of order is not always noticed here: it comes out as wrong
  /// bytes, which the message checks then drop.
  bool Decompress(std::span<const uint8_t> in, size_t size, std::vector<uint8_t>& out);

 private:
  bool Break(std::vector<uint8_t>& out);

  ZSTD_DCtx_s* context_ = nullptr;
  bool broken_ = false;
};

}  // namespace skiprock::net
