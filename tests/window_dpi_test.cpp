// The main window on Qt's offscreen platform under a desktop resolution (QT_FONT_DPI, set
// before the program's application object is made; each resolution is its own executable, by
// NIVRA_DESKTOP_DPI): the window and its controls are drawn one to one in pixels at any
// resolution, while the gauges' texts, given in points, are as large as the desktop says.

#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableWidget>
#include <QWidget>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "src/Application.h"
#include "src/Main_unit.h"
#include "tests/fakes/no_port.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kDesktopDpi = NIVRA_DESKTOP_DPI;

std::string SizeText(QSize size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

bool Light(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) > 128; }

// The height of a "0" in light ink around its dark hole at `hole`: from the hole up and down
// the column, through the ring, to the dark beyond it.
int RingHeightPx(const QImage& image, QPoint hole) {
  const int x = hole.x();
  int top = hole.y();
  while (top > 0 && !Light(image, x, top)) --top;
  while (top > 0 && Light(image, x, top - 1)) --top;
  int bottom = hole.y();
  while (bottom < image.height() - 1 && !Light(image, x, bottom)) ++bottom;
  while (bottom < image.height() - 1 && Light(image, x, bottom + 1)) ++bottom;
  return bottom - top + 1;
}

// The same height of a white "0" drawn alone in the gauges' family at an em of `emPx` pixels.
int ZeroHeightPx(const QFont& family, int emPx) {
  QImage image(120, 120, QImage::Format_RGB32);
  image.fill(Qt::black);
  QFont font = family;
  font.setPixelSize(emPx);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(30, 90), QStringLiteral("0"));
  painter.end();
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (Light(image, x, y)) ink |= QRect(x, y, 1, 1);
    }
  }
  return RingHeightPx(image, ink.center());
}

class WindowOnADesktop : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    TMainFormEnvironment environment;
    environment.device = &port;
    environment.settingsPath = folder.path() + "/nivra.ini";
    environment.showExitError = [](const std::string&) {};
    environment.report = [](const std::string&) {};
    form = std::make_unique<TNIVRA_MainForm>(nullptr, environment);
  }
  void TearDown() override { form.reset(); }

  QWidget& Find(const char* name) { return *form->findChild<QWidget*>(QString::fromLatin1(name)); }
  int FontPixels(const char* name) { return QFontInfo(Find(name).font()).pixelSize(); }

  support::TempDir folder{"window-dpi"};
  fakes::NoPort port;
  std::unique_ptr<TNIVRA_MainForm> form;
};

TEST_P(WindowOnADesktop, WindowIsDrawnOneToOneInPixels) {
  EXPECT_EQ(form->devicePixelRatioF(), 1.0);
  EXPECT_EQ(SizeText(form->grab().size()), "794x400");
  EXPECT_EQ(SizeText(Find("pnlInj").grab().size()), "220x50");
  EXPECT_EQ(SizeText(Find("pbGauges").size()), "786x295");  // the tab bar did not grow
}

// The style's own sizes, which the form's style sheet does not give, stay as at 96 dpi too:
// the table's scroll bar (shown in a window made small) is as wide as Fusion's (the offscreen
// platform's style) at 96 dpi.
TEST_P(WindowOnADesktop, StylesSizesStayInPixels) {
  constexpr int kFusionScrollBarAt96DpiPx = 14;
  const auto* table = form->findChild<QTableWidget*>(QStringLiteral("sg1"));
  EXPECT_EQ(table->verticalScrollBar()->sizeHint().width(), kFusionScrollBarAt96DpiPx);
}

TEST_P(WindowOnADesktop, ControlsFontsStayInPixels) {
  EXPECT_EQ(FontPixels("pnlInj"), 29);
  EXPECT_EQ(FontPixels("Label4"), 22);
  EXPECT_EQ(FontPixels("lblStatus"), 17);
  EXPECT_EQ(FontPixels("Button1"), 22);
}

// At start the engine speed dial reads "0" in its value text, 20 points, centred on the dial's
// centre (588, 147): it is as tall as a "0" of 20 points at the desktop's resolution (27 pixels
// of em at 96 dpi, 33 at 120).
TEST_P(WindowOnADesktop, GaugeTextIsInPointsAtTheDesktopsResolution) {
  const int emPx = (20 * kDesktopDpi + 36) / 72;
  const QImage page = Find("pbGauges").grab().toImage();
  const QFont family = Find("pbGauges").font();
  EXPECT_NEAR(RingHeightPx(page, QPoint(588, 147)), ZeroHeightPx(family, emPx), 1)
      << "a 20-point \"0\" at 96 dpi is " << ZeroHeightPx(family, 27) << " pixels high";
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowOnADesktop, ::testing::Values(kDesktopDpi),
                         [](const auto& info) { return std::to_string(info.param) + "Dpi"; });

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_FONT_DPI", QByteArray::number(kDesktopDpi));
  TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
