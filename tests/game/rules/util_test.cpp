/*
 * Checks two geometry helpers: Util::CheckSameGrid, which tells whether two points lie within half
 * a cell of each other, and Rotate, which turns a vector by degrees. Grid cases come from a table,
 * while rotations are compared with known turns and with the sine and cosine formula.
 */
#include "game/rules/util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace skiprock::game {
namespace {

using engine::Vec2;
using engine::Vec3;

struct GridCase {
  Vec3 a;
  Vec3 b;
  bool same;
};

TEST(CheckSameGrid, StrictlyBelowHalfACellOnBothAxesAndIgnoresZ) {
  // 0.5f is exact in binary, so the cases at the limit separate < from <=.
  const GridCase cases[] = {
      {{10, 5, 0}, {10.5f, 5, 0}, false},   // exactly 0.5 apart on x
      {{0, 0, 0}, {0.5f, 0.2f, 0}, false},  // 0.5 on x, closer on y
      {{0, 0, 0}, {0.49f, 0.2f, 0}, true},
      {{10, 5, 0}, {10.49f, 5.49f, 0}, true},  // 10.49f - 10 rounds to 0.48999977
      {{0, 0, 0}, {0.2f, 0.5f, 0}, false},     // exactly 0.5 on y
      {{0, 0, 0}, {-0.5f, 0, 0}, false},       // the same below zero
      {{-3, -7, 0}, {-3.49f, -6.51f, 0}, true},
      {{4, 4, 0}, {4, 4, 100}, true},  // only z differs
      {{4, 4, -2}, {4.6f, 4, 3}, false},
  };
  for (const GridCase& c : cases) {
    EXPECT_EQ(Util::CheckSameGrid(c.a, c.b), c.same) << ToString(c.a) << " vs " << ToString(c.b);
    // Swapping the points flips the sign of the difference, so a check that forgot the absolute
    // value would fail one way.
    EXPECT_EQ(Util::CheckSameGrid(c.b, c.a), c.same) << "swapped: " << ToString(c.a) << " vs " << ToString(c.b);
  }
}

TEST(Rotate, TurnsCounterClockwise) {
  const Vec2 up = Rotate({1, 0}, 90);
  EXPECT_NEAR(up.x, 0.0f, 1e-6f);
  EXPECT_NEAR(up.y, 1.0f, 1e-6f);

  const Vec2 down = Rotate({1, 0}, -90);
  EXPECT_NEAR(down.x, 0.0f, 1e-6f);
  EXPECT_NEAR(down.y, -1.0f, 1e-6f);

  const Vec2 back = Rotate({1, 0}, 180);
  EXPECT_NEAR(back.x, -1.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.0f, 1e-6f);
}

// Exact equality is possible because the cosine of 0 is 1 and the sine is 0.
TEST(Rotate, ByZeroDegreesReturnsTheVectorUnchanged) { EXPECT_EQ(Rotate({3.25f, -1.5f}, 0), Vec2(3.25f, -1.5f)); }

TEST(Rotate, MatchesTheClosedFormForAnyAngleAndKeepsLength) {
  const Vec2 v{2.0f, 1.0f};
  for (float degrees : {15.0f, 30.0f, -45.0f, 135.0f, 359.0f}) {
    // The reference angle is in double, so the tolerance mainly covers Rotate's float rounding.
    const double t = degrees * std::numbers::pi / 180.0;
    const Vec2 r = Rotate(v, degrees);
    EXPECT_NEAR(r.x, v.x * std::cos(t) - v.y * std::sin(t), 1e-5) << degrees;
    EXPECT_NEAR(r.y, v.x * std::sin(t) + v.y * std::cos(t), 1e-5) << degrees;
    EXPECT_NEAR(r.Magnitude(), v.Magnitude(), 1e-5f) << degrees;
  }
}

}  // namespace
}  // namespace skiprock::game
