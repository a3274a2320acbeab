// The main window on Qt's offscreen platform under a desktop resolution of 192 dpi
// (QT_FONT_DPI, set before the program's application object is made): the window is drawn
// one to one in pixels, and font sizes given in points turn into pixels at 96 dpi.

#include <stdlib.h>

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "src/Application.h"
#include "src/Main_unit.h"
#include "tests/fakes/no_port.h"
#include "tests/support/temp_dir.h"

namespace {

std::string SizeText(QSize size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

class WindowAt192Dpi : public ::testing::Test {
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

  support::TempDir folder{"window-dpi"};
  fakes::NoPort port;
  std::unique_ptr<TNIVRA_MainForm> form;
};

TEST_F(WindowAt192Dpi, WindowIsDrawnOneToOneInPixels) {
  EXPECT_EQ(form->devicePixelRatioF(), 1.0);
  EXPECT_EQ(SizeText(form->grab().size()), "794x400");
  EXPECT_EQ(SizeText(Find("pnlInj").grab().size()), "220x50");
}

// The gauges' texts are sized in points on the paint box's resolution.
TEST_F(WindowAt192Dpi, PointsTurnIntoPixelsAt96Dpi) {
  EXPECT_EQ(Find("pbGauges").logicalDpiY(), 96);
  EXPECT_EQ(form->logicalDpiX(), 96);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_FONT_DPI", "192");
  TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
