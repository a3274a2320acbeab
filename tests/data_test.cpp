// The Data unit: trip statistics, the statistics table, and settings and counters on disk.

#include "src/Data.h"
#include "src/SettingsCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/memory_grid.h"
#include "tests/support/temp_dir.h"

namespace {

using support::GetFile;
using support::PutFile;

// Reads rows 1 to 7 of one column and skips the heading row 0. From top to bottom they hold
// litres, litres per hour, litres per 100 km, cost, speed, distance and time, so the expected
// lists below must keep that order.
std::vector<std::string> Column(const fakes::MemoryGrid& grid, int col) {
  std::vector<std::string> texts;
  for (int row = 1; row <= 7; ++row) texts.push_back(grid.Cells(col, row));
  return texts;
}

// --- statistics ----------------------------------------------------------------------------

struct StatsCase {
  const char* name;
  // The braces in the cases follow this order: {10, 150000, 0.2} is 10 km, 150000 ms of injection
  // and 0.2 hours. In the file the keys stand in another order: inj, trip, time.
  TripCounter counter;  // distanceKm, injectorMs, hours
  double injVol;
  int32_t cyl;
  // The expected results, in the order of the table's first five rows.
  double fuelLitres, litresPerHour, litresPer100Km, cost, avgSpeedKmh;
};
// GoogleTest calls this through argument-dependent lookup to describe a failing parameter; without
// it the struct would be dumped as raw bytes.
void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }

class TripStatsTable : public testing::TestWithParam<StatsCase> {};

TEST_P(TripStatsTable, DerivesTheRow) {
  const StatsCase& c = GetParam();
  // The row keeps a pointer to the counter, not a copy, so the counter has to outlive it. The
  // parameter lives as long as the test does.
  TripStats row{&c.counter};
  UpdateTripStats(row, c.injVol, c.cyl, 22);
  // The expected decimals are not exact in binary, so the comparison allows the few last-place
  // units that the order of the multiplications can cost.
  EXPECT_DOUBLE_EQ(row.fuelLitres, c.fuelLitres);
  EXPECT_DOUBLE_EQ(row.litresPerHour, c.litresPerHour);
  EXPECT_DOUBLE_EQ(row.litresPer100Km, c.litresPer100Km);
  EXPECT_DOUBLE_EQ(row.cost, c.cost);
  EXPECT_DOUBLE_EQ(row.avgSpeedKmh, c.avgSpeedKmh);
}

// WorkedExample: 150000 ms is 2.5 minutes; times 160, 0.001, 4 and 0.5 that gives 0.8 litres. Over
// 0.2 h it is 4 l/h, over 10 km it is 8 l/100km, at 22 a litre it costs 17.6, and 10 km in 0.2 h
// is 50 km/h. The other cases pin that a zero distance or time gives 0 for the figure divided by
// it, not infinity or NaN, while the remaining figures still come out. Without cylinders or flow
// the fuel figures are 0 but the speed stays 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, TripStatsTable,
    testing::Values(StatsCase{"WorkedExample", {10, 150000, 0.2}, 160, 4, 0.8, 4, 8, 17.6, 50},
                    StatsCase{"Zero", {0, 0, 0}, 160, 4, 0, 0, 0, 0, 0},
                    StatsCase{"TimeWithoutDistance", {0, 150000, 0.5}, 160, 4, 0.8, 1.6, 0, 17.6, 0},
                    StatsCase{"DistanceWithoutTime", {10, 150000, 0}, 160, 4, 0.8, 0, 8, 17.6, 0},
                    StatsCase{"NoCylinders", {10, 150000, 0.2}, 160, 0, 0, 0, 0, 0, 50},
                    StatsCase{"NoFlow", {10, 150000, 0.2}, 0, 4, 0, 0, 0, 0, 50}),
    [](const testing::TestParamInfo<StatsCase>& info) { return info.param.name; });

TEST(FillStatsColumn, WorkedExampleColumn) {
  const TripCounter counter{10, 150000, 0.2};
  TripStats row{&counter};
  UpdateTripStats(row, 160, 4, 22);
  fakes::MemoryGrid grid;
  FillStatsColumn(row, grid, 3);
  // The number of decimals differs by row: three for litres, two for cost, one for the rest. The
  // time comes from fractional hours: 0.2 h is 12 minutes.
  EXPECT_EQ(Column(grid, 3), (std::vector<std::string>{"0.800", "4.0", "8.0", "17.60", "50.0",
                                                       "10.0", "00:12:00"}));
}

TEST(FillStatsColumn, ZeroCounterColumn) {
  const TripCounter counter{};
  TripStats row{&counter};
  UpdateTripStats(row, 160, 4, 22);
  fakes::MemoryGrid grid;
  FillStatsColumn(row, grid, 1);
  EXPECT_EQ(Column(grid, 1), (std::vector<std::string>{"0.000", "0.0", "0.0", "0.00", "0.0",
                                                       "0.0", "00:00:00"}));
}

// The litres are set by hand, since UpdateTripStats would derive 0 from this counter. 1234.5678 is
// first rounded to six significant digits, 1234.57, and then written with three decimals as
// 1234.570; rounding straight to three decimals would show 1234.568. The 25.5 hours are one day
// and 1:30, and the cell shows just the part within the day.
TEST(FillStatsColumn, RoundsToSixDigitsBeforeTheDecimalsAndDropsDays) {
  const TripCounter counter{0, 0, 25.5};
  TripStats row{&counter};
  row.fuelLitres = 1234.5678;
  fakes::MemoryGrid grid;
  FillStatsColumn(row, grid, 2);
  EXPECT_EQ(grid.Cells(2, 1), "1234.570");
  EXPECT_EQ(grid.Cells(2, 7), "01:30:00");
}

// The doubles of 1.0005, -0.15, 2.675 and 0.15 lie just below the half at the shown place, so
// they go down; that of 0.45 lies above it and 0.25 is one: both go up, away from zero.
TEST(FillStatsColumn, ExactValueRoundsOnceHalfAwayFromZero) {
  // The distance is read from the counter while the other figures are fields of the row, so 0.25
  // goes in here and comes out as 0.3 in the sixth cell. UpdateTripStats is not called, as it
  // would overwrite the values set by hand.
  const TripCounter counter{0.25, 0, 0};
  TripStats row{&counter};
  row.fuelLitres = 1.0005;
  row.litresPerHour = 0.45;
  row.litresPer100Km = -0.15;
  row.cost = 2.675;
  row.avgSpeedKmh = 0.15;
  fakes::MemoryGrid grid;
  FillStatsColumn(row, grid, 4);
  EXPECT_EQ(Column(grid, 4), (std::vector<std::string>{"1.000", "0.5", "-0.1", "2.67", "0.1",
                                                       "0.3", "00:00:00"}));
}

// A row that was bound to no counter must survive both the recomputation and the filling of its
// column, and give the same zeros as an empty counter.
TEST(TripStats, UnboundRowReadsAsZeroCounter) {
  TripStats row;
  UpdateTripStats(row, 160, 4, 22);
  fakes::MemoryGrid grid;
  FillStatsColumn(row, grid, 1);
  EXPECT_EQ(row.fuelLitres, 0);
  EXPECT_EQ(grid.Cells(1, 7), "00:00:00");
}

// Each counter gets a distinct distance, so every column shows whose it is.
class BoundRows : public testing::Test {
 protected:
  // The counters are numbered in the order of the rows: current, trip, total, traffic, tank.
  // Injection time grows with the distance, so either figure tells which counter a row or column
  // took.
  void SetUp() override {
    data.currentCounter = {1, 1000, 1};
    data.tripCounter = {2, 2000, 1};
    data.totalCounter = {3, 3000, 1};
    data.trafficCounter = {4, 4000, 1};
    data.tankCounter = {5, 5000, 1};
    // Binding stores the addresses of the counters inside data, so a test may assign new values to
    // them but must not expect the rows to follow another LiveData.
    BindTripStats(rows, data);
  }
  LiveData data;
  TripStatsRows rows;
};

TEST_F(BoundRows, RowsFollowTheCounterOrder) {
  UpdateAllTripStats(rows, 160, 4, 22);
  // Litres for one millisecond of injection at flow 160 and 4 cylinders, about 5.33e-6. Row 0
  // holds 1000 ms and so expects about 0.00533 litres, row 4 five times that. The numbers must
  // match the arguments of UpdateAllTripStats above.
  const double perMs = 0.001 * (1.0 / 60) * 160 * 0.001 * 4 * 0.5;
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(rows[i].fuelLitres, (i + 1) * 1000 * perMs) << i;
}

TEST_F(BoundRows, ColumnsAreTotalTrafficTripTankCurrent) {
  UpdateAllTripStats(rows, 160, 4, 22);
  fakes::MemoryGrid grid;
  FillStatsTable(rows, grid);
  // Table row 6 is the distance, which names the counter. The columns do not follow the order of
  // the rows array: column 1 shows the total, 3 km, which is rows[2], and the current counter,
  // rows[0], comes last.
  const char* expected[] = {"3.0", "4.0", "2.0", "5.0", "1.0"};
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(grid.Cells(col, 6), expected[col - 1]) << col;
  // Column 0 belongs to the headings, which SetupStatsTable writes; filling the figures must leave
  // it alone.
  EXPECT_EQ(grid.Cells(0, 6), "");
}

// The rows point into the window's copy, so a new copy shows on the next recomputation.
TEST_F(BoundRows, NewCountersShowAfterRecomputation) {
  // The counter is replaced after SetUp has bound the rows, and nothing is bound again. 10 km in
  // 0.2 h gives 50 km/h; the old values, 2 km in 1 h, would give 2.
  data.tripCounter = {10, 150000, 0.2};
  UpdateAllTripStats(rows, 160, 4, 22);
  EXPECT_DOUBLE_EQ(rows[kStatsTrip].avgSpeedKmh, 50);
}

TEST(SetupStatsTable, WritesHeadingsAndSize) {
  // The 35 and 90 passed here come back below as the height of row 0 and the width of column 1,
  // while the heading column is widened to 300.
  fakes::MemoryGrid grid(35, 90);
  SetupStatsTable(grid);
  const char* columns[] = {"", "Всего", "В пробках", "Путь", "После заправки", "Текущие"};
  for (int col = 0; col < 6; ++col) EXPECT_EQ(grid.Cells(col, 0), columns[col]) << col;
  const char* rowsText[] = {"Потрачено топлива", "Расход топлива (л/ч)",
                            "Расход топлива (л/100км)", "Стоимость (р)", "Скорость (км/ч)",
                            "Путь (км)", "Время"};
  for (int row = 1; row <= 7; ++row) EXPECT_EQ(grid.Cells(0, row), rowsText[row - 1]) << row;
  EXPECT_EQ(grid.ColCount(), 6);
  EXPECT_EQ(grid.RowCount(), 8);
  EXPECT_EQ(grid.ColWidth(0), 300);
  EXPECT_EQ(grid.ColWidth(1), 90);
  EXPECT_EQ(grid.RowHeight(0), 35);
  // Twelve is five column headings and seven row headings; the corner cell is not written at all.
  EXPECT_EQ(grid.written().size(), 12u);  // the data cells stay empty
}

// --- settings and counters in the file -----------------------------------------------------

class SettingsFile : public testing::Test {
 protected:
  // Overwrites settings and data, and keeps what the load learned about the file. The tests that
  // save with SaveMainAndCounterSections hand that result back, because it decides which lines may
  // be rewritten.
  void Load() { loaded = LoadSettingsFile(path, settings, data); }

  // Declared before path, which is built from it: members are initialised in the order of their
  // declaration.
  support::TempDir dir{"data_test"};
  std::string path = dir / "nivra.ini";
  Settings settings;
  LiveData data;
  // A test that saves without calling Load passes this in its default state, with nothing known of
  // the file.
  LoadedSettingsFile loaded;
};

TEST_F(SettingsFile, NoFileGivesDefaultsAndCreatesNothing) {
  // Stale values are put in first, so the test shows that the load resets the fields to their
  // defaults and does not merely leave them as they were.
  settings.comPort = "stale";
  data.tripCounter = {1, 2, 3};
  Load();
  EXPECT_EQ(settings.comPort, "COM1");
  EXPECT_EQ(settings.injectorFlow, 160);
  EXPECT_EQ(settings.speedPulses, 6000);
  EXPECT_EQ(settings.cylinders, 4);
  EXPECT_FALSE(settings.demoMode);
  EXPECT_EQ(settings.literCost, 22);
  EXPECT_EQ(settings.tankVolume, 60);
  for (const TripCounter* c : {&data.totalCounter, &data.tripCounter, &data.trafficCounter,
                               &data.tankCounter}) {
    EXPECT_EQ(c->distanceKm, 0);
    EXPECT_EQ(c->injectorMs, 0);
    EXPECT_EQ(c->hours, 0);
  }
  EXPECT_TRUE(dir.Listing().empty());
}

TEST_F(SettingsFile, EveryKeyLandsInItsField) {
  // The stored numbers run from 1 to 12 through the four counter sections, so a swapped key or
  // section shows. The 99s under [Current] must end up nowhere.
  PutFile(path,
          "[Main]\nCOM=/dev/ttyUSB0\ninj_vol=180.5\nspeed=5000\ncyl=6\ndemo=1\nliter_cost=45.9\n"
          "tank=52\n[Total]\ninj=1\ntrip=2\ntime=3\n[Trip]\ninj=4\ntrip=5\ntime=6\n"
          "[Traffic]\ninj=7\ntrip=8\ntime=9\n[Tank]\ninj=10\ntrip=11\ntime=12\n"
          "[Current]\ninj=99\ntrip=99\ntime=99\n");
  Load();
  EXPECT_EQ(settings.comPort, "/dev/ttyUSB0");
  EXPECT_EQ(settings.injectorFlow, 180.5);
  EXPECT_EQ(settings.speedPulses, 5000);
  EXPECT_EQ(settings.cylinders, 6);
  EXPECT_TRUE(settings.demoMode);
  EXPECT_EQ(settings.literCost, 45.9);
  EXPECT_EQ(settings.tankVolume, 52);
  const TripCounter* counters[] = {&data.totalCounter, &data.tripCounter, &data.trafficCounter,
                                   &data.tankCounter};
  // The array follows the order of the sections in the text. For i = 2, the traffic counter, this
  // expects inj 7, trip 8 and time 9.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(counters[i]->injectorMs, 3 * i + 1) << i;
    EXPECT_EQ(counters[i]->distanceKm, 3 * i + 2) << i;
    EXPECT_EQ(counters[i]->hours, 3 * i + 3) << i;
  }
  EXPECT_EQ(data.currentCounter.distanceKm, 0);  // never stored
}

struct DemoCase {
  const char* text;
  bool demo;
};
void PrintTo(const DemoCase& c, std::ostream* os) { *os << "demo=" << c.text; }

class DemoSwitch : public SettingsFile, public testing::WithParamInterface<DemoCase> {};

TEST_P(DemoSwitch, ReadAsAnInteger) {
  PutFile(path, std::string("[Main]\ndemo=") + GetParam().text + "\n");
  Load();
  EXPECT_EQ(settings.demoMode, GetParam().demo) << GetParam().text;
}

// The word "true" is no number and falls back to the default 0, so it leaves the demo off, as an
// empty value does. Any nonzero integer turns it on, hence the 2.
INSTANTIATE_TEST_SUITE_P(Cases, DemoSwitch,
                         testing::Values(DemoCase{"1", true}, DemoCase{"true", false},
                                         DemoCase{"0", false}, DemoCase{"2", true},
                                         DemoCase{"", false}));

TEST_F(SettingsFile, SectionWithoutTimeStartsItsHoursAtZero) {
  PutFile(path, "[Trip]\ninj=150000\ntrip=10\n");
  // Hours left over from before must not survive a section that has no time key, or they would be
  // combined with the distance of another count.
  data.tripCounter.hours = 7;
  Load();
  EXPECT_EQ(data.tripCounter.injectorMs, 150000);
  EXPECT_EQ(data.tripCounter.distanceKm, 10);
  EXPECT_EQ(data.tripCounter.hours, 0);
}

// A key that is there but empty is the user's own choice for this text setting. COM1 is used when
// the key is missing, while an empty number takes its default.
TEST_F(SettingsFile, PresentButEmptyComGivesEmptyName) {
  PutFile(path, "[Main]\nCOM=\n");
  Load();
  EXPECT_EQ(settings.comPort, "");
}

// A bad value costs just its own key: [Tank] still loads trip=5 beside a broken inj. Whole numbers
// are not cut short, so 6k does not become 6 nor 4.5 become 4 by truncation; the cylinders are 4
// because that is the default. The notices follow the lines of the file and name the value used
// instead.
TEST_F(SettingsFile, UnparsableValuesTakeTheirDefaults) {
  PutFile(path, "[Main]\ninj_vol=abc\nspeed=6k\ncyl=4.5\nliter_cost=\ntank=x\n"
                "[Tank]\ninj=1..2\ntrip=5\n");
  Load();
  EXPECT_EQ(settings.injectorFlow, 160);
  EXPECT_EQ(settings.speedPulses, 6000);
  EXPECT_EQ(settings.cylinders, 4);
  EXPECT_EQ(settings.literCost, 22);
  EXPECT_EQ(settings.tankVolume, 60);
  EXPECT_EQ(data.tankCounter.injectorMs, 0);
  EXPECT_EQ(data.tankCounter.distanceKm, 5);
  const std::string at = path + ": ";
  EXPECT_EQ(loaded.notices,
            (std::vector<std::string>{at + "[Main] inj_vol=abc is not a number; 160 is used",
                                      at + "[Main] speed=6k is not a whole number; 6000 is used",
                                      at + "[Main] cyl=4.5 is not a whole number; 4 is used",
                                      at + "[Main] liter_cost is empty; 22 is used",
                                      at + "[Main] tank=x is not a number; 60 is used",
                                      at + "[Tank] inj=1..2 is not a number; 0 is used"}));
}

// Told, but used as written.
TEST_F(SettingsFile, SettingsThatMakeNoSenseAreUsedAsWritten) {
  PutFile(path, "[Main]\ninj_vol=0\nspeed=-6000\ncyl=0\ntank=-5\n");
  Load();
  EXPECT_EQ(settings.injectorFlow, 0);
  EXPECT_EQ(settings.speedPulses, -6000);
  EXPECT_EQ(settings.cylinders, 0);
  EXPECT_EQ(settings.tankVolume, -5);
  // One notice for each of the four keys, though none of the values was replaced.
  EXPECT_EQ(loaded.notices.size(), 4u);
}

// The demo switch is on in memory and still gets no line, so a save cannot turn a demo run into a
// lasting setting.
TEST_F(SettingsFile, ExitSaveWritesMainInOrderWithoutDemo) {
  settings.demoMode = true;
  SaveMainSection(path, settings);
  EXPECT_EQ(GetFile(path),
            "[Main]\nCOM=COM1\ninj_vol=160\nspeed=6000\ncyl=4\nliter_cost=22\ntank=60\n");
}

// A demo line that the user wrote stays where it stands. The missing keys are added at the end of
// [Main], before the next section, and the counters below keep their text.
TEST_F(SettingsFile, ExitSaveKeepsDemoAndTheCounters) {
  const std::string counters = "[Total]\ninj=1\ntrip=2\ntime=3\n";
  PutFile(path, "[Main]\ndemo=1\n" + counters);
  settings.comPort = "/dev/rfcomm0";
  SaveMainSection(path, settings);
  EXPECT_EQ(GetFile(path), "[Main]\ndemo=1\nCOM=/dev/rfcomm0\ninj_vol=160\nspeed=6000\ncyl=4\n"
                           "liter_cost=22\ntank=60\n" + counters);
}

// What the constructor shows in the boxes, parsed at exit, is the value it loaded: the exit
// save leaves the user's line as it was.
class FlowRoundTrip : public SettingsFile, public testing::WithParamInterface<const char*> {};

// Goes the whole way of a run: load, format for the edit boxes, parse the boxes, save. If
// formatting and parsing changed the value even slightly, the save would take it for a change by
// the driver and rewrite the line.
TEST_P(FlowRoundTrip, StoredFlowIsLeftAsTheUserWroteIt) {
  const std::string text = std::string("[Main]\ninj_vol=") + GetParam() + "\n";
  PutFile(path, text);
  Load();
  ParseSettingsEdits(SettingsEditTexts(settings), settings);
  SaveMainAndCounterSections(path, settings, loaded, data);
  // Only the beginning is compared, because the missing keys and the counter sections are written
  // after the user's line.
  EXPECT_EQ(GetFile(path).substr(0, text.size()), text);
}

// 180.0 and 160,5 would be written differently by the program, so they show that the text is kept
// and not just the value. The word junk loads as 160, the box shows 160, and as that equals the
// loaded value the line stays.
INSTANTIATE_TEST_SUITE_P(Cases, FlowRoundTrip,
                         testing::Values("180", "160.5", "160,5", "180.0", "junk"));

// The exit save writes a key of Main where it is missing or where the program changed the
// value; a line the user edited while the program ran keeps the user's text.
TEST_F(SettingsFile, ExitSaveWritesOnlyChangedOrMissingKeysAndKeepsEdits) {
  // Each key takes a different way. COM is edited in the file alone and keeps the edit. The speed
  // abc loaded as 6000 and is still 6000, so its text stays. The cylinders are changed by the
  // program alone and become 6. The tank is changed on both sides, to 45 in the file and 50 in the
  // program, and the user's 45 wins. The missing liter_cost is added.
  PutFile(path, "[Main]\nCOM=/dev/ttyUSB0\ninj_vol=180.0\nspeed=abc\ncyl=4\ntank=60\n");
  Load();
  PutFile(path, "[Main]\nCOM=/dev/ttyUSB1\ninj_vol=180.0\nspeed=abc\ncyl=4\ntank=45\n");
  settings.cylinders = 6;
  settings.tankVolume = 50;
  SaveMainAndCounterSections(path, settings, loaded, data);
  const std::string saved = GetFile(path);
  EXPECT_EQ(saved.substr(0, saved.find("[Total]")),
            "[Main]\nCOM=/dev/ttyUSB1\ninj_vol=180.0\nspeed=abc\ncyl=6\ntank=45\n"
            "liter_cost=22\n");
}

// Nothing of a file that could not be read is known: only missing keys are written.
TEST_F(SettingsFile, ExitSaveAfterAFailedLoadWritesOnlyMissingKeys) {
  // A FIFO in place of the file makes the load fail, so the settings hold defaults that say
  // nothing of the user's file. It is removed again before the real file is put there.
  mkfifo(path.c_str(), 0600);
  Load();
  EXPECT_NE(loaded.error, 0);
  unlink(path.c_str());
  PutFile(path, "[Main]\nCOM=/dev/ttyUSB1\ncyl=8\n");
  SaveMainAndCounterSections(path, settings, loaded, data);
  const std::string saved = GetFile(path);
  // The program holds COM1 and 4 cylinders, yet the file keeps ttyUSB1 and 8: without a loaded
  // value to compare with, a difference is no proof of a change by the driver.
  EXPECT_EQ(saved.substr(0, saved.find("[Total]")),
            "[Main]\nCOM=/dev/ttyUSB1\ncyl=8\ninj_vol=160\nspeed=6000\nliter_cost=22\n"
            "tank=60\n");
}

TEST_F(SettingsFile, LoadTellsAMissingFileFromAnUnreadableOne) {
  Load();
  EXPECT_EQ(loaded.error, 0) << "no file yet is the first start";
  // The link itself exists while its target does not, so opening it gives the same ENOENT as a
  // missing file. The load has to tell the two apart, or a medium mounted late would pass for a
  // first start and its counters would be ignored.
  ASSERT_EQ(symlink("medium/nivra.ini", path.c_str()), 0);
  Load();
  EXPECT_EQ(loaded.error, ENOENT) << "a link to a medium not mounted yet";
}

// A run that could not load counted from zero; the first save that can read the file adds
// what is stored there, but a counter the driver cleared meanwhile is saved as held.
// --- the check of the file's text ------------------------------------------------------------

struct CheckCase {
  const char* name;
  std::string text;
  // An empty list means that the text must pass without a word.
  std::vector<std::string> told;  // each after "nivra.ini: "
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class SettingsCheckTable : public testing::TestWithParam<CheckCase> {};

TEST_P(SettingsCheckTable, TellsWhatTheLoadTakesOtherwise) {
  std::vector<std::string> expected;
  for (const std::string& line : GetParam().told) expected.push_back("nivra.ini: " + line);
  // The name serves as a prefix for the lines; the text is checked from memory. Comparing whole
  // vectors pins the order and the number of the notices too.
  EXPECT_EQ(CheckSettingsFile("nivra.ini", platform::IniText(GetParam().text)), expected);
}

const char* const kMainKeyList = "(COM, inj_vol, speed, cyl, demo, liter_cost, tank)";

// The limits behind the less obvious cases: [trak] is two letters away from both Trip and Tank, so
// both are offered. A value is cut at 64 bytes, but not inside a UTF-8 character: COMM and 59 x
// make 63 bytes, the two-byte letter after them would end at 65, so the cut falls at 63. The
// string literals are split after \x9b because a hex escape takes in all hex digits that follow,
// and the 2 would become part of it.
std::vector<CheckCase> CheckCases() {
  std::string manyUnknown = "[Main]\n";
  // Twenty-five unknown keys against a limit of twenty notices: the first twenty are told in
  // order, and one closing line counts the other five.
  for (int i = 0; i < 25; ++i) manyUnknown += "key" + std::to_string(i) + "=1\n";
  std::vector<std::string> twentyTold;
  for (int i = 0; i < 20; ++i) {
    twentyTold.push_back("[Main] key" + std::to_string(i) + " is no setting of this program " +
                         kMainKeyList);
  }
  twentyTold.push_back("5 more lines like these are not shown");
  return {
      {"AllWell",
       "[main]\nCOM=/dev/ttyUSB0\nINJ_VOL=180,5\nspeed=0x1770\ncyl=4\ndemo=1\nliter_cost=0\n"
       "tank=45.5\n[Total]\ninj=1e6\ntrip=2\ntime=3\n[History]\nfile=history.csv\n"
       "[Fuel log]\nentry=41.20\n; remark\n",
       {}},
      {"FloatNotANumber", "[Main]\ninj_vol=16O\n",
       {"[Main] inj_vol=16O is not a number; 160 is used"}},
      {"IntegerAWord", "[Main]\ncyl=four\n", {"[Main] cyl=four is not a whole number; 4 is used"}},
      {"DemoAWord", "[Main]\ndemo=true\n", {"[Main] demo=true is not a whole number; 0 is used"}},
      {"EmptyValue", "[Main]\ninj_vol=\n", {"[Main] inj_vol is empty; 160 is used"}},
      {"CounterNotANumber", "[Traffic]\ntime=1:30\n",
       {"[Traffic] time=1:30 is not a number; 0 is used"}},
      {"UnknownMainKey", "[Main]\nCOMM=\n",
       {std::string("[Main] COMM is no setting of this program ") + kMainKeyList}},
      {"UnknownCounterKey", "[Tank]\ntirp=40\n",
       {"[Tank] tirp is no setting of this program (inj, trip, time)"}},
      {"UnknownHistoryKey", "[History]\npath=h.csv\n",
       {"[History] path is no setting of this program (file)"}},
      {"NamesWithoutCase", "[MAIN]\nCyl=four\n",
       {"[Main] Cyl=four is not a whole number; 4 is used"}},
      {"SectionSwapped", "[Mian]\n", {"section [Mian] is not read; did you mean [Main]?"}},
      {"SectionTwoAsClose", "[trak]\n",
       {"section [trak] is not read; did you mean [Trip] or [Tank]?"}},
      {"SectionOneLetterShort", "[Histry]\nfile=h.csv\n",
       {"section [Histry] is not read; did you mean [History]?"}},
      {"SectionsFarFromAnyAreForeign", "[Current]\ninj=x\n[Log]\n[]\n", {}},
      {"NoSense",
       "[Main]\ntank=-5\ncyl=0\ninj_vol=0,0\nspeed=$FFFFFFFF\n",
       {"[Main] tank=-5 is not a tank volume; it is used as written",
        "[Main] cyl=0 is not a number of cylinders; it is used as written",
        "[Main] inj_vol=0,0 is not an injector flow; it is used as written",
        "[Main] speed=$FFFFFFFF is not a count of pulses per km; it is used as written"}},
      {"KeyRepeated", "[Main]\ncyl=4\nCYL=6\n",
       {"[Main] CYL=6 is not read; cyl=4 above it is used"}},
      {"UnknownKeyRepeatedToldOnce", "[Main]\nCOMM=1\nCOMM=2\n",
       {std::string("[Main] COMM is no setting of this program ") + kMainKeyList}},
      {"SectionRepeated", "[Main]\ncyl=4\n[main]\ncyl=x\n",
       {"section [main] is not read; only the first [Main] is"}},
      {"KeyBeforeAnySection", "COM=/dev/ttyUSB0\n[Main]\n",
       {"COM=/dev/ttyUSB0 is in no section and is not read"}},
      // Terminal controls (C0, DEL, C1 as UTF-8 and as a stray byte) escaped, text kept.
      {"ControlCharactersEscaped",
       "[Main]\ninj_vol=1\x1b]0;x\x07\xc2\x9b" "2J\x7f\x9b" "2J\xd0\x96\xe2\x82\xac\n",
       {"[Main] inj_vol=1\\x1B]0;x\\x07\\xC2\\x9B2J\\x7F\\x9B2J\xd0\x96\xe2\x82\xac is not a "
        "number; 160 is used"}},
      {"LongValueCut", "[Main]\ntank=" + std::string(100, '9') + "x\n",
       {"[Main] tank=" + std::string(64, '9') + "... is not a number; 60 is used"}},
      {"LongValueCutBeforeACharacter", "[Main]\nCOMM" + std::string(59, 'x') + "\xd0\x96=\n",
       {"[Main] COMM" + std::string(59, 'x') + "... is no setting of this program " +
        kMainKeyList}},
      {"ManyAtMostTwenty", manyUnknown, twentyTold},
  };
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsCheckTable, testing::ValuesIn(CheckCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The file's name is shown with its control characters escaped too, and never cut.
TEST(SettingsCheck, FileNameEscaped) {
  // The folder is longer than the 64 bytes at which a value is cut, and holds a line break, so one
  // name tests both rules.
  const std::string folder = "/media/" + std::string(70, 'd') + "/a\nb";
  EXPECT_EQ(CheckSettingsFile(folder + "/nivra.ini", platform::IniText("[Mian]\n")),
            (std::vector<std::string>{"/media/" + std::string(70, 'd') +
                                      "/a\\x0Ab/nivra.ini: section [Mian] is not read; did you "
                                      "mean [Main]?"}));
}

TEST(AddStoredCounters, AddsAllButTheClearedOnes) {
  LiveData counted;
  counted.currentCounter = {1, 10, 0.1};
  // Every counter starts with the same small count, so a sum shows which stored counter was added
  // to it.
  counted.totalCounter = counted.tripCounter = counted.trafficCounter = counted.tankCounter = {
      1, 10, 0.1};
  LiveData stored;
  stored.currentCounter = {500, 500, 500};
  stored.totalCounter = {12345.5, 1e6, 300};
  stored.tripCounter = {20, 2000, 0.5};
  stored.trafficCounter = {3, 300, 0.25};
  stored.tankCounter = {400, 40000, 6};
  // The two flags say that the driver cleared the trip but not the tank: the trip stays at 1 km
  // and its stored 20 are dropped, while the tank becomes 1 + 400.
  AddStoredCounters(counted, stored, true, false);
  EXPECT_EQ(counted.currentCounter.distanceKm, 1) << "the run's own counter is never stored";
  EXPECT_EQ(counted.totalCounter.distanceKm, 12346.5);
  EXPECT_EQ(counted.totalCounter.injectorMs, 1e6 + 10);
  EXPECT_EQ(counted.totalCounter.hours, 300.1);
  EXPECT_EQ(counted.trafficCounter.distanceKm, 4);
  EXPECT_EQ(counted.tripCounter.distanceKm, 1) << "cleared by the driver";
  EXPECT_EQ(counted.tankCounter.distanceKm, 401);
}

struct EditsCase {
  // The boxes in order: edit1 is the injector flow, edit2 the pulses per km, edit3 the cylinders.
  SettingsEdits edits;
  double injectorFlow;
  int32_t speedPulses;
  int32_t cylinders;
};
// The cases have no names, so a failure is described by the texts of the three boxes.
void PrintTo(const EditsCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::vector<std::string>{c.edits.edit1, c.edits.edit2, c.edits.edit3});
}

class SettingsEditsTable : public testing::TestWithParam<EditsCase> {};

TEST_P(SettingsEditsTable, ParsesTheThreeBoxes) {
  Settings settings;
  // No case expects -1, so a field that the parser left untouched would fail, also where the
  // expected value is the default.
  settings.injectorFlow = settings.speedPulses = settings.cylinders = -1;
  ParseSettingsEdits(GetParam().edits, settings);
  EXPECT_EQ(settings.injectorFlow, GetParam().injectorFlow);
  EXPECT_EQ(settings.speedPulses, GetParam().speedPulses);
  EXPECT_EQ(settings.cylinders, GetParam().cylinders);
}

// The flow may have spaces on both sides and a decimal comma. The integers accept a leading space
// and a $ for hexadecimal, but a trailing space makes them unreadable: "5000 " gives the default
// 6000, not 5000. A zero is a readable number and is kept, not replaced by the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsEditsTable,
    testing::Values(EditsCase{{"160.5", "7000", "6"}, 160.5, 7000, 6},
                    EditsCase{{"160,5", " 5000", "$8"}, 160.5, 5000, 8},
                    EditsCase{{" 170 ", "5000 ", "6 "}, 170, 6000, 4},
                    EditsCase{{"abc", "x", "4.5"}, 160, 6000, 4},
                    EditsCase{{"", "", ""}, 160, 6000, 4},
                    EditsCase{{"0", "0", "0"}, 0, 0, 0}));

TEST(SettingsEditTexts, FlowAsInTheFileIntegersInDecimal) {
  Settings settings;
  settings.injectorFlow = 160.5;
  // A negative count passes through unchanged, since the boxes show what is held and do not judge
  // it. The cylinders are left at their default 4.
  settings.speedPulses = -12;
  const SettingsEdits edits = SettingsEditTexts(settings);
  EXPECT_EQ(edits.edit1, "160.5");
  EXPECT_EQ(edits.edit2, "-12");
  EXPECT_EQ(edits.edit3, "4");
}

TEST_F(SettingsFile, CounterSaveWritesTheFourSectionsInOrder) {
  // Filled in to show that the current counter gets no section of its own.
  data.currentCounter = {9, 9, 9};
  data.totalCounter = {3, 150000, 0.2};
  data.tripCounter = {2, 0, 0};
  data.trafficCounter = {0.5, 1e-05, 2.5e-05};
  data.tankCounter = {123456.789, 98765.4321, 1.0 / 3};
  SaveCounterSections(path, data);
  // Numbers are written with up to 15 significant digits and no trailing zeros, so 1/3 ends after
  // fifteen 3s. Small values take the exponent form, which the load reads back.
  EXPECT_EQ(GetFile(path),
            "[Total]\ninj=150000\ntrip=3\ntime=0.2\n"
            "[Trip]\ninj=0\ntrip=2\ntime=0\n"
            "[Traffic]\ninj=1e-05\ntrip=0.5\ntime=2.5e-05\n"
            "[Tank]\ninj=98765.4321\ntrip=123456.789\ntime=0.333333333333333\n");
}

TEST_F(SettingsFile, SavedCountersLoadBackAndMainIsKept) {
  PutFile(path, "[Main]\nCOM=COM4\ncyl=6\n");
  // These values have 15 significant digits, as many as the file keeps, so they return exactly and
  // can be compared without a tolerance. A value that needs 17 digits, such as 1.0 / 3, would not.
  data.totalCounter = {10234.5678901234, 987654321.123456, 321.123456789012};
  data.tankCounter = {0.001, 2, 3};
  SaveCounterSections(path, data);
  // This local hides the fixture's member of the same name, which is of another type. A fresh
  // LiveData makes sure that the numbers compared below come from the file.
  LiveData loaded;
  LoadSettingsFile(path, settings, loaded);
  EXPECT_EQ(loaded.totalCounter.distanceKm, data.totalCounter.distanceKm);
  EXPECT_EQ(loaded.totalCounter.injectorMs, data.totalCounter.injectorMs);
  EXPECT_EQ(loaded.totalCounter.hours, data.totalCounter.hours);
  EXPECT_EQ(loaded.tankCounter.distanceKm, 0.001);
  EXPECT_EQ(settings.comPort, "COM4");
  EXPECT_EQ(settings.cylinders, 6);
}

TEST_F(SettingsFile, MainAndCountersSavedTogetherKeepForeignLines) {
  PutFile(path, "; mine\n[Main]\ndemo=1\n");
  Load();
  settings.cylinders = 6;
  data.tripCounter = {10, 150000, 0.2};
  SaveMainAndCounterSections(path, settings, loaded, data);
  // The comment and the demo line keep their places, and the keys that were missing follow them in
  // the fixed order. All four counter sections are written, including those that are still zero.
  EXPECT_EQ(GetFile(path),
            "; mine\n[Main]\ndemo=1\nCOM=COM1\ninj_vol=160\nspeed=6000\ncyl=6\nliter_cost=22\n"
            "tank=60\n[Total]\ninj=0\ntrip=0\ntime=0\n[Trip]\ninj=150000\ntrip=10\ntime=0.2\n"
            "[Traffic]\ninj=0\ntrip=0\ntime=0\n[Tank]\ninj=0\ntrip=0\ntime=0\n");
}

TEST_F(SettingsFile, RefusedSavesThrowWithThePath) {
  // The save does not create the folder, so the write is refused whatever the contents are.
  const std::string missing = dir / "gone/nivra.ini";
  try {
    SaveCounterSections(missing, data);
    // Reached when nothing was thrown. The try block is used here because the message is checked
    // as well, which EXPECT_THROW below does not do.
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const platform::IniWriteError& e) {
    EXPECT_STREQ(e.what(), ("Unable to write to " + missing).c_str());
  }
  EXPECT_THROW(SaveMainSection(missing, settings), platform::IniWriteError);
  EXPECT_THROW(SaveMainAndCounterSections(missing, settings, loaded, data),
               platform::IniWriteError);
}

}  // namespace
