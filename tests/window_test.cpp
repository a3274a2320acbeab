// The main window on Qt's offscreen platform, with its real reader thread. Unless a test says
// otherwise the port never opens, so the reader runs but sends nothing, and the test plays the
// reader's notifications itself, on this thread as Synchronize runs them; ticks are driven by
// calling Timer1Timer.

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas_qt.h"
#include "platform/ini_file.h"
#include "platform/paint_box_qt.h"
#include "src/Application.h"
#include "tests/support/pump_events.h"
#include "src/Main_unit.h"
#include "tests/fakes/no_port.h"
#include "tests/pty_pair.h"

struct TNIVRA_MainFormInspector {
  static TReadThread& Thread(TNIVRA_MainForm& form) { return *form.readThread; }
  static TGaugePage& Gauges(TNIVRA_MainForm& form) { return form.gauges; }
  static Settings SettingsInForce(TNIVRA_MainForm& form) {
    Settings settings = form.CurrentSettings();
    settings.comPort = form.comPort;
    return settings;
  }
};

namespace {

using namespace std::chrono_literals;

using fakes::NoPort;

// A port that is never there, which remembers the name the reader last tried.
class NamedNoPort : public NoPort {
 public:
  int Open(const std::string& name) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lastOpened_ = name;
    return NoPort::Open(name);
  }
  std::string LastOpened() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastOpened_;
  }

 private:
  std::mutex mutex_;
  std::string lastOpened_;
};

// The tick count is the test's; the reader's rests really pass, so an idle reader costs nothing.
class TestClock : public platform::Clock {
 public:
  uint32_t TickMs() override { return nowMs_.load(); }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void Set(uint32_t ms) { nowMs_ = ms; }

 private:
  std::atomic<uint32_t> nowMs_{5000};
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "window.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using support::PumpUntil;

// Engine values and counters whose figures are known: 1.92 l/h at 60 km/h; the Trip counter
// of 10 km, 0.8 l in 12 minutes; the Tank counter 10 l over 125 km, so 8.0 l/100 km.
LiveData KnownData() {
  LiveData data;
  data.sample.rpm = 2000;
  data.sample.speedKmh = 60;
  data.sample.injMs = 3.0;
  data.sample.coolantC = 90;
  data.sample.batteryV = 13.8;
  data.sample.loadPct = 45.5;
  data.sample.fuelLevel = 2.5;
  data.currentCounter = {1.0, 15000, 0.02};
  data.tripCounter = {10.0, 150000, 0.2};
  data.totalCounter = {1000.0, 15000000, 20};
  data.trafficCounter = {2.0, 60000, 0.5};
  data.tankCounter = {125.0, 1875000, 2.5};
  return data;
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override { saveTickCount = 0; }
  void TearDown() override { form.reset(); }

  TNIVRA_MainForm& Open(platform::SerialDevice* device = nullptr) {
    TMainFormEnvironment environment;
    environment.device = realPort ? nullptr : device ? device : &port;
    environment.clock = &clock;
    environment.random = &random;
    environment.settingsPath = settingsPath;
    if (!programsExitBox) {
      environment.showExitError = [this](const std::string& message) {
        exitErrors.push_back(message);
      };
    }
    environment.report = [this](const std::string& line) { reports.push_back(line); };
    environment.fullScreen = fullScreen;
    form = std::make_unique<TNIVRA_MainForm>(nullptr, environment);
    return *form;
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(settingsPath, std::ios::binary) << text;
  }

  template <typename T>
  T& Find(const char* name) {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no control ") + name);
    return *found;
  }
  std::string Text(const char* name) { return Find<QLabel>(name).text().toStdString(); }
  std::string StatusToolTip() {
    const QString html = Find<QLabel>("lblStatus").toolTip();
    return QTextDocumentFragment::fromHtml(html).toPlainText().toStdString();
  }
  QTimer& Timer1() { return Find<QTimer>("Timer1"); }
  TReadThread& Thread() { return TNIVRA_MainFormInspector::Thread(*form); }
  TGaugePage& Gauges() { return TNIVRA_MainFormInspector::Gauges(*form); }

  // The reader's two notifications, with the thread's fields they hand over. The idle reader
  // never touches these fields, so writing them here races with nothing.
  void NotifyData(const LiveData& data) {
    Thread().liveData = data;
    Thread().NotifyData();
  }
  void NotifyStatus(int32_t status) {
    Thread().lastStatus = status;
    Thread().NotifyStatus();
  }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) form->Timer1Timer();
  }
  int32_t PowerBroadcast(uintptr_t eventCode) {
    TMessage message{WM_POWERBROADCAST, eventCode, 0, 0};
    form->Dispatch(message);
    return int32_t(message.Result);
  }
  bool IsPolling() { return Timer1().isActive() && !Thread().Suspended(); }
  bool IsSuspended() { return !Timer1().isActive() && Thread().Suspended(); }

  TempFolder folder;
  std::string settingsPath = folder / "nivra.ini";
  NamedNoPort port;
  TestClock clock;
  platform::SystemRandom random;
  bool realPort = false;  // true: the program's own serial port, at the settings' COM
  bool programsExitBox = false;  // true: a refused exit save shows the program's own box
  bool fullScreen = false;       // true: the window is shown as --fullscreen shows it
  std::vector<std::string> exitErrors;
  std::vector<std::string> reports;  // the lines meant for stderr
  std::unique_ptr<TNIVRA_MainForm> form;
};

// ---- Layout ----

TEST_F(MainFormTest, Start_WindowIsTitledSizedAndCentred) {
  Open();
  EXPECT_EQ(form->windowTitle().toStdString(), "Marlek trip computer");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->size(), QSize(794, 400));
  EXPECT_EQ(form->frameGeometry().center(), form->screen()->availableGeometry().center());
}

TEST_F(MainFormTest, Start_ThreeTabsVisibleAndGaugePageInFront) {
  Open();
  auto& pages = Find<QTabWidget>("PageControl1");
  std::vector<std::string> visibleTabs;
  for (int i = 0; i < pages.count(); ++i) {
    if (pages.isTabVisible(i)) visibleTabs.push_back(pages.tabText(i).toStdString());
  }
  EXPECT_EQ(visibleTabs, (std::vector<std::string>{"Текущие", "Таблица", "Приборы"}));
  EXPECT_EQ(pages.currentWidget()->objectName(), "TabSheet4");
  const int settingsTab = pages.indexOf(&Find<QWidget>("TabSheet2"));
  EXPECT_FALSE(pages.isTabEnabled(settingsTab));
  EXPECT_FALSE(Find<QWidget>("TabSheet2").isEnabled());
}

TEST_F(MainFormTest, Start_PanelsAndLabelsShowTheFormTexts) {
  Open();
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"pnlInj", ""},          {"pnlRPM", "Panel1"},      {"pnlTrip", "Panel1"},
      {"pnlInjHour", "Panel1"}, {"pnlSpeed", "Panel1"},   {"pnlAvSpeed", "Panel1"},
      {"pnlTime", ""},         {"pnlCur", "Panel1"},      {"pnlFullComp", "Panel1"},
      {"pnlVolFull", "Panel1"}, {"pnlPrevFullComp", "pnlPrevFullComp"},
      {"lblEngineLoad", "Нагрузка:"}, {"lblFuelLevel", "Уровень топлива:"},
      {"lblStatus", "Status..."},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(Text(name), text) << name;
}

// Panels 220 x 50 in dark grey with a ridge (raised outer, sunken inner bevel, 2 px each),
// bold Arial 29 px, the three momentary values in lime.
TEST_F(MainFormTest, ValuePanels_PlaceLookAndHeading) {
  Open();
  struct Row {
    const char* heading;
    int headingX, headingY;
    const char* headingText;
    const char* panel;
    int x, y;
    QColor color;
  };
  const QColor yellow(255, 255, 0), lime(0, 255, 0);
  const std::vector<Row> rows = {
      {"Label4", 13, -3, "Время впрыска", "pnlInj", 13, 24, yellow},
      {"Label8", 278, -3, "Обороты", "pnlRPM", 278, 24, lime},
      {"lbl_TotalTrip", 552, -3, "Путь", "pnlTrip", 541, 24, yellow},
      {"Label5", 13, 73, "Часовой расход", "pnlInjHour", 13, 100, yellow},
      {"Label6", 278, 73, "Скорость", "pnlSpeed", 278, 100, lime},
      {"Label12", 552, 74, "Средняя скорость", "pnlAvSpeed", 541, 101, yellow},
      {"lbl_TotalTime", 13, 149, "Время в пути", "pnlTime", 13, 176, yellow},
      {"Label7", 278, 149, "Расход моментальный", "pnlCur", 278, 176, lime},
      {"lblComp", 552, 149, "Средний расход", "pnlFullComp", 541, 176, yellow},
      {"lbl_TotalFuel", 278, 225, "Потрачено топлива", "pnlVolFull", 278, 252, yellow},
      {"Label14", 552, 225, "На остатке бака", "pnlPrevFullComp", 541, 252, yellow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.panel);
    auto& heading = Find<QLabel>(row.heading);
    EXPECT_EQ(heading.text().toStdString(), row.headingText);
    EXPECT_EQ(heading.pos(), QPoint(row.headingX, row.headingY));
    EXPECT_GE(heading.width(), heading.sizeHint().width()) << "heading cut off";
    auto& panel = Find<QLabel>(row.panel);
    panel.ensurePolished();
    EXPECT_EQ(panel.geometry(), QRect(row.x, row.y, 220, 50));
    EXPECT_EQ(panel.palette().color(QPalette::WindowText), row.color);
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(0x40, 0x40, 0x40));
    EXPECT_EQ(panel.frameShape(), QFrame::Box);
    EXPECT_EQ(panel.frameShadow(), QFrame::Raised);
    EXPECT_EQ(panel.lineWidth(), 2);
    EXPECT_EQ(panel.font().family(), "Arial");
    EXPECT_EQ(panel.font().pixelSize(), 29);
    EXPECT_TRUE(panel.font().bold());
    EXPECT_TRUE(panel.alignment() & Qt::AlignHCenter);
  }
}

// The panels' bevels in the platform's light and dark, those of the bottom bar's bevel: the
// outer one raised (light top and left, dark bottom and right), the inner one lowered.
TEST_F(MainFormTest, ValuePanels_BevelsInTheBottomBarsLightAndDark) {
  Open();
  const QImage bar = Find<QWidget>("Panel2").grab().toImage();
  const QColor light = bar.pixelColor(bar.width() / 2, 0);
  const QColor dark = bar.pixelColor(bar.width() / 2, bar.height() - 1);
  ASSERT_GT(light.lightness() - dark.lightness(), 64) << "the bar's bevel is not plain to see";
  struct Edge {
    const char* name;
    int x, y;  // a pixel of the edge; negative counts from the right or bottom
    bool isLight;
  };
  const std::vector<Edge> edges = {
      {"outer top", 110, 0, true},     {"outer left", 0, 30, true},
      {"outer bottom", 110, -1, false}, {"outer right", -1, 30, false},
      {"inner top", 110, 3, false},    {"inner left", 3, 30, false},
      {"inner bottom", 110, -4, true}, {"inner right", -4, 30, true},
  };
  for (const char* name : {"pnlInj", "pnlRPM", "pnlPrevFullComp"}) {
    const QImage panel = Find<QLabel>(name).grab().toImage();
    for (const Edge& edge : edges) {
      const int x = edge.x < 0 ? panel.width() + edge.x : edge.x;
      const int y = edge.y < 0 ? panel.height() + edge.y : edge.y;
      EXPECT_EQ(panel.pixelColor(x, y).name().toStdString(),
                (edge.isLight ? light : dark).name().toStdString())
          << name << ", " << edge.name;
    }
    EXPECT_EQ(panel.pixelColor(6, 5).name().toStdString(), "#404040") << name << ", face";
  }
}

TEST_F(MainFormTest, Window_BlackWithYellowArialNarrow) {
  Open();
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(0, 0, 0));
  auto& heading = Find<QLabel>("Label4");
  EXPECT_EQ(heading.palette().color(QPalette::WindowText), QColor(255, 255, 0));
  EXPECT_EQ(heading.font().family(), "Arial Narrow");
  EXPECT_EQ(heading.font().pixelSize(), 22);
  EXPECT_EQ(Find<QLabel>("lblStatus").font().pixelSize(), 17);
  EXPECT_EQ(Find<QPushButton>("Button1").font().pixelSize(), 22);
}

TEST_F(MainFormTest, BottomBar_ButtonsStatusAndTabOrder) {
  Open();
  auto& bar = Find<QFrame>("Panel2");
  EXPECT_EQ(bar.geometry(), QRect(0, 339, 794, 61));
  struct Button {
    const char* name;
    const char* text;
    QRect geometry;
    bool visible;
  };
  const std::vector<Button> buttons = {
      {"Button1", "СБРОС", QRect(248, 6, 201, 49), true},
      {"Button2", "ЗАПРАВКА", QRect(496, 6, 201, 49), true},
      {"Button3", "suspend", QRect(7, 28, 75, 25), false},
      {"Button4", "resume", QRect(88, 31, 75, 25), false},
  };
  for (const Button& b : buttons) {
    auto& button = Find<QPushButton>(b.name);
    EXPECT_EQ(button.text().toStdString(), b.text) << b.name;
    EXPECT_EQ(button.geometry(), b.geometry) << b.name;
    EXPECT_EQ(button.isVisible(), b.visible) << b.name;
  }
  EXPECT_EQ(Find<QLabel>("lblStatus").geometry(), QRect(7, 3, 50, 22)) << "until the first tick";
  EXPECT_EQ(Find<QWidget>("Button1").nextInFocusChain(), &Find<QWidget>("Button2"));
  EXPECT_EQ(Find<QWidget>("Button2").nextInFocusChain(), &Find<QWidget>("Button3"));
  EXPECT_EQ(Find<QWidget>("Button3").nextInFocusChain(), &Find<QWidget>("Button4"));
}

TEST_F(MainFormTest, SettingsPage_ControlsHiddenAndEditsCarryLoadedSettings) {
  WriteSettings("[Main]\ninj_vol=180.5\nspeed=5000\ncyl=6\n");
  Open();
  for (const char* name : {"Label1", "Label2", "Label3", "Memo1", "Edit1", "Edit2", "Edit3"}) {
    EXPECT_TRUE(Find<QWidget>(name).isHidden()) << name;
  }
  EXPECT_EQ(Find<QPlainTextEdit>("Memo1").toPlainText().toStdString(),
            "1\n2\n3\n4\n5\n6\n7\n8\n9\n0");
  EXPECT_EQ(Find<QLineEdit>("Edit1").text().toStdString(), "180.5");
  EXPECT_EQ(Find<QLineEdit>("Edit2").text().toStdString(), "5000");
  EXPECT_EQ(Find<QLineEdit>("Edit3").text().toStdString(), "6");
}

TEST_F(MainFormTest, StatisticsTable_SetUpWithHeadingsAndSizes) {
  Open();
  auto& table = Find<QTableWidget>("sg1");
  EXPECT_EQ(table.columnCount(), 6);
  EXPECT_EQ(table.rowCount(), 8);
  EXPECT_EQ(table.columnWidth(0), 300);
  EXPECT_EQ(table.columnWidth(1), 90);
  EXPECT_EQ(table.rowHeight(0), 35);
  EXPECT_EQ(table.rowHeight(7), 35);
  EXPECT_EQ(table.item(0, 1)->text().toStdString(), "Всего");
  EXPECT_EQ(table.item(0, 5)->text().toStdString(), "Текущие");
  EXPECT_EQ(table.item(7, 0)->text().toStdString(), "Время");
  EXPECT_EQ(table.item(1, 1), nullptr) << "data cells stay empty until the first fresh tick";
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
}

// The gauges are placed from the paint box's size at construction, which the form gives it
// before they are made: 786 x 295 at the form's own size.
TEST_F(MainFormTest, GaugePage_PaintBoxFillsPageAndGaugesArePlacedFromIt) {
  Open();
  EXPECT_EQ(Find<QWidget>("pbGauges").size(), QSize(786, 295));
  const TRoundGauge& rpm = *Gauges().gaugeRpm;
  EXPECT_EQ(QPoint(rpm.centerX, rpm.centerY), QPoint(588, 147));
  EXPECT_EQ(rpm.radius, 142);
  EXPECT_EQ(Gauges().gaugeLoad->centerY, 275);
}

// The gauge page is the six gauges drawn over the window's black, pixel for pixel: whatever
// paints the black, nothing else shows under or over the gauges.
TEST_F(MainFormTest, GaugePage_ShowsTheGaugesOverTheWindowsBlack) {
  Open();
  const QWidget& box = Find<QWidget>("pbGauges");
  const QImage window = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = window.copy(QRect(box.mapTo(form.get(), QPoint(0, 0)), box.size()));

  QImage drawn(box.size(), QImage::Format_RGB32);
  drawn.fill(Qt::black);
  auto& canvas = dynamic_cast<platform::QtCanvas&>(*Gauges().gaugeRpm->canvas);
  QPainter painter(&drawn);
  canvas.Begin(painter);
  Gauges().PaintGauges();
  canvas.End();
  painter.end();

  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) differing += shown.pixel(x, y) != drawn.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_NE(drawn.pixel(0, 0), drawn.pixel(Gauges().gaugeRpm->centerX, 10));  // gauges drawn
}

TEST_F(MainFormTest, Resize_BottomBarKeepsItsHeightAndGaugesFollowThePage) {
  Open();
  form->resize(1000, 500);
  EXPECT_EQ(Find<QFrame>("Panel2").geometry(), QRect(0, 439, 1000, 61));
  const QSize box = Find<QWidget>("pbGauges").size();
  EXPECT_EQ(box, QSize(992, 395));
  const TRoundGauge& rpm = *Gauges().gaugeRpm;
  EXPECT_EQ(QPoint(rpm.centerX, rpm.centerY), QPoint(box.width() / 4 * 3, box.height() / 2));
  EXPECT_EQ(Find<QLabel>("pnlRPM").pos(), QPoint(278, 24)) << "panels keep their places";
}

// Full screen on the offscreen platform's 800 x 600 screen: the page is narrower than twice its
// height, so the gauges take the 2:1 box centred on it; panels and bottom bar stay as they are.
TEST_F(MainFormTest, FullScreen_FillsTheScreenAndGaugesTakeTheCentredBox) {
  fullScreen = true;
  Open();
  const QRect screen = form->screen()->geometry();
  ASSERT_TRUE(support::PumpUntil([&] { return form->geometry() == screen; }))
      << "window at " << form->geometry().width() << "x" << form->geometry().height();
  EXPECT_TRUE(form->isFullScreen());
  const QWidget& box = Find<QWidget>("pbGauges");
  EXPECT_EQ(box.mapTo(form.get(), QPoint(0, 0)), QPoint(4, 40)) << "the page moved in the window";
  EXPECT_EQ(box.size(), screen.size() - QSize(8, 105));
  const TGaugeLayout layout = GaugePageLayout(box.width(), box.height());
  ASSERT_LT(box.width(), 2 * box.height());
  EXPECT_EQ(Gauges().gaugeRpm->centerY, layout.rpm.y);
  EXPECT_EQ(Gauges().gaugeRpm->radius, box.width() / 4 - 5) << "not the box's half height";
  EXPECT_EQ(Gauges().gaugeLoad->centerY, layout.load.y);
  EXPECT_EQ(Find<QFrame>("Panel2").height(), 61);
  EXPECT_EQ(Find<QLabel>("pnlRPM").pos(), QPoint(278, 24)) << "panels keep their places";
}

// A page that is not in front is laid out only when it comes to the front.
TEST_F(MainFormTest, ResizeWhileTablePageShown_GaugesFollowWhenTheirPageReturns) {
  Open();
  auto& pages = Find<QTabWidget>("PageControl1");
  pages.setCurrentWidget(&Find<QWidget>("TabSheet3"));
  form->resize(900, 450);
  pages.setCurrentWidget(&Find<QWidget>("TabSheet4"));
  const QSize box = Find<QWidget>("pbGauges").size();
  EXPECT_EQ(box, QSize(892, 345));
  EXPECT_EQ(Gauges().gaugeSpeed->centerX, box.width() / 4);
  EXPECT_EQ(Gauges().gaugeSpeed->radius, box.height() / 2 - 5);
}

// ---- Refresh tick ----

TEST_F(MainFormTest, StatusLine_FollowsTheNotifications) {
  Open();
  struct Step {
    std::function<void()> before;
    const char* status;
  };
  const std::vector<Step> steps = {
      {[] {}, "Ошибка 0"},
      {[&] { NotifyData(KnownData()); }, "Данные получены"},
      {[] {}, "Ожидаем данные..."},
      {[&] { NotifyStatus(kStatusNoReply); }, "Ошибка -95"},
      {[&] { NotifyStatus(kStatusNotSent); }, "Ошибка -96"},
      {[&] { NotifyData(KnownData()); }, "Данные получены"},
  };
  for (const Step& step : steps) {
    step.before();
    form->Timer1Timer();
    EXPECT_EQ(Text("lblStatus"), step.status);
    EXPECT_GE(Find<QLabel>("lblStatus").width(), Find<QLabel>("lblStatus").sizeHint().width())
        << "the status line grows with its text";
  }
}

// No adapter at the port's path: the reader sends no notification, so the status line keeps
// its text, and its tooltip says why as the line on stderr does, until data flows (here
// from demo mode).
TEST_F(MainFormTest, StatusToolTip_NamesWhyThePortWillNotOpenUntilDataFlows) {
  const std::string absent = folder / "ttyUSB-absent";
  WriteSettings("[Main]\nCOM=" + absent + "\n");
  realPort = true;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return !StatusToolTip().empty(); }));
  EXPECT_EQ(StatusToolTip(), OpenFailureText(absent, ENOENT, std::nullopt));
  EXPECT_EQ(Text("lblStatus"), "Ошибка 0");
  Thread().ChangePort(absent, true);
  ASSERT_TRUE(PumpUntil([&] { return Text("lblStatus") == "Данные получены"; }));
  EXPECT_EQ(Find<QLabel>("lblStatus").toolTip(), QString());
}

// A port that opens but whose far end never answers: a pseudo-terminal no one reads.
TEST_F(MainFormTest, StatusToolTip_SaysWhenTheEcuDoesNotAnswer) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  WriteSettings("[Main]\nCOM=" + pty.slavePath() + "\n");
  realPort = true;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return Text("lblStatus") == "Ошибка -95"; }));
  EXPECT_EQ(StatusToolTip(), "no valid reply from the ECU");
}

// A port name that looks like markup is shown as it is written.
TEST_F(MainFormTest, StatusToolTip_ShowsThePortNameAsPlainText) {
  const std::string absent = folder / "<b>ttyUSB0</b>";
  WriteSettings("[Main]\nCOM=" + absent + "\n");
  realPort = true;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return !StatusToolTip().empty(); }));
  EXPECT_EQ(StatusToolTip(), OpenFailureText(absent, ENOENT, std::nullopt));
}

TEST_F(MainFormTest, FreshTick_FillsPanelsLabelsAndGauges) {
  Open();
  NotifyData(KnownData());
  form->Timer1Timer();
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"pnlInj", "3.000 мс"},         {"pnlInjHour", "1.920 л/ч"},
      {"pnlSpeed", "60.0 км/ч"},      {"pnlCur", "3.2 л/100"},
      {"pnlRPM", "2000.0 об/мин"},    {"pnlTrip", "10.0 км"},
      {"pnlVolFull", "0.800 л"},      {"pnlFullComp", "8.0 л/100"},
      {"pnlAvSpeed", "50.0 км/ч"},    {"pnlTime", "00:12:00"},
      {"pnlPrevFullComp", "625.0 км"}, {"lblEngineLoad", "Нагрузка: 45.5%"},
      {"lblFuelLevel", "Уровень топлива: 2.5B"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(Text(name), text) << name;
  const TGaugePage& g = Gauges();
  EXPECT_DOUBLE_EQ(g.gaugeRpm->value, 2000);
  EXPECT_DOUBLE_EQ(g.gaugeSpeed->value, 60);
  EXPECT_DOUBLE_EQ(g.gaugeCoolant->value, 90);
  EXPECT_DOUBLE_EQ(g.gaugeBattery->value, 138);
  EXPECT_DOUBLE_EQ(g.gaugeLoad->value, 45.5);
}

TEST_F(MainFormTest, FreshTick_FillsTheStatisticsTable) {
  Open();
  NotifyData(KnownData());
  form->Timer1Timer();
  auto& table = Find<QTableWidget>("sg1");
  const std::vector<std::string> tripColumn = {"0.800", "4.0",  "8.0",     "17.60",
                                               "50.0",  "10.0", "00:12:00"};
  for (int row = 1; row <= 7; ++row) {
    EXPECT_EQ(table.item(row, 3)->text().toStdString(), tripColumn[row - 1]) << "row " << row;
  }
  EXPECT_EQ(table.item(6, 1)->text().toStdString(), "1000.0") << "column 1 is Total";
  EXPECT_EQ(table.item(6, 5)->text().toStdString(), "1.0") << "column 5 is Current";
}

// Stopping and starting flips the consumption gauge between l/h (in tenths) and l/100 km.
TEST_F(MainFormTest, FreshTick_ConsumptionGaugeSwitchesUnitAtSpeedZero) {
  Open();
  struct Case {
    double speedKmh;
    double value;
    const char* caption;
    int32_t divisor;
    const char* pnlCur;
  };
  const std::vector<Case> cases = {
      {60, 3.2, "л/100", 1, "3.2 л/100"},
      {0, 19.2, "л/ч", 10, "0.0 л/100"},
      {0.1, 1920, "л/100", 1, "1920.0 л/100"},
      {0, 19.2, "л/ч", 10, "0.0 л/100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speedKmh);
    LiveData data = KnownData();
    data.sample.speedKmh = c.speedKmh;
    NotifyData(data);
    form->Timer1Timer();
    const TRoundGauge& consumption = *Gauges().gaugeConsumption;
    EXPECT_NEAR(consumption.value, c.value, 1e-9);
    EXPECT_EQ(consumption.caption, c.caption);
    EXPECT_EQ(consumption.divisor, c.divisor);
    EXPECT_EQ(Text("pnlCur"), c.pnlCur);
  }
}

// The range is what the fuel left in the tank takes at the Tank counter's average; not clamped.
TEST_F(MainFormTest, FreshTick_RemainingRangeFromTheTankCounter) {
  Open();
  struct Case {
    TripCounter tank;
    const char* range;
  };
  const std::vector<Case> cases = {
      {{125.0, 1875000, 2.5}, "625.0 км"},   // 10 l used, 8.0 l/100 km, 60 l tank
      {{}, "0.0 км"},                        // just refuelled
      {{0, 1875000, 1.0}, "0.0 км"},         // fuel but no distance: no average
      {{100.0, 13125000, 2.0}, "-14.3 км"},  // 70 l used from a 60 l tank
  };
  for (const Case& c : cases) {
    LiveData data = KnownData();
    data.tankCounter = c.tank;
    NotifyData(data);
    form->Timer1Timer();
    EXPECT_EQ(Text("pnlPrevFullComp"), c.range);
  }
}

TEST_F(MainFormTest, TickWithoutFreshData_ChangesOnlyTheStatusLine) {
  Open();
  NotifyData(KnownData());
  form->Timer1Timer();
  const std::string rpmText = Text("pnlRPM");
  const std::string cell = Find<QTableWidget>("sg1").item(1, 3)->text().toStdString();
  LiveData moved = KnownData();
  moved.sample.rpm = 3000;
  Thread().liveData = moved;  // master data that no notification has handed over
  NotifyStatus(kStatusNoReply);
  form->Timer1Timer();
  EXPECT_EQ(Text("lblStatus"), "Ошибка -95");
  EXPECT_EQ(Text("pnlRPM"), rpmText);
  EXPECT_EQ(Find<QTableWidget>("sg1").item(1, 3)->text().toStdString(), cell);
  EXPECT_DOUBLE_EQ(Gauges().gaugeRpm->value, 2000);
}

TEST_F(MainFormTest, TwoNotificationsBetweenTicks_OneFreshTickShowsTheLater) {
  Open();
  LiveData first = KnownData();
  LiveData second = KnownData();
  second.sample.rpm = 3500;
  NotifyData(first);
  NotifyData(second);
  form->Timer1Timer();
  EXPECT_EQ(Text("pnlRPM"), "3500.0 об/мин");
  form->Timer1Timer();
  EXPECT_EQ(Text("lblStatus"), "Ожидаем данные...");
}

// The settings a fresh tick computes with are those of the file.
TEST_F(MainFormTest, FreshTick_UsesTheLoadedSettings) {
  WriteSettings("[Main]\ninj_vol=80\ncyl=8\nliter_cost=50\ntank=40\n");
  Open();
  NotifyData(KnownData());
  form->Timer1Timer();
  EXPECT_EQ(Text("pnlInjHour"), "1.920 л/ч");        // half the flow, twice the cylinders
  EXPECT_EQ(Text("pnlPrevFullComp"), "375.0 км");    // (40 - 10) / 8.0 x 100
  EXPECT_EQ(Find<QTableWidget>("sg1").item(4, 3)->text().toStdString(), "40.00");  // 0.8 l x 50
}

TEST_F(MainFormTest, Tick_RepaintsTheGaugePageEveryTime) {
  Open();
  int paints = 0;
  auto& box = Find<platform::PaintBox>("pbGauges");
  const auto draw = box.onPaint;
  box.onPaint = [&] {
    ++paints;
    draw();
  };
  ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));  // the first show
  for (int tick = 1; tick <= 2; ++tick) {
    const int before = paints;
    form->Timer1Timer();  // no fresh data
    EXPECT_TRUE(PumpUntil([&] { return paints > before; })) << "tick " << tick;
  }
}

// ---- Periodic save ----

TEST_F(MainFormTest, PeriodicSave_OnTick244AndEvery244TicksAfter) {
  Open();
  const LiveData data = KnownData();
  NotifyData(data);
  Ticks(243);
  EXPECT_FALSE(std::filesystem::exists(settingsPath));
  Ticks(1);
  ASSERT_TRUE(std::filesystem::exists(settingsPath));
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Trip", "trip", -1), 10.0);
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Total", "inj", -1), 15000000);
  EXPECT_EQ(saveTickCount, 0u);

  LiveData later = data;
  later.tripCounter.distanceKm = 12.5;
  NotifyData(later);
  Ticks(243);
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Trip", "trip", -1), 10.0);
  Ticks(1);
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Trip", "trip", -1), 12.5);
}

// A command saves at once, from the reader's master copy: it holds the clear, and every
// increment the window has not been handed yet.
TEST_F(MainFormTest, Command_SavesTheMasterCountersAtOnce) {
  Open();
  NotifyData(KnownData());
  Ticks(100);
  {
    lib::Locker lock(&mainLock);
    Thread().liveData.totalCounter.distanceKm = 1000.25;  // counted since the last notification
  }
  form->Button1Click();
  const platform::IniFile saved(settingsPath);
  EXPECT_DOUBLE_EQ(saved.ReadFloat("Trip", "trip", -1), 0);
  EXPECT_DOUBLE_EQ(saved.ReadFloat("Total", "trip", -1), 1000.25);
  EXPECT_DOUBLE_EQ(saved.ReadFloat("Tank", "trip", -1), KnownData().tankCounter.distanceKm);
  EXPECT_EQ(saveTickCount, 100u) << "the periodic cadence goes on as before";
}

TEST_F(MainFormTest, RefusedPeriodicSave_ShownOnceWithoutBlockingAndRetriedEachTick) {
  const std::string missingFolder = folder / "gone";
  settingsPath = missingFolder + "/nivra.ini";
  Open();
  NotifyData(KnownData());
  Ticks(244);
  auto& box = Find<QMessageBox>("saveErrorBox");
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(box.windowModality(), Qt::NonModal);
  EXPECT_EQ(box.text().toStdString(), "Unable to write to " + settingsPath + ": No such file or directory");
  EXPECT_NE(saveTickCount, 0u) << "a refused save does not restart the count";

  box.hide();  // the driver dismisses it
  Ticks(3);
  EXPECT_FALSE(box.isVisible()) << "the same run of failures is not shown again";
  EXPECT_EQ(form->findChildren<QMessageBox*>().size(), 1);
  EXPECT_EQ(Text("lblStatus"), "Ожидаем данные...") << "the display goes on";

  std::filesystem::create_directory(missingFolder);
  form->Timer1Timer();
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Trip", "trip", -1), 10.0);
  EXPECT_EQ(saveTickCount, 0u);

  std::filesystem::remove_all(missingFolder);
  Ticks(244);
  EXPECT_TRUE(box.isVisible()) << "a new run of failures is shown again";
}

// A file that could not be read at start (here a FIFO) and can be later: the first save adds
// what is stored there to what this run counted, once; a counter the driver cleared meanwhile
// is saved as the program holds it, and from then on the program counts on from the sums,
// also on screen. The second save comes with no good cycle between the two.
TEST_F(MainFormTest, SaveAfterAFailedLoad_AddsTheStoredCountersOnce) {
  ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
  Open();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("cannot read " + settingsPath), std::string::npos) << reports[0];
  std::filesystem::remove(settingsPath);
  WriteSettings("[Total]\ntrip=12345.5\ninj=1000\ntime=300\n[Trip]\ntrip=50\n");

  NotifyData(KnownData());  // Total 1000 km, Trip 10 km counted by this run
  NotifyStatus(kStatusNoReply);  // and then the link is down
  form->Button1Click();          // the command's save reads the file
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Total", "trip", -1), 13345.5);
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Total", "time", -1), 320);
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Trip", "trip", -1), 0)
      << "cleared by the driver: the stored 50 km are not added";
  EXPECT_DOUBLE_EQ(Thread().liveData.totalCounter.distanceKm, 13345.5);

  Ticks(244);
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Total", "trip", -1), 13345.5)
      << "counted twice";
  EXPECT_DOUBLE_EQ(form->liveData.totalCounter.distanceKm, 13345.5) << "the screen's copy";
  EXPECT_EQ(Text("lblStatus"), "Ошибка -95");
  EXPECT_EQ(reports.size(), 2u) << "one line when the file could be read again";
}

// Read again every few seconds: once it reads, its settings take effect (the reader polls the
// port it names) and the stored counters are added, before any save.
TEST_F(MainFormTest, SettingsReadLate_TakeEffectAndTheStoredCountersAreAdded) {
  ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
  Open();
  std::filesystem::remove(settingsPath);
  WriteSettings("[Main]\nCOM=/dev/ttyS7\ninj_vol=200\ncyl=6\ntank=45\n"
                "[Total]\ntrip=12345.5\n");
  NotifyData(KnownData());
  Ticks(12);
  const Settings settings = TNIVRA_MainFormInspector::SettingsInForce(*form);
  EXPECT_EQ(settings.comPort, "/dev/ttyS7");
  EXPECT_EQ(settings.injectorFlow, 200);
  EXPECT_EQ(settings.cylinders, 6);
  EXPECT_EQ(settings.tankVolume, 45);
  EXPECT_EQ(Find<QLineEdit>("Edit1").text().toStdString(), "200");
  EXPECT_DOUBLE_EQ(form->liveData.totalCounter.distanceKm, 13345.5);
  EXPECT_TRUE(PumpUntil([&] { return port.LastOpened() == "/dev/ttyS7"; }))
      << "the reader opens the port named there";
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("can be read now"), std::string::npos) << reports[1];
  form.reset();
  EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Total", "trip", -1), 13345.5);
  EXPECT_EQ(platform::IniFile(settingsPath).ReadString("Main", "COM", ""), "/dev/ttyS7");
}

// ---- Commands ----

// The reader's master counter is cleared at once, and the screen shows it on the next tick,
// also with the link down (the engine off at the pump); the status line still tells the link.
TEST_F(MainFormTest, CommandWhileLinkDown_ClearsMasterAndScreenAtTheNextTick) {
  struct Case {
    const char* name;
    void (TNIVRA_MainForm::*click)();
    TripCounter LiveData::*counter;
    const char* panel;
    const char* before;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"reset", &TNIVRA_MainForm::Button1Click, &LiveData::tripCounter, "pnlTrip", "10.0 км",
       "0.0 км"},
      {"refuel", &TNIVRA_MainForm::Button2Click, &LiveData::tankCounter, "pnlPrevFullComp",
       "625.0 км", "0.0 км"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    NotifyData(KnownData());
    form->Timer1Timer();
    EXPECT_EQ(Text(c.panel), c.before);
    NotifyStatus(kStatusNoReply);
    (form.get()->*c.click)();
    {
      lib::Locker lock(&mainLock);
      const TripCounter& master = Thread().liveData.*c.counter;
      EXPECT_EQ(master.distanceKm, 0.0);
      EXPECT_EQ(master.injectorMs, 0.0);
      EXPECT_EQ(master.hours, 0.0);
      EXPECT_EQ(Thread().liveData.totalCounter.distanceKm, 1000.0) << "Total is never cleared";
    }
    form->Timer1Timer();
    EXPECT_EQ(Text(c.panel), c.after);
    EXPECT_EQ(Text("lblStatus"), "Ошибка -95");
    form.reset();
  }
}

TEST_F(MainFormTest, Buttons_ClickedRunTheirCommands) {
  Open();
  NotifyData(KnownData());
  Find<QPushButton>("Button1").click();
  Find<QPushButton>("Button2").click();
  {
    lib::Locker lock(&mainLock);
    EXPECT_EQ(Thread().liveData.tripCounter.distanceKm, 0.0);
    EXPECT_EQ(Thread().liveData.tankCounter.distanceKm, 0.0);
  }
  Find<QPushButton>("Button3").click();
  EXPECT_TRUE(IsSuspended());
  Find<QPushButton>("Button4").click();
  EXPECT_TRUE(IsPolling());
}

// ---- Power events ----

TEST_F(MainFormTest, Start_TimerRunsAt250ms) {
  Open();
  EXPECT_TRUE(Timer1().isActive());
  EXPECT_EQ(Timer1().interval(), 250);
}

TEST_F(MainFormTest, PowerBroadcast_EachCodeFromEachState) {
  struct Case {
    bool startSuspended;
    uintptr_t code;
    bool endSuspended;
  };
  const std::vector<Case> cases = {
      {false, 0, true}, {true, 0, true},   {true, 7, false},  {false, 7, false},
      {false, 4, false}, {true, 4, true},  {false, 18, false}, {true, 18, true},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " from "
                                    << (c.startSuspended ? "suspended" : "polling"));
    form->Button4Click();
    if (c.startSuspended) form->Button3Click();
    EXPECT_EQ(PowerBroadcast(c.code), 1);
    EXPECT_TRUE(c.endSuspended ? IsSuspended() : IsPolling());
  }
}

TEST_F(MainFormTest, TwoSuspendsThenOneResume_PollingRunsAgain) {
  Open();
  EXPECT_FALSE(form->PollingStopped());
  PowerBroadcast(PBT_APMQUERYSUSPEND);
  PowerBroadcast(PBT_APMQUERYSUSPEND);
  ASSERT_TRUE(PumpUntil([&] { return form->PollingStopped(); })) << "the reader comes to rest";
  PowerBroadcast(PBT_APMRESUMESUSPEND);
  EXPECT_TRUE(IsPolling());
  EXPECT_TRUE(PumpUntil([&] { return !Thread().Parked(); })) << "the reader goes on";
}

// Current restarts and the time base moves to now; the stored counters go on.
TEST_F(MainFormTest, ResumeWithoutSuspend_RestartsCurrentAndTimeBaseOnly) {
  Open();
  {
    lib::Locker lock(&mainLock);
    Thread().liveData = KnownData();
    Thread().lastTick = 1000;
  }
  clock.Set(987654);
  PowerBroadcast(PBT_APMRESUMESUSPEND);
  lib::Locker lock(&mainLock);
  const LiveData& master = Thread().liveData;
  EXPECT_EQ(master.currentCounter.distanceKm, 0.0);
  EXPECT_EQ(master.currentCounter.injectorMs, 0.0);
  EXPECT_EQ(master.currentCounter.hours, 0.0);
  EXPECT_EQ(Thread().lastTick, 987654u);
  EXPECT_EQ(master.tripCounter.distanceKm, 10.0);
  EXPECT_EQ(master.tankCounter.distanceKm, 125.0);
  EXPECT_TRUE(IsPolling());
}

// A running timer keeps its beat: the next tick is not postponed.
TEST_F(MainFormTest, ResumeWhilePolling_TimerRunsOnUntouched) {
  Open();
  std::this_thread::sleep_for(150ms);  // no events pumped: the tick stays due
  const int beforeMs = Timer1().remainingTime();
  ASSERT_LT(beforeMs, 200);
  PowerBroadcast(PBT_APMRESUMESUSPEND);
  EXPECT_TRUE(Timer1().isActive());
  EXPECT_LE(Timer1().remainingTime(), beforeMs);
}

TEST_F(MainFormTest, OtherMessages_AreNotPowerEvents) {
  Open();
  TMessage message{WM_POWERBROADCAST - 1, PBT_APMQUERYSUSPEND, 0, 0};
  form->Dispatch(message);
  EXPECT_EQ(message.Result, 0);
  EXPECT_TRUE(IsPolling());
}

// ---- Exit ----

// The counters come from the reader's master copy, which holds what the window never saw:
// here a reset and counts after the last notification.
TEST_F(MainFormTest, Exit_SavesSettingsAndMasterCountersTogether) {
  WriteSettings("; kept\n[Main]\nCOM=/dev/ttyUSB3\ninj_vol=180\ndemo=0\n[Trip]\ntrip=5\n");
  Open();
  NotifyData(KnownData());
  {
    lib::Locker lock(&mainLock);
    Thread().liveData.totalCounter = {1234.5, 6789, 21.25};
  }
  form->Button1Click();
  form.reset();
  EXPECT_TRUE(exitErrors.empty());
  const platform::IniFile file(settingsPath);
  EXPECT_EQ(file.ReadString("Main", "COM", ""), "/dev/ttyUSB3");
  EXPECT_EQ(file.ReadString("Main", "inj_vol", ""), "180");
  EXPECT_EQ(file.ReadString("Main", "speed", ""), "6000");
  EXPECT_EQ(file.ReadString("Main", "tank", ""), "60");
  EXPECT_DOUBLE_EQ(file.ReadFloat("Total", "trip", -1), 1234.5);
  EXPECT_DOUBLE_EQ(file.ReadFloat("Total", "time", -1), 21.25);
  EXPECT_DOUBLE_EQ(file.ReadFloat("Trip", "trip", -1), 0.0);
  EXPECT_DOUBLE_EQ(file.ReadFloat("Tank", "trip", -1), 125.0);
  const std::string text = FileText(settingsPath);
  EXPECT_EQ(text.rfind("; kept\n", 0), 0u) << "foreign lines stay";
  EXPECT_EQ(text.find("demo=0"), text.rfind("demo=0")) << "demo is never written";
}

// A setting edited in the file while the program runs (for the next start) keeps the user's
// text; what the program changed is written, what it left alone is not rewritten.
TEST_F(MainFormTest, Exit_EditsMadeWhileRunningAreKept) {
  WriteSettings("[Main]\nCOM=/dev/ttyUSB3\ninj_vol=180\nspeed=5000\ntank=60.0\n");
  Open();
  WriteSettings("[Main]\nCOM=/dev/ttyUSB4\ninj_vol=180\nspeed=5000\ntank=60.0\ncyl=6\n");
  Find<QLineEdit>("Edit1").setText("200");
  form.reset();
  const std::string text = FileText(settingsPath);
  EXPECT_EQ(text.substr(0, text.find("[Total]")),
            "[Main]\nCOM=/dev/ttyUSB4\ninj_vol=200\nspeed=5000\ntank=60.0\ncyl=6\n"
            "liter_cost=22\n");
}

TEST_F(MainFormTest, Exit_RefusedSaveIsShownAndTheWindowStillCloses) {
  settingsPath = folder / "gone/nivra.ini";
  Open();
  form.reset();
  ASSERT_EQ(exitErrors.size(), 1u);
  EXPECT_EQ(exitErrors[0], "Unable to write to " + settingsPath + ": No such file or directory");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Unable to write to " + settingsPath + ": No such file or directory",
                             0),
            0u)
      << reports[0];
}

// A shutdown waits for no one: the refused save is told on stderr only.
TEST_F(MainFormTest, Exit_ClosedForAShutdown_RefusedSaveShowsNoBox) {
  settingsPath = folder / "gone/nivra.ini";
  Open();
  form->CloseForShutdown();
  form.reset();
  EXPECT_TRUE(exitErrors.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(settingsPath), std::string::npos);
}

// Runs fn on this thread; a hang fails the test instead of holding up the whole run.
void FinishesWithin(std::chrono::seconds limit, const std::function<void()>& fn) {
  std::promise<void> done;
  std::thread watchdog([&, future = done.get_future()] {
    if (future.wait_for(limit) == std::future_status::timeout) {
      std::fprintf(stderr, "did not finish within %lld s\n", (long long)limit.count());
      std::abort();
    }
  });
  fn();
  done.set_value();
  watchdog.join();
}

TEST(ExitErrorBox, ClosesItselfAfterItsTimeout) {
  FinishesWithin(60s, [] { ShowExitErrorBox("Unable to write to /nowhere/nivra.ini", 200); });
}

// What a box looks like: its background, its text's colour, its button's face.
struct BoxLook {
  std::string background, text, buttonFace;
  bool operator==(const BoxLook&) const = default;
};
void PrintTo(const BoxLook& look, std::ostream* out) {
  *out << "background " << look.background << ", text " << look.text << ", button face "
       << look.buttonFace;
}

BoxLook LookOf(QMessageBox& box) {
  const QImage picture = box.grab().toImage();
  const QImage button = box.findChild<QPushButton*>()->grab().toImage();
  return {picture.pixelColor(2, 2).name().toStdString(),
          box.findChild<QLabel*>("qt_msgbox_label")->palette().color(QPalette::WindowText)
              .name().toStdString(),
          button.pixelColor(5, 5).name().toStdString()};
}

// The box of a refused exit save has the window's look, as the box of a refused periodic
// save has.
TEST_F(MainFormTest, Exit_RefusedSaveBoxLooksLikeThePeriodicSaveBox) {
  settingsPath = folder / "gone/nivra.ini";
  programsExitBox = true;
  Open();
  Ticks(244);
  const BoxLook periodic = LookOf(Find<QMessageBox>("saveErrorBox"));
  EXPECT_EQ(periodic.background, "#000000");
  std::optional<BoxLook> exit;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      exit = LookOf(*box);
      box->accept();
    }
  });
  watch.start(20);
  FinishesWithin(60s, [&] { form.reset(); });
  ASSERT_TRUE(exit.has_value()) << "no box at exit";
  EXPECT_EQ(*exit, periodic);
}

TEST_F(MainFormTest, Exit_WithThePollerPaused_DoesNotHang) {
  Open();
  PowerBroadcast(PBT_APMQUERYSUSPEND);
  ASSERT_TRUE(PumpUntil([&] { return Thread().Parked(); }));
  FinishesWithin(60s, [&] { form.reset(); });
  EXPECT_TRUE(std::filesystem::exists(settingsPath));
}

// ---- With data flowing ----

// Demo mode: every cycle is good. The reader's notifications reach the window through the
// event loop and the running timer shows them.
TEST_F(MainFormTest, DemoMode_NotificationsReachTheScreenThroughTheEventLoop) {
  WriteSettings("[Main]\ndemo=1\n");
  Open();
  EXPECT_EQ(NIVRA_MainForm, form.get());
  ASSERT_TRUE(PumpUntil([&] { return Text("lblStatus") == "Данные получены"; }));
  EXPECT_EQ(form->linkStatus, kStatusGood);
  EXPECT_NE(Text("pnlRPM"), "Panel1");
  EXPECT_TRUE(Text("pnlRPM").ends_with(" об/мин"));
  FinishesWithin(60s, [&] { form.reset(); });
  EXPECT_EQ(NIVRA_MainForm, nullptr);
}

}  // namespace
