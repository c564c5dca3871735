#include "platform/netcode/stream_compression.h"

#include <zstd.h>

namespace skiprock::net {

namespace {

// Measured on the packets of a whole ten-player match (about 300 bytes at 30 a second): level 3
// with a 64 KiB history takes 42 % of the bytes; a longer history gained under 1 %. A server codes
// each send once for all its clients (shared_stream.h), which made the level's cost small beside
// the rest of a frame: against level 3's wire of 1.39x the floor (match_bench), level 1 gave 1.53x
// and level 5 1.41x at no measurable saving. Tables sized for that history keep a compressor near
// 0.6 MB.
constexpr int kLevel = 3;
constexpr int kWindowLog = 16;
constexpr int kHashLog = 14;
constexpr int kChainLog = 14;
constexpr int kShortWindowLog = 12;
constexpr int kShortHashLog = 11;

}  // namespace

StreamCompressor::StreamCompressor(History history) : context_(ZSTD_createCCtx()) {
  if (context_ == nullptr) return;
  const bool longHistory = history == History::Long;
  ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, longHistory ? kWindowLog : kShortWindowLog);
  ZSTD_CCtx_setParameter(context_, ZSTD_c_hashLog, longHistory ? kHashLog : kShortHashLog);
  ZSTD_CCtx_setParameter(context_, ZSTD_c_chainLog, longHistory ? kChainLog : kShortHashLog);
  // The transport checks integrity and the stream has no end: no checksum, no size.
  ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(context_, ZSTD_c_contentSizeFlag, 0);
}

StreamCompressor::~StreamCompressor() { ZSTD_freeCCtx(context_); }

bool StreamCompressor::Compress(std::span<const uint8_t> packet, std::vector<uint8_t>& out) {
  if (context_ == nullptr) return false;
  ZSTD_inBuffer in{packet.data(), packet.size(), 0};
  size_t written = out.size();
  out.resize(written + ZSTD_compressBound(packet.size()) + 32);
  for (;;) {
    ZSTD_outBuffer o{out.data() + written, out.size() - written, 0};
    const size_t left = ZSTD_compressStream2(context_, &o, &in, ZSTD_e_flush);
    written += o.pos;
    if (ZSTD_isError(left)) {
      ZSTD_freeCCtx(context_);
      context_ = nullptr;
      out.resize(written);
      return false;
    }
    if (left == 0) break;
    out.resize(out.size() + left + 32);
  }
  out.resize(written);
  return true;
}

StreamDecompressor::StreamDecompressor() : context_(ZSTD_createDCtx()) {
  if (context_ != nullptr) ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kWindowLog);
}

StreamDecompressor::~StreamDecompressor() { ZSTD_freeDCtx(context_); }

bool StreamDecompressor::Decompress(std::span<const uint8_t> in, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (context_ == nullptr || broken_ || in.empty() || size == 0) return Break(out);
  // One byte of room more than named: a piece that stands for more fills it.
  out.resize(size + 1);
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  while (input.pos < input.size) {
    const size_t before = input.pos + output.pos;
    const size_t result = ZSTD_decompressStream(context_, &output, &input);
    // The stream's one frame never ends: a frame that ends was not made by a compressor here. A
    // call that moves nothing has input left over for a full packet.
    if (ZSTD_isError(result) || result == 0 || input.pos + output.pos == before) return Break(out);
  }
  // Fewer bytes: the piece ended inside a block, which no compressor here sends.
  if (output.pos != size) return Break(out);
  out.resize(size);
  return true;
}

bool StreamDecompressor::Break(std::vector<uint8_t>& out) {
  broken_ = true;
  out.clear();
  return false;
}

}  // namespace skiprock::net
