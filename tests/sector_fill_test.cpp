// The canvas's aliased fill of circles and sectors held to Qt's raster engine filling the same
// shapes without antialiasing, as the canvas asks Qt to draw them. Qt
// flattens arcs into short lines and works in fixed point, so a pixel whose centre lies
// within a hair of an edge may go either way: every differing pixel must lie within one
// pixel of the true edge, and there may be only a few of them.

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/canvas_qt.h"
#include "platform/sector_fill.h"
#include "tests/gauge_offscreen_app.h"

namespace {

using platform::PixelClip;
using platform::PixelRows;
using platform::Rgb;
using platform::Sector;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSizePx = 300;
const QColor kBackground(40, 90, 160);
constexpr platform::Color kFillColor = Rgb(250, 200, 20);

QImage Background() {
  QImage image(kSizePx, kSizePx, QImage::Format_RGB32);
  image.fill(kBackground);
  return image;
}

PixelRows RowsOf(QImage& image) {
  return {image.bits(), image.bytesPerLine(), image.width(), image.height()};
}

// Qt's aliased fill of `shape`, clipped to `clip` as the painter's own clip rectangle.
QImage QtFill(const QPainterPath& shape, const PixelClip& clip) {
  QImage image = Background();
  QPainter painter(&image);
  painter.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(platform::RedOf(kFillColor), platform::GreenOf(kFillColor),
                          platform::BlueOf(kFillColor)));
  painter.drawPath(shape);
  return image;
}

struct Mismatch {
  long differing = 0;
  long filled = 0;                 // by Qt
  double farthestFromEdgePx = 0;   // of the differing pixels
};

// `edgeDistance` gives how far a point lies from the shape's true edge.
Mismatch Compare(const QImage& ours, const QImage& qt,
                 const std::function<double(double, double)>& edgeDistance) {
  Mismatch m;
  const QRgb background = kBackground.rgb();
  for (int y = 0; y < kSizePx; ++y) {
    for (int x = 0; x < kSizePx; ++x) {
      if (qt.pixel(x, y) != background) ++m.filled;
      if (ours.pixel(x, y) == qt.pixel(x, y)) continue;
      ++m.differing;
      m.farthestFromEdgePx = std::max(m.farthestFromEdgePx, edgeDistance(x + 0.5, y + 0.5));
    }
  }
  return m;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double lengthSquared = dx * dx + dy * dy;
  const double t =
      lengthSquared > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSquared, 0.0, 1.0)
                        : 0.0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

double SectorEdgeDistance(const Sector& s, double px, double py) {
  const double dx = px - s.centerX;
  const double up = s.centerY - py;
  const auto point = [&](double deg) {
    return std::pair{s.centerX + s.radiusPx * std::cos(deg * kPi / 180),
                     s.centerY - s.radiusPx * std::sin(deg * kPi / 180)};
  };
  double fromStart = std::atan2(up, dx) * 180 / kPi - s.startDeg;
  fromStart -= 360 * std::floor(fromStart / 360);
  const bool whole = s.sweepDeg >= 360;
  double distance = 1e9;
  if (whole || fromStart <= s.sweepDeg) distance = std::abs(std::hypot(dx, up) - s.radiusPx);
  if (!whole) {
    for (double deg : {s.startDeg, s.startDeg + s.sweepDeg}) {
      const auto [ex, ey] = point(deg);
      distance = std::min(distance, SegmentDistance(px, py, s.centerX, s.centerY, ex, ey));
    }
  }
  return distance;
}

struct SectorCase {
  const char* name;
  Sector sector;
  PixelClip clip;
  long mostDiffering;  // measured: up to 20 on the large shapes, 1 on the small
};

constexpr PixelClip kWhole{0, 0, kSizePx, kSizePx};

// The path the canvas gives Qt: a whole circle as an ellipse, a sector from its centre.
QPainterPath SectorPath(const Sector& s) {
  const QRectF box(s.centerX - s.radiusPx, s.centerY - s.radiusPx, 2 * s.radiusPx,
                   2 * s.radiusPx);
  QPainterPath path;
  if (s.sweepDeg >= 360) {
    path.addEllipse(box);
  } else {
    path.moveTo(box.center());
    path.arcTo(box, s.startDeg, s.sweepDeg);
    path.closeSubpath();
  }
  return path;
}

class SectorFillShape : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorFillShape, MatchesQtsAliasedFill) {
  const SectorCase c = GetParam();
  QImage ours = Background();
  platform::FillSector(RowsOf(ours), c.clip, c.sector, kFillColor);
  const QImage qt = QtFill(SectorPath(c.sector), c.clip);
  const Mismatch m = Compare(ours, qt, [&](double px, double py) {
    return SectorEdgeDistance(c.sector, px, py);
  });
  std::printf("%s: %ld of %ld pixels differ, farthest %.3f px from the edge\n", c.name,
              m.differing, m.filled, m.farthestFromEdgePx);
  EXPECT_GT(m.filled, 0);
  EXPECT_LE(m.differing, c.mostDiffering);
  EXPECT_LE(m.farthestFromEdgePx, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectorFillShape,
    ::testing::Values(
        SectorCase{"WholeLarge", {150.5, 150.5, 140, 0, 360}, kWhole, 30},
        SectorCase{"WholeAtHalfPixels", {150, 150, 99.5, 0, 360}, kWhole, 30},
        SectorCase{"WholeSmall", {100.5, 100.5, 6, 0, 360}, kWhole, 4},
        SectorCase{"WholeTiny", {100.5, 100.5, 1.5, 0, 360}, kWhole, 4},
        SectorCase{"Quarter", {150.5, 150.5, 120, 0, 90}, kWhole, 30},
        SectorCase{"UnderHalf", {150.5, 150.5, 130, 20.3, 137.9}, kWhole, 30},
        SectorCase{"Half", {150.5, 150.5, 130, 90, 180}, kWhole, 30},
        SectorCase{"OverHalf", {150.5, 150.5, 135, -45, 270}, kWhole, 30},
        SectorCase{"AlmostWhole", {150.5, 150.5, 110, 271, 358}, kWhole, 30},
        SectorCase{"NarrowZone", {150, 150, 140.5, 100.4, 7.5}, kWhole, 30},
        SectorCase{"TinySector", {100.5, 100.5, 3, 10, 200}, kWhole, 4},
        SectorCase{"ClippedWhole", {150.5, 150.5, 140, 0, 360}, {30, 60, 200, 170}, 30},
        SectorCase{"ClippedOverHalf", {150.5, 150.5, 140, 200, 300}, {120, 0, 300, 280}, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// A sector of no sweep and a circle of no radius cover nothing.
TEST(SectorFill, EmptyShapesFillNothing) {
  QImage image = Background();
  const QImage before = image;
  platform::FillSector(RowsOf(image), kWhole, {150.5, 150.5, 100, 30, 0}, kFillColor);
  platform::FillSector(RowsOf(image), kWhole, {150.5, 150.5, 0, 0, 360}, kFillColor);
  EXPECT_EQ(image, before);
}

QFont CanvasFont() {
  QFont font("Arial Narrow");
  font.setPixelSize(22);
  return font;
}

QImage DrawThroughCanvas(platform::WidePenDrawing drawing,
                         const std::function<void(platform::Canvas&)>& draw) {
  QImage image = Background();
  platform::QtCanvas canvas(CanvasFont(), drawing);
  QPainter painter(&image);
  canvas.Begin(painter);
  draw(canvas);
  canvas.End();
  return image;
}

// A box that is not a circle, and a circle in a one-pixel pen, are Qt's alone.
TEST(SectorFill, EllipsesAndThinPensStayQts) {
  const auto draw = [](platform::Canvas& canvas) {
    canvas.SetBrushColor(Rgb(0, 128, 0));
    canvas.SetPenColor(Rgb(255, 0, 0));
    canvas.SetPenWidth(3);
    canvas.Pie(20, 40, 280, 200, 280, 120, 20, 200);
    canvas.Ellipse(40, 210, 260, 290);
    canvas.SetPenWidth(1);
    canvas.Pie(100, 100, 200, 200, 200, 150, 100, 200);
  };
  EXPECT_EQ(DrawThroughCanvas(platform::WidePenDrawing::Rasterizer, draw),
            DrawThroughCanvas(platform::WidePenDrawing::QtStroke, draw));
}

}  // namespace
