#include "platform/line_raster.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// The share of a pixel's square between two parallel edges at -half and +half from a middle
// line, for pixels whose centres lie at an offset from it, for one direction of the normal.
class Slab {
 public:
  Slab(double nx, double ny, double half)
      : a_(std::max(std::abs(nx), std::abs(ny))),
        b_(std::min(std::abs(nx), std::abs(ny))),
        half_(half),
        wholeWithin_(half - kHalfDiagonalPx) {}

  double Share(double offsetPx) const {
    const double distance = std::abs(offsetPx);
    if (Whole(distance)) return 1;
    const double inside = SortedSquareCoverage(half_ - distance, a_, b_);
    // A slab wider than the pixel's diagonal never has both edges in one pixel.
    if (wholeWithin_ >= 0) return inside;
    return inside - SortedSquareCoverage(-half_ - distance, a_, b_);
  }

  // Whether a pixel whose centre lies `distancePx` from the middle is wholly inside.
  bool Whole(double distancePx) const { return distancePx <= wholeWithin_; }

 private:
  double a_;
  double b_;
  double half_;
  double wholeWithin_;  // pixels whose centres lie this near the middle are wholly inside
};

// The columns at which rows' centre lines lie within `reach` of the middle of a slab through
// `middle` with unit normal (nx, ny), where n . (p - middle) = nx (x - middleX) + ny (y - middleY).
class SlabOnRows {
 public:
  SlabOnRows(double nx, double ny, double middleX, double middleY, double reach)
      : alongRows_(std::abs(nx) < 1e-12),
        ny_(ny),
        middleX_(middleX),
        middleY_(middleY),
        reach_(reach),
        slope_(alongRows_ ? 0 : -ny / nx),
        halfRange_(alongRows_ ? 0 : reach / std::abs(nx)) {}

  // Narrows [from, to] to the columns of the row whose centre line is at `y`.
  void Narrow(double y, double& from, double& to) const {
    if (alongRows_) {
      if (std::abs(ny_ * (y - middleY_)) >= reach_) to = from;
      return;
    }
    const double centre = middleX_ + slope_ * (y - middleY_);
    from = std::max(from, centre - halfRange_);
    to = std::min(to, centre + halfRange_);
  }

 private:
  bool alongRows_;  // the slab's edges run along the rows
  double ny_;
  double middleX_;
  double middleY_;
  double reach_;
  double slope_;      // of the slab's middle line, in columns per row
  double halfRange_;  // of the columns within reach, around the middle line
};

}  // namespace

// The coverage of a pixel is taken as its share across the line times its share along it:
// exact wherever only one pair of edges crosses the pixel, which is every pixel but the four
// at the rectangle's corners.
void DrawFlatLine(const PixelRows& rows, const PixelClip& clip, const FlatLine& line, Color color) {
  const double ux0 = line.toX - line.fromX;
  const double uy0 = line.toY - line.fromY;
  const double lengthPx = std::hypot(ux0, uy0);
  if (lengthPx <= 0 || line.penWidthPx <= 0) return;
  const double ux = ux0 / lengthPx;  // along the line
  const double uy = uy0 / lengthPx;
  const double nx = -uy;  // across it
  const double ny = ux;
  const double halfWidth = line.penWidthPx / 2;
  const double middleX = (line.fromX + line.toX) / 2;
  const double middleY = (line.fromY + line.toY) / 2;
  const double halfLength = lengthPx / 2;
  const uint32_t argb = 0xff000000u | color;
  PenBlend pen(argb);
  const Slab across(nx, ny, halfWidth);
  const Slab along(ux, uy, halfLength);
  // Only pixels whose centres lie within half a diagonal of the rectangle can be touched.
  const SlabOnRows acrossRows(nx, ny, middleX, middleY, halfWidth + kHalfDiagonalPx);
  const SlabOnRows alongRows(ux, uy, middleX, middleY, halfLength + kHalfDiagonalPx);

  const double spanX = std::abs(ux) * halfLength + std::abs(nx) * halfWidth + 1;
  const double spanY = std::abs(uy) * halfLength + std::abs(ny) * halfWidth + 1;
  const int x0 = FloorPixel(middleX - spanX, clip.left, clip.right);
  const int x1 = CeilPixel(middleX + spanX, clip.left, clip.right);
  const int y0 = FloorPixel(middleY - spanY, clip.top, clip.bottom);
  const int y1 = CeilPixel(middleY + spanY, clip.top, clip.bottom);

  for (int y = y0; y < y1; ++y) {
    const double centreY = y + 0.5;
    double from = x0 + 0.5;
    double to = x1 - 0.5;
    acrossRows.Narrow(centreY, from, to);
    alongRows.Narrow(centreY, from, to);
    if (from > to) continue;
    const int first = CeilPixel(from - 0.5, x0, x1);
    const int last = FloorPixel(to - 0.5, x0 - 1, x1 - 1) + 1;
    auto* pixels = rows.Row(y);
    const double dy = centreY - middleY;
    for (int x = first; x < last; ++x) {
      const double dx = x + 0.5 - middleX;
      const double acrossPx = nx * dx + ny * dy;
      const double alongPx = ux * dx + uy * dy;
      // Most pixels of a wide line lie wholly under it.
      if (across.Whole(std::abs(acrossPx)) && along.Whole(std::abs(alongPx))) {
        pixels[x] = argb;
        continue;
      }
      pen.Over(pixels[x], CoverageLevel(across.Share(acrossPx) * along.Share(alongPx)));
    }
  }
}

}  // namespace platform
