// QtCanvas on a QImage, on Qt's offscreen platform: the VCL geometry (boxes, arc direction,
// whole ellipse for coinciding rays, text cell corner), fills and font sizes.

#include "platform/canvas_qt.h"
#include "tests/gauge_offscreen_app.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

namespace {

using platform::BrushStyle;
using platform::Color;
using platform::Rgb;

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kBlue = Rgb(0, 0, 255);

QImage BlackImage(int dotsPerInch = 96) {
  QImage image(200, 200, QImage::Format_RGB32);
  const int dotsPerMeter = static_cast<int>(dotsPerInch / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::black);
  return image;
}

bool Lit(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) > 128; }

Color At(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return Rgb(qRed(p), qGreen(p), qBlue(p));
}

class QtCanvasTest : public ::testing::Test {
 protected:
  // Runs `draw` on a fresh canvas bound to a painter on `image`.
  template <typename Draw>
  void Paint(QImage& image, Draw draw) {
    QPainter painter(&image);
    canvas.Begin(painter);
    draw(canvas);
    canvas.End();
  }

  platform::QtCanvas canvas{QFont("Arial Narrow")};
};

struct ArcCase {
  const char* name;
  int x3, y3, x4, y4;  // rays through these points from the centre (100, 100)
  bool upperRight, upperLeft, lowerLeft, lowerRight;
};

class ArcDirection : public QtCanvasTest, public ::testing::WithParamInterface<ArcCase> {};

// Counter-clockwise on the screen from the first ray to the second.
TEST_P(ArcDirection, ArcCoversQuadrantsBetweenRays) {
  const ArcCase c = GetParam();
  QImage image = BlackImage();
  Paint(image, [&](platform::Canvas& cv) {
    cv.SetPenColor(kWhite);
    cv.SetPenWidth(3);
    cv.Arc(50, 50, 150, 150, c.x3, c.y3, c.x4, c.y4);
  });
  // the circle of radius 50 at 45, 135, 225 and 315 degrees from 3 o'clock
  EXPECT_EQ(Lit(image, 135, 65), c.upperRight);
  EXPECT_EQ(Lit(image, 65, 65), c.upperLeft);
  EXPECT_EQ(Lit(image, 65, 135), c.lowerLeft);
  EXPECT_EQ(Lit(image, 135, 135), c.lowerRight);
  EXPECT_FALSE(Lit(image, 100, 100));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArcDirection,
    ::testing::Values(ArcCase{"RightToTop", 150, 100, 100, 50, true, false, false, false},
                      ArcCase{"TopToRight", 100, 50, 150, 100, false, true, true, true},
                      // only the direction of a ray matters, not its length
                      ArcCase{"ShortRays", 101, 100, 100, 0, true, false, false, false},
                      ArcCase{"LeftToBottom", 0, 100, 100, 199, false, false, true, false},
                      ArcCase{"CoincidingRays", 180, 20, 130, 70, true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtCanvasTest, PieFillsSectorWithBrushAndOutlinesWithPen) {
  QImage image = BlackImage();
  Paint(image, [](platform::Canvas& cv) {
    cv.SetPenColor(kWhite);
    cv.SetPenWidth(1);
    cv.SetBrushColor(kRed);
    cv.Pie(50, 50, 150, 150, 150, 100, 100, 50);
  });
  EXPECT_EQ(At(image, 120, 80), kRed);          // inside the upper-right sector
  EXPECT_EQ(At(image, 80, 120), platform::kBlack);  // outside it
  EXPECT_TRUE(Lit(image, 125, 100));            // the radius along 3 o'clock is outlined
}

TEST_F(QtCanvasTest, ClearBrushLeavesShapesUnfilled) {
  QImage image = BlackImage();
  Paint(image, [](platform::Canvas& cv) {
    cv.SetBrushColor(kRed);
    cv.SetBrushStyle(BrushStyle::Clear);
    cv.SetPenColor(kWhite);
    cv.Ellipse(50, 50, 150, 150);
  });
  EXPECT_EQ(At(image, 100, 100), platform::kBlack);
  EXPECT_TRUE(Lit(image, 150, 100));
}

// The box's corners are pixel positions: the ellipse is centred on the box centre's pixel
// and touches the pixels at its edges.
TEST_F(QtCanvasTest, EllipseIsInscribedInBox) {
  QImage image = BlackImage();
  Paint(image, [](platform::Canvas& cv) {
    cv.SetPenColor(kBlue);
    cv.SetBrushColor(kBlue);
    cv.Ellipse(90, 40, 110, 160);
  });
  EXPECT_EQ(At(image, 100, 100), kBlue);
  EXPECT_EQ(At(image, 100, 41), kBlue);
  EXPECT_EQ(At(image, 100, 159), kBlue);
  EXPECT_EQ(At(image, 100, 37), platform::kBlack);
  EXPECT_EQ(At(image, 114, 100), platform::kBlack);
  EXPECT_EQ(At(image, 92, 45), platform::kBlack);  // the box corner is outside the ellipse
}

TEST_F(QtCanvasTest, LineRunsFromCurrentPointAlongPixelRow) {
  QImage image = BlackImage();
  Paint(image, [](platform::Canvas& cv) {
    cv.SetPenColor(kWhite);
    cv.SetPenWidth(1);
    cv.MoveTo(20, 30);
    cv.LineTo(180, 30);
    cv.LineTo(180, 170);  // continues from the end of the previous line
  });
  EXPECT_EQ(At(image, 100, 30), kWhite);  // one pixel wide, exactly on row 30
  EXPECT_EQ(At(image, 100, 29), platform::kBlack);
  EXPECT_EQ(At(image, 100, 31), platform::kBlack);
  EXPECT_EQ(At(image, 180, 100), kWhite);
  EXPECT_EQ(At(image, 10, 30), platform::kBlack);
}

struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

InkBox InkOf(const QImage& image, Color colour) {
  InkBox box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (At(image, x, y) != colour) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// A solid brush fills the text cell, which starts at the given point and measures
// TextWidth x TextHeight; the glyphs lie inside it.
TEST_F(QtCanvasTest, TextCellHasItsTopLeftCornerAtThePoint) {
  QImage image = BlackImage();
  int width = 0;
  int height = 0;
  Paint(image, [&](platform::Canvas& cv) {
    cv.SetFontSize(20);
    cv.SetFontColor(kWhite);
    cv.SetBrushColor(kBlue);
    width = cv.TextWidth("08");
    height = cv.TextHeight("08");
    cv.TextOut(50, 40, "08");
  });
  const InkBox cell = InkOf(image, kBlue);
  EXPECT_EQ(cell.left, 50);
  EXPECT_EQ(cell.top, 40);
  EXPECT_EQ(cell.right, 50 + width - 1);
  EXPECT_EQ(cell.bottom, 40 + height - 1);

  QImage clear = BlackImage();
  Paint(clear, [](platform::Canvas& cv) {
    cv.SetBrushStyle(BrushStyle::Clear);
    cv.TextOut(50, 40, "08");
  });
  const InkBox glyphs = InkOf(clear, kWhite);
  EXPECT_EQ(InkOf(clear, kBlue).right, -1);  // a clear brush leaves the background
  EXPECT_GE(glyphs.left, 50);
  EXPECT_GE(glyphs.top, 40);
  EXPECT_LT(glyphs.right, 50 + width);
  EXPECT_LT(glyphs.bottom, 40 + height);
  EXPECT_GT(glyphs.bottom - glyphs.top, height / 2);  // digits fill most of the cell
}

// Points are 1/72 inch at the device's resolution; the family stays the owner's.
TEST_F(QtCanvasTest, FontSizeFollowsDeviceResolution) {
  QImage normal = BlackImage(96);
  QImage dense = BlackImage(192);
  int normalHeight = 0;
  int denseHeight = 0;
  QString family;
  Paint(normal, [&](platform::Canvas& cv) {
    cv.SetFontSize(12);
    normalHeight = cv.TextHeight("0");
  });
  {
    QPainter painter(&dense);
    canvas.Begin(painter);
    denseHeight = canvas.TextHeight("0");
    canvas.TextOut(0, 0, "0");
    family = QFontInfo(painter.font()).family();
    canvas.End();
  }
  // 12 points at 96 dpi are 16 pixels of em; the line is a little taller
  EXPECT_GE(normalHeight, 16);
  EXPECT_LE(normalHeight, 21);
  EXPECT_NEAR(denseHeight, 2 * normalHeight, 2);
  EXPECT_EQ(family, "Liberation Sans Narrow");  // what "Arial Narrow" resolves to
}

// TextOut draws the glyphs QPainter::drawText draws for the same text, font and baseline,
// pixel for pixel, the first time and again (its shaped glyphs are kept).
TEST_F(QtCanvasTest, TextOutDrawsWhatDrawTextDraws) {
  const char* const texts[] = {"0", "1234", "12,5", "Об/мин", "км/ч", "л/100км", "°C", "-40"};
  for (const int points : {8, 12, 16}) {
    for (const char* text : texts) {
      QImage drawn = BlackImage();
      Paint(drawn, [&](platform::Canvas& cv) {
        cv.SetFontSize(points);
        cv.SetBrushStyle(BrushStyle::Clear);
        cv.SetFontColor(kWhite);
        cv.TextOut(30, 50, text);
        cv.TextOut(30, 120, text);
      });
      QImage expected = BlackImage();
      {
        QFont font("Arial Narrow");
        font.setPixelSize((points * 96 + 36) / 72);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const int ascent = QFontMetrics(font, &expected).ascent();
        painter.drawText(QPoint(30, 50 + ascent), QString::fromUtf8(text));
        painter.drawText(QPoint(30, 120 + ascent), QString::fromUtf8(text));
      }
      EXPECT_EQ(drawn, expected) << text << " at " << points << " pt";
      EXPECT_NE(drawn, BlackImage()) << text;  // something was drawn
    }
  }
}

// Widths are kept per font: after a change of size or of resolution a text measures in the
// new font, and back in the old one as it did there. 12 points at 192 dpi and 24 points at
// 96 dpi are the same 32-pixel font.
TEST_F(QtCanvasTest, TextWidthFollowsFontSizeAndResolution) {
  const std::string text = "8888";
  int small = 0;
  int large = 0;
  int smallAgain = 0;
  int smallAfterText = 0;
  QImage normal = BlackImage(96);
  Paint(normal, [&](platform::Canvas& cv) {
    cv.SetFontSize(12);
    small = cv.TextWidth(text);
    cv.SetFontSize(24);
    large = cv.TextWidth(text);
    cv.SetFontSize(12);
    smallAgain = cv.TextWidth(text);
    cv.TextOut(0, 0, text);
    smallAfterText = cv.TextWidth(text + "8");
  });
  int dense = 0;
  QImage denseImage = BlackImage(192);
  Paint(denseImage, [&](platform::Canvas& cv) { dense = cv.TextWidth(text); });  // still 12 pt
  int normalAgain = 0;
  Paint(normal, [&](platform::Canvas& cv) { normalAgain = cv.TextWidth(text); });

  EXPECT_GT(small, 0);
  EXPECT_NEAR(large, 2 * small, 2);
  EXPECT_EQ(smallAgain, small);
  EXPECT_NEAR(smallAfterText, small * 5 / 4, 1);
  EXPECT_EQ(dense, large);
  EXPECT_EQ(normalAgain, small);
}

}  // namespace
