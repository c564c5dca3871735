/*
 * Feeds FrameTimes known durations and checks which sample each percentile picks, how old frames
 * give way to new ones, and the return to empty.
 */
#include "app/frame_times.h"

#include <gtest/gtest.h>

namespace skiprock::app {
namespace {

TEST(FrameTimes, PercentilesByNearestRank) {
  FrameTimes times;
  EXPECT_EQ(times.Percentile(50), 0.0);
  for (int ms : {9, 1, 7, 3, 5, 2, 8, 4, 10, 6}) times.Add(ms);
  const struct {
    int percent;
    double ms;
  } cases[] = {{0, 1}, {10, 1}, {50, 5}, {51, 6}, {95, 10}, {100, 10}, {-5, 1}, {250, 10}};
  // Nearest rank rounds up: of 10 samples, 51 percent is 5.1, so the 6th smallest. Percents
  // outside 0..100 give the smallest or largest.
  for (const auto& c : cases) EXPECT_EQ(times.Percentile(c.percent), c.ms) << c.percent;
}

TEST(FrameTimes, KeepsOnlyTheMostRecentFramesAndStartsAfreshWhenCleared) {
  FrameTimes times;
  for (size_t i = 0; i < FrameTimes::kKept; ++i) times.Add(100.0);
  for (size_t i = 0; i < FrameTimes::kKept / 2 + 1; ++i) times.Add(1.0);
  // count() is the total added, not the number kept.
  EXPECT_EQ(times.count(), FrameTimes::kKept * 3 / 2 + 1);
  EXPECT_EQ(times.Percentile(50), 1.0);  // the newer half pushed out as many of the old
  EXPECT_EQ(times.Percentile(100), 100.0);
  times.Clear();
  EXPECT_EQ(times.count(), 0u);
  times.Add(4.0);
  EXPECT_EQ(times.Percentile(95), 4.0);
}

}  // namespace
}  // namespace skiprock::app
