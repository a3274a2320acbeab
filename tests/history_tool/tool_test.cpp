// The built nivra-history as a process, on real files: the table, calibration, writing the
// settings file against a real second process holding its folder, damaged files, usage.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/folder_lock.h"
#include "platform/raise_request.h"
#include "tests/history_tool/run_tool.h"
#include "tests/history_tool/sample_history.h"
#include "tests/support/temp_dir.h"

namespace {

using support::GetFile;
using support::PutFile;

// Starts the built nivra-history as a child process on files in a temporary folder and compares
// its exit status, stdout and stderr with exact text. HistoryTool lays down the sample history and
// these settings, which name the history by a relative path; other fixtures build on it and
// replace or add files, so the base SetUp has to run first. Expected tables and reports are shared
// constants, so a change of wording or column width shows in several tests at once. Status 0
// covers runs that skipped damaged lines, 1 a refused file or calibration, 2 wrong arguments. The
// tests of a folder in use start a second process through LockHolder before the tool runs.
const std::string kSettings =
    "[Main]\nCOM=COM1\ninj_vol=160\nspeed=1\ncyl=4\nliter_cost=22\n\n[History]\nfile=history.csv\n";

// Another process holding the settings folder's lock, as a running trip computer does, until
// the object goes away.
class LockHolder {
 public:
  // Returns only after the child has answered, so once the object exists the lock is either held
  // or acquired() is false. Callers need no waiting of their own.
  explicit LockHolder(const std::string& folder) {
    // ready carries one byte from the child: 'A' for acquired, 'F' for not. release carries no
    // data at all; closing its write end is the signal for the child to leave.
    int ready[2], release[2];
    // After a failure here pid_ and release_ are still -1, so the destructor has nothing to close
    // or wait for.
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    // If this fails, the parent still runs the lines below: with the write end of ready closed its
    // read meets end of file, and acquired_ becomes false.
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of this write end. While it kept one, its read below
      // could not meet end of file, and the destructor would wait for it without end.
      close(release[1]);
      // Created in the child, so that the lock belongs to another process, whose number the tool
      // is expected to name.
      platform::FolderLock lock(folder);
      const char state = lock.TryAcquire() == platform::FolderLock::Result::Acquired ? 'A' : 'F';
      (void)!write(ready[1], &state, 1);
      char byte;
      // Blocks for as long as the parent keeps its end open. The read returns 0 when that end
      // closes, which also happens if the test process dies, so the holder does not outlive it.
      while (read(release[0], &byte, 1) > 0) {
      }
      // _exit and not return: the forked copy must not carry on into the test runner, run its exit
      // handlers or write its buffered output a second time.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies before answering shows up as end of file in
    // the read below, not as a hang.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char state = 0;
    // Waits for the child's answer. No byte, or any byte but 'A', counts as not acquired.
    acquired_ = read(ready[0], &state, 1) == 1 && state == 'A';
    close(ready[0]);
  }
  ~LockHolder() {
    // The order matters: the child leaves only after this end is closed, so waiting first would
    // block for good. The wait then makes sure that the process is gone when the destructor
    // returns.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Tests assert this before they start the tool. Otherwise a lock that was not taken would show
  // up later as a missing refusal.
  bool acquired() const { return acquired_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  // The open end that keeps the child waiting, held for the object's whole life; -1 when there is
  // none.
  int release_ = -1;
  bool acquired_ = false;
};

// GoogleTest builds a new fixture object for each test, so each has its own folder, and files
// changed by one are not seen by the next.
class HistoryTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The history must lie beside nivra.ini under exactly this name, as the settings say
    // file=history.csv without a folder.
    PutFile(dir_ / "history.csv", std::string(kSampleHistory));
    PutFile(dir_ / "nivra.ini", kSettings);
  }
  support::TempDir dir_{"nivra-history"};
};

// The totals are those of the sample's own figures: 728.75 + 1049.4 + 585.2 = 2363.35, and 7.25 +
// 9.5 + 5.1 = 21.85 hours, shown as 21:51. Litres over km give 107.425 / 1322.5 x 100 = 8.12. A
// change to a sample row has to be carried through here and in the Russian table.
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
  // No fuel log lies beside this history, so the table has no pumped, paid or odometer columns;
  // FuelLogTool covers the table with them.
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
  // Removes the copy laid down by SetUp, so that only nivra/history.csv, beside the settings in
  // use, can supply the rows.
  std::filesystem::remove(dir_ / "history.csv");
  // With XDG_DATA_HOME set to the test's folder, the default settings file is nivra/nivra.ini
  // inside it, and the user's own settings are not touched.
  const ToolRun run = RunHistoryTool({}, {{"XDG_DATA_HOME", dir_.path()}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSampleTable);
}

// The last tank row of the sample supplies the date, the 380 km and the 26.6 l. The tests of
// --apply expect this same text and then the line that names the file written.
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
  // Compared byte for byte: without --apply even a rewrite that only changed the spacing would
  // fail.
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
}

TEST_F(HistoryTool, ApplyWritesInjVolAndKeepsTheRestOfTheFile) {
  const ToolRun run =
      RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kCalibration + "written: " + (dir_ / "nivra.ini") +
                         " [Main] inj_vol=165.413533834586\n");
  // The expected file is the original with 11 characters exchanged, the length of "inj_vol=160".
  // The other keys, the blank line and the [History] section must therefore come through
  // unchanged.
  std::string expected = kSettings;
  expected.replace(expected.find("inj_vol=160"), 11, "inj_vol=165.413533834586");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), expected);
}

// The holder here is no trip computer: none listens beside this test's own runtime folder.
TEST_F(HistoryTool, ApplyIsRefusedWhileAnotherProcessHoldsTheFolder) {
  LockHolder holder(dir_.path());
  // Without the lock held the tool would simply write the file, and the checks below would fail
  // for a reason that is hard to see.
  ASSERT_TRUE(holder.acquired());
  // XDG_RUNTIME_DIR points at the test's folder, so a trip computer really running on this machine
  // is not asked to take the calibration.
  const ToolRun run =
      RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"},
                     {{"XDG_RUNTIME_DIR", dir_.path()}});
  EXPECT_EQ(run.status, 1);
  // The holder's own process number has to appear, so the tool must find out who has the lock and
  // not only that it is taken.
  EXPECT_EQ(run.err, "nivra-history: " + (dir_ / "nivra.ini") + " is in use by process " +
                         std::to_string(holder.pid()) +
                         " (the trip computer is running); close it first\n");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
}

// A running copy of a version that only raises its window answers "ok" without reading the
// request: the tool says so instead of taking it for done.
TEST_F(HistoryTool, ApplyToACopyThatOnlyRaisesIsRefused) {
  LockHolder holder(dir_.path());
  ASSERT_TRUE(holder.acquired());
  // The socket lies in the folder that the run below gets as XDG_RUNTIME_DIR, so the tool finds
  // this listener and takes it for the running copy. It has to be listening before the tool
  // starts.
  platform::RaiseListener listener(dir_ / "nivra.sock");
  ASSERT_EQ(listener.Listen(), 0);
  // Atomic because this thread sets it while the answering thread reads it.
  std::atomic<bool> done{false};
  // RunHistoryTool blocks this thread until the tool ends, so another one has to answer meanwhile;
  // it looks for requests every 5 ms. It uses listener and done by reference, so both must outlive
  // it.
  std::thread answering([&] {
    while (!done) {
      listener.TakeRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const ToolRun run =
      RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"},
                     {{"XDG_RUNTIME_DIR", dir_.path()}});
  done = true;
  // Must be reached on every path: destroying a thread that was not joined ends the whole process.
  // That is why no ASSERT stands between its start and this line.
  answering.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "nivra-history: the running trip computer takes no calibration (an older "
                     "version); close it first\n");
  // The answer "ok" alone is not enough for success: the file was not changed, and the tool must
  // not claim it was.
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
}

// A save the system refuses (here a file-size limit the new text exceeds) is reported with
// the system's reason, and the file stays as it was.
TEST_F(HistoryTool, ApplyReportsARefusedSave) {
  // The comment line alone has 603 bytes, more than the 400 allowed below, so the new text cannot
  // be written whole. The report on stdout, captured under the same limit, has about 150 and fits.
  const std::string settings = "; " + std::string(600, '-') + "\n" + kSettings;
  PutFile(dir_ / "nivra.ini", settings);
  const ToolRun run = RunHistoryTool(
      {"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"}, {}, 400);
  EXPECT_EQ(run.status, 1);
  // The report is complete although the save failed: it is printed whether or not the writing
  // succeeds, and the reason follows on stderr.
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
  bool strict = false;  // a damaged row refuses the file only with --strict
};

// WithParamInterface and not TestWithParam, because HistoryTool already brings in ::testing::Test
// and a second copy of that base would make the fixture ambiguous.
class DamagedHistory : public HistoryTool, public ::testing::WithParamInterface<DamagedCase> {};

const std::string kHeader =
    "time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost\n";
const std::string kGoodRow = "2026-12-01T08:10:00+03:00,tank,412.5,33.125,8.03,728.75,7.25,56.9,160,4,22\n";
const std::string kShortRow = "2026-12-05T18:02:13+03:00,trip,120.4\n";
// The bad field begins with a digit, so a conversion that stopped at the first strange character
// would read 3 and miss it.
const std::string kBadNumberRow = "2026-12-01T08:10:00+03:00,tank,412.5,3x.1,8.03,728.75,7.25,56.9,160,4,22\n";
const std::string kBadKindRow = "2026-12-01T08:10:00+03:00,fill,412.5,33.1,8.03,728.75,7.25,56.9,160,4,22\n";
// The whole files are named constants because DamagedCase keeps a plain pointer to its text: a
// string built inside the case list would be gone before the test ran.
const std::string kWrongHeaderFile = "time,kind,distance_km\n" + kGoodRow;
const std::string kShortFile = kHeader + kGoodRow + kShortRow;
const std::string kBadNumberFile = kHeader + kBadNumberRow;
const std::string kBadKindFile = kHeader + kGoodRow + kGoodRow + kBadKindRow;
const std::string kBadTimeFile = kHeader + "21.12.2026 07:25,tank,1,1,1,1,1,1,160,4,22\n";

TEST_P(DamagedHistory, NamesTheFileAndLineAndExitsWithOne) {
  const std::string path = dir_ / "damaged.csv";
  // std::string on one side makes this compare the text; two const char pointers would compare
  // addresses.
  if (GetParam().name == std::string("Folder")) {
    std::filesystem::create_directory(path);
  } else if (GetParam().content) {
    PutFile(path, GetParam().content);
  }
  std::vector<std::string> args{path};
  // A file that cannot be a history is refused either way, while a damaged row refuses the file
  // only under --strict. The flag is therefore left out where it must make no difference.
  if (GetParam().strict) args.push_back("--strict");
  const ToolRun run = RunHistoryTool(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nivra-history: " + path + GetParam().suffix + "\n");
}

// Missing has a null pointer and so no file is made; Folder becomes a directory before its content
// is looked at. The header quoted in WrongHeader loses its last character, the LF, as the message
// shows the line without its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHistory,
    ::testing::Values(
        DamagedCase{"Missing", nullptr, ": No such file or directory"},
        DamagedCase{"Folder", "", ": Is a directory"},
        DamagedCase{"Empty", "", ":1: the file is empty (expected the header line)"},
        DamagedCase{"WrongHeader", kWrongHeaderFile.c_str(),
                    ":1: expected the header '" + kHeader.substr(0, kHeader.size() - 1) + "'"},
        DamagedCase{"ShortLine", kShortFile.c_str(), ":3: expected 11 fields, found 3", true},
        DamagedCase{"BadNumber", kBadNumberFile.c_str(), ":2: fuel_l '3x.1' is not a number",
                    true},
        DamagedCase{"BadKind", kBadKindFile.c_str(), ":4: kind 'fill' is neither tank nor trip",
                    true},
        DamagedCase{"BadTime", kBadTimeFile.c_str(),
                    ":2: time '21.12.2026 07:25' is not a date and time like "
                    "2026-12-21T07:25:41+03:00",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both kinds get their totals line even with no rows. The average is a dash, since there is no
// distance to divide by, while the sums are plain zeros.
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
  // Leaving out part of a row is not worth a warning either: it is the normal state after an
  // append that was cut, not damage.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, GetParam().table);
}

// The sample ends in an LF, so dropping one character leaves its last row whole but without a line
// end.
const std::string kSampleWithoutLastLf(kSampleHistory.substr(0, kSampleHistory.size() - 1));

// WholeRowEndingInCr is a CR-LF file cut between the two: the CR must not end up in liter_cost.
// The part of a first row ends in "33", a valid number, so it is the missing fields that give it
// away. HeaderAlone is the whole header and counts as one.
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

// ---- A calibration that cannot be right ----

// The last refuel measured 40 l with inj_vol 160.
const std::string kFortyLitres =
    kHeader + "2026-12-01T08:10:00+03:00,tank,500,40,8,880,7.25,68.9655172413793,160,4,22\n";
// The same refuel measured with a flow of 0, which no factor can turn into anything but 0.
const std::string kNoFlow =
    kHeader + "2026-12-01T08:10:00+03:00,tank,500,40,8,880,7.25,68.9655172413793,0,4,22\n";

struct RefusedCalibrationCase {
  const char* name;
  std::string history;
  std::vector<std::string> args;  // after --calibrate
  std::string message;
};
void PrintTo(const RefusedCalibrationCase& c, std::ostream* os) { *os << c.name; }

class RefusedCalibration : public HistoryTool,
                           public ::testing::WithParamInterface<RefusedCalibrationCase> {};

TEST_P(RefusedCalibration, ExitsWithOneAndWritesNothing) {
  PutFile(dir_ / "history.csv", GetParam().history);
  // --calibrate stands last because the case's own arguments follow, the first of them being its
  // litres. This also puts --apply ahead of the option it belongs to.
  std::vector<std::string> args{"--settings", dir_ / "nivra.ini", "--apply", "--calibrate"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const ToolRun run = RunHistoryTool(args);
  EXPECT_EQ(run.status, 1);
  // A refused calibration prints no report, unlike a save that fails, where the report comes
  // first.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nivra-history: " + GetParam().message + "\n");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
}

// 4 / 40 = 0.1 and 400 / 40 = 10, both outside the range. 1e308 / 40 = 2.5e306 is still finite,
// but 160 times that is 4e308, above the largest double. In the last case 40 / 40 = 1 is a
// perfectly good factor, so only the flow of 0 can be the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCalibration,
    ::testing::Values(
        RefusedCalibrationCase{"DecimalPointSlippedLeft", kFortyLitres, {"4"},
                               "the factor 0.1 (4 l pumped, 40 l measured at the last refuel, "
                               "2026-12-01T08:10:00+03:00) is outside 0.5 to 2; check the litres "
                               "pumped, or give --force to take it"},
        RefusedCalibrationCase{"DecimalPointSlippedRight", kFortyLitres, {"400"},
                               "the factor 10 (400 l pumped, 40 l measured at the last refuel, "
                               "2026-12-01T08:10:00+03:00) is outside 0.5 to 2; check the litres "
                               "pumped, or give --force to take it"},
        // No flow follows from an infinite one, forced or not.
        RefusedCalibrationCase{"ResultNotFinite", kFortyLitres, {"1e308", "--force"},
                               "the corrected inj_vol (160 x 2.5e+306) is not a finite number; "
                               "nothing to set"},
        RefusedCalibrationCase{"InjVolNotPositive", kNoFlow, {"40", "--force"},
                               "the last refuel (2026-12-01T08:10:00+03:00) was measured with "
                               "inj_vol 0, not a positive flow; nothing to correct"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryTool, ForceTakesAFactorOutsideTheRange) {
  PutFile(dir_ / "history.csv", kFortyLitres);
  const ToolRun run = RunHistoryTool(
      {"--settings", dir_ / "nivra.ini", "--calibrate", "4", "--force", "--apply"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string expected = kSettings;
  // 4 / 40 x 160 = 16, written without decimals, as a whole number needs none.
  expected.replace(expected.find("inj_vol=160"), 11, "inj_vol=16");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), expected);
}

// As nivra.ini reads its numbers.
TEST_F(HistoryTool, CalibrateTakesADecimalComma) {
  const ToolRun run = RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27,5"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The comma is accepted in what is typed and the report keeps its full stops, so the text is the
  // same as for 27.5.
  EXPECT_EQ(run.out, kCalibration);
}

// Declared here because tests use it before its definition, which stands further down beside
// WordEnds.
std::vector<std::string> Lines(const std::string& text);

// ---- The user's language ----

const std::string kRussianTable =
    "дата              вид        км    литры  л/100км     цена  время   км/ч\n"
    "2026-12-01 08:10  бак     412,5    33,13     8,03   728,75   7:15   56,9\n"
    "2026-12-05 18:02  путь    120,4     9,20     7,64   202,40   2:30   48,2\n"
    "2026-12-09 07:45  бак     530,0    47,70     9,00  1049,40   9:30   55,8\n"
    "2026-12-14 12:00  путь     88,0     6,60     7,50   145,20   1:45   50,3\n"
    "2026-12-21 07:25  бак     380,0    26,60     7,00   585,20   5:06   74,5\n"
    "\n"
    "итого  вид  строк       км    литры  л/100км     цена  время\n"
    "       бак      3   1322,5   107,43     8,12  2363,35  21:51\n"
    "       путь     2    208,4    15,80     7,58   347,60   4:15\n";

// Words, units and decimal marks change, while the key inj_vol and the refuel's time stay as they
// are in the files, so both can still be searched for there.
const std::string kRussianCalibration =
    "последняя заправка: 2026-12-21T07:25:41+03:00 (380 км)\n"
    "измерено: 26,6 л\n"
    "заправлено: 27,5 л\n"
    "коэффициент: 1,03383458646617\n"
    "inj_vol: 160 -> 165,413533834586 см3/мин\n";

struct LanguageCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<std::string> args;  // after --settings INI
  std::string out;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class UserLanguage : public HistoryTool, public ::testing::WithParamInterface<LanguageCase> {};

// Russian words and decimal commas under a Russian locale; the English output, unchanged,
// under any other. Either takes "27,5" and "27.5".
TEST_P(UserLanguage, TableAndCalibrationInTheLocalesLanguage) {
  // No history is named: the tool takes it from the [History] section of the settings. With no
  // more arguments it prints the table.
  std::vector<std::string> args{"--settings", dir_ / "nivra.ini"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  // All three locale variables are set to nothing first, as the tool would otherwise inherit those
  // of the machine running the tests. One set to nothing counts as not set, and the case's own
  // values then replace it.
  std::map<std::string, std::string> env{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}};
  for (const auto& [name, value] : GetParam().env) env[name] = value;
  const ToolRun run = RunHistoryTool(args, env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, GetParam().out);
}

// LANG is the last of the three variables consulted, so the Russian cases that use it also show
// that the two blank ones are passed over.
const std::map<std::string, std::string> kRussianLang{{"LANG", "ru_RU.UTF-8"}};

// RussianByLcAll and EnglishMessagesOverRussianLang set two variables that disagree, so they show
// which one wins and not merely that a Russian one is noticed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLanguage,
    ::testing::Values(
        LanguageCase{"RussianTable", kRussianLang, {}, kRussianTable},
        LanguageCase{"RussianByLcAll", {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "C"}}, {},
                     kRussianTable},
        LanguageCase{"EnglishMessagesOverRussianLang",
                     {{"LC_MESSAGES", "C"}, {"LANG", "ru_RU.UTF-8"}}, {}, kSampleTable},
        LanguageCase{"EnglishLocale", {{"LANG", "en_US.UTF-8"}}, {}, kSampleTable},
        LanguageCase{"NoLocale", {}, {}, kSampleTable},
        LanguageCase{"RussianCalibrationWithComma", kRussianLang, {"--calibrate", "27,5"},
                     kRussianCalibration},
        LanguageCase{"RussianCalibrationWithFullStop", kRussianLang, {"--calibrate", "27.5"},
                     kRussianCalibration},
        LanguageCase{"EnglishCalibrationWithComma", {{"LANG", "en_US.UTF-8"}},
                     {"--calibrate", "27,5"}, kCalibration}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusals too: the message and the hint to the help, with commas in the figures.
TEST_F(HistoryTool, RussianRefusalsAndUsageErrors) {
  PutFile(dir_ / "history.csv", kFortyLitres);
  const ToolRun refused = RunHistoryTool(
      {"--settings", dir_ / "nivra.ini", "--calibrate", "4,5", "--apply"}, kRussianLang);
  EXPECT_EQ(refused.status, 1);
  // 4.5 / 40 = 0.1125. The figures inside the sentence take the comma too, the bounds 0,5 and 2
  // among them.
  EXPECT_EQ(refused.err,
            "nivra-history: коэффициент 0,1125 (4,5 л заправлено, 40 л измерено за последний "
            "бак, 2026-12-01T08:10:00+03:00) вне пределов от 0,5 до 2; проверьте заправленные "
            "литры или укажите --force, чтобы принять его\n");
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
  const ToolRun usage = RunHistoryTool({"--calibrate", "34.5l"}, kRussianLang);
  EXPECT_EQ(usage.status, 2);
  // The example shows a comma, but the text typed is quoted back as it was, full stop included.
  EXPECT_EQ(usage.err,
            "nivra-history: --calibrate: нужны заправленные литры, положительное число, например "
            "34,5, а не '34.5l' (см. nivra-history --help)\n");
  const ToolRun help = RunHistoryTool({"--help"}, kRussianLang);
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 looks only at the start of the text, so this asks whether the help
  // begins with these words.
  EXPECT_EQ(help.out.rfind("Использование: nivra-history ", 0), 0u) << help.out;
}

// ---- The fuel log beside the history ----

// The sample with its last refuel measured at 150, after a calibration from 160 to 150 that
// followed the second refuel; the pump's litres of the last entered twice (the later counts).
std::string CalibratedHistory() {
  std::string text(kSampleHistory);
  // Every row of the sample ends in these same characters, so the search runs from the back to
  // reach the last refuel. Only its inj_vol changes, three characters for three.
  const std::size_t last = text.rfind("160,4,22");
  return text.replace(last, 3, "150");
}
// An entry refers to its refuel or trip by the exact time text of that history row. The
// calibration is dated 10 December, after the second refuel and before the third, so it applies to
// the first two tanks only.
const std::string kFuelLog =
    "nivra-fuel-log,1\n"
    "odometer,2026-12-05T18:02:13+03:00,trip,12000\n"
    "calibration,2026-12-10T09:00:00+03:00,160,150,2\n"
    "pump,2026-12-21T07:25:41+03:00,27,1350,full,2026-12-21T07:30:00+03:00\n"
    "pump,2026-12-21T07:25:41+03:00,27.5,1400,full,2026-12-21T07:31:00+03:00\n"
    "odometer,2026-12-21T07:25:41+03:00,tank,15234.5\n";

class FuelLogTool : public HistoryTool {
 protected:
  void SetUp() override {
    // The base writes the plain sample and the settings; the next line then replaces the history.
    // In the other order the plain sample would win.
    HistoryTool::SetUp();
    PutFile(dir_ / "history.csv", CalibratedHistory());
    // The log lies beside the history under the same name with ".fuel" added.
    PutFile(dir_ / "history.csv.fuel", kFuelLog);
  }
};

// The first two tanks were measured at 160, which the calibration found 160/150 too high:
// 33.125 x 150/160 = 31.0546875 l, 47.7 x 150/160 = 44.71875 l, their costs at 22 with them.
// The last tank's cost is what was paid. The files stay as written.
TEST_F(FuelLogTool, TableShowsTanksCorrectedAndThePumpsFigures) {
  const ToolRun run = RunHistoryTool({dir_ / "history.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  // 31.0546875 x 22 = 683.20 and 44.71875 x 22 = 983.81; with the 1400 paid that makes 3067.02.
  // The litres are 31.0546875 + 44.71875 + 26.6 = 102.37, so the average is 7.74. The trips keep
  // their measured 9.20 and 6.60, although the first of them also came before the calibration.
  EXPECT_EQ(run.out,
            "date              kind       km   litres  l/100km     cost   time   km/h   pumped"
            "     paid   odometer\n"
            "2026-12-01 08:10  tank    412.5    31.05     7.53   683.20   7:15   56.9        -"
            "        -          -\n"
            "2026-12-05 18:02  trip    120.4     9.20     7.64   202.40   2:30   48.2        -"
            "        -    12000.0\n"
            "2026-12-09 07:45  tank    530.0    44.72     8.44   983.81   9:30   55.8        -"
            "        -          -\n"
            "2026-12-14 12:00  trip     88.0     6.60     7.50   145.20   1:45   50.3        -"
            "        -          -\n"
            "2026-12-21 07:25  tank    380.0    26.60     7.00  1400.00   5:06   74.5    27.50"
            "  1400.00    15234.5\n"
            "\n"
            "total  kind  rows       km   litres  l/100km     cost   time\n"
            "       tank     3   1322.5   102.37     7.74  3067.02  21:51\n"
            "       trip     2    208.4    15.80     7.58   347.60   4:15\n"
            "\n"
            "calibrations (the tanks before each are shown corrected by it; the history keeps "
            "them as written):\n"
            "  2026-12-10 09:00  inj_vol 160 -> 150 (2 tanks)\n");
  // The correction is made for showing only, so both files must be the same afterwards.
  EXPECT_EQ(GetFile(dir_ / "history.csv"), CalibratedHistory());
  EXPECT_EQ(GetFile(dir_ / "history.csv.fuel"), kFuelLog);
}

// Rows written in two time zones carry their offsets, so that none seems to run backwards.
TEST_F(HistoryTool, RowsOfTwoTimeZonesShowTheirOffsets) {
  std::string text(kSampleHistory);
  // The same instant written two hours further west: 07:45 at +03:00 is 05:45 at +01:00. Only the
  // text of the time changes, 25 characters for 25.
  text.replace(text.find("2026-12-09T07:45:00+03:00"), 25, "2026-12-09T05:45:00+01:00");
  PutFile(dir_ / "history.csv", text);
  const ToolRun run = RunHistoryTool({dir_ / "history.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The date column is seven characters wider than usual, room for " +01:00" in each row.
  EXPECT_EQ(Lines(run.out)[0].rfind("date                     kind       km", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\n2026-12-09 05:45 +01:00  tank    530.0"), std::string::npos)
      << run.out;
  // A row in the zone of its neighbours shows its offset too: once zones differ the column is the
  // same for the whole table.
  EXPECT_NE(run.out.find("\n2026-12-21 07:25 +03:00  tank    380.0"), std::string::npos)
      << run.out;
}

struct FuelCalibrationCase {
  const char* name;
  std::vector<std::string> args;  // after --settings INI
  std::string out;                // on success; empty when refused
  std::string err;                // after "nivra-history: " when refused
};
void PrintTo(const FuelCalibrationCase& c, std::ostream* os) { *os << c.name; }

class FuelCalibration : public FuelLogTool,
                        public ::testing::WithParamInterface<FuelCalibrationCase> {};

TEST_P(FuelCalibration, RestsOnTheChosenTanksCorrected) {
  std::vector<std::string> args{"--settings", dir_ / "nivra.ini"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const ToolRun run = RunHistoryTool(args);
  // The case itself says which outcome it expects: a message in err means status 1 and nothing on
  // stdout, an empty one means success.
  if (GetParam().err.empty()) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "nivra-history: " + GetParam().err + "\n");
  }
}

// Two tanks measured at 160, corrected to 150: 75.7734375 l against 80 pumped.
const std::string kTwoTanksAt80 =
    "tanks: 2026-12-01T08:10:00+03:00, 2026-12-09T07:45:00+03:00 (942.5 km)\n"
    "measured: 80.825 l\n"
    "measured, corrected by the calibrations since: 75.7734375 l\n"
    "pumped: 80 l\n"
    "factor: 1.05577894628312\n"
    "inj_vol: 150 -> 158.366841942468 cm3/min\n";

// In the two-tank cases 80 / 75.7734375 = 1.0558 is applied to 150 and not to the 160 they were
// measured with, because the litres are already corrected to 150. SameTanksByTwoOptions names the
// tanks in reverse and expects the same text, so the report follows the history's order. The
// out-of-range case divides by the corrected 31.0546875, not by 33.125.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuelCalibration,
    ::testing::Values(
        // 27.5 / 26.6 of the flow it was measured with, 150.
        FuelCalibrationCase{"PumpedLitresOfTheTankChosen",
                            {"--calibrate", "pumped", "--tank", "2026-12-21"},
                            "tanks: 2026-12-21T07:25:41+03:00 (380 km)\n"
                            "measured: 26.6 l\n"
                            "pumped: 27.5 l\n"
                            "factor: 1.03383458646617\n"
                            "inj_vol: 150 -> 155.075187969925 cm3/min\n"},
        FuelCalibrationCase{"TwoTanksByCommasAndTime",
                            {"--calibrate", "80", "--tank", "2026-12-01,2026-12-09 07:45"},
                            kTwoTanksAt80},
        FuelCalibrationCase{"SameTanksByTwoOptions",
                            {"--tank", "2026-12-09", "--calibrate", "80", "--tank", "2026-12-01"},
                            kTwoTanksAt80},
        FuelCalibrationCase{"NoPumpedLitresRecorded",
                            {"--calibrate", "pumped", "--tank", "2026-12-09"},
                            "",
                            "no litres pumped are recorded for the tank of "
                            "2026-12-09T07:45:00+03:00; give them: --calibrate LITRES"},
        FuelCalibrationCase{"NoRefuelThatDay", {"--calibrate", "30", "--tank", "2026-11-30"}, "",
                            "no refuel at 2026-11-30 in the history"},
        FuelCalibrationCase{"ChosenTwice",
                            {"--calibrate", "30", "--tank", "2026-12-21,2026-12-21 07:25"}, "",
                            "the refuel at 2026-12-21 07:25 is chosen twice"},
        FuelCalibrationCase{"ChosenTanksOutsideTheBounds",
                            {"--calibrate", "8", "--tank", "2026-12-01", "--apply"}, "",
                            "the factor 0.257610062893082 (8 l pumped, 31.0546875 l measured for "
                            "the tanks of 2026-12-01T08:10:00+03:00) is outside 0.5 to 2; check "
                            "the litres pumped and the tanks chosen, or give --force to take "
                            "it"},
        // One pump entry, no two full fills: nothing to suggest from.
        FuelCalibrationCase{"NoSuggestionWithoutTwoFullFills", {"--calibrate", "pumped"}, "",
                            "no two full fills with the pump's litres between them (of at least "
                            "2 l) in the history; enter the pump's litres at each refuel, or give "
                            "--calibrate LITRES"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pump's litres at three full fills: the spans to the second (48 l against 44.71875
// corrected) and to the third (27 l against 26.6), weighted by litres.
TEST_F(FuelLogTool, SuggestionFromTheFullFills) {
  // The first full fill only opens a span, so its 33 l do not count. The entry of 07:32 is later
  // than the two in kFuelLog and replaces their litres with 27. Pumped: 48 + 27 = 75; measured:
  // 44.71875 + 26.6 = 71.31875; the factor is 1.0516, and 150 times it 157.74.
  PutFile(dir_ / "history.csv.fuel",
          kFuelLog +
              "pump,2026-12-01T08:10:00+03:00,33,,full,2026-12-01T08:15:00+03:00\n"
              "pump,2026-12-09T07:45:00+03:00,48,1050,full,2026-12-09T07:50:00+03:00\n"
              "pump,2026-12-21T07:25:41+03:00,27,1400,full,2026-12-21T07:32:00+03:00\n");
  const ToolRun run = RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "pumped"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "suggested from 2 tanks in 2 full-fill spans\n"
            "measured, corrected by the calibrations since: 71.31875 l\n"
            "pumped: 75 l\n"
            "factor: 1.05161686092367\n"
            "inj_vol: 150 -> 157.742529138551 cm3/min\n");
}

// Two refuels on one day: the date alone names neither.
TEST_F(HistoryTool, DateOfTwoRefuelsAsksForTheTime) {
  // This adds a second refuel on 21 December, at 19:40, so that the date fits two rows.
  PutFile(dir_ / "history.csv",
          std::string(kSampleHistory) +
              "2026-12-21T19:40:00+03:00,tank,400,32,8,704,5.5,72.7,160,4,22\n");
  const ToolRun run = RunHistoryTool(
      {"--settings", dir_ / "nivra.ini", "--calibrate", "30", "--tank", "2026-12-21"});
  EXPECT_EQ(run.status, 1);
  // The hint gives the time of the first of the two in the form that --tank accepts, so it can be
  // copied into the next command.
  EXPECT_EQ(run.err,
            "nivra-history: 2 refuels at 2026-12-21; name one with its time, such as "
            "\"2026-12-21 07:25\"\n");
}

// After an idle at the pump (0 km, 5 ml) the last tank is no ground for a calibration: the
// factor 8000 is refused and nothing written; the real tank, named, is.
TEST_F(HistoryTool, IdleRowAfterTheRefuelIsRefusedAndTheRealTankCanBeNamed) {
  // This row is the last tank in the file, so without --tank the calibration falls on it: 40 /
  // 0.005 = 8000.
  PutFile(dir_ / "history.csv",
          std::string(kSampleHistory) +
              "2026-12-21T07:31:00+03:00,tank,0,0.005,0,0.11,0.01,0,160,4,22\n");
  const ToolRun idle =
      RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "40", "--apply"});
  EXPECT_EQ(idle.status, 1);
  EXPECT_EQ(idle.err,
            "nivra-history: the factor 8000 (40 l pumped, 0.005 l measured at the last refuel, "
            "2026-12-21T07:31:00+03:00) is outside 0.5 to 2; check the litres pumped, or give "
            "--force to take it\n");
  // Checked before the second run, which is meant to change the file.
  EXPECT_EQ(GetFile(dir_ / "nivra.ini"), kSettings);
  // The minute is needed: the idle row of 07:31 has the same date. The runtime folder is the
  // test's own, so no trip computer running on the machine is involved.
  const ToolRun named = RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27,5",
                                        "--tank", "2026-12-21 07:25", "--apply"},
                                       {{"XDG_RUNTIME_DIR", dir_.path()}});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(GetFile(dir_ / "nivra.ini").find("inj_vol=165.413533834586"), std::string::npos);
}

// Each calibration applied is recorded beside the history: when, the value replaced, the new
// one and how many tanks it rests on; the history itself is not touched.
TEST_F(HistoryTool, ApplyRecordsTheCalibrationInTheFuelLog) {
  const ToolRun run =
      RunHistoryTool({"--settings", dir_ / "nivra.ini", "--calibrate", "27.5", "--apply"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The calibration goes into a file of its own; the rows keep the litres as they were measured.
  EXPECT_EQ(GetFile(dir_ / "history.csv"), std::string(kSampleHistory));
  const std::string log = GetFile(dir_ / "history.csv.fuel");
  const std::vector<std::string> lines = Lines(log);
  // SetUp makes no log, so the tool created it: the heading line and one entry.
  ASSERT_EQ(lines.size(), 2u) << log;
  EXPECT_EQ(lines[0], "nivra-fuel-log,1");
  // The entry carries the time of this very run, which cannot be known beforehand, so only the
  // start of the year is compared.
  EXPECT_EQ(lines[1].rfind("calibration,20", 0), 0u) << lines[1];
  // The value replaced, the new one, and 1 for the single tank it rests on.
  EXPECT_TRUE(lines[1].ends_with(",160,165.413533834586,1")) << lines[1];
  // Read back: the tanks before it are now shown corrected, the last one exactly as pumped.
  const ToolRun table = RunHistoryTool({dir_ / "history.csv"});
  // 26.6 x 165.413533834586 / 160 = 27.5, the litres given to --calibrate.
  EXPECT_NE(table.out.find("2026-12-21 07:25  tank    380.0    27.50"), std::string::npos)
      << table.out;
}

// ---- Damaged lines ----

struct DamagedLineCase {
  const char* name;
  // Without its line end, which SetUp adds.
  std::string line;
  std::string reason;  // as stderr shows it
};
void PrintTo(const DamagedLineCase& c, std::ostream* os) { *os << c.name; }

class DamagedLine : public HistoryTool, public ::testing::WithParamInterface<DamagedLineCase> {
 protected:
  // The sample with the damaged line as its line 4.
  void SetUp() override {
    HistoryTool::SetUp();
    std::string text(kSampleHistory);
    std::size_t third = 0;
    for (int i = 0; i < 3; ++i) third = text.find('\n', third) + 1;
    text.insert(third, GetParam().line + "\n");
    PutFile(dir_ / "history.csv", text);
  }
};

TEST_P(DamagedLine, IsSkippedWithAWarningAndTheRestIsRead) {
  const ToolRun run = RunHistoryTool({dir_ / "history.csv"});
  EXPECT_EQ(run.status, 0);
  // The table is that of the undamaged sample: the skipped line counts in no row number, sum or
  // average, and the rows after it are still read.
  EXPECT_EQ(run.out, kSampleTable);
  EXPECT_EQ(run.err, "nivra-history: " + (dir_ / "history.csv") + ":4: " + GetParam().reason +
                         "; line skipped\n");
}

TEST_P(DamagedLine, StrictRefusesTheFile) {
  // The option stands ahead of the path here and behind it in DamagedHistory, so either order has
  // to work.
  const ToolRun run = RunHistoryTool({"--strict", dir_ / "history.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The same reason as in the warning, without "; line skipped", since here the reading ends at
  // that line.
  EXPECT_EQ(run.err, "nivra-history: " + (dir_ / "history.csv") + ":4: " + GetParam().reason +
                         "\n");
}

const std::string kRowTail = ",1,1,1,1,1,160,4,22";

// The two shared rows lose their LF, as SetUp adds one. The negative figures are well-formed
// numbers and are refused for their sign. Overlong has no comma, so its field count would be wrong
// as well; it is the length that is reported, and the 5000 digits are not repeated on the
// terminal.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLine,
    ::testing::Values(
        DamagedLineCase{"ShortLine", kShortRow.substr(0, kShortRow.size() - 1),
                        "expected 11 fields, found 3"},
        DamagedLineCase{"BadNumber", kBadNumberRow.substr(0, kBadNumberRow.size() - 1),
                        "fuel_l '3x.1' is not a number"},
        DamagedLineCase{"NoSuchDate", "2026-13-45T08:10:00+03:00,tank,1,1,1,1,1,1,160,4,22",
                        "time '2026-13-45T08:10:00+03:00' is not a date and time like "
                        "2026-12-21T07:25:41+03:00"},
        DamagedLineCase{"NegativeDistance", "2026-12-02T08:10:00+03:00,tank,-412.5,1,1,1,1,1,160,4,22",
                        "distance_km -412.5 is negative"},
        DamagedLineCase{"NegativeLitres", "2026-12-02T08:10:00+03:00,tank,1,-33.1,1,1,1,1,160,4,22",
                        "fuel_l -33.1 is negative"},
        DamagedLineCase{"NegativeHours", "2026-12-02T08:10:00+03:00,trip,1,1,1,1,-7.25,1,160,4,22",
                        "hours -7.25 is negative"},
        // A terminal must not take the line's bytes for commands (here: set the window title).
        DamagedLineCase{"ControlCharacters",
                        "2026-12-02T08:10:00+03:00,\x1b]0;owned\x07,1,1,1,1,1,1,160,4,22",
                        "kind '\\x1B]0;owned\\x07' is neither tank nor trip"},
        DamagedLineCase{"Overlong", std::string(5000, '7'), "longer than 4096 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of junk does not flood the terminal: the first 20 are named, the rest counted.
TEST_F(HistoryTool, ManyDamagedLinesAreCounted) {
  std::string text(kSampleHistory);
  for (int i = 0; i < 30; ++i) text += "junk\n";
  PutFile(dir_ / "history.csv", text);
  const ToolRun run = RunHistoryTool({dir_ / "history.csv"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kSampleTable);
  std::string expected;
  for (int line = 7; line < 27; ++line) {
    expected += "nivra-history: " + (dir_ / "history.csv") + ":" + std::to_string(line) +
                ": expected 11 fields, found 1; line skipped\n";
  }
  expected += "nivra-history: " + (dir_ / "history.csv") + ": 10 more damaged lines skipped\n";
  EXPECT_EQ(run.err, expected);
}

// ---- Wide figures ----

// Where each whitespace-separated word of `line` ends.
std::vector<std::size_t> WordEnds(const std::string& line) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A word ends where a character is followed by a space or by the end of the line. The position
    // kept is one past it, so equal numbers mean equal right edges. Positions count bytes, which
    // are columns only in the English output.
    if (line[i] != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) ends.push_back(i + 1);
  }
  return ends;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // An empty line in the middle is kept as an empty string, so fixed indices into a table work.
  // The LF at the end of the text does not add a further line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A lifetime of driving: 600 000 km, 2 880 000 spent, 10 000 hours. Every figure stays a word
// of its own, right-aligned under its heading.
TEST_F(HistoryTool, ColumnsWidenToFitLifetimeTotals) {
  // Two such rows add up to 600000 km, 48000 l, 2880000 spent and 10000 hours, so the totals are
  // wider than any single row.
  const std::string row = "tank,300000,24000,8,1440000,5000,60,160,4,60\n";
  PutFile(dir_ / "history.csv",
          kHeader + "2026-12-01T08:10:00+03:00," + row + "2026-12-09T08:10:00+03:00," + row);
  const ToolRun run = RunHistoryTool({dir_ / "history.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // The heading, two rows, the empty line, the heading of the totals and the two kinds. The
  // indices below rely on this.
  ASSERT_EQ(lines.size(), 7u) << run.out;
  // date, kind, six figures; a row: date, time, kind, six figures.
  const std::vector<std::size_t> heading = WordEnds(lines[0]);
  ASSERT_EQ(heading.size(), 8u) << lines[0];
  for (int i : {1, 2}) {
    const std::vector<std::size_t> ends = WordEnds(lines[i]);
    ASSERT_EQ(ends.size(), 9u) << lines[i];
    // A row has one word more than its heading, since date and time fall under "date". Skipping
    // three words there and two here leaves the same six figures, whose right edges must agree.
    EXPECT_EQ(std::vector<std::size_t>(ends.begin() + 3, ends.end()),
              std::vector<std::size_t>(heading.begin() + 2, heading.end()))
        << run.out;
  }
  // total, kind, rows, five figures; a line: kind, rows, five figures.
  const std::vector<std::size_t> totals = WordEnds(lines[4]);
  ASSERT_EQ(totals.size(), 8u) << lines[4];
  const std::vector<std::size_t> tank = WordEnds(lines[5]);
  ASSERT_EQ(tank.size(), 7u) << lines[5];
  // "total" stands over no word of the line, so the kinds are one word apart; from rows onwards
  // the edges must meet.
  EXPECT_EQ(std::vector<std::size_t>(tank.begin() + 1, tank.end()),
            std::vector<std::size_t>(totals.begin() + 2, totals.end()))
      << run.out;
  EXPECT_NE(lines[5].find(" 600000.0 "), std::string::npos) << lines[5];
  EXPECT_NE(lines[5].find(" 2880000.00 "), std::string::npos) << lines[5];
  // Hours run on past a day and are not split into days. No space follows, as this is the last
  // column.
  EXPECT_NE(lines[5].find(" 10000:00"), std::string::npos) << lines[5];
}

// ---- What is not a history file ----

struct NotAHistoryCase {
  const char* name;
  // A function and not a ready path, because the folder does not exist until the fixture is built,
  // long after the case list.
  std::function<std::string(const support::TempDir&)> make;  // gives the path
  std::string suffix;                                         // after "nivra-history: PATH"
};
void PrintTo(const NotAHistoryCase& c, std::ostream* os) { *os << c.name; }

class NotAHistory : public HistoryTool, public ::testing::WithParamInterface<NotAHistoryCase> {};

// Refused by what it is, before a byte is read: a FIFO would hang the read, /dev/zero fill
// the memory (the limit keeps such a tool from taking the machine's).
TEST_P(NotAHistory, IsRefusedAtOnce) {
  const std::string path = GetParam().make(dir_);
  // 2 GiB of address space. The type on the 2 matters: as a plain int the shift would overflow.
  const ToolRun run = RunHistoryTool({path}, {}, 0, rlim_t{2} << 30);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nivra-history: " + path + GetParam().suffix + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotAHistory,
    ::testing::Values(
        NotAHistoryCase{"Fifo",
                        [](const support::TempDir& dir) {
                          const std::string path = dir / "history.fifo";
                          // Without the FIFO the tool would fail with another message. GoogleTest
                          // reports the exception as a failure of this test.
                          if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
                          return path;
                        },
                        ": a FIFO, not a history file"},
        NotAHistoryCase{"EndlessDevice",
                        [](const support::TempDir&) { return std::string("/dev/zero"); },
                        ": a character device, not a history file"},
        // A sparse file: no disk is filled.
        NotAHistoryCase{"LargerThanAHistory",
                        [](const support::TempDir& dir) {
                          const std::string path = dir / "huge.csv";
                          // The file starts as a valid history, so only its size can be the reason
                          // for refusing it.
                          PutFile(path, kHeader);
                          // 257 MiB and one byte. The extra byte disappears in the one decimal
                          // shown, hence "257.0 MiB".
                          std::filesystem::resize_file(path, (std::uintmax_t{257} << 20) + 1);
                          return path;
                        },
                        ": 257.0 MiB, too large to be a history (256 MiB at most)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A long history ----

// The rows are read as they come: 400 000 rows (37 MiB) in a fraction of the file's size. The
// peak the system reports for a child counts what this process held when it forked, so the
// file is written a row at a time and the long table's output taken last.
TEST_F(HistoryTool, LongHistoryIsReadWithoutHoldingItsRows) {
  {
    std::ofstream out(dir_ / "history.csv", std::ios::binary | std::ios::trunc);
    out << kHeader;
    // The rows here stay below this length, and snprintf is given the size, so a longer format
    // would be cut and not written past the end.
    char row[160];
    for (int i = 0; i < 400000; ++i) {
      // Every third row is a trip, so both kinds are met throughout the file. The figures vary
      // with i, which keeps the rows from being one line repeated.
      std::snprintf(row, sizeof row,
                    "2026-12-01T08:10:00+03:00,%s,%d.5,%d.25,8.1234567890123,%d.75,6.5,"
                    "61.2345678901234,160,4,22\n",
                    i % 3 == 2 ? "trip" : "tank", 300 + i % 400, 24 + i % 30, 500 + i % 700);
      out << row;
    }
    // Everything must have reached the file before its size is taken, and a full disk shows up
    // here and not as a strange result from the tool.
    ASSERT_TRUE(out.flush());
  }
  // In KiB, the unit in which Linux reports a process's peak memory.
  const long fileKib = static_cast<long>(std::filesystem::file_size(dir_ / "history.csv") / 1024);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--settings", dir_ / "nivra.ini", "--calibrate", "30",
                                 dir_ / "history.csv"},
        std::vector<std::string>{dir_ / "history.csv"}}) {
    const ToolRun run = RunHistoryTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Half the file's size is the bound, so a tool that kept the whole text in memory would be at
    // twice the limit or more.
    EXPECT_LT(run.peakRssKib, fileKib / 2) << args[0] << " ...; the file: " << fileKib << " KiB";
  }
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsWithTwoAndSaysWhy) {
  const ToolRun run = RunHistoryTool(GetParam().args);
  // 2 sets a wrong command line apart from 1, which stands for a refused file or calibration, so a
  // script can tell them apart.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string("nivra-history: ") + GetParam().message +
                         " (see nivra-history --help)\n");
}

// --apply, --force and --tank mean something only together with --calibrate, so each is refused
// alone and not ignored. "34.5l" must not pass as 34.5: the whole text has to be the number.
// --tank takes dates in the table's form only.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--table"}, "unknown option --table"},
        UsageCase{"ApplyAlone", {"--apply"}, "--apply goes with --calibrate LITRES"},
        UsageCase{"CalibrateWithoutLitres", {"--calibrate"}, "--calibrate needs a value"},
        UsageCase{"CalibrateNotANumber", {"--calibrate", "34.5l"},
                  "--calibrate needs the litres pumped, a positive number such as 34.5, not "
                  "'34.5l'"},
        UsageCase{"ForceAlone", {"--force"}, "--force goes with --calibrate LITRES"},
        UsageCase{"TwoHistories", {"a.csv", "b.csv"}, "unexpected argument 'b.csv'"},
        UsageCase{"TankAlone", {"--tank", "2026-12-21"}, "--tank goes with --calibrate LITRES"},
        UsageCase{"TankNotADate", {"--calibrate", "30", "--tank", "21.12.2026"},
                  "--tank needs a refuel's date as the table shows it, such as 2026-12-09 or "
                  "\"2026-12-09 07:45\", not '21.12.2026'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryToolInfo, HelpGoesToStdoutWithStatusZero) {
  const ToolRun run = RunHistoryTool({"--help"});
  EXPECT_EQ(run.status, 0);
  // Position 0 makes this a check of how the text begins; the next one only asks that the option
  // is explained somewhere.
  EXPECT_EQ(run.out.rfind("Usage: nivra-history ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--calibrate LITRES"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

TEST(HistoryToolInfo, VersionIsTheProjectVersion) {
  const ToolRun run = RunHistoryTool({"--version"});
  EXPECT_EQ(run.status, 0);
  // NIVRA_VERSION is a string literal from the build, joined to its neighbours by the compiler.
  // The test and the tool have to be built with the same value.
  EXPECT_EQ(run.out, "nivra-history " NIVRA_VERSION "\n");
}

}  // namespace
