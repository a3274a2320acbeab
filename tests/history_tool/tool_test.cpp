// The built nivra-history as a process, on real files: the table, calibration, writing the
// settings file against a real second process holding its folder, damaged files, usage.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/folder_lock.h"
#include "tests/history_tool/run_tool.h"
#include "tests/history_tool/sample_history.h"
#include "tests/support/temp_dir.h"

namespace {

using support::GetFile;
using support::PutFile;

const std::string kSettings =
    "[Main]\nCOM=COM1\ninj_vol=160\nspeed=1\ncyl=4\nliter_cost=22\n\n[History]\nfile=history.csv\n";

// Another process holding the settings folder's lock, as a running trip computer does, until
// the object goes away.
class LockHolder {
 public:
  explicit LockHolder(const std::string& folder) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      platform::FolderLock lock(folder);
      const char state = lock.TryAcquire() == platform::FolderLock::Result::Acquired ? 'A' : 'F';
      (void)!write(ready[1], &state, 1);
      char byte;
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char state = 0;
    acquired_ = read(ready[0], &state, 1) == 1 && state == 'A';
    close(ready[0]);
  }
  ~LockHolder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool acquired() const { return acquired_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool acquired_ = false;
};

class HistoryTool : public ::testing::Test {
 protected:
  void SetUp() override {
    PutFile(dir_ / "history.csv", std::string(kSampleHistory));
    PutFile(dir_ / "nivra.ini", kSettings);
  }
  support::TempDir dir_{"nivra-history"};
};

const std::string kSampleTable =
    "date              kind       km   litres  l/100km     cost   time   km/h\n"
    "2026-12-01 08:10  tank    412.5    33.13     8.03   728.75   7:15   56.9\n"
    "2026-12-05 18:02  trip    120.4     9.20     7.64   202.40   2:30   48.2\n"
    "2026-12-09 07:45  tank    530.0    47.70     9.00  1049.40   9:30   55.8\n"
    "2026-12-14 12:00  trip     88.0     6.60     7.50   145.20   1:45   50.3\n"
    "2026-12-21 07:25  tank    380.0    26.60     7.00   585.20   5:06   74.5\n"
    "\n"
    "total  kind  rows       km   litres  l/100km     cost   time\n"
    "       tank     3   1322.5   107.43     8.12  2363.35  21:51\n"
    "       trip     2    208.4    15.80     7.58   347.60   4:15\n";

TEST_F(HistoryTool, TableAndTotalsOfTheFileGiven) {
  const ToolRun run = RunHistoryTool({dir_ / "history.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSampleTable);
}

// No argument: the launcher's settings file, whose relative [History] file is taken from its
// own folder, not from the working folder.
TEST_F(HistoryTool, DefaultSettingsNameTheHistoryRelativeToTheirFolder) {
  std::filesystem::create_directory(dir_ / "nivra");
  PutFile(dir_ / "nivra/nivra.ini", kSettings);
  PutFile(dir_ / "nivra/history.csv", std::string(kSampleHistory));
  std::filesystem::remove(dir_ / "history.csv");
  const ToolRun run = RunHistoryTool({}, {{"XDG_DATA_HOME", dir_.path()}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSampleTable);
}

const std::string kCalibration =
    "last refuel: 2026-12-21T07:25:41+03:00 (380 km)\n"
    "measured: 26.6 l\n"
    "pumped: 27.5 l\n"
    "factor: 1.03383458646617\n"
    "inj_vol: 160 -> 165.413533834586 cm3/min\n";

// 27.5 / 26.6 = 1.033834586466165..., x 160 = 165.4135338345864...
TEST_F(HistoryTool, CalibrateReportsTheLastTankAndWritesNothing) {
  const ToolRun run = RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27.5"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kCalibration);
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
}

TEST_F(HistoryTool, ApplyWritesInjVolAndKeepsTheRestOfTheFile) {
  const ToolRun run =
      RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kCalibration + "written: " + (dir_ / "nivra.ini") +
                         " [Main] inj_vol=165.413533834586\n");
  std::string expected = kSettings;
  expected.replace(expected.find("inj_vol=160"), 11, "inj_vol=165.413533834586");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), expected);
}

TEST_F(HistoryTool, ApplyIsRefusedWhileAnotherProcessHoldsTheFolder) {
  LockHolder holder(dir_.path());
  ASSERT_TRUE(holder.acquired());
  const ToolRun run =
      RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "nivra-history: " + (dir_ / "nivra.ini") + " is in use by process " +
                         std::to_string(holder.pid()) +
                         " (the trip computer is running); close it first\n");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
}

// A save the system refuses (here a file-size limit the new text exceeds) is reported with
// the system's reason, and the file stays as it was.
TEST_F(HistoryTool, ApplyReportsARefusedSave) {
  const std::string settings = "; " + std::string(600, '-') + "\n" + kSettings;
  PutFile(dir_ / "nivra.ini", settings);
  const ToolRun run = RunHistoryTool(
      {"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"}, {}, 400);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kCalibration);
  EXPECT_EQ(run.err, "nivra-history: Unable to write to " + (dir_ / "nivra.ini") +
                         ": File too large\n");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), settings);
  // .nivra.lock: the folder lock's file.
  EXPECT_EQ(dir_.Listing(), (std::set<std::string>{".nivra.lock", "history.csv", "nivra.ini"}));
}

struct DamagedCase {
  const char* name;
  const char* content;  // nullptr: no file at all
  std::string suffix;   // what follows "nivra-history: <path>"
};

class DamagedHistory : public HistoryTool, public ::testing::WithParamInterface<DamagedCase> {};

const std::string kHeader =
    "time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost\n";
const std::string kGoodRow = "2026-12-01T08:10:00+03:00,tank,412.5,33.125,8.03,728.75,7.25,56.9,160,4,22\n";
const std::string kShortRow = "2026-12-05T18:02:13+03:00,trip,120.4\n";
const std::string kBadNumberRow = "2026-12-01T08:10:00+03:00,tank,412.5,3x.1,8.03,728.75,7.25,56.9,160,4,22\n";
const std::string kBadKindRow = "2026-12-01T08:10:00+03:00,fill,412.5,33.1,8.03,728.75,7.25,56.9,160,4,22\n";
const std::string kWrongHeaderFile = "time,kind,distance_km\n" + kGoodRow;
const std::string kShortFile = kHeader + kGoodRow + kShortRow;
const std::string kBadNumberFile = kHeader + kBadNumberRow;
const std::string kBadKindFile = kHeader + kGoodRow + kGoodRow + kBadKindRow;
const std::string kBadTimeFile = kHeader + "21.12.2026 07:25,tank,1,1,1,1,1,1,160,4,22\n";

TEST_P(DamagedHistory, NamesTheFileAndLineAndExitsWithOne) {
  const std::string path = dir_ / "damaged.csv";
  if (GetParam().name == std::string("Folder")) {
    std::filesystem::create_directory(path);
  } else if (GetParam().content) {
    PutFile(path, GetParam().content);
  }
  const ToolRun run = RunHistoryTool({path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nivra-history: " + path + GetParam().suffix + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHistory,
    ::testing::Values(
        DamagedCase{"Missing", nullptr, ": No such file or directory"},
        DamagedCase{"Folder", "", ": Is a directory"},
        DamagedCase{"Empty", "", ":1: the file is empty (expected the header line)"},
        DamagedCase{"WrongHeader", kWrongHeaderFile.c_str(),
                    ":1: expected the header '" + kHeader.substr(0, kHeader.size() - 1) + "'"},
        DamagedCase{"ShortLine", kShortFile.c_str(), ":3: expected 11 fields, found 3"},
        DamagedCase{"BadNumber", kBadNumberFile.c_str(), ":2: fuel_l '3x.1' is not a number"},
        DamagedCase{"BadKind", kBadKindFile.c_str(), ":4: kind 'fill' is neither tank nor trip"},
        DamagedCase{"BadTime", kBadTimeFile.c_str(),
                    ":2: time '21.12.2026 07:25' is not a date and time like "
                    "2026-12-21T07:25:41+03:00"}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string kNoRowsTable =
    "date              kind       km   litres  l/100km     cost   time   km/h\n"
    "\n"
    "total  kind  rows       km   litres  l/100km     cost   time\n"
    "       tank     0      0.0     0.00        -     0.00   0:00\n"
    "       trip     0      0.0     0.00        -     0.00   0:00\n";

struct LastLineCase {
  const char* name;
  std::string content;
  std::string table;
};
void PrintTo(const LastLineCase& c, std::ostream* os) { *os << c.name; }

class LastLineWithoutLineEnd : public HistoryTool,
                               public ::testing::WithParamInterface<LastLineCase> {};

// A whole last row without its line end (an editor that writes none) is a row; part of a row
// (an append killed part way) is left out without an error.
TEST_P(LastLineWithoutLineEnd, WholeRowIsReadAndPartOfARowIsLeftOut) {
  PutFile(dir_ / "history.csv", GetParam().content);
  const ToolRun run = RunHistoryTool({dir_ / "history.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, GetParam().table);
}

const std::string kSampleWithoutLastLf(kSampleHistory.substr(0, kSampleHistory.size() - 1));

INSTANTIATE_TEST_SUITE_P(
    Cases, LastLineWithoutLineEnd,
    ::testing::Values(
        LastLineCase{"WholeRow", kSampleWithoutLastLf, kSampleTable},
        LastLineCase{"WholeRowEndingInCr", kSampleWithoutLastLf + "\r", kSampleTable},
        LastLineCase{"PartOfARow", std::string(kSampleHistory) + "2026-12-22T07:00:00+03:",
                     kSampleTable},
        LastLineCase{"HeaderAndPartOfTheFirstRow",
                     kHeader + "2026-12-01T08:10:00+03:00,tank,412.5,33", kNoRowsTable},
        LastLineCase{"HeaderAlone", kHeader.substr(0, kHeader.size() - 1), kNoRowsTable}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsWithTwoAndSaysWhy) {
  const ToolRun run = RunHistoryTool(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string("nivra-history: ") + GetParam().message +
                         " (see nivra-history --help)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--table"}, "unknown option --table"},
        UsageCase{"ApplyAlone", {"--apply"}, "--apply goes with --calibrate LITRES"},
        UsageCase{"CalibrateWithoutLitres", {"--calibrate"}, "--calibrate needs a value"},
        UsageCase{"CalibrateNotANumber", {"--calibrate", "34,5"},
                  "--calibrate needs the litres pumped, a positive number such as 34.5, not "
                  "'34,5'"},
        UsageCase{"TwoHistories", {"a.csv", "b.csv"}, "unexpected argument 'b.csv'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryToolInfo, HelpGoesToStdoutWithStatusZero) {
  const ToolRun run = RunHistoryTool({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Usage: nivra-history ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--calibrate LITRES"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

TEST(HistoryToolInfo, VersionIsTheProjectVersion) {
  const ToolRun run = RunHistoryTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "nivra-history " NIVRA_VERSION "\n");
}

}  // namespace
