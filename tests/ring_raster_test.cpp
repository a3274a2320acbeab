// The canvas's ring and line rasterizers held to Qt's own antialiased stroke of the same
// outlines and lines: the same canvas calls drawn once by each (WidePenDrawing::Rasterizer and
// ::QtStroke) into equal images, compared pixel by pixel. Also held to the exact ring (Qt's fill of the area between
// two circles), where it steps aside for Qt (a scaling painter, a clip of the painter's own, a
// one-pixel pen) and that it keeps to the engine's system clip.
//
// The bounds against Qt's stroke are what Qt's stroke itself departs from the true outline:
// it offsets each curve approximately, and a 3-pixel pen's edges lie up to 0.11 pixel inside
// the true ones at the middle of each quarter circle (half width 1.39 instead of 1.5). Edge
// pixels there differ by up to about a quarter of their coverage; elsewhere by a few levels.

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/canvas_qt.h"
#include "platform/line_raster.h"
#include "platform/ring_raster.h"
#include "src/GaugePage.h"
#include "tests/gauge_offscreen_app.h"

namespace {

using platform::Canvas;
using platform::Rgb;
using platform::WidePenDrawing;

// Antialiasing noise, not a moved or missing edge: a pixel "differs" above this.
constexpr int kNoiseLevel = 8;
// A quarter of full coverage, with room for rounding.
constexpr int kLargestAgainstStroke = 72;
// Qt fills a flat-capped line as its exact rectangle, so the line rasterizer keeps within a few
// levels of it; against the true rectangle, the corner pixels are where its product of the
// shares across and along departs from the area.
constexpr int kLargestLineAgainstStroke = 16;
constexpr int kLargestLineAgainstTruth = 16;

struct Difference {
  int maxChannel = 0;
  long differing = 0;  // pixels above kNoiseLevel in some channel
  long any = 0;        // pixels not bit for bit the same
  long pixels = 0;
  double DifferingShare() const { return static_cast<double>(differing) / pixels; }
};

int ChannelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  d.pixels = static_cast<long>(a.width()) * a.height();
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int distance = ChannelDistance(rowA[x], rowB[x]);
      d.maxChannel = std::max(d.maxChannel, distance);
      if (distance > kNoiseLevel) ++d.differing;
      if (distance > 0) ++d.any;
    }
  }
  return d;
}

std::string Describe(const Difference& d) {
  char text[160];
  std::snprintf(text, sizeof text, "largest channel difference %d, differing pixels %ld (%.4f %%)",
                d.maxChannel, d.differing, 100.0 * d.DifferingShare());
  return text;
}

QImage Blank(int widthPx, int heightPx, QImage::Format format, QColor background) {
  QImage image(widthPx, heightPx, format);
  const int dotsPerMeter = static_cast<int>(96 / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(background);
  return image;
}

QFont PageFont() {
  QFont font("Arial Narrow");
  font.setPixelSize(22);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Draws through a fresh canvas with the painter set up by `setUp` (nothing: as on a widget).
QImage Draw(QImage image, WidePenDrawing rings, const std::function<void(Canvas&)>& draw,
            const std::function<void(QPainter&)>& setUp = {}) {
  platform::QtCanvas canvas(PageFont(), rings);
  QPainter painter(&image);
  if (setUp) setUp(painter);
  canvas.Begin(painter);
  draw(canvas);
  canvas.End();
  painter.end();
  return image;
}

struct PageCase {
  const char* name;
  int widthPx, heightPx;
  QImage::Format format;
};

class RingRasterPage : public ::testing::TestWithParam<PageCase> {};

QImage DrawPage(const PageCase& c, WidePenDrawing rings) {
  TGaugePage page;
  return Draw(Blank(c.widthPx, c.heightPx, c.format, Qt::black), rings, [&](Canvas& canvas) {
    page.CreateGauges(&canvas, c.widthPx, c.heightPx);
    page.gaugeRpm->value = 2500;
    page.gaugeSpeed->value = 72;
    page.gaugeCoolant->value = 90;
    page.gaugeBattery->value = 140;
    page.gaugeConsumption->value = 6.3;
    page.gaugeLoad->value = 35;
    page.PaintGauges();
  });
}

// The six gauges drawn with the canvas's own rasterizers (every ring: scale arcs, zone rims,
// the faces' rims, hubs; the wide ticks; the circles' and sectors' fills) against Qt's stroke
// and fill of the same calls; the rest is Qt's in both.
TEST_P(RingRasterPage, SixGaugesMatchQtStroke) {
  const QImage ours = DrawPage(GetParam(), WidePenDrawing::Rasterizer);
  const QImage qt = DrawPage(GetParam(), WidePenDrawing::QtStroke);
  const Difference d = Compare(ours, qt);
  std::printf("%s %dx%d: %s\n", GetParam().name, GetParam().widthPx, GetParam().heightPx,
              Describe(d).c_str());
  EXPECT_GT(d.any, 0) << "the rasterizer drew nothing of its own";
  // measured: largest 61 to 64, differing 0.57 % (1912 x 975) to 1.19 % (786 x 295)
  EXPECT_LE(d.maxChannel, kLargestAgainstStroke) << Describe(d);
  EXPECT_LT(d.DifferingShare(), 0.015) << Describe(d);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RingRasterPage,
    ::testing::Values(PageCase{"Form", 786, 295, QImage::Format_RGB32},
                      PageCase{"FormPremultiplied", 786, 295, QImage::Format_ARGB32_Premultiplied},
                      PageCase{"Screen800x480", 792, 375, QImage::Format_RGB32},
                      PageCase{"Screen1024x768", 1016, 663, QImage::Format_RGB32},
                      PageCase{"Screen1920x1080", 1912, 975, QImage::Format_RGB32}),
    [](const auto& info) { return std::string(info.param.name); });

struct RingCase {
  const char* name;
  int radiusPx, penWidthPx;
  int x3, y3, x4, y4;  // the rays of Arc, from the centre (150, 150); equal: the whole circle
};

void DrawArc(Canvas& canvas, const RingCase& c) {
  canvas.SetPenColor(Rgb(250, 200, 20));
  canvas.SetPenWidth(c.penWidthPx);
  canvas.Arc(150 - c.radiusPx, 150 - c.radiusPx, 150 + c.radiusPx, 150 + c.radiusPx, c.x3, c.y3,
             c.x4, c.y4);
}

QImage ShapeBackground() { return Blank(300, 300, QImage::Format_RGB32, QColor(40, 90, 160)); }

class RingRasterShape : public ::testing::TestWithParam<RingCase> {};

// One outline at a time, over a background it must blend with, not merely paint over.
TEST_P(RingRasterShape, ArcMatchesQtStroke) {
  const RingCase c = GetParam();
  const auto draw = [&](Canvas& canvas) { DrawArc(canvas, c); };
  const Difference d = Compare(Draw(ShapeBackground(), WidePenDrawing::Rasterizer, draw),
                               Draw(ShapeBackground(), WidePenDrawing::QtStroke, draw));
  std::printf("%s: %s\n", c.name, Describe(d).c_str());
  EXPECT_GT(d.any, 0) << "the rasterizer drew nothing of its own";
  // measured: largest 24 to 59, differing up to 0.87 %
  EXPECT_LE(d.maxChannel, kLargestAgainstStroke) << Describe(d);
  EXPECT_LT(d.DifferingShare(), 0.01) << Describe(d);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RingRasterShape,
    ::testing::Values(RingCase{"WholeThree", 140, 3, 0, 0, 0, 0},
                      RingCase{"WholeSmall", 6, 3, 0, 0, 0, 0},
                      RingCase{"QuarterUpperRight", 100, 3, 300, 150, 150, 0},
                      RingCase{"ThreeQuartersOpenBelow", 140, 3, 40, 260, 260, 260},
                      RingCase{"ShortZone", 130, 3, 10, 100, 20, 70},
                      RingCase{"OddAngles", 77, 2, 299, 133, 3, 10},
                      RingCase{"AlmostWhole", 110, 3, 151, 299, 149, 299}),
    [](const auto& info) { return std::string(info.param.name); });

// The share of pixel (x, y) within w/2 of the arc (round ends included), by 16 x 16 samples.
double SampledCoverage(int x, int y, const platform::RingArc& arc) {
  constexpr int kSamples = 16;
  constexpr double kDegToRad = 3.14159265358979323846 / 180;
  const double half = arc.penWidthPx / 2;
  int inside = 0;
  for (int i = 0; i < kSamples; ++i) {
    for (int j = 0; j < kSamples; ++j) {
      const double dx = x + (i + 0.5) / kSamples - arc.centerX;
      const double dyUp = arc.centerY - (y + (j + 0.5) / kSamples);
      double fromStart = std::atan2(dyUp, dx) / kDegToRad - arc.startDeg;
      fromStart -= 360 * std::floor(fromStart / 360);
      double distance;
      if (arc.sweepDeg >= 360 || fromStart <= arc.sweepDeg) {
        distance = std::abs(std::hypot(dx, dyUp) - arc.radiusPx);
      } else {
        distance = 1e9;
        for (double endDeg : {arc.startDeg, arc.startDeg + arc.sweepDeg}) {
          distance = std::min(distance, std::hypot(dx - arc.radiusPx * std::cos(endDeg * kDegToRad),
                                                   dyUp - arc.radiusPx * std::sin(endDeg * kDegToRad)));
        }
      }
      if (distance <= half) ++inside;
    }
  }
  return static_cast<double>(inside) / (kSamples * kSamples);
}

struct LevelsAgainstTruth {
  int largest = 0;  // the largest difference of a pixel's level from its true coverage
  long lit = 0;     // pixels drawn at all
};

// `draw` draws white over black into a square `sizePx` across, so that a pixel's level is its
// coverage, held to `trueShare` of each pixel.
LevelsAgainstTruth CompareWithTruth(
    int sizePx,
    const std::function<void(const platform::PixelRows&, const platform::PixelClip&)>& draw,
    const std::function<double(int x, int y)>& trueShare) {
  std::vector<uint32_t> pixels(sizePx * sizePx, 0xff000000u);
  const platform::PixelRows rows{reinterpret_cast<uint8_t*>(pixels.data()), sizePx * 4, sizePx,
                                 sizePx};
  draw(rows, {0, 0, sizePx, sizePx});
  LevelsAgainstTruth d;
  for (int y = 0; y < sizePx; ++y) {
    for (int x = 0; x < sizePx; ++x) {
      const int level = static_cast<int>(pixels[y * sizePx + x] & 0xff);
      const int truth = static_cast<int>(std::lround(trueShare(x, y) * 255));
      d.largest = std::max(d.largest, std::abs(level - truth));
      if (level > 0) ++d.lit;
    }
  }
  return d;
}

struct ExactCase {
  const char* name;
  platform::RingArc arc;
};

class RingRasterExact : public ::testing::TestWithParam<ExactCase> {};

// The rasterizer itself against the true shape, sampled finely: white over black, so a
// pixel's level is its coverage.
TEST_P(RingRasterExact, CoverageIsTheTrueShare) {
  const platform::RingArc arc = GetParam().arc;
  const LevelsAgainstTruth d = CompareWithTruth(
      120,
      [&](const platform::PixelRows& rows, const platform::PixelClip& clip) {
        platform::DrawRingArc(rows, clip, arc, Rgb(255, 255, 255));
      },
      [&](int x, int y) { return SampledCoverage(x, y, arc); });
  const int largest = d.largest;
  std::printf("%s: largest level difference %d\n", GetParam().name, largest);
  EXPECT_GT(d.lit, 20);
  EXPECT_LE(largest, 16);  // measured: up to 12, at the round ends
}

INSTANTIATE_TEST_SUITE_P(
    Table, RingRasterExact,
    ::testing::Values(ExactCase{"WholeTwo", {60.5, 60.5, 50, 2, 0, 360}},
                      ExactCase{"WholeThree", {60.5, 60.5, 55, 3, 0, 360}},
                      ExactCase{"WholeSeven", {60.2, 59.7, 40, 7, 0, 360}},
                      ExactCase{"SmallHub", {60.5, 60.5, 5, 3, 0, 360}},
                      ExactCase{"ScaleArc", {60.5, 60.5, 50, 3, -45, 270}},
                      ExactCase{"Zone", {60.5, 60.5, 50, 3, 100, 37.5}},
                      ExactCase{"WideEnds", {60.3, 60.8, 45, 8, 200, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  int penWidthPx;
  int lengthPx;
};

class LineRasterShape : public ::testing::TestWithParam<LineCase> {};

// Ticks and needles as a dial draws them: from integer points, every 7.5 degrees around, each
// in its own cell over a background it must blend with.
TEST_P(LineRasterShape, LinesMatchQtStroke) {
  const LineCase c = GetParam();
  const int kCellPx = 2 * c.lengthPx + 20;
  constexpr int kColumns = 8;
  constexpr int kLines = 48;
  const auto draw = [&](Canvas& canvas) {
    canvas.SetPenColor(Rgb(250, 200, 20));
    canvas.SetPenWidth(c.penWidthPx);
    for (int i = 0; i < kLines; ++i) {
      const double angle = i * 7.5 * 3.14159265358979323846 / 180;
      const int cx = (i % kColumns) * kCellPx + kCellPx / 2;
      const int cy = (i / kColumns) * kCellPx + kCellPx / 2;
      canvas.MoveTo(cx + static_cast<int>(std::lround(c.lengthPx * std::cos(angle))),
                    cy - static_cast<int>(std::lround(c.lengthPx * std::sin(angle))));
      canvas.LineTo(cx, cy);
    }
  };
  const QImage background = Blank(kCellPx * kColumns, kCellPx * (kLines / kColumns),
                                   QImage::Format_RGB32, QColor(40, 90, 160));
  const QImage ours = Draw(background, WidePenDrawing::Rasterizer, draw);
  const QImage qt = Draw(background, WidePenDrawing::QtStroke, draw);
  Difference d = Compare(ours, qt);
  // Shares of the pixels that either drawing touched, not of the mostly empty cells.
  const QRgb empty = background.pixel(0, 0);
  d.pixels = 0;
  for (int y = 0; y < qt.height(); ++y) {
    for (int x = 0; x < qt.width(); ++x) {
      if (qt.pixel(x, y) != empty || ours.pixel(x, y) != empty) ++d.pixels;
    }
  }
  std::printf("%s: %s of %ld touched\n", c.name, Describe(d).c_str(), d.pixels);
  EXPECT_GT(d.any, 0) << "the rasterizer drew nothing of its own";
  // measured: largest 6 to 8, no pixel above the noise level
  EXPECT_LE(d.maxChannel, kLargestLineAgainstStroke) << Describe(d);
  EXPECT_LT(d.DifferingShare(), 0.002) << Describe(d);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineRasterShape,
    ::testing::Values(LineCase{"MediumTick", 2, 20}, LineCase{"MajorTick", 3, 30},
                      LineCase{"ShortWideTick", 3, 8}, LineCase{"Needle", 3, 120}),
    [](const auto& info) { return std::string(info.param.name); });

// The share of pixel (x, y) under the line's rectangle, by 16 x 16 samples.
double SampledCoverage(int x, int y, const platform::FlatLine& line) {
  constexpr int kSamples = 16;
  const double ux = line.toX - line.fromX;
  const double uy = line.toY - line.fromY;
  const double length = std::hypot(ux, uy);
  int inside = 0;
  for (int i = 0; i < kSamples; ++i) {
    for (int j = 0; j < kSamples; ++j) {
      const double px = x + (i + 0.5) / kSamples - line.fromX;
      const double py = y + (j + 0.5) / kSamples - line.fromY;
      const double along = (px * ux + py * uy) / length;
      const double across = (py * ux - px * uy) / length;
      if (along >= 0 && along <= length && std::abs(across) <= line.penWidthPx / 2) ++inside;
    }
  }
  return static_cast<double>(inside) / (kSamples * kSamples);
}

struct ExactLineCase {
  const char* name;
  platform::FlatLine line;
};

class LineRasterExact : public ::testing::TestWithParam<ExactLineCase> {};

// The rasterizer itself against the true rectangle, sampled finely: white over black.
TEST_P(LineRasterExact, CoverageIsTheTrueShare) {
  const platform::FlatLine line = GetParam().line;
  const LevelsAgainstTruth d = CompareWithTruth(
      60,
      [&](const platform::PixelRows& rows, const platform::PixelClip& clip) {
        platform::DrawFlatLine(rows, clip, line, Rgb(255, 255, 255));
      },
      [&](int x, int y) { return SampledCoverage(x, y, line); });
  const int largest = d.largest;
  std::printf("%s: largest level difference %d\n", GetParam().name, largest);
  EXPECT_GT(d.lit, 20);
  EXPECT_LE(largest, kLargestLineAgainstTruth);  // measured: up to 7, at the corners
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineRasterExact,
    ::testing::Values(ExactLineCase{"Level", {10.5, 30.5, 50.5, 30.5, 3}},
                      ExactLineCase{"Upright", {30.5, 5.5, 30.5, 45.5, 2}},
                      ExactLineCase{"Diagonal", {10.5, 10.5, 45.5, 45.5, 3}},
                      ExactLineCase{"Shallow", {5.5, 20.5, 55.5, 31.5, 2}},
                      ExactLineCase{"Steep", {40.5, 5.5, 27.5, 52.5, 3}},
                      ExactLineCase{"OffGrid", {12.3, 40.8, 47.9, 17.2, 5}},
                      ExactLineCase{"Stub", {30.5, 30.5, 36.5, 27.5, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// The rasterizer covers only what the clip lets it, and nothing for a line of no length.
TEST(LineRaster, KeepsToItsClipAndDrawsNothingWithoutLength) {
  constexpr int kSizePx = 40;
  std::vector<uint32_t> pixels(kSizePx * kSizePx, 0xff000000u);
  const platform::PixelRows rows{reinterpret_cast<uint8_t*>(pixels.data()), kSizePx * 4, kSizePx,
                                 kSizePx};
  platform::DrawFlatLine(rows, {10, 5, 25, 30}, {2.5, 3.5, 37.5, 36.5, 3}, Rgb(255, 255, 255));
  platform::DrawFlatLine(rows, {0, 0, kSizePx, kSizePx}, {30.5, 8.5, 30.5, 8.5, 3},
                         Rgb(255, 255, 255));
  long inside = 0;
  for (int y = 0; y < kSizePx; ++y) {
    for (int x = 0; x < kSizePx; ++x) {
      const bool lit = (pixels[y * kSizePx + x] & 0xffffff) != 0;
      const bool inClip = x >= 10 && x < 25 && y >= 5 && y < 30;
      ASSERT_TRUE(inClip || !lit) << "drawn outside the clip at " << x << ", " << y;
      if (lit) ++inside;
    }
  }
  EXPECT_GT(inside, 30);
}

// The needle's disc: a one-pixel pen is Qt's line stroker's, which spreads a pixel of ink
// across each row or column rather than covering an area.
TEST(RingRaster, OnePixelPenIsQtsStroke) {
  const auto draw = [](Canvas& canvas) {
    DrawArc(canvas, RingCase{"", 120, 1, 0, 0, 0, 0});
    canvas.SetBrushColor(Rgb(0, 0, 0));
    canvas.Ellipse(130, 130, 170, 170);
  };
  const QImage ours = Draw(ShapeBackground(), WidePenDrawing::Rasterizer, draw);
  const QImage qt = Draw(ShapeBackground(), WidePenDrawing::QtStroke, draw);
  EXPECT_EQ(Compare(ours, qt).any, 0);
}

void DrawGaugeLikeShapes(Canvas& canvas) {
  canvas.SetPenWidth(3);
  canvas.SetPenColor(Rgb(0, 0, 255));
  canvas.Arc(20, 20, 180, 180, 40, 160, 160, 160);
  canvas.SetBrushColor(Rgb(0, 128, 0));
  canvas.SetPenColor(Rgb(0, 128, 0));
  canvas.Pie(23, 23, 177, 177, 100, 0, 40, 160);
  canvas.SetPenColor(Rgb(255, 0, 0));
  canvas.SetBrushColor(Rgb(0, 0, 0));
  canvas.Ellipse(90, 90, 110, 110);
  canvas.MoveTo(100, 100);
  canvas.LineTo(150, 37);  // a needle
}

struct PainterCase {
  const char* name;
  void (*setUp)(QPainter&);
};

class RingRasterStepsAside : public ::testing::TestWithParam<PainterCase> {};

// What the rasterizer cannot follow is left to Qt, bit for bit.
TEST_P(RingRasterStepsAside, PainterStateIsQtsAlone) {
  const QImage background = Blank(400, 400, QImage::Format_RGB32, Qt::black);
  const QImage ours =
      Draw(background, WidePenDrawing::Rasterizer, DrawGaugeLikeShapes, GetParam().setUp);
  const QImage qt = Draw(background, WidePenDrawing::QtStroke, DrawGaugeLikeShapes, GetParam().setUp);
  EXPECT_EQ(Compare(ours, qt).any, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RingRasterStepsAside,
    ::testing::Values(
        PainterCase{"Scaled", [](QPainter& p) { p.scale(2, 2); }},
        PainterCase{"Rotated", [](QPainter& p) { p.rotate(10); }},
        PainterCase{"ClippedByPainter", [](QPainter& p) { p.setClipRect(50, 50, 80, 80); }},
        PainterCase{"HalfTransparent", [](QPainter& p) { p.setOpacity(0.5); }},
        PainterCase{"OtherComposition",
                    [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A widget's painter is moved to the widget's place in the window's image.
TEST(RingRaster, TranslatedPainterMatchesQtStroke) {
  const auto moved = [](QPainter& p) { p.translate(130, 60); };
  const QImage background = Blank(400, 300, QImage::Format_RGB32, Qt::black);
  const QImage ours = Draw(background, WidePenDrawing::Rasterizer, DrawGaugeLikeShapes, moved);
  const QImage qt = Draw(background, WidePenDrawing::QtStroke, DrawGaugeLikeShapes, moved);
  const Difference d = Compare(ours, qt);
  EXPECT_GT(d.any, 0) << "the rasterizer drew nothing of its own";
  // measured: largest 49, differing 0.29 %
  EXPECT_LE(d.maxChannel, kLargestAgainstStroke) << Describe(d);
  EXPECT_LT(d.DifferingShare(), 0.01) << Describe(d);
}

// A widget's paint is clipped by the engine to the widget's exposed part of the window: the
// rings stop at its edges as Qt's own drawing does.
TEST(RingRaster, KeepsToSystemClip) {
  QImage image = Blank(200, 200, QImage::Format_RGB32, Qt::black);
  const QRegion exposed = QRegion(30, 40, 60, 50) + QRegion(120, 100, 40, 70);
  image.paintEngine()->setSystemClip(exposed);
  platform::QtCanvas canvas(PageFont(), WidePenDrawing::Rasterizer);
  QPainter painter(&image);
  canvas.Begin(painter);
  DrawGaugeLikeShapes(canvas);
  canvas.End();
  painter.end();

  long inside = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool lit = (image.pixel(x, y) & 0xffffff) != 0;
      if (!exposed.contains(QPoint(x, y))) {
        ASSERT_FALSE(lit) << "drawn outside the clip at " << x << ", " << y;
      } else if (lit) {
        ++inside;
      }
    }
  }
  EXPECT_GT(inside, 100);
}

}  // namespace
