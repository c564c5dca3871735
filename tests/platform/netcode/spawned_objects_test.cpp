// The table of spawned objects: lookups must agree with the ordered map after any mix of adds and
// removals (removal moves entries back in the flat table, which is where such tables go wrong).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/netcode/spawned_objects.h"

namespace skiprock::net {
namespace {

NetworkObject* Fake(uintptr_t n) { return reinterpret_cast<NetworkObject*>(n * 16); }

TEST(SpawnedObjects, AgreesWithAnOrderedMapThroughAddsAndRemovals) {
  // Dense ids (as a server gives them), a few far apart, and the wrap-around end of the table.
  for (const uint32_t spread : {64u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(spread);
    SpawnedObjects table;
    std::map<NetworkObjectId, NetworkObject*> expected;
    std::mt19937 random(spread);
    for (int step = 0; step < 4000; ++step) {
      const NetworkObjectId id = 1 + random() % spread;
      if (random() % 3 == 0) {
        table.erase(id);
        expected.erase(id);
      } else {
        table.Add(id, Fake(step + 1));
        expected[id] = Fake(step + 1);
      }
      ASSERT_EQ(table.size(), expected.size());
      if (step % 97 != 0) continue;
      for (const auto& [known, object] : expected) ASSERT_EQ(table.Find(known), object) << known;
      for (int probe = 0; probe < 200; ++probe) {
        const NetworkObjectId any = 1 + random() % spread;
        ASSERT_EQ(table.Find(any), expected.contains(any) ? expected[any] : nullptr) << any;
      }
    }
    // Iteration is in id order.
    auto it = expected.begin();
    for (const auto& [id, object] : table) {
      ASSERT_NE(it, expected.end());
      EXPECT_EQ(id, it->first);
      EXPECT_EQ(object, it->second);
      ++it;
    }
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.Find(expected.empty() ? 1 : expected.begin()->first), nullptr);
  }
}

}  // namespace
}  // namespace skiprock::net
