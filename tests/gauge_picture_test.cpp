// The gauge page rendered through the Qt canvas and compared with the reference picture
// tests/data/gauge_page.png: 786 x 295 (the paint box at the form's size), black background,
// fixed sample values, 96 dots per inch.
//
// To regenerate the reference after an intended change of the drawing, run
//   NIVRA_REGENERATE_GAUGE_PICTURE=1 QT_QPA_PLATFORM=offscreen build/tests/gauge_picture_test
// and look at the new picture before committing it. On a mismatch the rendering is saved in
// the temporary folder and its path printed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/canvas_qt.h"
#include "src/GaugePage.h"
#include "tests/gauge_offscreen_app.h"

namespace {

constexpr int kWidthPx = 786;
constexpr int kHeightPx = 295;
constexpr int kDotsPerInch = 96;
// A pixel differs when every pixel of the other picture within one pixel of it differs from
// it by more than this in some channel: antialiasing noise and one-pixel shifts pass, moved or
// missing shapes do not.
constexpr int kChannelTolerance = 48;
constexpr double kAllowedDifferingFraction = 0.0004;  // 92 pixels

const char* ReferencePath() { return NIVRA_GAUGE_TEST_DATA "/gauge_page.png"; }

QImage Render(const std::function<void(TGaugePage&)>& adjust = {}) {
  QImage image(kWidthPx, kHeightPx, QImage::Format_RGB32);
  const int dotsPerMeter = static_cast<int>(kDotsPerInch / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::black);

  // Hinting off, so that the font configuration of the machine does not move glyphs.
  QFont font("Arial Narrow");
  font.setPixelSize(22);
  font.setHintingPreference(QFont::PreferNoHinting);
  platform::QtCanvas canvas(font);
  TGaugePage page;
  page.CreateGauges(&canvas, kWidthPx, kHeightPx);
  page.gaugeRpm->value = 2500;
  page.gaugeSpeed->value = 72;
  page.gaugeCoolant->value = 90;
  page.gaugeBattery->value = 140;  // 14.0 V
  page.gaugeConsumption->value = 6.3;
  page.gaugeLoad->value = 35;
  if (adjust) adjust(page);

  QPainter painter(&image);
  canvas.Begin(painter);
  page.PaintGauges();
  canvas.End();
  return image;
}

int ChannelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

bool HasCloseNeighbour(const QImage& image, int x, int y, QRgb colour) {
  for (int ny = std::max(0, y - 1); ny <= std::min(image.height() - 1, y + 1); ++ny) {
    for (int nx = std::max(0, x - 1); nx <= std::min(image.width() - 1, x + 1); ++nx) {
      if (ChannelDistance(image.pixel(nx, ny), colour) <= kChannelTolerance) return true;
    }
  }
  return false;
}

double DifferingFraction(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1;
  long differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!HasCloseNeighbour(b, x, y, a.pixel(x, y)) ||
          !HasCloseNeighbour(a, x, y, b.pixel(x, y))) {
        ++differing;
      }
    }
  }
  return static_cast<double>(differing) / (a.width() * a.height());
}

class GaugePicture : public ::testing::Test {
 protected:
  static QImage Reference() {
    return QImage(ReferencePath()).convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(GaugePicture, PageMatchesReference) {
  const QImage actual = Render();
  if (!qEnvironmentVariableIsEmpty("NIVRA_REGENERATE_GAUGE_PICTURE")) {
    ASSERT_TRUE(actual.save(ReferencePath()));
    GTEST_SKIP() << "reference written to " << ReferencePath();
  }
  const QImage reference = Reference();
  ASSERT_FALSE(reference.isNull()) << "missing " << ReferencePath();
  const double fraction = DifferingFraction(actual, reference);
  if (fraction > kAllowedDifferingFraction) {
    const QString path = QDir(QDir::tempPath()).filePath(
        QString("gauge_page_actual_%1.png").arg(QCoreApplication::applicationPid()));
    actual.save(path);
    ADD_FAILURE() << "differing fraction " << fraction << "; rendering saved to "
                  << path.toStdString();
  }
}

struct ChangeCase {
  const char* name;
  void (*change)(TGaugePage&);
};

class GaugePictureChange : public GaugePicture,
                           public ::testing::WithParamInterface<ChangeCase> {};

// The tolerance must not hide a visible fault.
TEST_P(GaugePictureChange, ComparisonCatchesIt) {
  const QImage reference = Reference();
  ASSERT_FALSE(reference.isNull()) << "missing " << ReferencePath();
  EXPECT_GT(DifferingFraction(Render(GetParam().change), reference), kAllowedDifferingFraction);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GaugePictureChange,
    ::testing::Values(
        ChangeCase{"RpmNeedleMoved", [](TGaugePage& p) { p.gaugeRpm->value = 2800; }},
        ChangeCase{"LoadNeedleMoved", [](TGaugePage& p) { p.gaugeLoad->value = 45; }},
        ChangeCase{"CoolantZoneMissing",
                   [](TGaugePage& p) { p.gaugeCoolant->zones.pop_back(); }},
        ChangeCase{"CaptionMissing", [](TGaugePage& p) { p.gaugeRpm->caption.clear(); }},
        ChangeCase{"ValueTextChanged", [](TGaugePage& p) { p.gaugeConsumption->value = 6.8; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
