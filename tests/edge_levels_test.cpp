// The looked-up levels of a straight edge across a pixel against the share worked out exactly.

#include "platform/edge_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using platform::CoverageLevel;
using platform::EdgeLevels;
using platform::kHalfDiagonalPx;
using platform::SortedSquareCoverage;

// Every direction from along a row to the diagonal, every distance across the pixel and
// beyond it, finer than the table's steps.
TEST(EdgeLevels, LevelIsWithinTwoOfTheWorkedOutShare) {
  const EdgeLevels& table = EdgeLevels::Table();
  int largest = 0;
  for (int i = 0; i <= 450; ++i) {
    const double angle = i / 10.0 * 3.14159265358979323846 / 180;
    const double a = std::cos(angle);
    const double b = std::sin(angle);
    for (int j = -1000; j <= 1000; ++j) {
      const double distancePx = j / 1000.0;
      const int exact = static_cast<int>(CoverageLevel(SortedSquareCoverage(distancePx, a, b)));
      const int looked = static_cast<int>(table.Level(distancePx, a * b));
      largest = std::max(largest, std::abs(looked - exact));
    }
  }
  EXPECT_LE(largest, 2);
}

// Beyond half the diagonal an edge leaves a pixel wholly covered or untouched, whatever its
// direction: no level is lost to the table's ends.
TEST(EdgeLevels, FarEdgesGiveNoneOrAll) {
  const EdgeLevels& table = EdgeLevels::Table();
  for (double product : {0.0, 0.3, 0.5}) {
    for (double distancePx : {kHalfDiagonalPx, 0.9, 5.0, 1e9}) {
      EXPECT_EQ(table.Level(distancePx, product), 255u) << distancePx << " " << product;
      EXPECT_EQ(table.Level(-distancePx, product), 0u) << distancePx << " " << product;
    }
  }
}

}  // namespace
