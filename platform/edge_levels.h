#pragma once
// The level a pixel gets from the share of its square on the inner side of a straight edge,
// looked up in a table rather than worked out: for the many edge pixels of a ring, where the
// share's divisions and branches would cost more than the rest of the pixel. Within 2 levels
// of CoverageLevel(SortedSquareCoverage(...)).

#include <algorithm>
#include <cstdint>

#include "platform/pixel_coverage.h"

namespace platform {

class EdgeLevels {
 public:
  // Built on first use; shared and never changed after.
  static const EdgeLevels& Table();

  // The edge `distancePx` beyond the pixel's centre (negative: short of it), its normal's
  // absolute components multiplying to `normalProduct`: 0 along a row or a column, 0.5 on a
  // diagonal (the square's share is the same for either order of the two).
  uint32_t Level(double distancePx, double normalProduct) const {
    const double step = std::min(std::max(distancePx * kStepsPerPx + kMiddleStep, 0.0),
                                 static_cast<double>(kDistanceSteps));
    const int productRow = static_cast<int>(normalProduct * (2 * kProductSteps) + 0.5);
    return levels_[productRow][static_cast<int>(step)];
  }

 private:
  // Beyond half the diagonal on either side an edge covers all of the pixel or none of it.
  static constexpr int kDistanceSteps = 256;
  static constexpr double kStepsPerPx = kDistanceSteps / (2 * kHalfDiagonalPx);
  static constexpr double kMiddleStep = kDistanceSteps / 2 + 0.5;  // rounded to the nearest
  static constexpr int kProductSteps = 32;  // from 0 to 0.5

  EdgeLevels();

  uint8_t levels_[kProductSteps + 1][kDistanceSteps + 1];
};

}  // namespace platform
