/*
 * Checks that analytics components in two worlds, sharing one startup record and one client, start
 * that client a single time and with the expected values.
 */
#include "analytics/analytics.h"

#include <gtest/gtest.h>

#include "analytics/analytics_client.h"
#include "game/rules/config.h"
#include "platform/engine/game_object.h"
#include "platform/engine/world.h"

namespace skiprock::analytics {
namespace {

TEST(Analytics, StartsTheClientOnceWithTheAppIdAndChannelNoVersionAndLoggingOff) {
  SilentAnalyticsClient client;
  AnalyticsStartup startup;
  engine::World first("first");
  engine::World second("second");
  // The worlds run one after the other, so the second component meets the startup record as the
  // first left it. That shared record is what keeps the start count at 1.
  for (engine::World* world : {&first, &second}) {
    engine::World::Scope scope(*world);
    world->BuildObject("Analytics", [&](engine::GameObject& go) {
      auto* analytics = go.AddComponent<Analytics>();
      analytics->channel = "store";
      analytics->client = &client;
      analytics->startup = &startup;
    });
    world->Step(0.02f);
  }
  EXPECT_EQ(client.starts(), 1);
  EXPECT_EQ(client.appId(), game::Config::Get().AnalyticsAppId);
  EXPECT_EQ(client.channel(), "store");
  EXPECT_FALSE(client.gameVersion().has_value());
  EXPECT_FALSE(client.logging());
  EXPECT_TRUE(startup.started());
}

}  // namespace
}  // namespace skiprock::analytics
