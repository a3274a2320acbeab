// The counter store without a window: the reader's master copy is a plain LiveData here, the
// settings file and the history are real files.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "src/CounterStore.h"
#include "src/ReadThread.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CounterStoreTest : public ::testing::Test {
 protected:
  // A store with its settings loaded into `settings` and the counters into `master`.
  void Open() {
    store = std::make_unique<CounterStore>(settingsPath,
                                           [this](const std::string& line) { Tell(line); });
    store->Load(settings, master);
    store->Attach(&master);
    store->SetSettings(settings);
  }
  void Tell(const std::string& line) {
    std::lock_guard<std::mutex> guard(reportsMutex);
    reports.push_back(line);
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> guard(reportsMutex);
    return reports;
  }
  // What a run counted: added to the master copy as the reader adds a cycle.
  void Count(double km) {
    lib::Locker lock(&mainLock);
    for (TripCounter* counter : {&master.tripCounter, &master.totalCounter, &master.tankCounter,
                                 &master.trafficCounter}) {
      AddCounter(*counter, {km, km * 100, km / 50});
    }
  }
  double Saved(const char* section) {
    return platform::IniFile(settingsPath).ReadFloat(section, "trip", -1);
  }
  void Put(const std::string& path, const std::string& text) { support::PutFile(path, text); }

  support::TempDir folder{"counter_store"};
  std::string settingsPath = folder / "nivra.ini";
  std::string historyPath = folder / "history.csv";
  Settings settings;
  LiveData master;
  std::mutex reportsMutex;
  std::vector<std::string> reports;
  std::unique_ptr<CounterStore> store;
};

const char* const kStored =
    "[Main]\nCOM=/dev/ttyUSB3\ninj_vol=200\n[Total]\ntrip=1000\ninj=5000\ntime=20\n"
    "[Trip]\ntrip=50\n[Tank]\ntrip=300\n";

// ---- A file that cannot be read at start ----

struct UnreadableCase {
  const char* name;
  void (*hide)(const std::string& ini);  // makes the path unreadable
  void (*show)(const std::string& ini);  // makes it the path of a readable file
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableSettings : public CounterStoreTest,
                           public testing::WithParamInterface<UnreadableCase> {};

// Counted from zero while unreadable; once it reads, its settings come out once, the stored
// counters are added to the master once, and every save after that writes master as it is.
TEST_P(UnreadableSettings, ReadLater_SettingsTakeEffectAndTheRunIsAddedOnce) {
  GetParam().hide(settingsPath);
  Open();
  EXPECT_EQ(settings.comPort, "COM1");
  EXPECT_TRUE(store->LoadPending());
  Count(1.5);
  EXPECT_FALSE(store->RetryLoad());
  EXPECT_FALSE(store->SaveNow()) << "a save that cannot read the file would lose its counters";

  GetParam().show(settingsPath);
  Put(settingsPath, kStored);
  EXPECT_TRUE(store->RetryLoad());
  EXPECT_FALSE(store->LoadPending());
  const std::optional<Settings> late = store->TakeLateSettings();
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->comPort, "/dev/ttyUSB3");
  EXPECT_EQ(late->injectorFlow, 200);
  EXPECT_FALSE(store->TakeLateSettings().has_value()) << "once";
  EXPECT_TRUE(store->TakeCountersChanged());
  EXPECT_DOUBLE_EQ(master.totalCounter.distanceKm, 1001.5);
  EXPECT_FALSE(store->RetryLoad()) << "adopted once";

  for (int save = 0; save < 2; ++save) {
    ASSERT_TRUE(store->SaveNow());
    EXPECT_DOUBLE_EQ(Saved("Total"), 1001.5);
    EXPECT_DOUBLE_EQ(Saved("Tank"), 301.5);
  }
  EXPECT_FALSE(store->SaveAtExit().has_value());
  EXPECT_DOUBLE_EQ(Saved("Total"), 1001.5);
  EXPECT_EQ(platform::IniFile(settingsPath).ReadString("Main", "COM", ""), "/dev/ttyUSB3");
  const std::vector<std::string> told = Reports();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].find("cannot read " + settingsPath), std::string::npos) << told[0];
  EXPECT_NE(told[1].find("can be read now"), std::string::npos) << told[1];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettings,
    testing::Values(
        UnreadableCase{"Fifo",
                       [](const std::string& ini) { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); },
                       [](const std::string& ini) { ASSERT_EQ(unlink(ini.c_str()), 0); }},
        UnreadableCase{"LinkToAMediumMountedLater",
                       [](const std::string& ini) {
                         ASSERT_EQ(symlink("medium/nivra.ini", ini.c_str()), 0);
                       },
                       [](const std::string& ini) {
                         const std::string medium = ini.substr(0, ini.rfind('/')) + "/medium";
                         ASSERT_EQ(mkdir(medium.c_str(), 0700), 0);
                       }},
        UnreadableCase{"Folder",
                       [](const std::string& ini) { ASSERT_EQ(mkdir(ini.c_str(), 0700), 0); },
                       [](const std::string& ini) { ASSERT_EQ(rmdir(ini.c_str()), 0); }}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

// The adoption made by a save, not by a retry: the exit reached twice (the destructor, then
// the display lost) still adds the run once, and a counter the driver cleared meanwhile is
// saved as the program holds it.
TEST_F(CounterStoreTest, ExitSaveReachedTwiceAfterAFailedLoad_TheRunIsAddedOnce) {
  ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
  Open();
  Count(2);
  ASSERT_EQ(unlink(settingsPath.c_str()), 0);
  Put(settingsPath, kStored);
  store->Clear(ClearedCounter::Trip, 0);
  EXPECT_FALSE(store->SaveAtExit().has_value());
  EXPECT_FALSE(store->SaveAtExit().has_value());
  EXPECT_DOUBLE_EQ(Saved("Total"), 1002);
  EXPECT_DOUBLE_EQ(Saved("Trip"), 0) << "cleared: the stored 50 km are not added";
  EXPECT_DOUBLE_EQ(Saved("Tank"), 302);
  Count(1);
  EXPECT_FALSE(store->SaveNow()) << "nothing is saved after the exit save";
  EXPECT_DOUBLE_EQ(Saved("Total"), 1002);
}

// A missing file is a first start: nothing is told, nothing is retried, the first save makes
// the file.
TEST_F(CounterStoreTest, MissingFile_FirstStartWithoutAWord) {
  Open();
  EXPECT_FALSE(store->LoadPending());
  EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "the load creates nothing";
  Count(3);
  ASSERT_TRUE(store->SaveNow());
  EXPECT_DOUBLE_EQ(Saved("Total"), 3);
  EXPECT_TRUE(Reports().empty());
}

// ---- A file typed wrong ----

// The check's lines go out once, at the load; the saves that follow tell nothing more.
TEST_F(CounterStoreTest, TypedWrong_EachNoticeToldOnceAtLoad) {
  Put(settingsPath,
      "[Main]\ninj_vol=16O\nCOMM=/dev/ttyUSB0\n[Mian]\ncyl=6\n[Total]\ntrip=1000\n");
  Open();
  EXPECT_EQ(settings.injectorFlow, 160);
  Count(1);
  ASSERT_TRUE(store->SaveNow());
  EXPECT_FALSE(store->SaveAtExit().has_value());
  const std::string at = settingsPath + ": ";
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                at + "[Main] inj_vol=16O is not a number; 160 is used",
                at + "[Main] COMM is no setting of this program (COM, inj_vol, speed, cyl, demo, "
                     "liter_cost, tank)",
                at + "section [Mian] is not read; did you mean [Main]?"}));
}

// A file that could be read only late is checked when it reads, once.
TEST_F(CounterStoreTest, TypedWrongAndReadLate_NoticesToldOnceWhenItReads) {
  ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
  Open();
  EXPECT_FALSE(store->RetryLoad());
  ASSERT_EQ(unlink(settingsPath.c_str()), 0);
  Put(settingsPath, "[Main]\ntank=-5\n");
  EXPECT_TRUE(store->RetryLoad());
  EXPECT_FALSE(store->RetryLoad());
  ASSERT_TRUE(store->SaveNow());
  const std::vector<std::string> told = Reports();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_NE(told[1].find("can be read now"), std::string::npos) << told[1];
  EXPECT_EQ(told[2], settingsPath + ": [Main] tank=-5 is not a tank volume; it is used as written");
}

// ---- Commands ----

// The cleared counter reaches the file at once, and its row the history; the window is told
// to show the counters without waiting for data.
TEST_F(CounterStoreTest, Clear_SavesAtOnceAndAppendsTheRowOfTheClearedCounter) {
  Put(settingsPath, std::string(kStored) + "[History]\nfile=history.csv\n");
  Open();
  Count(12.5);
  store->Clear(ClearedCounter::Tank, 0);
  EXPECT_DOUBLE_EQ(Saved("Tank"), 0);
  EXPECT_DOUBLE_EQ(Saved("Total"), 1012.5);
  EXPECT_DOUBLE_EQ(Saved("Trip"), 62.5);
  EXPECT_EQ(master.tankCounter.distanceKm, 0);
  EXPECT_TRUE(store->TakeCountersChanged());
  EXPECT_FALSE(store->TakeCountersChanged());
  const std::vector<std::string> rows = Lines(support::GetFile(historyPath));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find(",tank,312.5,"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find(",200,4,22"), std::string::npos) << "the settings in force: " << rows[1];
}

// A second press finds nothing counted: the counter is cleared and saved again, but the
// history gets one row, and the odometer one record.
TEST_F(CounterStoreTest, DoublePress_OneRow) {
  Put(settingsPath, std::string(kStored) + "[History]\nfile=history.csv\n");
  Open();
  Count(12.5);
  store->Clear(ClearedCounter::Tank, 1767589200);
  store->Clear(ClearedCounter::Tank, 1767589201);
  EXPECT_DOUBLE_EQ(Saved("Tank"), 0);
  EXPECT_TRUE(store->TakeCountersChanged());
  EXPECT_EQ(Lines(support::GetFile(historyPath)).size(), 2u);
  EXPECT_EQ(Lines(support::GetFile(CompanionPathFor(historyPath))).size(), 2u);
  store->Clear(ClearedCounter::Trip, 1767589202);
  EXPECT_EQ(Lines(support::GetFile(historyPath)).size(), 3u) << "the trip had counted";
}

// The Total counter at the command goes with the row, keyed by the row's time and kind.
TEST_F(CounterStoreTest, Clear_RecordsTheOdometerBesideTheRow) {
  Put(settingsPath, std::string(kStored) + "[History]\nfile=history.csv\n");
  Open();
  Count(12.5);
  store->Clear(ClearedCounter::Tank, 1767589200);
  const std::vector<std::string> rows = Lines(support::GetFile(historyPath));
  ASSERT_EQ(rows.size(), 2u);
  const std::string time = rows[1].substr(0, rows[1].find(','));
  EXPECT_EQ(support::GetFile(CompanionPathFor(historyPath)),
            std::string(kFuelHeader) + "odometer," + time + ",tank,1012.5\n");
  EXPECT_EQ(store->LastTankTime(), time);
  const FuelLogRead read = store->ReadFuelLog();
  ASSERT_EQ(read.log.tanks.size(), 1u);
  EXPECT_EQ(read.log.tanks[0].odometerKm, 1012.5);
}

// The pump's figures of the tank just closed, entered twice (a slip corrected): the log shows
// the last; the calibration is recorded with them.
TEST_F(CounterStoreTest, PumpAndCalibrationRecords_InTheLogTheStoreReads) {
  Put(settingsPath, std::string(kStored) + "[History]\nfile=history.csv\n");
  Open();
  Count(12.5);
  store->Clear(ClearedCounter::Tank, 1767589200);
  const std::string tank = *store->LastTankTime();
  EXPECT_EQ(store->RecordPump(MakePumpRecord(tank, 43, 2000, false, 1767589260)), 0);
  EXPECT_EQ(store->RecordPump(MakePumpRecord(tank, 34.5, 1725, true, 1767589320)), 0);
  EXPECT_EQ(store->RecordCalibration(MakeCalibrationRecord(200, 180, 1, 1767589380)), 0);
  const FuelLogRead read = store->ReadFuelLog();
  EXPECT_TRUE(read.notices.empty());
  ASSERT_EQ(read.log.tanks.size(), 1u);
  EXPECT_EQ(read.log.tanks[0].pumpedLitres, 34.5);
  EXPECT_EQ(read.log.tanks[0].paid, 1725);
  EXPECT_DOUBLE_EQ(read.log.tanks[0].correction, 0.9);
  ASSERT_EQ(read.log.calibrations.size(), 1u);
  EXPECT_EQ(read.log.calibrations[0].newInjVol, 180);

  // A new run reads the same from disk.
  store.reset();
  Open();
  EXPECT_EQ(store->LastTankTime(), tank);
  EXPECT_EQ(store->ReadFuelLog().log.tanks.at(0).pumpedLitres, 34.5);
}

TEST_F(CounterStoreTest, NoHistoryKept_NoFuelLog) {
  Open();
  EXPECT_FALSE(store->KeepsHistory());
  EXPECT_EQ(store->LastTankTime(), std::nullopt);
  EXPECT_EQ(store->RecordPump(MakePumpRecord("2026-01-05T08:00:00+03:00", 30, {}, true, 0)),
            EINVAL);
  const FuelLogRead read = store->ReadFuelLog();
  EXPECT_TRUE(read.log.tanks.empty());
  EXPECT_FALSE(read.historyError);
}

// The history's folder not there yet: the rows and records waiting are the log the store
// shows, with no error.
TEST_F(CounterStoreTest, HistoryNotMadeYet_TheLogOfWhatWaits) {
  Put(settingsPath, std::string(kStored) + "[History]\nfile=later/history.csv\n");
  Open();
  Count(12.5);
  store->Clear(ClearedCounter::Tank, 1767589200);
  ASSERT_FALSE(std::filesystem::exists(folder / "later"));
  EXPECT_EQ(store->RecordPump(MakePumpRecord(*store->LastTankTime(), 30, {}, true, 1767589260)),
            ENOENT);
  const FuelLogRead read = store->ReadFuelLog();
  EXPECT_FALSE(read.historyError);
  ASSERT_EQ(read.log.tanks.size(), 1u);
  EXPECT_DOUBLE_EQ(read.log.tanks[0].row.distanceKm, 312.5);
  EXPECT_EQ(read.log.tanks[0].odometerKm, 1012.5);
  EXPECT_EQ(read.log.tanks[0].pumpedLitres, 30);
}

// A record that would not read back is refused and never reaches the file.
TEST_F(CounterStoreTest, RecordThatWouldNotReadBack_RefusedAndNotWritten) {
  Put(settingsPath, std::string(kStored) + "[History]\nfile=history.csv\n");
  Open();
  Count(12.5);
  store->Clear(ClearedCounter::Tank, 1767589200);
  const std::string tank = *store->LastTankTime();
  const std::string before = support::GetFile(CompanionPathFor(historyPath));
  EXPECT_EQ(store->RecordPump(MakePumpRecord(tank, 0, {}, true, 1767589260)), EINVAL);
  EXPECT_EQ(store->RecordPump(MakePumpRecord(tank, std::nan(""), {}, true, 1767589260)), EINVAL);
  EXPECT_EQ(store->RecordPump(MakePumpRecord(tank, 30, -5, true, 1767589260)), EINVAL);
  EXPECT_EQ(store->RecordCalibration(MakeCalibrationRecord(160, 0, 1, 1767589260)), EINVAL);
  EXPECT_EQ(store->RecordPump(MakePumpRecord("yesterday", 30, {}, true, 1767589260)), EINVAL);
  EXPECT_EQ(support::GetFile(CompanionPathFor(historyPath)), before);
  EXPECT_EQ(store->TakeRefusalToShow(), std::nullopt);
}

// The companion refused (a folder in its place): the history row lands all the same, the
// odometer waits and lands with the next save once the way is clear; refused to the end, it
// waits beside the settings for the next run.
TEST_F(CounterStoreTest, CompanionRefused_HistoryRowLandsAndTheRecordWaits) {
  Put(settingsPath, std::string(kStored) + "[History]\nfile=history.csv\n");
  const std::string companion = CompanionPathFor(historyPath);
  ASSERT_TRUE(std::filesystem::create_directory(companion));
  Open();
  Count(12.5);
  store->Clear(ClearedCounter::Tank, 1767589200);
  EXPECT_EQ(Lines(support::GetFile(historyPath)).size(), 2u);
  EXPECT_EQ(store->TakeRefusalToShow(),
            "Unable to write to " + companion + ": Is a directory");
  EXPECT_EQ(store->ReadFuelLog().log.tanks.at(0).odometerKm, 1012.5) << "queued, still shown";
  Count(1);
  store->Clear(ClearedCounter::Trip, 1767589300);
  EXPECT_EQ(Lines(support::GetFile(historyPath)).size(), 3u);

  std::filesystem::remove(companion);
  ASSERT_TRUE(store->SaveNow());
  const std::vector<std::string> records = Lines(support::GetFile(companion));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(records[1].find(",tank,1012.5"), std::string::npos) << records[1];
  EXPECT_NE(records[2].find(",trip,1013.5"), std::string::npos) << records[2];

  Count(1);
  store->Clear(ClearedCounter::Tank, 1767589400);
  std::filesystem::remove(companion);
  ASSERT_TRUE(std::filesystem::create_directory(companion));
  EXPECT_EQ(store->RecordPump(MakePumpRecord(*store->LastTankTime(), 30, {}, true, 1767589500)),
            EISDIR);
  EXPECT_FALSE(store->SaveAtExit().has_value());
  const std::string pending = CounterStore::PendingFuelPath(settingsPath);
  EXPECT_EQ(Lines(support::GetFile(pending)).size(), 2u) << "the pump record waits";

  std::filesystem::remove(companion);
  store.reset();
  Open();
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_EQ(store->ReadFuelLog().log.tanks.back().pumpedLitres, 30);
}

// A line break or an escape in a path reaches the box and stderr only escaped.
TEST_F(CounterStoreTest, Refusals_ShowControlCharactersInPathsEscaped) {
  settingsPath = folder / "car\nforged/nivra.ini";
  Open();
  Count(1);
  EXPECT_FALSE(store->SaveNow());
  EXPECT_EQ(store->TakeRefusalToShow(),
            "Unable to write to " + folder / "car\\nforged/nivra.ini: No such file or directory");

  settingsPath = folder / "nivra.ini";
  Put(settingsPath, "[History]\nfile=" + folder / "gone\x1b[2J/history.csv\n");
  Open();
  Count(1);
  store->Clear(ClearedCounter::Tank, 0);
  const std::string history = folder / "gone\\e[2J/history.csv";
  EXPECT_EQ(store->TakeRefusalToShow(),
            "Unable to write to " + history + ": No such file or directory");
  EXPECT_TRUE(store->SaveAtExit() == std::nullopt);
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports().back().rfind("Unable to write to " + history + ": No such file or directory; ", 0), 0u)
      << Reports().back();
}

// A refused save is shown once per run of refusals and retried by the next one.
TEST_F(CounterStoreTest, RefusedSaves_ShownOncePerRunOfRefusals) {
  settingsPath = folder / "gone/nivra.ini";
  Open();
  Count(1);
  EXPECT_FALSE(store->SaveNow());
  EXPECT_EQ(store->TakeRefusalToShow(), "Unable to write to " + settingsPath + ": No such file or directory");
  store->Clear(ClearedCounter::Trip, 0);
  EXPECT_FALSE(store->TakeRefusalToShow().has_value()) << "the same run of refusals";
  ASSERT_TRUE(std::filesystem::create_directory(folder / "gone"));
  EXPECT_TRUE(store->SaveNow());
  EXPECT_DOUBLE_EQ(Saved("Trip"), 0);
  EXPECT_DOUBLE_EQ(Saved("Total"), 1);
  std::filesystem::remove_all(folder / "gone");
  EXPECT_FALSE(store->SaveNow());
  EXPECT_TRUE(store->TakeRefusalToShow().has_value()) << "a new run of refusals";
}

// ---- Threads ----

// The saves another thread asks for (the link down, the display lost) run while the window
// thread refuels and resets in a loop and a reader counts. Trip, Tank and Total count the same
// distance from zero, so the rows of each kind and what the counter holds at the end add up to
// Total: a row lost or written twice shows. Under ThreadSanitizer a save or clear outside the
// store's mutex or mainLock is a reported race.
TEST_F(CounterStoreTest, SavesFromOtherThreadsWhileCommandsRun_NoRowLostOrDoubled) {
  Put(settingsPath, "[History]\nfile=history.csv\n");
  Open();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) Count(0.125);  // a binary fraction: every sum below is exact
  });
  std::thread saver([&] {
    while (!stop) store->SaveNow();
  });
  constexpr int kClears = 200;
  for (int i = 0; i < kClears; ++i) {
    store->Clear(i % 2 == 0 ? ClearedCounter::Tank : ClearedCounter::Trip, 0);
  }
  stop = true;
  reader.join();
  saver.join();
  EXPECT_FALSE(store->SaveAtExit().has_value());
  // A clear that found its counter still at zero wrote no row; every other one wrote one.
  const std::vector<std::string> rows = Lines(support::GetFile(historyPath));
  ASSERT_GT(rows.size(), 1u);
  ASSERT_LE(rows.size(), kClears + 1u);
  double tankKm = 0;
  double tripKm = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::istringstream fields(rows[i]);
    std::string time, kind, km;
    std::getline(fields, time, ',');
    std::getline(fields, kind, ',');
    std::getline(fields, km, ',');
    (kind == "tank" ? tankKm : tripKm) += std::stod(km);
  }
  const double total = master.totalCounter.distanceKm;
  EXPECT_GT(total, 0);
  EXPECT_EQ(tankKm + master.tankCounter.distanceKm, total);
  EXPECT_EQ(tripKm + master.tripCounter.distanceKm, total);
  EXPECT_EQ(Saved("Total"), total);
}

}  // namespace
