/*
 * Keeps the servers in memory, with an ordered set of those that can be offered now, so the best
 * offer is its first element. Time moves the set as well as calls do: Put and TakeOffer first run
 * Advance, which withdraws silent servers and ends expired seat holds. One mutex guards the
 * indexes, and the private helpers expect it to be held.
 */
#include "registry/memory_server_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "registry/server_selection.h"

namespace skiprock::registry {

// Compares through the record pointer, so an entry must not change while its record is placed.
// Address and port break ties, which keeps equal offers distinct in the set.
bool InMemoryServerStore::Place::operator<(const Place& other) const {
  // The order of IsBetterOffer: people there, fewest seats left, least elapsed, then address and port.
  return std::tie(alone, seatsLeft, gameTimer, record->entry.address, record->entry.port) <
         std::tie(other.alone, other.seatsLeft, other.gameTimer, other.record->entry.address, other.record->entry.port);
}

InMemoryServerStore::InMemoryServerStore(size_t maxServers, ClockFunction clock, Clock::duration seatHold)
    : maxServers_(maxServers), clock_(std::move(clock)), seatHold_(seatHold) {}

std::string InMemoryServerStore::KeyOf(const ServerEntry& entry) {
  // An address never holds '|', so the key is unique for every (address, port).
  return fmt::format("{}|{}", entry.address, entry.port);
}

void InMemoryServerStore::Unplace(Record& record) {
  if (!record.placed) return;
  offers_.erase(record.place);
  record.placed = false;
}

// Recomputes the place from scratch; a silent or unjoinable server stays out of the offers. Held
// seats count as taken here.
void InMemoryServerStore::Reorder(Record& record, Clock::time_point now) {
  Unplace(record);
  const auto held = static_cast<int32_t>(record.holds.size());
  if (record.lastHeard <= now - kServerSilenceLimit || !IsJoinable(record.entry, held)) return;
  record.place =
      offers_.insert({PeoplePlaying(record.entry) == 0, SeatsLeft(record.entry, held), record.entry.gameTimer, &record})
          .first;
  record.placed = true;
}

void InMemoryServerStore::Advance(Clock::time_point now) {
  const Clock::time_point cutoff = now - kServerSilenceLimit;
  // Starts just past the last cutoff, since servers up to it were withdrawn earlier; UINT64_MAX
  // skips every id heard at that same instant.
  for (auto it = heard_.upper_bound({silentUpTo_, UINT64_MAX}); it != heard_.end() && it->first <= cutoff; ++it)
    Unplace(records_.at(it->second));
  silentUpTo_ = std::max(silentUpTo_, cutoff);
  while (!holdEnds_.empty() && holdEnds_.top().at <= now) {
    const HoldEnd end = holdEnds_.top();
    holdEnds_.pop();
    const auto found = records_.find(end.record);
    // Ids are not reused, so a stale hold end cannot reach a newer server.
    if (found == records_.end()) continue;  // dropped since
    Record& record = found->second;
    while (!record.holds.empty() && record.holds.front() <= now) record.holds.pop_front();
    Reorder(record, now);
  }
}

ServerStore::PutResult InMemoryServerStore::Put(const ServerEntry& entry) {
  std::string key = KeyOf(entry);
  std::lock_guard lock(mutex_);
  // Time never runs backwards here even if the clock does, which keeps each record's holds sorted
  // by end.
  const Clock::time_point now = latest_ = std::max(latest_, Now());
  Advance(now);
  Record* record = nullptr;
  PutResult result = PutResult::Updated;
  if (auto found = idByKey_.find(key); found != idByKey_.end()) {
    record = &records_.at(found->second);
    // Must use the old lastHeard, which is half of the index key. Existing holds survive the
    // update.
    heard_.erase({record->lastHeard, record->id});
  } else {
    // Only new servers are refused when full; known ones can still update.
    if (records_.size() >= maxServers_) return PutResult::Full;
    const uint64_t id = nextId_++;
    idByKey_.emplace(std::move(key), id);
    record = &records_[id];
    record->id = id;
    result = PutResult::Added;
  }
  // Unplaced before the entry changes: its place is found by the old key.
  Unplace(*record);
  record->entry = entry;
  record->lastHeard = now;
  heard_.emplace(now, record->id);
  Reorder(*record, now);
  return result;
}

std::optional<ServerEntry> InMemoryServerStore::TakeOffer() {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = latest_ = std::max(latest_, Now());
  Advance(now);
  if (offers_.empty()) return std::nullopt;
  Record& best = *offers_.begin()->record;
  const Clock::time_point until = now + seatHold_;
  best.holds.push_back(until);
  holdEnds_.push({until, best.id});
  // The held seat changes the sort key, so the next caller may get another server.
  Reorder(best, now);
  return best.entry;
}

std::vector<ServerEntry> InMemoryServerStore::Live() {
  std::vector<ServerEntry> live;
  std::lock_guard lock(mutex_);
  // Reads the time without storing it, as nothing is advanced; entries come out most recently
  // heard first.
  const Clock::time_point cutoff = std::max(latest_, Now()) - kServerSilenceLimit;
  for (auto it = heard_.rbegin(); it != heard_.rend() && it->first > cutoff; ++it)
    live.push_back(records_.at(it->second).entry);
  return live;
}

std::vector<ServerEntry> InMemoryServerStore::DropSilent() {
  std::vector<ServerEntry> removed;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = latest_ = std::max(latest_, Now());
  const Clock::time_point cutoff = now - kServerSilenceLimit;
  while (!heard_.empty() && heard_.begin()->first <= cutoff) {
    const uint64_t id = heard_.begin()->second;
    heard_.erase(heard_.begin());
    Record& record = records_.at(id);
    Unplace(record);
    // The key is built from the entry, so this comes before the entry is moved out.
    idByKey_.erase(KeyOf(record.entry));
    removed.push_back(std::move(record.entry));
    records_.erase(id);  // its hold ends still queued find nothing
  }
  return removed;
}

}  // namespace skiprock::registry
