#include "platform/ring_raster.h"

#include <algorithm>
#include <cmath>

#include "platform/edge_levels.h"

namespace platform {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
  double x;
  double y;
};

double Cross(Vec u, Vec v) { return u.x * v.y - u.y * v.x; }

// An interval of column offsets; lo >= hi: none.
struct Range {
  double lo;
  double hi;
};

constexpr double kUnbounded = 1e300;
// Beyond rounding: a column this far from a ray's crossing of its row is surely on its side.
constexpr double kSideMarginPx = 1e-6;

// Where k * dx + c > 0 along a row, widened by `marginPx` on each side (negative: narrowed).
Range PositiveWhere(double k, double c, double marginPx) {
  if (k == 0) return c > -marginPx ? Range{-kUnbounded, kUnbounded} : Range{0, 0};
  const double crossing = -c / k;
  if (k > 0) return {crossing - marginPx, kUnbounded};
  return {-kUnbounded, crossing + marginPx};
}

Range Intersection(Range a, Range b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// For a pen wider than a pixel's diagonal: the level of a pixel in the span, taken as cut by
// the nearer of the pen's two circles alone, straight across it, its normal along the offset
// (dx, dy). 0 beyond the reach, 255 wholly under the pen.
uint32_t OneEdgeLevel(const EdgeLevels& edges, double radiusPx, double halfWidthPx, double dx,
                      double absDy, double distanceSquared) {
  const double inside = halfWidthPx - std::abs(std::sqrt(distanceSquared) - radiusPx);
  // The product of the normal's components; the centre itself has none.
  const double normalProduct = std::abs(dx) * absDy / std::max(distanceSquared, 1e-300);
  return edges.Level(inside, normalProduct);
}

// Where a row's pixel centres are surely in the arc's span (`inside`), or surely out of it,
// as column offsets from the centre.
struct RowSpan {
  Range columns;
  bool inside;

  // Whether every pixel centre from dxFrom to dxTo across is in the span; false where that is
  // not sure.
  bool HoldsRun(double dxFrom, double dxTo) const {
    if (inside) return columns.lo <= dxFrom && dxTo <= columns.hi;
    return dxTo < columns.lo || dxFrom > columns.hi;
  }
};

// Geometry of one arc, worked out once for all its pixels. Offsets from the centre are in
// screen axes (y down); the span test turns them to Qt's (y up).
class ArcShape {
 public:
  explicit ArcShape(const RingArc& arc)
      : arc_(arc),
        halfWidth_(arc.penWidthPx / 2),
        outer_(arc.radiusPx + halfWidth_),
        inner_(arc.radiusPx - halfWidth_),
        whole_(arc.sweepDeg >= 360),
        halfTurnAtMost_(arc.sweepDeg <= 180),
        // A pen wider than the pixel's diagonal never has both edges in one pixel.
        oneEdgePerPixel_(arc.penWidthPx > 2 * kHalfDiagonalPx),
        edges_(EdgeLevels::Table()) {
    const double start = arc.startDeg * kPi / 180;
    const double end = (arc.startDeg + arc.sweepDeg) * kPi / 180;
    startRay_ = {std::cos(start), std::sin(start)};
    endRay_ = {std::cos(end), std::sin(end)};
    startEnd_ = {arc.radiusPx * startRay_.x, -arc.radiusPx * startRay_.y};
    endEnd_ = {arc.radiusPx * endRay_.x, -arc.radiusPx * endRay_.y};

    const double outerReach = outer_ + kHalfDiagonalPx;
    const double innerReach = inner_ - kHalfDiagonalPx;
    const double fullOuter = outer_ - kHalfDiagonalPx;
    // Without a hole the pen covers the centre: no inner edge.
    const double fullInner = inner_ > 0 ? inner_ + kHalfDiagonalPx : 0;
    outerReachSquared_ = outerReach * outerReach;
    innerReachSquared_ = innerReach > 0 ? innerReach * innerReach : 0;
    // No pixel lies wholly under a pen narrower than a pixel's diagonal.
    fullOuterSquared_ = fullOuter > fullInner ? fullOuter * fullOuter : -1;
    fullInnerSquared_ = fullInner * fullInner;
  }

  // Pixels whose centres lie this far from the centre, squared, may be touched.
  double OuterReachSquared() const { return outerReachSquared_; }
  double InnerReachSquared() const { return innerReachSquared_; }

  // The bounding box of the pen's pixels, as offsets from the centre: the two ends and every
  // point at 0, 90, 180 and 270 degrees that the arc passes.
  void Bounds(double& left, double& top, double& right, double& bottom) const {
    if (whole_) {
      left = top = -outer_;
      right = bottom = outer_;
      return;
    }
    left = std::min(startEnd_.x, endEnd_.x);
    right = std::max(startEnd_.x, endEnd_.x);
    top = std::min(startEnd_.y, endEnd_.y);
    bottom = std::max(startEnd_.y, endEnd_.y);
    const double r = arc_.radiusPx;
    if (InSpan({r, 0})) right = r;
    if (InSpan({0, -r})) top = -r;
    if (InSpan({-r, 0})) left = -r;
    if (InSpan({0, r})) bottom = r;
    left -= halfWidth_;
    top -= halfWidth_;
    right += halfWidth_;
    bottom += halfWidth_;
  }

  // Coverage level of the pixel whose centre lies at `offset` (screen axes) from the
  // circle's centre, `distanceSquared` away from it.
  uint32_t Level(Vec offset, double distanceSquared) const {
    if (whole_ || InSpan(offset)) return LevelInSpan(offset, distanceSquared);
    if (distanceSquared >= outerReachSquared_ || distanceSquared <= innerReachSquared_) return 0;
    return CoverageLevel(std::max(EndCoverage(offset, startEnd_), EndCoverage(offset, endEnd_)));
  }

  // The same for a pixel known to lie in the arc's span.
  uint32_t LevelInSpan(Vec offset, double distanceSquared) const {
    if (distanceSquared >= outerReachSquared_ || distanceSquared <= innerReachSquared_) return 0;
    if (WhollyCovered(distanceSquared)) return 255;
    if (!oneEdgePerPixel_) return CoverageLevel(BandCoverage(offset, distanceSquared));
    return OneEdgeLevel(edges_, arc_.radiusPx, halfWidth_, offset.x, std::abs(offset.y),
                        distanceSquared);
  }

  bool Whole() const { return whole_; }
  bool OneEdgePerPixel() const { return oneEdgePerPixel_; }
  const EdgeLevels& Edges() const { return edges_; }

  bool WhollyCovered(double distanceSquared) const {
    return distanceSquared <= fullOuterSquared_ && distanceSquared >= fullInnerSquared_;
  }

  // The span test along the row `dy` below the centre, worked out once for all its runs; for an
  // arc, not the whole circle.
  RowSpan SpanOnRow(double dy) const {
    if (halfTurnAtMost_) {
      // InSpan: Cross(start, p) >= 0 and Cross(p, end) >= 0, p = (dx, -dy).
      return {Intersection(PositiveWhere(-startRay_.y, -startRay_.x * dy, -kSideMarginPx),
                           PositiveWhere(endRay_.y, endRay_.x * dy, -kSideMarginPx)),
              true};
    }
    // Out of the span: Cross(end, p) > 0 and Cross(p, start) > 0.
    const Range out = Intersection(PositiveWhere(-endRay_.y, -endRay_.x * dy, kSideMarginPx),
                                   PositiveWhere(startRay_.y, startRay_.x * dy, kSideMarginPx));
    if (out.lo >= out.hi) return {{-kUnbounded, kUnbounded}, true};
    return {out, false};
  }

 private:
  // Counter-clockwise from the start ray to the end ray, in Qt's axes.
  bool InSpan(Vec screenOffset) const {
    const Vec p{screenOffset.x, -screenOffset.y};
    if (halfTurnAtMost_) return Cross(startRay_, p) >= 0 && Cross(p, endRay_) >= 0;
    return !(Cross(endRay_, p) > 0 && Cross(p, startRay_) > 0);
  }

  // Between the two circles r - w/2 and r + w/2, each taken as straight across a pixel: for a
  // pen narrow enough that both may cross one pixel.
  double BandCoverage(Vec offset, double distanceSquared) const {
    const double distance = std::sqrt(distanceSquared);
    if (distance < 1e-9) return inner_ <= 0 ? 1 : 0;
    // The normal's components, larger first.
    const double a = std::max(std::abs(offset.x), std::abs(offset.y)) / distance;
    const double b = std::min(std::abs(offset.x), std::abs(offset.y)) / distance;
    const double insideOuter =
        distance <= outer_ - kHalfDiagonalPx ? 1 : SortedSquareCoverage(outer_ - distance, a, b);
    const double insideInner = distance >= inner_ + kHalfDiagonalPx || inner_ <= 0
                                   ? 0
                                   : SortedSquareCoverage(inner_ - distance, a, b);
    return insideOuter - insideInner;
  }

  // The round end around an end point of the arc.
  double EndCoverage(Vec offset, Vec endPoint) const {
    const Vec d{offset.x - endPoint.x, offset.y - endPoint.y};
    const double distanceSquared = d.x * d.x + d.y * d.y;
    const double reach = halfWidth_ + kHalfDiagonalPx;
    if (distanceSquared >= reach * reach) return 0;
    const double distance = std::sqrt(distanceSquared);
    if (distance < 1e-9) return SquareCoverage(halfWidth_, 1, 0);
    return SquareCoverage(halfWidth_ - distance, d.x / distance, d.y / distance);
  }

  RingArc arc_;
  double halfWidth_;
  double outer_;
  double inner_;
  bool whole_;
  bool halfTurnAtMost_;  // the span test's two rays bound the span, not the rest
  bool oneEdgePerPixel_;
  const EdgeLevels& edges_;
  Vec startRay_{};  // unit vectors, Qt's axes
  Vec endRay_{};
  Vec startEnd_{};  // end points, screen axes from the centre
  Vec endEnd_{};
  double outerReachSquared_;
  double innerReachSquared_;  // 0: no hole
  double fullOuterSquared_;  // pixels between these two lie wholly under the pen; -1: none
  double fullInnerSquared_;
};

}  // namespace

void DrawRingArc(const PixelRows& rows, const PixelClip& clip, const RingArc& arc, Color color) {
  if (arc.penWidthPx <= 0 || arc.radiusPx < 0 || arc.sweepDeg <= 0) return;
  const ArcShape shape(arc);
  const uint32_t argb = 0xff000000u | color;
  PenBlend pen(argb);

  double left, top, right, bottom;
  shape.Bounds(left, top, right, bottom);
  const int x0 = FloorPixel(arc.centerX + left - 1, clip.left, clip.right);
  const int x1 = CeilPixel(arc.centerX + right + 1, clip.left, clip.right);
  const int y0 = FloorPixel(arc.centerY + top - 1, clip.top, clip.bottom);
  const int y1 = CeilPixel(arc.centerY + bottom + 1, clip.top, clip.bottom);
  // Column x's centre lies x - columnOrigin across from the circle's centre.
  const double columnOrigin = arc.centerX - 0.5;
  const EdgeLevels& edges = shape.Edges();
  const double halfWidthPx = arc.penWidthPx / 2;

  // Read once here rather than from the shape at every pixel.
  const double centerX = arc.centerX;
  const double radiusPx = arc.radiusPx;
  const double outerReachSquared = shape.OuterReachSquared();
  const double innerReachSquared = shape.InnerReachSquared();
  const bool whole = shape.Whole();
  const bool oneEdgePerPixel = shape.OneEdgePerPixel();

  for (int y = y0; y < y1; ++y) {
    const double dy = y + 0.5 - arc.centerY;
    const double dy2 = dy * dy;
    if (dy2 >= outerReachSquared) continue;
    auto* line = rows.Row(y);
    const double absDy = std::abs(dy);
    const RowSpan span = whole ? RowSpan{} : shape.SpanOnRow(dy);  // a whole circle has none
    // The row meets the band's reach in one run of columns, or in two around the hole.
    const double outerHalf = std::sqrt(outerReachSquared - dy2);
    const bool hole = dy2 < innerReachSquared;
    const double innerHalf = hole ? std::sqrt(innerReachSquared - dy2) : 0;
    for (int run = 0; run < (hole ? 2 : 1); ++run) {
      const double lo = run == 0 ? -outerHalf : innerHalf;
      const double hi = run == 0 && hole ? -innerHalf : outerHalf;
      const int from = CeilPixel(centerX + lo - 0.5, x0, x1);
      const int to = FloorPixel(centerX + hi + 0.5, x0, x1);
      if (from >= to) continue;
      // Most pixels lie in the span and many wholly under the pen: those are told apart from
      // the rest without the span test and the coverage of each pixel.
      if (!whole && !span.HoldsRun(from - columnOrigin, to - 1 - columnOrigin)) {
        for (int x = from; x < to; ++x) {
          const double dx = x - columnOrigin;
          pen.Over(line[x], shape.Level({dx, dy}, dx * dx + dy2));
        }
        continue;
      }
      // The run keeps within the reach: a pixel at its very edge gets a coverage of 0.
      if (!oneEdgePerPixel) {
        for (int x = from; x < to; ++x) {
          const double dx = x - columnOrigin;
          pen.Over(line[x], shape.LevelInSpan({dx, dy}, dx * dx + dy2));
        }
        continue;
      }
      // Across the run by steps of one pixel.
      double dx = from - columnOrigin;
      for (int x = from; x < to; ++x, dx += 1) {
        const double distanceSquared = dx * dx + dy2;
        if (shape.WhollyCovered(distanceSquared)) {
          line[x] = argb;
        } else {
          pen.Over(line[x],
                   OneEdgeLevel(edges, radiusPx, halfWidthPx, dx, absDy, distanceSquared));
        }
      }
    }
  }
}

}  // namespace platform
