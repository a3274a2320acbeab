/*
 * Tabulates pixel coverage levels, once on first use, by distance from an edge and the product of
 * a unit vector's two components.
 */
#include "platform/edge_levels.h"

#include <algorithm>
#include <cmath>

namespace platform {

const EdgeLevels& EdgeLevels::Table() {
  static const EdgeLevels table;
  return table;
}

EdgeLevels::EdgeLevels() {
  for (int row = 0; row <= kProductSteps; ++row) {
    // a * b = product and a^2 + b^2 = 1: (a + b)^2 = 1 + 2 product, (a - b)^2 = 1 - 2 product.
    const double product = 0.5 * row / kProductSteps;
    const double sum = std::sqrt(1 + 2 * product);
    const double difference = std::sqrt(std::max(0.0, 1 - 2 * product));
    // a is never the smaller: row 0 gives a = 1 and b = 0, the last row about 0.707 for both.
    const double a = (sum + difference) / 2;
    const double b = (sum - difference) / 2;
    for (int step = 0; step <= kDistanceSteps; ++step) {
      // Step kDistanceSteps / 2 stands for distance 0, lower steps for negative distances.
      const double distancePx = (step - kDistanceSteps / 2) / kStepsPerPx;
      levels_[row][step] =
          static_cast<uint8_t>(CoverageLevel(SortedSquareCoverage(distancePx, a, b)));
    }
  }
}

}  // namespace platform
