/*
 * Sends recent small reliable messages a second time as numbered datagrams, so that a copy can
 * stand in for a message the reliable stream has yet to deliver. Both ends number reliable
 * messages by counting them from 1, and the receiver passes each number on once and in order,
 * whichever route brings it first.
 */
#include "platform/netcode/copy_channel.h"

namespace skiprock::net {

void CopySender::Sent(std::span<const uint8_t> message, uint32_t nowMs) {
  // Counted even when no copy is kept, because the receiver counts every reliable message and the
  // numbers must agree.
  ++sent_;
  if (!on_ || message.size() > kMaxCopiedBytes) return;
  Kept kept;
  kept.atMs = nowMs;
  kept.datagram.reserve(4 + message.size());
  // The number goes first, low byte first: 258 becomes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) kept.datagram.push_back(static_cast<uint8_t>(sent_ >> shift));
  kept.datagram.insert(kept.datagram.end(), message.begin(), message.end());
  kept_.push_back(std::move(kept));
}

void CopySender::Copies(uint32_t nowMs, uint32_t windowMs, const std::function<void(std::span<const uint8_t>)>& send) {
  while (!kept_.empty() && nowMs - kept_.front().atMs > windowMs) kept_.pop_front();
  size_t used = 0;
  // Newest first, stopping at the first datagram that would exceed the budget.
  for (auto it = kept_.rbegin(); it != kept_.rend() && used + it->datagram.size() <= kBudgetBytes; ++it) {
    used += it->datagram.size();
    send(it->datagram);
  }
}

void CopyReceiver::Reliable(std::span<const uint8_t> message, const Deliver& deliver) {
  ++reliable_;
  // The stream is in order, so a reliable message is never ahead: it is the next, or a copy of
  // it was delivered already.
  if (reliable_ == delivered_ + 1) DeliverNext(message, deliver);
}

bool CopyReceiver::Copy(std::span<const uint8_t> datagram, const Deliver& deliver) {
  if (datagram.size() < 4 || datagram.size() > 4 + CopySender::kMaxCopiedBytes) return false;
  uint32_t number = 0;
  for (int i = 0; i < 4; ++i) number |= static_cast<uint32_t>(datagram[static_cast<size_t>(i)]) << (8 * i);
  const std::span<const uint8_t> message = datagram.subspan(4);
  // With 5 delivered, copy 7 waits in early_; copy 6 then releases both, and the reliable 6 and 7
  // are ignored when they arrive.
  if (number == delivered_ + 1) {
    DeliverNext(message, deliver);
  } else if (number > delivered_ + 1 && number - delivered_ <= kMaxEarly && early_.size() < kMaxEarly) {
    early_.emplace(number, std::vector<uint8_t>(message.begin(), message.end()));
  }
  return true;
}

void CopyReceiver::DeliverNext(std::span<const uint8_t> message, const Deliver& deliver) {
  ++delivered_;
  deliver(message);
  while (!early_.empty() && early_.begin()->first <= delivered_ + 1) {
    auto next = early_.extract(early_.begin());
    if (next.key() != delivered_ + 1) continue;  // delivered already
    ++delivered_;
    deliver(next.mapped());
  }
}

}  // namespace skiprock::net
