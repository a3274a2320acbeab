// The window's fuel log page on Qt's offscreen platform, from a history file and its companion
// written here: present only with [History] file, its figures against the rows they come from,
// the pump's figures entered after a refuel through the keypad, and the suggestion applied.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/number_format.h"
#include "src/FuelLog.h"
#include "src/History.h"
#include "src/Main_unit.h"
#include "tests/fakes/no_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_environment.h"

struct TNIVRA_MainFormInspector {
  static TReadThread& Thread(TNIVRA_MainForm& form) { return *form.readThread; }
};

namespace {

using namespace std::chrono_literals;

const std::string kHistoryHeaderText(kHistoryHeader);
const std::string kFuelHeaderText(kFuelHeader);

// Three tanks at 4 cylinders and 50 a litre, a calibration from 160 to 150 between the second
// and the third. The first two were measured at 160, so they read 150/160 of their litres.
const char* const kRows =
    "2026-10-05T12:00:00+03:00,tank,500,40,8,2000,6,83.3333333333333,160,4,50\n"
    "2026-11-10T12:00:00+03:00,tank,400,30,7.5,1500,5,80,160,4,50\n"
    "2026-11-15T09:00:00+03:00,trip,20,2,10,100,0.5,40,160,4,50\n"
    "2026-12-01T12:00:00+03:00,tank,300,24,8,1200,4,75,150,4,50\n";
const char* const kRecords =
    "odometer,2026-10-05T12:00:00+03:00,tank,10500\n"
    "pump,2026-10-05T12:00:00+03:00,38,1900,full,2026-10-05T12:05:00+03:00\n"
    "pump,2026-11-10T12:00:00+03:00,99,,partial,2026-11-10T12:04:00+03:00\n"
    "pump,2026-11-10T12:00:00+03:00,28.5,,full,2026-11-10T12:06:00+03:00\n"
    "calibration,2026-11-20T10:00:00+03:00,160,150,0\n";

class WindowFuelLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saveTickCount = 0;
    // Moscow all year: the rows' own offset, so they show without it.
    setenv("TZ", "MSK-3", 1);
    tzset();
  }
  void TearDown() override { form.reset(); }

  void Open() {
    form = std::make_unique<TNIVRA_MainForm>(
        nullptr, support::TestEnvironment(noPort, shortRests, random, settingsPath, reports));
  }
  void WriteFiles(const std::string& settings, const std::string& rows,
                  const std::string& records) {
    support::PutFile(settingsPath, settings);
    support::PutFile(historyPath, kHistoryHeaderText + rows);
    if (!records.empty()) support::PutFile(companionPath, kFuelHeaderText + records);
  }
  template <typename T>
  T& Find(const char* name) {
    T* found = form->findChild<T*>(QString::fromUtf8(name));
    if (!found) throw std::runtime_error(std::string("no ") + name);
    return *found;
  }
  std::vector<std::string> VisibleTabs() {
    auto& pages = Find<QTabWidget>("PageControl1");
    std::vector<std::string> tabs;
    for (int i = 0; i < pages.count(); ++i) {
      if (pages.isTabVisible(i)) tabs.push_back(pages.tabText(i).toStdString());
    }
    return tabs;
  }
  std::vector<std::string> TableRow(const char* table, int row) {
    auto& grid = Find<QTableWidget>(table);
    std::vector<std::string> cells;
    for (int column = 0; column < grid.columnCount(); ++column) {
      const QTableWidgetItem* item = grid.item(row, column);
      cells.push_back(item ? item->text().toStdString() : "(none)");
    }
    return cells;
  }
  std::string Text(const char* label) { return Find<QLabel>(label).text().toStdString(); }
  void Press(const char* button) { Find<QPushButton>(button).click(); }
  void SetMaster(TripCounter LiveData::*counter, const TripCounter& value) {
    lib::Locker lock(&mainLock);
    TNIVRA_MainFormInspector::Thread(*form).liveData.*counter = value;
  }
  // `text` with the locale's decimal separator for the full stop.
  static std::string Local(std::string text) {
    const std::string separator = platform::DecimalSeparator();
    for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1)) {
      text.replace(at, 1, separator);
    }
    return text;
  }
  static std::vector<std::string> Local(std::vector<std::string> texts) {
    for (std::string& text : texts) text = Local(text);
    return texts;
  }

  support::TempDir folder{"window_fuel_log"};
  std::string settingsPath = folder / "nivra.ini";
  std::string historyPath = folder / "history.csv";
  std::string companionPath = CompanionPathFor(historyPath);
  support::ShortRestClock shortRests;
  platform::SystemRandom random;
  fakes::NoPort noPort;
  std::vector<std::string> reports;
  std::unique_ptr<TNIVRA_MainForm> form;
};

const char* const kSettings =
    "[Main]\ninj_vol=150\ncyl=4\nliter_cost=50\n[History]\nfile=history.csv\n";

// Without a history file named, the window has its three pages and nothing of the fuel log.
TEST_F(WindowFuelLogTest, WithoutHistory_ExactlyTheThreePages) {
  for (const char* settings : {"[Main]\ncyl=4\n", "[History]\nfile=\n"}) {
    SCOPED_TRACE(settings);
    support::PutFile(settingsPath, settings);
    Open();
    EXPECT_EQ(VisibleTabs(), (std::vector<std::string>{"Текущие", "Таблица", "Приборы"}));
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("TabSheetFuelLog")), nullptr);
    auto& pages = Find<QTabWidget>("PageControl1");
    EXPECT_EQ(pages.count(), 4) << "the three and the hidden settings page";
    form->Button2Click();
    EXPECT_EQ(pages.currentWidget()->objectName(), "TabSheet4") << "a refuel changes no page";
    form.reset();
  }
}

// A settings file that could be read only late (a FIFO at start) and names a history: the page
// comes with its settings, showing the history's tanks.
TEST_F(WindowFuelLogTest, HistoryNamedInSettingsReadLate_ThePageComesWithThem) {
  ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
  Open();
  EXPECT_EQ(VisibleTabs(), (std::vector<std::string>{"Текущие", "Таблица", "Приборы"}));
  std::filesystem::remove(settingsPath);
  WriteFiles(kSettings, kRows, kRecords);
  for (int tick = 0; tick < 12; ++tick) form->Timer1Timer();
  EXPECT_EQ(VisibleTabs(),
            (std::vector<std::string>{"Текущие", "Таблица", "Приборы", "Журнал"}));
  EXPECT_EQ(Find<QTableWidget>("fuelTanks").rowCount(), 3);
}

// The tanks newest first: litres and l/100 km of the tanks before the calibration corrected by
// 150/160, the later pump record of a tank in force, cost paid where it was given.
TEST_F(WindowFuelLogTest, TanksTable_TheRowsCorrectedWithPumpAndCost) {
  WriteFiles(kSettings, kRows, kRecords);
  Open();
  EXPECT_EQ(VisibleTabs(),
            (std::vector<std::string>{"Текущие", "Таблица", "Приборы", "Журнал"}));
  EXPECT_EQ(Find<QTabWidget>("PageControl1").currentWidget()->objectName(), "TabSheet4")
      << "the gauges are in front at start";
  ASSERT_EQ(Find<QTableWidget>("fuelTanks").rowCount(), 3) << "tanks only, not the trip";
  EXPECT_EQ(TableRow("fuelTanks", 0),
            Local({"2026-12-01 12:00", "300.0", "24.00", "—", "8.00", "≈1200.00"}));
  // 30 l x 150/160 = 28.125 l over 400 km; the estimate at the litre's 50.
  EXPECT_EQ(TableRow("fuelTanks", 1),
            Local({"2026-11-10 12:00", "400.0", "28.13", "28.50", "7.03", "≈1406.25"}));
  EXPECT_EQ(TableRow("fuelTanks", 2),
            Local({"2026-10-05 12:00", "500.0", "37.50", "38.00", "7.50", "1900.00"}));
  // 89.625 l over 1200 km; 1900 + 1406.25 + 1200 = 4506.25.
  EXPECT_EQ(Text("fuelOverall"),
            Local("Всего: 3 заправки, 1200.0 км, 89.6 л, 7.47 л/100 км, 375.52 на 100 км"));
  EXPECT_FALSE(Find<QLabel>("fuelNotices").isVisibleTo(form.get()));
}

// Per month and per year, newest first, then all of them.
TEST_F(WindowFuelLogTest, TotalsTable_PerMonthPerYearAndAll) {
  WriteFiles(kSettings, kRows, kRecords);
  Open();
  ASSERT_EQ(Find<QTableWidget>("fuelTotals").rowCount(), 5);
  EXPECT_EQ(TableRow("fuelTotals", 0),
            Local({"2026-12", "1", "300.0", "24.00", "8.00", "1200.00", "400.00"}));
  EXPECT_EQ(TableRow("fuelTotals", 1),
            Local({"2026-11", "1", "400.0", "28.13", "7.03", "1406.25", "351.56"}));
  EXPECT_EQ(TableRow("fuelTotals", 2),
            Local({"2026-10", "1", "500.0", "37.50", "7.50", "1900.00", "380.00"}));
  EXPECT_EQ(TableRow("fuelTotals", 3),
            Local({"2026", "3", "1200.0", "89.63", "7.47", "4506.25", "375.52"}));
  EXPECT_EQ(TableRow("fuelTotals", 4),
            Local({"Всего", "3", "1200.0", "89.63", "7.47", "4506.25", "375.52"}));
}

// One full-to-full span (the second tank): 28.5 l pumped against 28.125 l measured, so 150
// becomes 152; the press applies it, records it, and the page then suggests no change.
TEST_F(WindowFuelLogTest, Suggestion_ShownAndAppliedByThePress) {
  WriteFiles(kSettings, kRows, kRecords);
  Open();
  EXPECT_EQ(Text("fuelSuggestion"),
            Local("Расход форсунки: 152.0 см³/мин вместо 150 (×1.013). Заправок: 1, "
                  "залито 28.50 л, измерено 28.13 л."));
  ASSERT_TRUE(Find<QPushButton>("fuelApply").isEnabled());
  Press("fuelApply");
  EXPECT_EQ(Text("fuelApplyStatus"), "Применено.");
  EXPECT_EQ(Find<QLineEdit>("Edit1").text().toStdString(), "152");
  EXPECT_EQ(platform::IniFile(settingsPath).ReadString("Main", "inj_vol", ""), "152");
  const std::string companion = support::GetFile(companionPath);
  EXPECT_NE(companion.find(",150,152,1\n"), std::string::npos) << companion;
  EXPECT_NE(Text("fuelSuggestion").find(Local("вместо 152 (×1.000)")), std::string::npos)
      << Text("fuelSuggestion");
  EXPECT_NE(Text("fuelCalibrations").find(Local("150.0 → 152.0 (1 заправка)")),
            std::string::npos)
      << Text("fuelCalibrations");
}

// A factor outside 0.5 to 2 (pumped litres mistyped tenfold) cannot be applied, and says why.
TEST_F(WindowFuelLogTest, SuggestionOutOfBounds_ButtonDisabledWithTheReason) {
  WriteFiles(kSettings, kRows,
             "pump,2026-10-05T12:00:00+03:00,38,,full,2026-10-05T12:05:00+03:00\n"
             "pump,2026-11-10T12:00:00+03:00,285,,full,2026-11-10T12:06:00+03:00\n"
             "calibration,2026-11-20T10:00:00+03:00,160,150,0\n");
  Open();
  EXPECT_FALSE(Find<QPushButton>("fuelApply").isEnabled());
  EXPECT_NE(Text("fuelSuggestion").find(Local("Множитель вне 0.5–2")), std::string::npos)
      << Text("fuelSuggestion");
  EXPECT_EQ(platform::IniFile(settingsPath).ReadString("Main", "inj_vol", ""), "150");
}

// After "ЗАПРАВКА" the counter is cleared and its row written first; then the page offers the
// entry, its tab marked while the page in front stays; the keypad fills it (a comma or a full
// stop alike), and "Ввод" stores it.
TEST_F(WindowFuelLogTest, PumpEntryAfterRefuel_KeypadEntryLandsInTheCompanion) {
  WriteFiles(kSettings, kRows, kRecords);
  Open();
  SetMaster(&LiveData::tankCounter, {412.5, 33.125 * 60e6 / (150 * 4 * 0.5), 7.25});
  form->Button2Click();
  const std::string history = support::GetFile(historyPath);
  ASSERT_NE(history.find(",tank,412.5,33.125,"), std::string::npos) << history;
  auto& pages = Find<QTabWidget>("PageControl1");
  EXPECT_EQ(pages.currentWidget()->objectName(), "TabSheet4") << "the driver picks the tab";
  EXPECT_EQ(pages.tabText(4).toStdString(), "Журнал •");
  EXPECT_NE(Text("fuelEntryTank").find(Local("412.5 км, расход 33.13 л")), std::string::npos)
      << Text("fuelEntryTank");
  for (const char* key : {"key3", "key4", "keySeparator", "key5", "key9", "keyBackspace"}) {
    Press(key);
  }
  EXPECT_EQ(Find<QLineEdit>("fuelPumpedEdit").text().toStdString(), Local("34.5"));
  Find<QLineEdit>("fuelPaidEdit").setText(QStringLiteral("1725,5"));  // as on a receipt
  Press("fuelFullButton");
  Press("keyEnter");
  EXPECT_EQ(pages.tabText(4).toStdString(), "Журнал");
  const std::string companion = support::GetFile(companionPath);
  const std::string tankTime = history.substr(history.rfind('\n', history.size() - 2) + 1, 25);
  EXPECT_NE(companion.find("pump," + tankTime + ",34.5,1725.5,full,"), std::string::npos)
      << companion;
  EXPECT_EQ(TableRow("fuelTanks", 0)[3], Local("34.50"));
  EXPECT_EQ(TableRow("fuelTanks", 0)[5], Local("1725.50"));
}

// What is no number is refused on the entry, which keeps it, as does a second press of
// "ЗАПРАВКА"; "Пропустить" stores nothing.
TEST_F(WindowFuelLogTest, PumpEntryRefusedOrSkipped_NothingStored) {
  WriteFiles(kSettings, kRows, kRecords);
  Open();
  SetMaster(&LiveData::tankCounter, {100, 1e6, 1});
  form->Button2Click();
  const std::string before = support::GetFile(companionPath);
  Press("keyEnter");
  EXPECT_EQ(Text("fuelEntryStatus"), "Введите залитые литры или нажмите «Пропустить».");
  Find<QLineEdit>("fuelPumpedEdit").setText(QStringLiteral("3x"));
  Press("keyEnter");
  EXPECT_EQ(Text("fuelEntryStatus"), "Залито: «3x» не число больше нуля.");
  EXPECT_EQ(Find<QLineEdit>("fuelPumpedEdit").text().toStdString(), "3x") << "kept";
  form->Button2Click();  // a double press: the counter is empty, and the same tank is offered
  EXPECT_EQ(Find<QLineEdit>("fuelPumpedEdit").text().toStdString(), "3x") << "kept";
  auto& pages = Find<QTabWidget>("PageControl1");
  EXPECT_EQ(pages.tabText(4).toStdString(), "Журнал •");
  Press("keySkip");
  EXPECT_EQ(pages.tabText(4).toStdString(), "Журнал");
  EXPECT_TRUE(Find<QWidget>("fuelTanks").isVisibleTo(&Find<QWidget>("TabSheetFuelLog")))
      << "back to the tanks";
  EXPECT_EQ(support::GetFile(companionPath), before);
}

// Two full fills entered in the window after an empty history: the second tank's pumped
// litres against its measured ones give the suggestion, at once.
TEST_F(WindowFuelLogTest, TwoFullFillsEnteredInTheWindow_GiveTheSuggestion) {
  WriteFiles(kSettings, "", "");
  Open();
  // 40 l measured (at 150 cm³/min and 4 cylinders) on each tank.
  const TripCounter tank{500, 40 * 60e6 / (150 * 4 * 0.5), 6};
  for (const char* pumped : {"41", "36"}) {
    SetMaster(&LiveData::tankCounter, tank);
    form->Button2Click();
    Find<QLineEdit>("fuelPumpedEdit").setText(QString::fromUtf8(pumped));
    Press("fuelFullButton");
    Press("keyEnter");
    // The instant of the next row must differ from this one's.
    if (std::string(pumped) == "41") std::this_thread::sleep_for(1100ms);
  }
  EXPECT_EQ(Text("fuelSuggestion"),
            Local("Расход форсунки: 135.0 см³/мин вместо 150 (×0.900). Заправок: 1, "
                  "залито 36.00 л, измерено 40.00 л."))
      << support::GetFile(historyPath) << support::GetFile(companionPath);
  EXPECT_TRUE(Find<QPushButton>("fuelApply").isEnabled());
}

}  // namespace
