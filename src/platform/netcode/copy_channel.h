#pragma once
// Copies of recent messages beside a reliable ordered stream, so that one lost datagram costs the
// next send's interval instead of a retransmission interval (which grows with the round trip and
// its variance, and doubles with each loss in a row). The sender numbers its reliable messages
// 1, 2, 3 ... and, once its link has lost a datagram, sends with each new message copies of the
// ones sent within the last retransmission interval (the newest first, up to a byte budget) as
// unreliable datagrams: [number: 4 bytes, little-endian][message]. The receiver counts the reliable
// messages as they come and delivers each number once, in order, from whichever copy is first.
//
//   CopySender out;                                 CopyReceiver in;
//   out.Sent(message, nowMs);   // after each send  in.Reliable(message, deliver);
//   out.Copies(nowMs, windowMs, send);              in.Copy(datagram, deliver);
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace skiprock::net {

class CopySender {
 public:
  /// Messages larger than this are never copied (a copy must fit one datagram).
  static constexpr size_t kMaxCopiedBytes = 1000;
  /// Copies sent with one message, in bytes.
  static constexpr size_t kBudgetBytes = 600;

  /// From now on, messages are kept for copies (the link lost a datagram).
  void Start() { on_ = true; }
  bool on() const { return on_; }
  /// Records the reliable message just sent (its number is the count of messages so far).
  void Sent(std::span<const uint8_t> message, uint32_t nowMs);
  /// Calls `send` with each copy due now: the messages sent within `windowMs`, the newest first,
  /// while they fit the budget.
  void Copies(uint32_t nowMs, uint32_t windowMs, const std::function<void(std::span<const uint8_t>)>& send);
  uint32_t sent() const { return sent_; }

 private:
  struct Kept {
    uint32_t atMs = 0;
    std::vector<uint8_t> datagram;  ///< number and message
  };
  bool on_ = false;
  uint32_t sent_ = 0;
  std::deque<Kept> kept_;
};

class CopyReceiver {
 public:
  using Deliver = std::function<void(std::span<const uint8_t>)>;
  /// Copies held beyond a gap, at most.
  static constexpr size_t kMaxEarly = 256;

  /// The next reliable message: delivered unless a copy of it came first.
  void Reliable(std::span<const uint8_t> message, const Deliver& deliver);
  /// A copy: delivered when it is the next number, held when it is ahead, dropped otherwise. False
  /// (and dropped) when it is malformed: shorter than its number, or larger than a sender copies.
  bool Copy(std::span<const uint8_t> datagram, const Deliver& deliver);
  uint32_t delivered() const { return delivered_; }

 private:
  void DeliverNext(std::span<const uint8_t> message, const Deliver& deliver);

  uint32_t reliable_ = 0;
  uint32_t delivered_ = 0;
  std::map<uint32_t, std::vector<uint8_t>> early_;
};

}  // namespace skiprock::net
