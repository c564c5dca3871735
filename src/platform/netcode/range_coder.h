#pragma once
// ENet's adaptive range coder, the compressor both ends of the ENet transport switch on. The
// in-memory transport and the wire meter run the same coder over the same bytes, so that what
// they count is what ENet would send.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace skiprock::net {

class RangeCoder {
 public:
  RangeCoder();
  ~RangeCoder();
  RangeCoder(const RangeCoder&) = delete;
  RangeCoder& operator=(const RangeCoder&) = delete;

  /// Compresses the buffers, one after the other, into `out`; false (and `out` empty) when the
  /// result would not be smaller, in which case ENet sends the bytes as they are.
  bool Compress(std::span<const std::span<const uint8_t>> buffers, std::vector<uint8_t>& out);
  /// False when `in` does not decompress into at most `limit` bytes.
  bool Decompress(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out);

 private:
  void* context_ = nullptr;
};

}  // namespace skiprock::net
