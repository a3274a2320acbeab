#include "platform/sector_fill.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

// An interval of positions along a row; empty when low > high.
struct Run {
  double low;
  double high;
};

Run Intersect(Run a, Run b) { return {std::max(a.low, b.low), std::min(a.high, b.high)}; }

// The positions x of a row where k x + c >= 0.
Run HalfPlane(double k, double c) {
  constexpr double kFar = 1e9;
  if (k > 0) return {-c / k, kFar};
  if (k < 0) return {-kFar, -c / k};
  return c >= 0 ? Run{-kFar, kFar} : Run{kFar, -kFar};
}

// The pixels whose centres lie in (low, high] of a row, within the clip.
void FillRun(uint32_t* line, const PixelClip& clip, Run run, uint32_t argb) {
  if (!(run.low < run.high)) return;
  const int from = FloorPixel(run.low - 0.5, clip.left - 1, clip.right) + 1;
  const int to = FloorPixel(run.high - 0.5, clip.left - 1, clip.right - 1) + 1;
  if (from < to) std::fill(line + from, line + to, argb);
}

// The rows whose centres lie in (top, bottom], within the clip: first..last - 1. A row whose
// centre lies on a top edge is outside the shape below it, and one on a bottom edge inside.
void RowsBetween(double top, double bottom, const PixelClip& clip, int& first, int& last) {
  first = FloorPixel(top - 0.5, clip.top - 1, clip.bottom) + 1;
  last = FloorPixel(bottom - 0.5, clip.top - 1, clip.bottom - 1) + 1;
}

// A direction as (x, up) on the screen, for an angle in Qt's degrees.
struct Direction {
  double x;
  double up;
};

// From the centre to where the circle's arc at `deg` begins or ends, on the grid of 1/64 pixel
// on which Qt places a path's points: a radius that is upright or level to within that is
// exactly so in Qt's path, and a pixel centre on it goes by the rule for edges.
Direction RadiusAt(double deg, double radiusPx) {
  constexpr double kDegToRad = std::numbers::pi / 180;
  constexpr double kGrid = 64;
  return {std::round(radiusPx * std::cos(deg * kDegToRad) * kGrid) / kGrid,
          std::round(radiusPx * std::sin(deg * kDegToRad) * kGrid) / kGrid};
}

// The points p (from the centre, up positive) of a row at height `up` that lie counter-
// clockwise of `from` and clockwise of `to`: cross(from, p) >= 0 and cross(p, to) >= 0. For
// directions less than half a turn apart, the wedge between them. Neither need be of unit
// length.
Run Wedge(Direction from, Direction to, double up) {
  return Intersect(HalfPlane(-from.up, from.x * up), HalfPlane(to.up, -to.x * up));
}

}  // namespace

// Each row meets the circle in one run. A sector of at most half a turn is the circle's part
// within its wedge, one run again; a larger one is the circle without the wedge left open,
// which may part the run in two.
void FillSector(const PixelRows& rows, const PixelClip& clip, const Sector& sector, Color color) {
  if (sector.radiusPx <= 0 || sector.sweepDeg <= 0) return;
  const uint32_t argb = 0xff000000u | color;
  const bool whole = sector.sweepDeg >= 360;
  const bool convex = sector.sweepDeg <= 180;
  const Direction start = RadiusAt(sector.startDeg, sector.radiusPx);
  const Direction end = RadiusAt(sector.startDeg + sector.sweepDeg, sector.radiusPx);
  const double radiusSquared = sector.radiusPx * sector.radiusPx;

  int first, last;
  RowsBetween(sector.centerY - sector.radiusPx, sector.centerY + sector.radiusPx, clip, first,
              last);
  for (int y = first; y < last; ++y) {
    const double dy = y + 0.5 - sector.centerY;
    const double halfSquared = radiusSquared - dy * dy;
    if (halfSquared <= 0) continue;
    const double half = std::sqrt(halfSquared);
    const Run circle{-half, half};
    uint32_t* line = rows.Row(y);
    const auto fill = [&](Run run) {
      FillRun(line, clip, {sector.centerX + run.low, sector.centerX + run.high}, argb);
    };
    if (whole) {
      fill(circle);
    } else if (convex) {
      fill(Intersect(circle, Wedge(start, end, -dy)));
    } else {
      const Run gap = Wedge(end, start, -dy);
      if (!(gap.low < gap.high)) {
        fill(circle);
      } else {
        fill(Intersect(circle, {-half, gap.low}));
        fill(Intersect(circle, {gap.high, half}));
      }
    }
  }
}

}  // namespace platform
