// The registry's /metrics families, through the real service on a hand-driven clock.
#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace skiprock::registry {
namespace {

using RegistryMetricsTest = RegistryFixture;

TEST_F(RegistryMetricsTest, RequestsAreCountedByRouteAndStatusAndOffersHoldSeatsForTheirTime) {
  RegistryOptions options = Options();
  options.token = "metrics-test-token";
  StartRegistry(options);
  const httplib::Headers auth{{"Authorization", "Bearer metrics-test-token"}};
  ASSERT_EQ(Register("10.0.0.1", 7777, 1, 20, auth), 200);
  ASSERT_EQ(Register("10.0.0.1", 7777, 1, 20), 403);
  EXPECT_EQ(GetServer()["ip"], "10.0.0.1");
  EXPECT_EQ(GetServer()["ip"], "10.0.0.1");
  EXPECT_EQ(Get("/nowhere").first, 404);

  std::string text = service->MetricsText();
  for (const char* line : {"skiprock_registry_requests_total{route=\"set_server\",status=\"200\"} 1\n",
                           "skiprock_registry_requests_total{route=\"set_server\",status=\"403\"} 1\n",
                           "skiprock_registry_requests_total{route=\"get_server\",status=\"200\"} 2\n",
                           "skiprock_registry_requests_total{route=\"other\",status=\"404\"} 1\n",
                           "skiprock_registry_request_duration_seconds_count{route=\"get_server\"} 2\n",
                           "skiprock_registry_seats_held 2\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  }
  // The holds end with the seat hold (8 s); a second's rounding may keep them a little longer.
  clock.Advance(std::chrono::seconds(10));
  text = service->MetricsText();
  EXPECT_NE(text.find("skiprock_registry_seats_held 0\n"), std::string::npos) << text;
}

TEST(RegistryMetricsCounts, StoreErrorsAreCountedByReasonWithTheLabelSetBounded) {
  RegistryMetrics metrics;
  metrics.StoreError("timed out");
  metrics.StoreError("timed out");
  for (int i = 0; i < 40; ++i) metrics.StoreError("reason " + std::to_string(i));
  metrics::MetricsText out;
  metrics.Write(out, Clock::now());
  const std::string& text = out.text();
  EXPECT_NE(text.find("skiprock_registry_store_errors_total{reason=\"timed out\"} 2\n"), std::string::npos) << text;
  // 16 reasons at most: the first 15 new ones keep their name, the other 25 are "other".
  EXPECT_NE(text.find("skiprock_registry_store_errors_total{reason=\"other\"} 25\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("reason 20"), std::string::npos);
}

}  // namespace
}  // namespace skiprock::registry
