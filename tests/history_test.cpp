// The history of cleared counters against real files: the row's text, the header, rows kept
// through a refused append, an append cut short by a file-size limit, appends killed at random
// points, and the order of an append's system calls.
//
// The calls are recorded through the linker's --wrap (see tests/data.cmake): the append in
// nivra_platform reaches __wrap_<call>, which records calls on the history file while a test
// listens and always calls the real one.

#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/number_format.h"
#include "src/Data.h"
#include "src/History.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_zone.h"

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* buf, size_t count);
int __real_ftruncate(int fd, off_t length);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_close(int fd);
}

namespace {

// The calls on one file, while `path` is set.
struct CallRecorder {
  std::string path;
  int fd = -1;
  std::vector<std::string> calls;
  void Record(const char* call, int onFd) {
    if (!path.empty() && onFd == fd && (calls.empty() || calls.back() != call)) {
      calls.push_back(call);  // a run of writes counts as one
    }
  }
};
CallRecorder recorder;

}  // namespace

extern "C" {
int __wrap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
  va_end(args);
  const int fd = __real_open(path, flags, mode);
  if (!recorder.path.empty() && fd >= 0 && recorder.path == path) {
    recorder.fd = fd;
    recorder.calls.push_back("open");
  }
  return fd;
}
ssize_t __wrap_write(int fd, const void* buf, size_t count) {
  recorder.Record("write", fd);
  return __real_write(fd, buf, count);
}
int __wrap_ftruncate(int fd, off_t length) {
  recorder.Record("ftruncate", fd);
  return __real_ftruncate(fd, length);
}
// fdatasync puts the appended bytes on disk as well as fsync does: both count as "fsync".
int __wrap_fsync(int fd) {
  recorder.Record("fsync", fd);
  return __real_fsync(fd);
}
int __wrap_fdatasync(int fd) {
  recorder.Record("fsync", fd);
  return __real_fdatasync(fd);
}
int __wrap_close(int fd) {
  recorder.Record("close", fd);
  if (fd == recorder.fd) recorder.fd = -1;
  return __real_close(fd);
}
}

namespace {

using support::GetFile;
using support::PutFile;
using support::TimeZone;

const std::string kHeader(kHistoryHeader);

std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return timegm(&utc);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A refuel of 412.5 km on 33.125 l in 7 h 15 min, at 160 cm³/min, 4 cylinders, 22 a litre.
HistoryRow Refuel(std::time_t time) {
  const TripCounter tank{412.5, 33.125 * 60e6 / (160 * 4 * 0.5), 7.25};
  return MakeHistoryRow(time, "tank", tank, 160, 4, 22);
}

// Its last field has one digit, so no row cut short reads as a whole row: a cut row is cut away.
HistoryRow TripOf(double distanceKm) {
  return MakeHistoryRow(1798000000, "trip", {distanceKm, distanceKm * 1000, distanceKm / 50},
                        160.5, 6, 8);
}

// ---- The row ----

TEST(HistoryRowText, RefuelRowHasTheFiguresOfItsStatistics) {
  TimeZone moscow("<+03>-3");
  EXPECT_EQ(HistoryRowText(Refuel(UtcTime(2026, 12, 21, 4, 25, 41))),
            "2026-12-21T07:25:41+03:00,tank,412.5,33.125,8.03030303030303,728.75,7.25,"
            "56.8965517241379,160,4,22\n");
}

TEST(HistoryRowText, FiguresAreThoseUpdateTripStatsDerives) {
  const TripCounter counter{123.456789, 98765.4321, 1.2345};
  TripStats stats;
  stats.counter = &counter;
  UpdateTripStats(stats, 171.3, 6, 51.99);
  const HistoryRow row = MakeHistoryRow(0, "trip", counter, 171.3, 6, 51.99);
  EXPECT_EQ(row.fuelLitres, stats.fuelLitres);
  EXPECT_EQ(row.litresPer100Km, stats.litresPer100Km);
  EXPECT_EQ(row.cost, stats.cost);
  EXPECT_EQ(row.avgSpeedKmh, stats.avgSpeedKmh);
  EXPECT_EQ(row.distanceKm, counter.distanceKm);
  EXPECT_EQ(row.hours, counter.hours);
}

// A counter cleared before it counted anything: the quotients are 0, as on the screen.
TEST(HistoryRowText, EmptyCounterGivesZeros) {
  TimeZone utc("UTC0");
  EXPECT_EQ(HistoryRowText(MakeHistoryRow(0, "trip", {}, 160, 4, 22)),
            "1970-01-01T00:00:00+00:00,trip,0,0,0,0,0,0,160,4,22\n");
}

// Every number field reads back to the value written, to 15 significant digits.
TEST(HistoryRowText, NumbersReadBack) {
  const HistoryRow row =
      MakeHistoryRow(0, "tank", {1e-7 / 3, 123456789.123456789, 2.0 / 3}, 1234.5678, 12, 1e15);
  const std::vector<std::string> fields = Split(HistoryRowText(row), ',');
  ASSERT_EQ(fields.size(), 11u);
  const double written[] = {row.distanceKm, row.fuelLitres, row.litresPer100Km, row.cost,
                            row.hours,      row.avgSpeedKmh, row.injVol};
  for (int i = 0; i < 7; ++i) {
    const std::optional<double> read = platform::ParseFloat(fields[2 + i]);
    ASSERT_TRUE(read) << fields[2 + i];
    EXPECT_NEAR(*read, written[i], std::abs(written[i]) * 1e-14) << "field " << 2 + i;
  }
  EXPECT_EQ(fields[9], "12");
  EXPECT_EQ(fields[10], "1e+15\n");
}

struct OffsetCase {
  const char* name;
  const char* tz;
  const char* text;  // of 2026-12-21 04:25:41 UTC
};

class LocalTimeTextCases : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(LocalTimeTextCases, LocalTimeWithOffsetAndColon) {
  TimeZone zone(GetParam().tz);
  EXPECT_EQ(LocalTimeText(UtcTime(2026, 12, 21, 4, 25, 41)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeTextCases,
    ::testing::Values(OffsetCase{"East", "<+03>-3", "2026-12-21T07:25:41+03:00"},
                      OffsetCase{"Utc", "UTC0", "2026-12-21T04:25:41+00:00"},
                      OffsetCase{"WestHalfHour", "<-0330>3:30", "2026-12-21T00:55:41-03:30"},
                      OffsetCase{"PreviousDay", "<-05>5", "2026-12-20T23:25:41-05:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The file ----

TEST(HistoryFile, NewFileGetsTheHeaderOnceThenOneRowPerAppend) {
  support::TempDir dir("history_test");
  HistoryFile file(dir / "history.csv");
  ASSERT_EQ(file.Append(TripOf(1)), 0);
  ASSERT_EQ(file.Append(TripOf(2)), 0);
  EXPECT_EQ(GetFile(file.Path()),
            kHeader + HistoryRowText(TripOf(1)) + HistoryRowText(TripOf(2)));
  EXPECT_EQ(file.PendingRows(), 0u);
}

// A row as the program writes it, without its line end.
const std::string kRow =
    "2026-12-21T07:25:41+03:00,tank,412.5,33.125,8.03030303030303,728.75,7.25,56.8965517241379,"
    "160,4,22";

struct ExistingCase {
  const char* name;
  std::string before;
  std::string kept;  // what the append writes after; the header is written where it is empty
  std::string notice = "";  // what TakeNotice says after, with "<path>" for the file's path
};
void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }

class HistoryFileExisting : public ::testing::TestWithParam<ExistingCase> {};

// The header only in an empty file; a last line that is no whole row (part of a row that a
// killed append left) is cut away, a whole one gets its line end.
TEST_P(HistoryFileExisting, AppendFollowsTheWholeRows) {
  support::TempDir dir("history_test");
  const std::string path = dir / "history.csv";
  PutFile(path, GetParam().before);
  HistoryFile file(path);
  ASSERT_EQ(file.Append(TripOf(3)), 0);
  const std::string kept = GetParam().kept;
  EXPECT_EQ(GetFile(path), kept + (kept.empty() ? kHeader : std::string()) +
                               HistoryRowText(TripOf(3)));
  std::string notice = GetParam().notice;
  if (!notice.empty()) notice.replace(0, 6, path);
  EXPECT_EQ(file.TakeNotice().value_or(""), notice);
  EXPECT_EQ(file.TakeNotice(), std::nullopt) << "one notice for one cut";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFileExisting,
    ::testing::Values(ExistingCase{"Empty", "", ""},
                      ExistingCase{"WithRows", "time,kind\nsome,row\n", "time,kind\nsome,row\n"},
                      ExistingCase{"TornLastRow", "time,kind\nsome,row\n2026-12-21T07:2",
                                   "time,kind\nsome,row\n",
                                   "<path> ended in part of a row (15 bytes: "
                                   "\"2026-12-21T07:2\"), which was cut away"},
                      ExistingCase{"TornHeader", "time,kind,dist", "",
                                   "<path> ended in part of its header (14 bytes: "
                                   "\"time,kind,dist\"), which was cut away"},
                      // As an editor that writes no line end at the end leaves the file.
                      ExistingCase{"WholeRowWithoutLineEnd", kHeader + kRow,
                                   kHeader + kRow + "\n"},
                      ExistingCase{"WholeRowCutBeforeItsLf", kHeader + kRow + "\r",
                                   kHeader + kRow + "\r\n"},
                      ExistingCase{"HeaderWithoutLineEnd", kHeader.substr(0, kHeader.size() - 1),
                                   kHeader},
                      ExistingCase{"RowCutShort", kHeader + kRow.substr(0, 50), kHeader,
                                   "<path> ended in part of a row (50 bytes: \"" +
                                       kRow.substr(0, 40) + "...\"), which was cut away"},
                      ExistingCase{"LastLineNoRow", kHeader + "some,\"row\"\t\xC3\xA9", kHeader,
                                   "<path> ended in part of a row (13 bytes: "
                                   "\"some,\\\"row\\\"\\x09\\xC3\\xA9\"), which was cut away"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* path;  // in the test's folder, which holds a folder "dir" and a file "plain"
  int error;
};

class HistoryFileRefused : public ::testing::TestWithParam<RefusalCase> {};

// The row waits; once the path can take it, the next append writes both, in order.
TEST_P(HistoryFileRefused, RowIsKeptAndTheNextAppendWritesBothInOrder) {
  support::TempDir dir("history_test");
  std::filesystem::create_directory(dir / "dir");
  PutFile(dir / "plain", "");
  const std::string path = dir / GetParam().path;
  HistoryFile file(path);
  EXPECT_EQ(file.Append(TripOf(1)), GetParam().error);
  EXPECT_EQ(file.Append(TripOf(2)), GetParam().error);
  EXPECT_EQ(file.PendingRows(), 2u);

  std::filesystem::remove_all(dir / "dir");
  std::filesystem::remove(dir / "plain");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(file.Append(TripOf(3)), 0);
  EXPECT_EQ(GetFile(path), kHeader + HistoryRowText(TripOf(1)) + HistoryRowText(TripOf(2)) +
                               HistoryRowText(TripOf(3)));
  EXPECT_EQ(file.PendingRows(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFileRefused,
    ::testing::Values(RefusalCase{"FolderMissing", "gone/history.csv", ENOENT},
                      RefusalCase{"PathIsAFolder", "dir", EISDIR},
                      RefusalCase{"FolderIsAFile", "plain/history.csv", ENOTDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFile, NothingQueuedWritesNothing) {
  support::TempDir dir("history_test");
  HistoryFile file(dir / "history.csv");
  EXPECT_EQ(file.Write(), 0);
  EXPECT_TRUE(dir.Listing().empty());
}

// ---- Rows kept for the next run ----

// Rows refused all through a run, put into a pending file at exit (in a folder of their own).
class HistoryPending : public ::testing::Test {
 protected:
  // A run whose history is refused (its folder is missing) keeps rows 1..count at exit.
  void KeepRefusedRows(int count) {
    HistoryFile refused(historyPath_);
    for (int n = 1; n <= count; ++n) ASSERT_EQ(refused.Append(TripOf(n)), ENOENT);
    ASSERT_EQ(refused.KeepPendingIn(pendingPath_), 0);
    EXPECT_EQ(refused.PendingRows(), 0u);
  }
  std::string Rows(int from, int to) const {
    std::string text;
    for (int n = from; n <= to; ++n) text += HistoryRowText(TripOf(n));
    return text;
  }

  support::TempDir dir_{"history_test"};
  const std::string historyPath_ = dir_ / "history/history.csv";
  const std::string pendingPath_ = dir_ / "nivra-history.pending";
};

TEST_F(HistoryPending, RowsRefusedAtExitLandFirstInTheNextRunAndThePendingFileGoes) {
  KeepRefusedRows(2);
  EXPECT_EQ(GetFile(pendingPath_), kHeader + Rows(1, 2));

  std::filesystem::create_directory(dir_ / "history");
  HistoryFile next(historyPath_);
  ASSERT_EQ(next.TakePendingFrom(pendingPath_), 0);
  EXPECT_EQ(next.PendingRows(), 2u);
  ASSERT_EQ(next.Append(TripOf(3)), 0);
  EXPECT_EQ(GetFile(historyPath_), kHeader + Rows(1, 3));
  EXPECT_FALSE(std::filesystem::exists(pendingPath_));
  EXPECT_EQ(next.TakeNotice(), std::nullopt);
}

// A crash after the rows landed and before the pending file was removed: the next run finds
// them in both files and writes them once.
TEST_F(HistoryPending, PendingFileLeftByACrashAfterItsRowsLanded_NoRowTwice) {
  KeepRefusedRows(2);
  const std::string pendingBeforeRemoval = GetFile(pendingPath_);
  std::filesystem::create_directory(dir_ / "history");
  HistoryFile landed(historyPath_);
  ASSERT_EQ(landed.TakePendingFrom(pendingPath_), 0);
  ASSERT_EQ(landed.Write(), 0);
  PutFile(pendingPath_, pendingBeforeRemoval);

  HistoryFile next(historyPath_);
  ASSERT_EQ(next.TakePendingFrom(pendingPath_), 0);
  ASSERT_EQ(next.Append(TripOf(3)), 0);
  EXPECT_EQ(GetFile(historyPath_), kHeader + Rows(1, 3));
  EXPECT_FALSE(std::filesystem::exists(pendingPath_));
}

// A second run that is refused too keeps its own rows after those it took, each once.
TEST_F(HistoryPending, RefusedAgain_PendingFileGetsOnlyTheNewRows) {
  KeepRefusedRows(2);
  HistoryFile next(historyPath_);
  ASSERT_EQ(next.TakePendingFrom(pendingPath_), 0);
  EXPECT_EQ(next.Append(TripOf(3)), ENOENT);
  ASSERT_EQ(next.KeepPendingIn(pendingPath_), 0);
  EXPECT_EQ(GetFile(pendingPath_), kHeader + Rows(1, 3));
}

TEST_F(HistoryPending, NoPendingFile_NothingQueued) {
  HistoryFile next(historyPath_);
  EXPECT_EQ(next.TakePendingFrom(pendingPath_), 0);
  EXPECT_EQ(next.PendingRows(), 0u);
}

// The pending file's last row was cut by a crash: the whole rows are taken, the cut one is
// named once and left out.
TEST_F(HistoryPending, PendingFileEndingInPartOfARow_WholeRowsTakenAndTheCutNamed) {
  PutFile(pendingPath_, kHeader + Rows(1, 1) + "2026-12-21T07:2");
  HistoryFile next(historyPath_);
  ASSERT_EQ(next.TakePendingFrom(pendingPath_), 0);
  EXPECT_EQ(next.PendingRows(), 1u);
  EXPECT_EQ(next.TakeNotice(), pendingPath_ + " ended in part of a row (15 bytes: "
                                              "\"2026-12-21T07:2\"), which is left out");
}

// A line that is no row: nothing is taken, the file stays as it is, and the notice names it.
TEST_F(HistoryPending, DamagedPendingFile_NothingTakenAndTheFileKept) {
  const std::string damaged = kHeader + Rows(1, 1) + "2026-12-21T07:25:41+03:00,fill\n";
  PutFile(pendingPath_, damaged);
  std::filesystem::create_directory(dir_ / "history");
  HistoryFile next(historyPath_);
  EXPECT_EQ(next.TakePendingFrom(pendingPath_), EBADMSG);
  EXPECT_EQ(next.PendingRows(), 0u);
  EXPECT_EQ(next.TakeNotice(),
            pendingPath_ + ":3: expected 11 fields, found 2; its rows wait there");
  ASSERT_EQ(next.Append(TripOf(2)), 0);
  EXPECT_EQ(GetFile(pendingPath_), damaged);
}

// ---- The order of an append's calls ----

struct OrderCase {
  const char* name;
  std::string before;  // the file before the append; "-" for none
  std::vector<std::string> calls;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class HistoryAppendOrder : public ::testing::TestWithParam<OrderCase> {};

// A power cut can take only what is not yet synced: the rows are flushed before the file is
// closed, and before Write says they are written.
TEST_P(HistoryAppendOrder, WriteIsSyncedBeforeCloseAndBeforeWriteReturns) {
  support::TempDir dir("history_test");
  const std::string path = dir / "history.csv";
  if (GetParam().before != "-") PutFile(path, GetParam().before);
  HistoryFile file(path);
  recorder.path = path;
  const int written = file.Append(TripOf(1));
  recorder.calls.push_back("returned " + std::to_string(written));
  const std::vector<std::string> calls = recorder.calls;
  recorder = CallRecorder{};
  EXPECT_EQ(calls, GetParam().calls);
  EXPECT_EQ(GetFile(path), kHeader + HistoryRowText(TripOf(1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryAppendOrder,
    ::testing::Values(
        OrderCase{"NewFile", "-", {"open", "write", "fsync", "close", "returned 0"}},
        // The cut of a torn last row is synced with the rows that follow it.
        OrderCase{"TornLastRow", kHeader + "2026-12-21T07:2",
                  {"open", "ftruncate", "write", "fsync", "close", "returned 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Cut short by a file-size limit ----

// Lowers this process's file-size limit (writes beyond it fail with EFBIG, SIGXFSZ ignored) and
// puts the limit and the signal's handling back when it goes.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedSignal_);
  }
  bool Set(rlim_t bytes) {
    const rlimit limit{bytes, saved_.rlim_max};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  bool Lift() { return setrlimit(RLIMIT_FSIZE, &saved_) == 0; }

 private:
  rlimit saved_{};
  sighandler_t savedSignal_ = SIG_DFL;
};

// The system takes part of the third row, then refuses: the file is cut back to its whole
// rows, and once the limit lifts the next write lands every row exactly once.
TEST(HistoryFileSizeLimit, WriteStoppedPartWayLeavesWholeRowsAndTheNextWriteLandsEachOnce) {
  support::TempDir dir("history_test");
  const std::string path = dir / "history.csv";
  HistoryFile file(path);
  ASSERT_EQ(file.Append(TripOf(1)), 0);
  const std::string before = GetFile(path);
  const std::size_t thirdRowStart =
      before.size() + HistoryRowText(TripOf(2)).size() + HistoryRowText(TripOf(3)).size();
  int refused[3] = {};
  std::size_t sizeAfterRefusal = 0;
  {
    FileSizeLimit limit;
    ASSERT_TRUE(limit.Set(before.size()));  // the file may not grow: two rows wait
    refused[0] = file.Append(TripOf(2));
    refused[1] = file.Append(TripOf(3));
    ASSERT_TRUE(limit.Set(thirdRowStart + 10));
    refused[2] = file.Append(TripOf(4));
    sizeAfterRefusal = std::filesystem::file_size(path);
  }
  for (int error : refused) EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(sizeAfterRefusal, before.size());
  EXPECT_EQ(GetFile(path), before);
  EXPECT_EQ(file.PendingRows(), 3u);
  ASSERT_EQ(file.Write(), 0);
  EXPECT_EQ(GetFile(path), before + HistoryRowText(TripOf(2)) + HistoryRowText(TripOf(3)) +
                               HistoryRowText(TripOf(4)));
  EXPECT_EQ(file.PendingRows(), 0u);
}

// ---- Killed while appending ----

[[noreturn]] void AppendForever(const std::string& path, int first) {
  HistoryFile file(path);
  for (int n = first;; ++n) {
    if (file.Append(TripOf(n)) != 0) _exit(3);
  }
}

// A SIGKILL at any point leaves the header and whole rows, each one once, in order; at most
// the last line is cut short (the kernel ends a write at a page boundary for SIGKILL), and the
// next append cuts it away, or gives it its line end where only that was missing.
TEST(AppendKilledAtRandomPoints, FileHoldsWholeRowsOnly) {
  support::TempDir dir("history_test");
  const std::string path = dir / "history.csv";
  HistoryFile probe(dir / "probe.csv");
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(probe.Append(TripOf(i)), 0);
  const long appendUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started).count() / 20;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delayUs(0, 5 * std::max<long>(appendUs, 200));
  int rows = 0;
  const auto checkWholeRows = [&](const std::string& text, int kill) {
    const std::size_t wholeEnd = text.rfind('\n') + 1;  // 0 without any line end
    const std::vector<std::string> lines = Split(text.substr(0, wholeEnd), '\n');
    const std::string next = lines.empty() ? kHeader : HistoryRowText(TripOf(double(lines.size())));
    EXPECT_EQ(next.rfind(text.substr(wholeEnd), 0), 0u)
        << "after kill " << kill << " the last line is no part of the next row";
    if (!lines.empty()) {
      ASSERT_EQ(lines[0] + "\n", kHeader) << "kill " << kill;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i] + "\n", HistoryRowText(TripOf(double(i)))) << "kill " << kill;
    }
    rows = lines.empty() ? 0 : int(lines.size()) - 1;
    // A row cut just before its line end is whole: the next append keeps it.
    if (!lines.empty() && text.substr(wholeEnd) + "\n" == next) ++rows;
  };
  for (int kill = 0; kill < 200; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) AppendForever(path, rows + 1);
    usleep(static_cast<useconds_t>(delayUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the appending child failed on its own, status " << status;
    if (std::filesystem::exists(path)) checkWholeRows(GetFile(path), kill);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(rows, 0) << "no append ever completed";
  const int before = rows;
  ASSERT_EQ(HistoryFile(path).Append(TripOf(before + 1)), 0);
  const std::string text = GetFile(path);
  EXPECT_EQ(text.back(), '\n') << "the next append cut a torn last row away";
  checkWholeRows(text, -1);
  EXPECT_EQ(rows, before + 1);
}

}  // namespace
