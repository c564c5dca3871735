/*
 * Owns one ENet coder context for its lifetime and turns ENet's zero-length result into false;
 * without a context both calls return false.
 */
#include "platform/netcode/range_coder.h"

#include <enet/enet.h>

namespace skiprock::net {

RangeCoder::RangeCoder() : context_(enet_range_coder_create()) {}

RangeCoder::~RangeCoder() {
  if (context_ != nullptr) enet_range_coder_destroy(context_);
}

bool RangeCoder::Compress(std::span<const std::span<const uint8_t>> buffers, std::vector<uint8_t>& out) {
  out.clear();
  if (context_ == nullptr || buffers.empty()) return false;
  std::vector<ENetBuffer> in;
  size_t total = 0;
  for (std::span<const uint8_t> b : buffers) {
    // ENetBuffer holds a non-const pointer, though the compressor only reads through it.
    in.push_back({const_cast<uint8_t*>(b.data()), b.size()});
    total += b.size();
  }
  out.resize(total);
  const size_t n = enet_range_coder_compress(context_, in.data(), in.size(), total, out.data(), out.size());
  // An equal size counts as no gain: 100 bytes that code to 100 give false, 99 give true.
  if (n == 0 || n >= total) {
    out.clear();
    return false;
  }
  out.resize(n);
  return true;
}

bool RangeCoder::Decompress(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
  out.resize(limit);
  if (context_ == nullptr || in.empty()) return false;
  const size_t n = enet_range_coder_decompress(context_, in.data(), in.size(), out.data(), out.size());
  if (n == 0) return false;
  out.resize(n);
  return true;
}

}  // namespace skiprock::net
