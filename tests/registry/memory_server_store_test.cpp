// The in-memory store keeps its servers in the order of offers; that order must choose exactly as a
// scan of every server with IsBetterOffer does, through heartbeats, offers, holds that end,
// silences and sweeps in any mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "registry/memory_server_store.h"
#include "registry/server_selection.h"
#include "registry_fixture.h"

namespace skiprock::registry {
namespace {

using namespace std::chrono_literals;

/// The selection rules applied by scanning every server.
class ScanningStore {
 public:
  ScanningStore(size_t maxServers, Clock::duration seatHold) : maxServers_(maxServers), seatHold_(seatHold) {}

  ServerStore::PutResult Put(const ServerEntry& entry, Clock::time_point now) {
    for (Server& s : servers_) {
      if (s.entry.address == entry.address && s.entry.port == entry.port) {
        s.entry = entry;
        s.lastHeard = now;
        return ServerStore::PutResult::Updated;
      }
    }
    if (servers_.size() >= maxServers_) return ServerStore::PutResult::Full;
    servers_.push_back({entry, now, {}});
    return ServerStore::PutResult::Added;
  }

  std::optional<ServerEntry> TakeOffer(Clock::time_point now) {
    Server* best = nullptr;
    int32_t bestHeld = 0;
    for (Server& s : servers_) {
      if (s.lastHeard <= now - kServerSilenceLimit) continue;
      const auto held =
          static_cast<int32_t>(std::count_if(s.holds.begin(), s.holds.end(), [&](auto t) { return t > now; }));
      if (!IsJoinable(s.entry, held)) continue;
      if (best == nullptr || IsBetterOffer({&s.entry, held}, {&best->entry, bestHeld})) {
        best = &s;
        bestHeld = held;
      }
    }
    if (best == nullptr) return std::nullopt;
    best->holds.push_back(now + seatHold_);
    return best->entry;
  }

  std::vector<ServerEntry> Live(Clock::time_point now) const {
    std::vector<ServerEntry> live;
    for (const Server& s : servers_) {
      if (s.lastHeard > now - kServerSilenceLimit) live.push_back(s.entry);
    }
    return live;
  }

  std::vector<ServerEntry> DropSilent(Clock::time_point now) {
    std::vector<ServerEntry> dropped;
    std::erase_if(servers_, [&](const Server& s) {
      if (s.lastHeard > now - kServerSilenceLimit) return false;
      dropped.push_back(s.entry);
      return true;
    });
    return dropped;
  }

 private:
  struct Server {
    ServerEntry entry;
    Clock::time_point lastHeard;
    std::vector<Clock::time_point> holds;
  };
  size_t maxServers_;
  Clock::duration seatHold_;
  std::vector<Server> servers_;
};

std::vector<ServerEntry> Sorted(std::vector<ServerEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const ServerEntry& a, const ServerEntry& b) {
    return std::tie(a.address, a.port, a.playerCount, a.gameTimer) <
           std::tie(b.address, b.port, b.playerCount, b.gameTimer);
  });
  return entries;
}

TEST(InMemoryServerStore, ChoosesAsAScanOfEveryServerDoesThroughAnyMixOfRequests) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    ManualClock clock;
    constexpr size_t kMax = 24;
    InMemoryServerStore store(kMax, clock.Function());
    ScanningStore reference(kMax, kSeatHold);
    // Few addresses, ports and values, so that ties, full servers and late matches all come up.
    auto someServer = [&] {
      ServerEntry entry{"10.0.0." + std::to_string(pick(1, 5)), 7000 + pick(0, 5), pick(0, 10),
                        pick(0, 1) ? pick(0, 20) : pick(580, 600)};
      // Some servers fill seats with bots: none to all of their players.
      if (pick(0, 2) == 0) entry.botCount = pick(0, entry.playerCount);
      return entry;
    };
    for (int step = 0; step < 3000; ++step) {
      const int op = pick(0, 99);
      const Clock::time_point now = clock.Now();
      if (op < 40) {
        const ServerEntry entry = someServer();
        ASSERT_EQ(store.Put(entry), reference.Put(entry, now)) << "step " << step;
      } else if (op < 85) {
        const auto expected = reference.TakeOffer(now);
        ASSERT_EQ(store.TakeOffer(), expected) << "step " << step;
      } else if (op < 90) {
        ASSERT_EQ(Sorted(store.Live()), Sorted(reference.Live(now))) << "step " << step;
      } else if (op < 93) {
        ASSERT_EQ(Sorted(store.DropSilent()), Sorted(reference.DropSilent(now))) << "step " << step;
      } else {
        // Up to a silence limit: holds end one by one, together, or servers fall silent.
        clock.Advance(std::chrono::milliseconds(pick(0, 1) ? pick(1, 9000) : pick(9000, 16000)));
      }
    }
  }
}

}  // namespace
}  // namespace skiprock::registry
