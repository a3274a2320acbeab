// The main window in a Russian session, on Qt's offscreen platform: the environment says
// LANG=ru_RU.UTF-8 and the program's application object takes it as the program does (Qt's
// application calls setlocale(LC_ALL, "")). Panels, table and gauge values then show decimal
// commas; the settings file keeps its full stops. The reader thread is real but its port never
// opens; the test plays the reader's notifications and drives the ticks itself.

#include <stdlib.h>

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/number_format.h"
#include "src/Application.h"
#include "src/Main_unit.h"
#include "tests/fakes/no_port.h"
#include "tests/support/temp_dir.h"

struct TNIVRA_MainFormInspector {
  static TReadThread& Thread(TNIVRA_MainForm& form) { return *form.readThread; }
  static TGaugePage& Gauges(TNIVRA_MainForm& form) { return form.gauges; }
};

namespace {

// The tick count is the test's; the reader's rests really pass.
class TestClock : public platform::Clock {
 public:
  uint32_t TickMs() override { return 5000; }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// 3.84 ms at 2000 rpm and 60 km/h: 2.4576 l/h, 4.096 l/100 km. The Trip counter: 0.8 l over
// 10.5 km in 12 minutes; the Tank counter: 10 l over 125 km.
LiveData RussianDrive() {
  LiveData data;
  data.sample.rpm = 2000;
  data.sample.speedKmh = 60;
  data.sample.injMs = 3.84;
  data.sample.coolantC = 90;
  data.sample.batteryV = 13.8;
  data.sample.loadPct = 45.5;
  data.sample.fuelLevel = 2.5;
  data.tripCounter = {10.5, 150000, 0.2};
  data.tankCounter = {125.0, 1875000, 2.5};
  return data;
}

class RussianSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The price with a comma, as a Russian user may write it.
    support::PutFile(settingsPath, "[Main]\nliter_cost=22,5\n");
    TMainFormEnvironment environment;
    environment.device = &port;
    environment.clock = &clock;
    environment.random = &random;
    environment.settingsPath = settingsPath;
    environment.showExitError = [](const std::string& message) { ADD_FAILURE() << message; };
    environment.report = [](const std::string&) {};
    form = std::make_unique<TNIVRA_MainForm>(nullptr, environment);
  }
  void TearDown() override { form.reset(); }

  std::string Text(const char* name) {
    QLabel* label = form->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text().toStdString() : std::string("no control ") + name;
  }
  void NotifyData(const LiveData& data) {
    TReadThread& thread = TNIVRA_MainFormInspector::Thread(*form);
    thread.liveData = data;
    thread.NotifyData();
  }

  support::TempDir folder;
  std::string settingsPath = folder / "nivra.ini";
  fakes::NoPort port;
  TestClock clock;
  platform::SystemRandom random;
  std::unique_ptr<TNIVRA_MainForm> form;
};

TEST_F(RussianSession, TheProgramTookTheUsersDecimalComma) {
  EXPECT_EQ(platform::DecimalSeparator(), ",");
}

TEST_F(RussianSession, PanelsAndLabelsShowDecimalCommas) {
  NotifyData(RussianDrive());
  form->Timer1Timer();
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"pnlInj", "3,840 мс"},         {"pnlInjHour", "2,458 л/ч"},
      {"pnlSpeed", "60,0 км/ч"},      {"pnlCur", "4,1 л/100"},
      {"pnlRPM", "2000,0 об/мин"},    {"pnlTrip", "10,5 км"},
      {"pnlVolFull", "0,800 л"},      {"pnlFullComp", "7,6 л/100"},
      {"pnlAvSpeed", "52,5 км/ч"},    {"pnlTime", "00:12:00"},
      {"pnlPrevFullComp", "625,0 км"}, {"lblEngineLoad", "Нагрузка: 45,5%"},
      {"lblFuelLevel", "Уровень топлива: 2,5B"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(Text(name), text) << name;
}

TEST_F(RussianSession, StatisticsTableShowsDecimalCommas) {
  NotifyData(RussianDrive());
  form->Timer1Timer();
  auto* table = form->findChild<QTableWidget*>(QStringLiteral("sg1"));
  ASSERT_NE(table, nullptr);
  const std::vector<std::string> tripColumn = {"0,800", "4,0",  "7,6",     "18,00",
                                               "52,5",  "10,5", "00:12:00"};
  for (int row = 1; row <= 7; ++row) {
    EXPECT_EQ(table->item(row, 3)->text().toStdString(), tripColumn[row - 1]) << "row " << row;
  }
}

// The gauges with a decimal value text: the battery in tenths of a volt, the consumption.
TEST_F(RussianSession, GaugeValueTextsShowDecimalCommas) {
  NotifyData(RussianDrive());
  form->Timer1Timer();
  const TGaugePage& page = TNIVRA_MainFormInspector::Gauges(*form);
  for (const auto& [gauge, text] : {std::pair{page.gaugeBattery.get(), "13,8"},
                                    std::pair{page.gaugeConsumption.get(), "4,1"}}) {
    EXPECT_EQ(gauge::ValueText(gauge->value, gauge->showDecimal, gauge->divisor), text);
  }
}

// The file reads the same on every machine: the counters are written with full stops, and the
// price keeps the text the user wrote.
TEST_F(RussianSession, SettingsFileKeepsItsFullStops) {
  NotifyData(RussianDrive());
  EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text().toStdString(), "160");
  form.reset();
  const std::string text = support::GetFile(settingsPath);
  EXPECT_NE(text.find("[Trip]\ninj=150000\ntrip=10.5\ntime=0.2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("liter_cost=22,5\n"), std::string::npos) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A Russian session: LANG alone, with nothing that overrides it.
  setenv("LANG", "ru_RU.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_NUMERIC");
  TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
