/*
 * Compares the Prometheus text that MetricsText builds, character for character, for counters,
 * gauges and histograms.
 */
#include <gtest/gtest.h>

#include "platform/metrics/histogram.h"
#include "platform/metrics/metrics_text.h"

namespace skiprock::metrics {
namespace {

TEST(MetricsText, FamiliesAreNamedOnceAndLabelValuesAreEscaped) {
  MetricsText out;
  // Both calls share one family name, so HELP and TYPE appear once. In label values the quote,
  // backslash and line break are escaped; in the help text the line break is.
  out.Counter("x_refused_total", "Refused\nby reason", 2, {{"reason", "say \"no\"\\now"}});
  out.Counter("x_refused_total", "Refused\nby reason", 3, {{"reason", "line\nbreak"}});
  out.Gauge("x_players", "Players", 4.5);
  EXPECT_EQ(out.text(),
            "# HELP x_refused_total Refused\\nby reason\n"
            "# TYPE x_refused_total counter\n"
            "x_refused_total{reason=\"say \\\"no\\\"\\\\now\"} 2\n"
            "x_refused_total{reason=\"line\\nbreak\"} 3\n"
            "# HELP x_players Players\n"
            "# TYPE x_players gauge\n"
            "x_players 4.5\n");
}

TEST(MetricsText, HistogramBucketsAreCumulativeWithABoundInclusive) {
  Histogram h{0.01, 0.1};
  // 0.005 and 0.01 fall in the first bucket, as a bound includes its own value. 0.05 brings the
  // second to 3, and 2.0 counts only under +Inf, giving 4. The sum is 2.065.
  for (double seconds : {0.005, 0.01, 0.05, 2.0}) h.Observe(seconds);
  MetricsText out;
  out.Histogram("x_seconds", "Time", h, {{"route", "a"}});
  EXPECT_EQ(out.text(),
            "# HELP x_seconds Time\n"
            "# TYPE x_seconds histogram\n"
            "x_seconds_bucket{route=\"a\",le=\"0.01\"} 2\n"
            "x_seconds_bucket{route=\"a\",le=\"0.1\"} 3\n"
            "x_seconds_bucket{route=\"a\",le=\"+Inf\"} 4\n"
            "x_seconds_sum{route=\"a\"} 2.065\n"
            "x_seconds_count{route=\"a\"} 4\n");
}

}  // namespace
}  // namespace skiprock::metrics
