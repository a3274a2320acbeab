// The history of cleared counters against real files: the row's text, the header, rows kept
// through a refused append, and appends killed at random points.

#include <signal.h>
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

namespace {

using support::GetFile;
using support::PutFile;

const std::string kHeader(kHistoryHeader);

// Sets the process's time zone for one test and puts the previous one back.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_.empty()) unsetenv("TZ"); else setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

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

HistoryRow TripOf(double distanceKm) {
  return MakeHistoryRow(1798000000, "trip", {distanceKm, distanceKm * 1000, distanceKm / 50},
                        160.5, 6, 22.75);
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

struct ExistingCase {
  const char* name;
  const char* before;
  const char* kept;  // what the append writes after; the header is written where it is empty
};

class HistoryFileExisting : public ::testing::TestWithParam<ExistingCase> {};

// The header only in an empty file; part of a row that a killed append left is cut away.
TEST_P(HistoryFileExisting, AppendFollowsTheWholeRows) {
  support::TempDir dir("history_test");
  const std::string path = dir / "history.csv";
  PutFile(path, GetParam().before);
  ASSERT_EQ(HistoryFile(path).Append(TripOf(3)), 0);
  const std::string kept = GetParam().kept;
  EXPECT_EQ(GetFile(path), kept + (kept.empty() ? kHeader : std::string()) +
                               HistoryRowText(TripOf(3)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFileExisting,
    ::testing::Values(ExistingCase{"Empty", "", ""},
                      ExistingCase{"WithRows", "time,kind\nsome,row\n", "time,kind\nsome,row\n"},
                      ExistingCase{"TornLastRow", "time,kind\nsome,row\n2026-12-21T07:2",
                                   "time,kind\nsome,row\n"},
                      ExistingCase{"TornHeader", "time,kind,dist", ""}),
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

// ---- Killed while appending ----

[[noreturn]] void AppendForever(const std::string& path, int first) {
  HistoryFile file(path);
  for (int n = first;; ++n) {
    if (file.Append(TripOf(n)) != 0) _exit(3);
  }
}

// A SIGKILL at any point leaves the header and whole rows, each one once, in order; at most
// the last line is cut short (the kernel ends a write at a page boundary for SIGKILL), and the
// next append cuts it away.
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
