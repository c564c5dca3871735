#include "registry/memory_server_store.h"

#include <fmt/format.h>

#include <mutex>

#include "registry/server_selection.h"

namespace skiprock::registry {

InMemoryServerStore::InMemoryServerStore(size_t maxServers, ClockFunction clock, Clock::duration seatHold)
    : maxServers_(maxServers), clock_(std::move(clock)), seatHold_(seatHold) {}

std::string InMemoryServerStore::KeyOf(const ServerEntry& entry) {
  // An address never holds '|', so the key is unique for every (address, port).
  return fmt::format("{}|{}", entry.address, entry.port);
}

ServerStore::PutResult InMemoryServerStore::Put(const ServerEntry& entry) {
  std::string key = KeyOf(entry);
  const Clock::time_point now = Now();
  std::unique_lock lock(mutex_);
  if (auto found = indexByKey_.find(key); found != indexByKey_.end()) {
    Record& record = records_[found->second];
    record.entry = entry;
    record.lastHeard = now;
    return PutResult::Updated;
  }
  if (records_.size() >= maxServers_) return PutResult::Full;
  indexByKey_.emplace(std::move(key), records_.size());
  records_.push_back(Record{entry, now, std::make_unique<SeatHolds>()});
  return PutResult::Added;
}

const InMemoryServerStore::Record* InMemoryServerStore::Best(Clock::time_point now) const {
  const Clock::time_point cutoff = now - kServerSilenceLimit;
  const Record* best = nullptr;
  int32_t bestHeld = 0;
  for (const Record& record : records_) {
    if (record.lastHeard <= cutoff) continue;
    const OfferCandidate candidate{&record.entry, record.holds->Live(now)};
    if (!IsJoinable(record.entry, candidate.heldSeats)) continue;
    if (!best || IsBetterOffer(candidate, {&best->entry, bestHeld})) {
      best = &record;
      bestHeld = candidate.heldSeats;
    }
  }
  return best;
}

std::optional<ServerEntry> InMemoryServerStore::TakeOffer() {
  const Clock::time_point now = Now();
  // Offers on many threads choose at once under the shared lock. When another offer took the
  // chosen server's last seat in between, TryHold refuses and the offer chooses again: each refusal
  // is a seat someone else got, so this ends.
  std::shared_lock lock(mutex_);
  for (;;) {
    const Record* best = Best(now);
    if (!best) return std::nullopt;
    if (best->holds->TryHold(best->entry, now, now + seatHold_)) return best->entry;
  }
}

std::vector<ServerEntry> InMemoryServerStore::Live() {
  const Clock::time_point cutoff = Now() - kServerSilenceLimit;
  std::vector<ServerEntry> live;
  std::shared_lock lock(mutex_);
  for (const Record& record : records_) {
    if (record.lastHeard > cutoff) live.push_back(record.entry);
  }
  return live;
}

std::vector<ServerEntry> InMemoryServerStore::DropSilent() {
  const Clock::time_point cutoff = Now() - kServerSilenceLimit;
  std::vector<ServerEntry> removed;
  std::unique_lock lock(mutex_);
  for (size_t i = 0; i < records_.size();) {
    if (records_[i].lastHeard > cutoff) {
      ++i;
      continue;
    }
    // Swap-remove: move the last record into the hole and fix its index.
    indexByKey_.erase(KeyOf(records_[i].entry));
    removed.push_back(std::move(records_[i].entry));
    if (i + 1 != records_.size()) {
      records_[i] = std::move(records_.back());
      indexByKey_[KeyOf(records_[i].entry)] = i;
    }
    records_.pop_back();
  }
  return removed;
}

}  // namespace skiprock::registry
