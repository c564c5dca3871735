#pragma once
// Inspects one raw ENet datagram before ENet handles it and decides whether ENet may see it.
//
// A datagram is refused when a fragment command in it describes a message that this host would
// never accept: a total length above the packet limit, a fragment count that does not match the
// total length (ENet splits at most at the minimum MTU, so a genuine message of N bytes has at most
// ceil(N / smallest fragment) fragments), a fragment number or offset outside the message, or data
// running past the datagram. Everything else, including datagrams the guard cannot parse (ENet
// rejects those itself), passes untouched, so legitimate traffic is never changed.
#include <cstddef>
#include <cstdint>
#include <span>

namespace skiprock::net {

class EnetGuard {
 public:
  explicit EnetGuard(size_t maxMessageBytes = 256 * 1024) : maxMessageBytes_(maxMessageBytes) {}
  void SetMaxMessageBytes(size_t bytes) { maxMessageBytes_ = bytes; }

  enum class Verdict { Pass, Refuse };
  /// Looks at one datagram as it came off the socket.
  Verdict Inspect(std::span<const uint8_t> datagram);

  uint64_t rejected() const { return rejected_; }
  uint64_t inspected() const { return inspected_; }

  /// Most fragments a genuine message of `totalLength` bytes can have.
  static uint32_t MaxFragmentsFor(uint32_t totalLength);

 private:
  size_t maxMessageBytes_;
  uint64_t rejected_ = 0;
  uint64_t inspected_ = 0;
};

}  // namespace skiprock::net
