// The history tool's units without Qt: reading the file (also what the program wrote), totals,
// calibration, the chart's labels, what it prints.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/history_tool/sample_history.h"
#include "tests/support/temp_dir.h"
#include "tools/nivra-history/calibration.h"
#include "tools/nivra-history/chart_bars.h"
#include "tools/nivra-history/history_csv.h"
#include "tools/nivra-history/history_table.h"
#include "tools/nivra-history/terminal_text.h"
#include "tools/nivra-history/tool_language.h"

namespace {

using Kind = HistoryKind;
using history::Language;
// Calls the parser, the file reader, the totals, the calibration arithmetic, the chart arithmetic
// and the text formatting directly, in one process. Many inputs start from kSampleHistory, so its
// five rows are baked into the expected values below, and changing a row there means working these
// out again. Two ways of reading are compared: ParseHistory takes text and returns rows or one
// error, while HistorySource opens a path and hands rows and damaged lines to callbacks, which
// ReadFile gathers. HistoryFile and HistoryRowText supply the program's own writing for the round
// trips. Tests that need files make their own temporary folder, so no test depends on another's
// order.
constexpr Language kEnglish = Language::kEnglish;

// The two kinds of trouble are kept apart: error ends the reading, while damaged lists lines that
// were reported as the reading went on. Rows and damaged lines can therefore both be present after
// one call.
struct ReadRows {
  std::vector<HistoryRow> rows;
  std::vector<HistoryError> damaged;
  std::optional<HistoryError> error;
};

// The file as the tool reads it, its rows gathered.
ReadRows ReadFile(const std::string& path) {
  ReadRows read;
  history::HistorySource source;
  read.error = source.Open(path);
  // When opening fails no pass is made, so rows and damaged are empty in that result.
  if (read.error) return read;
  // With false as the first argument a line the reader refuses goes to the second callback and the
  // pass goes on: the round trip below expects one damaged entry together with no error. The
  // callbacks hold references to the local result, which outlives the call.
  read.error = source.ForEachRow(
      false, [&](const HistoryRow& row) { read.rows.push_back(row); },
      [&](const HistoryError& damaged) { read.damaged.push_back(damaged); });
  return read;
}

TEST(ParseHistory, ReadsEveryFieldOfARow) {
  const HistoryReadResult result = ParseHistory(kSampleHistory);
  ASSERT_FALSE(result.error) << result.error->message;
  // An ASSERT, because rows[0] and rows[1] below would be out of range on a shorter result.
  ASSERT_EQ(result.rows.size(), 5u);
  // The nine figures of this row all differ, so two columns read into each other's fields would
  // fail here.
  const HistoryRow& row = result.rows[0];
  // The text carries both the instant and the offset, so one comparison covers the two fields.
  EXPECT_EQ(HistoryTimeText(row), "2026-12-01T08:10:00+03:00");
  EXPECT_EQ(row.kind, Kind::Tank);
  EXPECT_DOUBLE_EQ(row.distanceKm, 412.5);
  EXPECT_DOUBLE_EQ(row.fuelLitres, 33.125);
  EXPECT_DOUBLE_EQ(row.litresPer100Km, 8.03030303030303);
  EXPECT_DOUBLE_EQ(row.cost, 728.75);
  EXPECT_DOUBLE_EQ(row.hours, 7.25);
  EXPECT_DOUBLE_EQ(row.avgSpeedKmh, 56.8965517241379);
  EXPECT_DOUBLE_EQ(row.injVol, 160);
  EXPECT_EQ(row.cyl, 4);
  EXPECT_DOUBLE_EQ(row.literCost, 22);
  EXPECT_EQ(result.rows[1].kind, Kind::Trip);
}

// A file that went through a Windows editor still reads.
TEST(ParseHistory, ByteOrderMarkAndCrLfAreTolerated) {
  std::string text = "\xEF\xBB\xBF";
  // The CR lands directly after liter_cost, the last field. It has to be dropped as part of the
  // line end, otherwise "22\r" would be refused as a number; the header line gets one as well.
  for (char c : kSampleHistory) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const HistoryReadResult result = ParseHistory(text);
  ASSERT_FALSE(result.error) << result.error->message;
  EXPECT_EQ(result.rows.size(), 5u);
}

// A killed append can leave the start of a row, or of the header, without its line end; the
// program's next append removes it, and the reader leaves it out meanwhile.
TEST(ParseHistory, LastLineCutShortByAKilledAppendIsLeftOut) {
  // The fragment has no LF and only part of one field. It is left out instead of failing the file,
  // so the count stays at the five whole rows.
  const HistoryReadResult cutRow =
      ParseHistory(std::string(kSampleHistory) + "2026-12-22T07:00:00+03:");
  ASSERT_FALSE(cutRow.error) << cutRow.error->message;
  EXPECT_EQ(cutRow.rows.size(), 5u);
  // This text is a beginning of the real header, so it passes as a file whose very first write was
  // cut: no error and no rows.
  const HistoryReadResult cutHeader = ParseHistory("time,kind,dist");
  ASSERT_FALSE(cutHeader.error) << cutHeader.error->message;
  EXPECT_TRUE(cutHeader.rows.empty());
  // This line has no LF either, but it differs from the header at its first letter, so the
  // allowance for a cut header does not cover it.
  const HistoryReadResult notHeader = ParseHistory("date,kind");
  EXPECT_TRUE(notHeader.error.has_value()) << "a line that is no start of the header";
}

struct BadNumberCase {
  // GoogleTest builds the test's name from this, so it must be unique in its list and free of
  // spaces and punctuation.
  const char* name;
  const char* field;
};

class ParseHistoryNumber : public ::testing::TestWithParam<BadNumberCase> {};

// Only the program's own number text: decimal with a full stop, finite, nothing around it.
TEST_P(ParseHistoryNumber, IsRejectedWithItsLine) {
  // The text under test stands in the third field, distance_km. The other ten are valid, so
  // nothing else in the row can be the reason for refusing it.
  const std::string text = std::string(kSampleHistory) + "2026-12-22T07:00:00+03:00,tank," +
                           GetParam().field + ",1,1,1,1,1,160,4,22\n";
  const HistoryReadResult result = ParseHistory(text);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->line, 7);
  EXPECT_EQ(result.error->message,
            std::string("distance_km '") + GetParam().field + "' is not a number");
  // ParseHistory is all or nothing: the five good rows before the bad line are withheld too,
  // unlike HistorySource, which can go on past a damaged line.
  EXPECT_TRUE(result.rows.empty());
}

// These are texts a laxer conversion would take. strtod, for one, accepts a leading space or plus,
// hexadecimal, nan and inf, and reads "412.5km" as 412.5 by stopping at the k.
INSTANTIATE_TEST_SUITE_P(Cases, ParseHistoryNumber,
                         ::testing::Values(BadNumberCase{"Empty", ""},
                                           BadNumberCase{"Plus", "+412.5"},
                                           BadNumberCase{"Hexadecimal", "0x1A"},
                                           BadNumberCase{"Space", " 412.5"},
                                           BadNumberCase{"Trailing", "412.5km"},
                                           BadNumberCase{"NotANumber", "nan"},
                                           BadNumberCase{"Infinite", "inf"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the program writes, the tool reads ----

struct RoundTripCase {
  const char* name;
  HistoryRow row;
};
// GoogleTest finds this by the type of its argument. Without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Rounded to 15 digits this is 1.79769313486232e+308, which lies above the largest double and
// would overflow when read. The cases built on it hold only if the writer gives more digits there.
constexpr double kMax = std::numeric_limits<double>::max();
// About 4.9e-324, the smallest positive double. Halving it gives zero, so it shows whether tiny
// figures survive the trip through text.
constexpr double kSmallest = std::numeric_limits<double>::denorm_min();

// 2026-12-21T04:25:41Z, with the offset of the local time it was written in.
HistoryRow RowAt(std::int32_t utcOffsetMinutes, HistoryKind kind = HistoryKind::Tank) {
  HistoryRow row;
  // The instant is in UTC; the offset changes only how it is written. At 180 minutes it reads
  // 07:25:41+03:00 on the 21st, at -300 it reads 23:25:41-05:00 on the 20th, the day before.
  row.time = 1797827141;
  row.utcOffsetMinutes = utcOffsetMinutes;
  row.kind = kind;
  row.distanceKm = 412.5;
  row.fuelLitres = 33.125;
  row.litresPer100Km = 8.03030303030303;
  row.cost = 728.75;
  row.hours = 7.25;
  row.avgSpeedKmh = 56.8965517241379;
  row.injVol = 160;
  row.cyl = 4;
  row.literCost = 22;
  return row;
}

// Puts one value in all eight floating-point figures and sets cyl apart, as that one is an integer
// with its own limits. Time, offset and kind stay as they were; the row is taken by value, so the
// caller's copy is untouched.
HistoryRow With(HistoryRow row, double value, std::int32_t cyl) {
  for (double* field : {&row.distanceKm, &row.fuelLitres, &row.litresPer100Km, &row.cost,
                        &row.hours, &row.avgSpeedKmh, &row.injVol, &row.literCost}) {
    *field = value;
  }
  row.cyl = cyl;
  return row;
}

// Ordinary figures with a chosen instant, so that a failure in these cases points at the time and
// not at a number.
HistoryRow AtTime(std::time_t time, std::int32_t utcOffsetMinutes) {
  HistoryRow row = RowAt(utcOffsetMinutes, HistoryKind::Trip);
  row.time = time;
  return row;
}

class HistoryRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// A row the program appends reads back in the tool as the same row: the same text, the same
// time and offset, each figure to the 15 digits written (all 17 where the text has them).
TEST_P(HistoryRoundTrip, RowWrittenByTheProgramReadsBackInTheTool) {
  support::TempDir dir("history_units_test");
  const std::string path = dir / "history.csv";
  const HistoryRow& written = GetParam().row;
  ASSERT_EQ(HistoryFile(path).Append(written), 0);
  // A new file must get the header ahead of its first row. The bytes are compared here, so the two
  // readings below start from known text.
  ASSERT_EQ(support::GetFile(path), std::string(kHistoryHeader) + HistoryRowText(written));

  // The program reads back every row it writes; the tool skips those whose figures no counter
  // can hold (negative distances, litres, hours), naming them.
  const HistoryReadResult program = ParseHistory(support::GetFile(path));
  ASSERT_FALSE(program.error) << program.error->message;
  ASSERT_EQ(program.rows.size(), 1u);
  const ReadRows read = ReadFile(path);
  ASSERT_FALSE(read.error) << read.error->message;
  const std::optional<std::string> refused = history::CheckRowFigures(written);
  if (refused) {
    EXPECT_TRUE(read.rows.empty());
    ASSERT_EQ(read.damaged.size(), 1u);
    EXPECT_EQ(read.damaged[0].line, 2);
    EXPECT_EQ(read.damaged[0].message, *refused);
  } else {
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_TRUE(read.damaged.empty());
  }
  // For a refused row the tool has no row to compare, so the program's parse is used. That way the
  // checks below run in either case.
  const HistoryRow& row = refused ? program.rows[0] : read.rows[0];
  EXPECT_EQ(HistoryRowText(row), HistoryRowText(written));
  EXPECT_EQ(row.time, written.time);
  EXPECT_EQ(row.utcOffsetMinutes, written.utcOffsetMinutes);
  EXPECT_EQ(row.kind, written.kind);
  EXPECT_EQ(row.cyl, written.cyl);
  const double readBack[] = {row.distanceKm, row.fuelLitres, row.litresPer100Km, row.cost,
                             row.hours,      row.avgSpeedKmh, row.injVol,        row.literCost};
  const double wrote[] = {written.distanceKm, written.fuelLitres, written.litresPer100Km,
                          written.cost,       written.hours,      written.avgSpeedKmh,
                          written.injVol,     written.literCost};
  for (std::size_t i = 0; i < std::size(wrote); ++i) {
    // The tolerance is relative, since the text keeps 15 digits: 123456789.123456789 comes back as
    // 123456789.123457, about 2.1e-7 off, where 1.2e-6 is allowed. For zero and for kSmallest the
    // tolerance works out as 0, so those have to match exactly.
    EXPECT_NEAR(readBack[i], wrote[i], std::abs(wrote[i]) * 1e-14) << "figure " << i;
    // -0.0 and 0.0 compare equal, so only the sign bit shows that NegativeZero kept its sign.
    EXPECT_EQ(std::signbit(readBack[i]), std::signbit(wrote[i])) << "figure " << i;
  }
}

// The time cases reach both ends of a four-digit year: 253402300799 is 9999-12-31T23:59:59Z and
// -62167219200 is 0000-01-01T00:00:00Z. BeforeTheEpochWest is 1969-12-31T22:59:59-01:00, where
// splitting negative seconds into days must round down, not towards zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRoundTrip,
    ::testing::Values(
        RoundTripCase{"East", RowAt(180)},
        RoundTripCase{"Utc", RowAt(0, HistoryKind::Trip)},
        RoundTripCase{"WestHalfHour", RowAt(-210)},
        RoundTripCase{"WestPreviousDay", RowAt(-300)},
        RoundTripCase{"FarWest", RowAt(-720)},
        RoundTripCase{"FarEast", RowAt(14 * 60)},
        RoundTripCase{"Epoch", AtTime(0, 0)},
        RoundTripCase{"BeforeTheEpochWest", AtTime(-1, -60)},
        RoundTripCase{"LastSecondOfYear9999", AtTime(253402300799, 0)},
        RoundTripCase{"FirstSecondOfYear0", AtTime(-62167219200, 0)},
        RoundTripCase{"ZeroRow", With(RowAt(180), 0, 0)},
        RoundTripCase{"NegativeZero", With(RowAt(180), -0.0, 0)},
        RoundTripCase{"Largest", With(RowAt(180), kMax, std::numeric_limits<std::int32_t>::max())},
        RoundTripCase{"MostNegative",
                      With(RowAt(180), -kMax, std::numeric_limits<std::int32_t>::min())},
        RoundTripCase{"Subnormal", With(RowAt(180), kSmallest, 1)},
        RoundTripCase{"FifteenDigits", With(RowAt(180), 123456789.123456789, 12)},
        RoundTripCase{"Tiny", With(RowAt(180), -1e-300, 8)}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectedRowCase {
  const char* name;
  const char* line;
  const char* message;
};
void PrintTo(const RejectedRowCase& c, std::ostream* os) { *os << c.name; }

class ParseHistoryRowRejects : public ::testing::TestWithParam<RejectedRowCase> {};

// Only what the program writes is a row; the message names the field.
TEST_P(ParseHistoryRowRejects, LineThatIsNoRow) {
  HistoryRow row;
  // ParseHistoryRow returns nothing when it succeeds. The substitute text makes a line taken by
  // mistake fail with a readable difference.
  EXPECT_EQ(ParseHistoryRow(GetParam().line, row).value_or("(read as a row)"),
            GetParam().message);
}

// Each line has one thing wrong. The trailing comma of TooManyFields opens an empty twelfth field;
// 2026 is no leap year, so it has no 29 February; hour 24 is not read as the next midnight; kinds
// are matched with their case; 2147483648 is one more than a 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHistoryRowRejects,
    ::testing::Values(
        RejectedRowCase{"TooFewFields", "2026-12-21T07:25:41+03:00,tank,1",
                        "expected 11 fields, found 3"},
        RejectedRowCase{"TooManyFields", "2026-12-21T07:25:41+03:00,tank,1,1,1,1,1,1,160,4,22,",
                        "expected 11 fields, found 12"},
        RejectedRowCase{"NoSuchMonth", "2026-13-21T07:25:41+03:00,tank,1,1,1,1,1,1,160,4,22",
                        "time '2026-13-21T07:25:41+03:00' is not a date and time like "
                        "2026-12-21T07:25:41+03:00"},
        RejectedRowCase{"NoSuchDay", "2026-02-29T07:25:41+03:00,tank,1,1,1,1,1,1,160,4,22",
                        "time '2026-02-29T07:25:41+03:00' is not a date and time like "
                        "2026-12-21T07:25:41+03:00"},
        RejectedRowCase{"NoSuchHour", "2026-12-21T24:00:00+03:00,tank,1,1,1,1,1,1,160,4,22",
                        "time '2026-12-21T24:00:00+03:00' is not a date and time like "
                        "2026-12-21T07:25:41+03:00"},
        RejectedRowCase{"OffsetWithoutColon", "2026-12-21T07:25:41+0300,tank,1,1,1,1,1,1,160,4,22",
                        "time '2026-12-21T07:25:41+0300' is not a date and time like "
                        "2026-12-21T07:25:41+03:00"},
        RejectedRowCase{"NoOffset", "2026-12-21T07:25:41,tank,1,1,1,1,1,1,160,4,22",
                        "time '2026-12-21T07:25:41' is not a date and time like "
                        "2026-12-21T07:25:41+03:00"},
        RejectedRowCase{"Kind", "2026-12-21T07:25:41+03:00,Tank,1,1,1,1,1,1,160,4,22",
                        "kind 'Tank' is neither tank nor trip"},
        RejectedRowCase{"InfiniteCost", "2026-12-21T07:25:41+03:00,tank,1,1,1,inf,1,1,160,4,22",
                        "cost 'inf' is not a number"},
        RejectedRowCase{"HalfACylinder", "2026-12-21T07:25:41+03:00,tank,1,1,1,1,1,1,160,4.5,22",
                        "cyl '4.5' is not a whole number"},
        RejectedRowCase{"CylindersBeyondInt", "2026-12-21T07:25:41+03:00,tank,1,1,1,1,1,1,160,"
                                              "2147483648,22",
                        "cyl '2147483648' is not a whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

// Figures as wide as a lifetime's widen their columns, and the headings with them.
TEST(Table, ColumnsWidenToTheWidestFigure) {
  HistoryRow row = ParseHistory(kSampleHistory).rows[0];
  row.cost = 1440000;
  history::TableColumns columns;
  columns.Fit(row);
  // "1440000.00" has ten characters, and two more part it from the column before: 12.
  EXPECT_EQ(columns.cost, std::string("1440000.00").size() + 2);
  // The km column keeps its width, as "412.5" fits in it: a wide cost does not push its neighbours
  // wider.
  EXPECT_EQ(columns.km, 9u);
  EXPECT_EQ(history::TableHeading(columns, kEnglish),
            "date              kind       km   litres  l/100km        cost   time   km/h\n");
  // 33.125 is exact in binary and so a true tie at two decimals. The expected 33.13 rounds it away
  // from zero, where glibc's printf in its default rounding would give 33.12.
  EXPECT_EQ(history::TableLine(row, columns, kEnglish),
            "2026-12-01 08:10  tank    412.5    33.13     8.03  1440000.00   7:15   56.9\n");
}

TEST(Totals, AverageIsTotalLitresOverTotalKmNotTheMeanOfRows) {
  const HistoryReadResult result = ParseHistory(kSampleHistory);
  const history::KindTotals tanks = history::TotalsOf(result.rows, Kind::Tank);
  // The tanks are rows 0, 2 and 4: 412.5 + 530 + 380 = 1322.5 km and 33.125 + 47.7 + 26.6 =
  // 107.425 l.
  EXPECT_EQ(tanks.rows, 3);
  EXPECT_DOUBLE_EQ(tanks.distanceKm, 1322.5);
  EXPECT_DOUBLE_EQ(tanks.fuelL, 107.425);
  ASSERT_TRUE(tanks.AverageLPer100Km());
  // 107.425 / 1322.5 x 100 = 8.1229, while the mean of the three rows' own figures (8.03, 9 and 7)
  // would be 8.01, so a wrong method cannot pass.
  EXPECT_NEAR(*tanks.AverageLPer100Km(), 8.12287334593573, 1e-12);
  // Without rows there is no distance to divide by, so the average is absent and not zero.
  EXPECT_FALSE(history::TotalsOf({}, Kind::Trip).AverageLPer100Km());
}

// The tool keeps the last tank row as it reads; a trip reset after it changes nothing.
TEST(Calibrate, UsesTheLastTankRowEvenWhenATripFollows) {
  support::TempDir dir("history_units_test");
  HistoryReadResult sample = ParseHistory(kSampleHistory);
  // Only the last tank gets 150; the other rows keep 160. The flow checked at the end therefore
  // shows which row was used.
  sample.rows[4].injVol = 150;
  std::string text(kHistoryHeader);
  for (const HistoryRow& row : sample.rows) text += HistoryRowText(row);
  text += HistoryRowText(sample.rows[1]);  // a trip reset after the last refuel
  support::PutFile(dir / "history.csv", text);
  std::optional<HistoryRow> lastTank;
  for (const HistoryRow& row : ReadFile(dir / "history.csv").rows) {
    // Each tank row replaces the one before and trips are passed over, so the copied trip at the
    // end leaves the refuel of 21 December in place.
    if (row.kind == Kind::Tank) lastTank = row;
  }
  const auto calibration = history::Calibrate(lastTank, 28, false, kEnglish);
  // std::get throws when the variant holds the other alternative, so this must stop the test
  // first.
  ASSERT_TRUE(std::holds_alternative<history::Calibration>(calibration));
  const auto& c = std::get<history::Calibration>(calibration);
  ASSERT_EQ(c.tanks.size(), 1u);
  EXPECT_EQ(HistoryTimeText(c.tanks.front()), "2026-12-21T07:25:41+03:00");
  EXPECT_DOUBLE_EQ(c.factor, 28 / 26.6);
  // 28 pumped / 26.6 measured = 1.0526, and 150 times that is about 157.89. Starting from 160
  // would give 168.42.
  EXPECT_DOUBLE_EQ(c.injVolCm3PerMin, 150 * 28 / 26.6);
}

TEST(Calibrate, NoTankRowIsAnError) {
  const auto calibration = history::Calibrate(std::nullopt, 28, false, kEnglish);
  ASSERT_TRUE(std::holds_alternative<std::string>(calibration));
  // A refusal comes back as a value, the message being the variant's other alternative.
  EXPECT_EQ(std::get<std::string>(calibration), "no refuel (tank row) in the history");
}

// The edges of the plausible range are taken; just beyond them only when forced.
TEST(Calibrate, FactorRangeIsInclusiveAndForceWidensIt) {
  HistoryRow tank = ParseHistory(kSampleHistory).rows[0];
  // With 40 l measured, 20 and 80 pumped give exactly 0.5 and 2, values a double holds without
  // rounding, so the edges are really hit. 19.99 and 80.01 give 0.49975 and 2.00025.
  tank.fuelLitres = 40;
  for (double pumped : {20.0, 80.0}) {
    EXPECT_TRUE(std::holds_alternative<history::Calibration>(
        history::Calibrate(tank, pumped, false, kEnglish)))
        << pumped;
  }
  for (double pumped : {19.99, 80.01}) {
    EXPECT_TRUE(
        std::holds_alternative<std::string>(history::Calibrate(tank, pumped, false, kEnglish)))
        << pumped;
    EXPECT_TRUE(std::holds_alternative<history::Calibration>(
        history::Calibrate(tank, pumped, true, kEnglish)))
        << pumped;
  }
}

// ---- Reading in pieces ----

// Rows cross the reader's pieces at every offset: all of them read, as the program's parse
// reads them, line ends CR-LF or LF.
TEST(HistorySource, LongFileReadsEveryRowAcrossPieces) {
  support::TempDir dir("history_units_test");
  const HistoryReadResult sample = ParseHistory(kSampleHistory);
  std::string text(kHistoryHeader);
  for (int i = 0; i < 5000; ++i) {
    std::string row = HistoryRowText(sample.rows[static_cast<std::size_t>(i) % 5]);
    // The CR goes in before the LF that ends the row's text. Every second row gets one, and as the
    // five sample rows repeat, each of them occurs with both line ends.
    if (i % 2) row.insert(row.size() - 1, "\r");
    text += row;
  }
  // Guards the test itself: with fewer or shorter rows the file might fit in one piece, and no row
  // would cross a boundary.
  ASSERT_GT(text.size(), 6u * 64 * 1024);
  support::PutFile(dir / "history.csv", text);
  const ReadRows read = ReadFile(dir / "history.csv");
  ASSERT_FALSE(read.error) << read.error->message;
  EXPECT_TRUE(read.damaged.empty());
  const HistoryReadResult program = ParseHistory(text);
  // The counts must agree before the loop indexes both lists with one index.
  ASSERT_EQ(read.rows.size(), program.rows.size());
  for (std::size_t i = 0; i < read.rows.size(); ++i) {
    ASSERT_EQ(HistoryRowText(read.rows[i]), HistoryRowText(program.rows[i])) << "row " << i;
  }
}

// A second reading gives the same rows, even when the file has grown meanwhile: it stops where
// the file ended when it was opened.
TEST(HistorySource, ReadsTheFileAsItWasWhenOpened) {
  support::TempDir dir("history_units_test");
  support::PutFile(dir / "history.csv", std::string(kSampleHistory));
  history::HistorySource source;
  ASSERT_FALSE(source.Open(dir / "history.csv"));
  HistoryFile appended(dir / "history.csv");
  // The sixth row is written through a separate object after the source was opened, so the file on
  // disk is longer than the part the source may read.
  ASSERT_EQ(appended.Append(ParseHistory(kSampleHistory).rows[0]), 0);
  int rows = 0;
  const auto count = [&](const HistoryRow&) { ++rows; };
  // A pass that stopped at the wrong byte could hand over part of a row as damaged, so a call here
  // fails the test.
  const auto none = [](const HistoryError& e) { ADD_FAILURE() << e.message; };
  ASSERT_FALSE(source.ForEachRow(false, count, none));
  ASSERT_FALSE(source.ForEachRow(false, count, none));
  // Two passes of five rows. Eleven or twelve would mean that the appended row had been read.
  EXPECT_EQ(rows, 10);
}

// ---- The chart's labels, what is printed ----

// A date names a refuel alone; two of one day are told apart by their times; the year is
// always kept, however many bars there are.
TEST(BarLabel, TimeOfDayOnlyWhereTheDateIsShared) {
  const HistoryRow morning = ParseHistory(kSampleHistory).rows[4];  // 2026-12-21T07:25:41+03:00
  HistoryRow evening = morning;
  // Twelve hours later is 19:25 on the same local day, so the first two bars share a date;
  // fourteen days later is 2027-01-04, alone on its date.
  evening.time += 12 * 3600;
  HistoryRow nextYear = morning;
  nextYear.time += 14 * 86400;
  const std::vector<history::ChartBar> bars{history::BarOf(morning), history::BarOf(evening),
                                            history::BarOf(nextYear)};
  const history::BarLabel labels[] = {history::LabelAt(bars, 0), history::LabelAt(bars, 1),
                                      history::LabelAt(bars, 2)};
  EXPECT_EQ(labels[0].date, "2026-12-21");
  EXPECT_EQ(labels[0].time, "07:25");
  EXPECT_EQ(labels[1].date, "2026-12-21");
  EXPECT_EQ(labels[1].time, "19:25");
  EXPECT_EQ(labels[2].date, "2027-01-04");
  EXPECT_EQ(labels[2].time, "");
}

history::ChartBar Tank(double km, double litres) {
  // The third member is the consumption worked out from the other two, so Tank(500, 40) has 8
  // l/100 km. A tank of 0 km gets 0, as there is nothing to divide by.
  return history::ChartBar{0, 0, km > 0 ? litres / km * 100 : 0, km, litres};
}

// Litres over km of the last five tanks: a 0.4 km tank at 87.5 l/100 km moves it by a hair.
TEST(RollingAverage, IsLitresOverKmOfTheLastFiveTanks) {
  const std::vector<history::ChartBar> bars{Tank(500, 40), Tank(500, 50), Tank(0.4, 0.35),
                                            Tank(400, 30), Tank(600, 45), Tank(500, 35),
                                            Tank(0, 0)};
  const std::vector<std::optional<double>> rolling = history::RollingAverages(bars);
  ASSERT_EQ(rolling.size(), 7u);
  EXPECT_DOUBLE_EQ(*rolling[0], 8);
  EXPECT_DOUBLE_EQ(*rolling[1], 9);
  // (40 + 50 + 0.35) l over 1000.4 km is 9.03. Averaging the three consumptions 8, 10 and 87.5
  // would give 35.2.
  EXPECT_DOUBLE_EQ(*rolling[2], 90.35 / 1000.4 * 100);
  EXPECT_DOUBLE_EQ(*rolling[4], 165.35 / 2000.4 * 100);
  EXPECT_DOUBLE_EQ(*rolling[5], 160.35 / 2000.4 * 100);  // the first tank has left the window
  // The 0 km tank adds no litres and no km, yet takes a place among the five, so the second tank
  // drops out here.
  EXPECT_DOUBLE_EQ(*rolling[6], 110.35 / 1500.4 * 100);
  EXPECT_FALSE(history::RollingAverages({Tank(0, 0)})[0]);
}

// A tank under a tenth of the median tank's distance does not set the scale; the averages do.
TEST(ChartScale, ShortTanksDoNotSetIt) {
  // The median distance is 400 km, so tanks under 40 km are left out. That removes the 0.4 km one
  // at 87.5 and leaves 8, 9 and the average 8.5: the top is 9.
  EXPECT_DOUBLE_EQ(history::ScaleTop({Tank(500, 40), Tank(0.4, 0.35), Tank(400, 36)}, {8.5}), 9);
  EXPECT_DOUBLE_EQ(history::ScaleTop({Tank(500, 40), Tank(0.4, 0.35)}, {10}), 10);
  // 39 km is just under the limit of 40, so its 10 l/100 km is ignored; the 41 km tank in the next
  // check is just over it and its 15 sets the top.
  EXPECT_DOUBLE_EQ(history::ScaleTop({Tank(39, 3.9), Tank(400, 32), Tank(500, 40)}, {}), 8);
  EXPECT_DOUBLE_EQ(history::ScaleTop({Tank(41, 4.1 * 1.5), Tank(400, 32), Tank(500, 40)}, {}),
                   15);
  // All as short as each other: each sets it.
  EXPECT_DOUBLE_EQ(history::ScaleTop({Tank(0.4, 0.35), Tank(0.5, 0.1)}, {}), 87.5);
}

// ---- The tool's language ----

struct LanguageCase {
  const char* name;
  // nullptr stands for a variable that is not set.
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  Language expected;
};

class ToolLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ToolLanguage, IsTakenFromTheFirstLocaleVariableSet) {
  EXPECT_EQ(history::LanguageOf(GetParam().lcAll, GetParam().lcMessages, GetParam().lang),
            GetParam().expected);
}

// LC_ALL goes before LC_MESSAGES, and that before LANG; a variable set to nothing is passed over.
// The last case needs the whole language code compared: "rue" starts with "ru" and is another
// language.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolLanguage,
    ::testing::Values(
        LanguageCase{"NoneSet", nullptr, nullptr, nullptr, kEnglish},
        LanguageCase{"LangRussian", nullptr, nullptr, "ru_RU.UTF-8", Language::kRussian},
        LanguageCase{"LangUkraineRussian", nullptr, nullptr, "ru_UA.UTF-8", Language::kRussian},
        LanguageCase{"BareRu", nullptr, nullptr, "ru", Language::kRussian},
        LanguageCase{"MessagesOverLang", nullptr, "C", "ru_RU.UTF-8", kEnglish},
        LanguageCase{"AllOverMessages", "ru_RU.UTF-8", "en_GB.UTF-8", "C", Language::kRussian},
        LanguageCase{"EmptyAllIsUnset", "", "ru_RU.UTF-8", "en_US.UTF-8", Language::kRussian},
        LanguageCase{"English", nullptr, nullptr, "en_US.UTF-8", kEnglish},
        LanguageCase{"NotRussianThoughRu", nullptr, nullptr, "rue_UA", kEnglish}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Say, FillsTheFiguresInTheLanguage) {
  EXPECT_EQ(history::Say(kEnglish, "pumped: {} l", {"27.5"}), "pumped: 27.5 l");
  // The figure arrives with its comma already in place: Say translates the words and puts values
  // in, and NumberIn deals with the decimal mark.
  EXPECT_EQ(history::Say(Language::kRussian, "pumped: {} l", {"27,5"}), "заправлено: 27,5 л");
  // Not in the table: the English, filled in.
  EXPECT_EQ(history::Say(Language::kRussian, "{} and {}", {"a", "b"}), "a and b");
  // With fewer values than places, the place left over becomes nothing.
  EXPECT_EQ(history::Say(kEnglish, "{} {}", {"one"}), "one {}");
  EXPECT_EQ(history::NumberIn(Language::kRussian, "165.413533834586"), "165,413533834586");
  EXPECT_EQ(history::NumberIn(kEnglish, "165.41"), "165.41");
}

// The Russian table keeps its columns under their headings: widths count characters.
TEST(Table, RussianHeadingsAndCommas) {
  const HistoryRow row = ParseHistory(kSampleHistory).rows[0];
  history::TableColumns columns;
  columns.Fit(row);
  EXPECT_EQ(history::TableHeading(columns, Language::kRussian),
            "дата              вид        км    литры  л/100км     цена  время   км/ч\n");
  EXPECT_EQ(history::TableLine(row, columns, Language::kRussian),
            "2026-12-01 08:10  бак     412,5    33,13     8,03   728,75   7:15   56,9\n");
  // Seven characters but ten bytes in UTF-8, as each Cyrillic letter takes two. Padding by bytes
  // would leave this heading three columns short.
  EXPECT_EQ(history::TextWidth("л/100км"), 7u);
}

TEST(TerminalText, ControlBytesAreEscapedAndUtf8Kept) {
  // ESC, BEL, LF and DEL each turn into a visible code with upper-case digits, while the space
  // stays. The LF matters as much as the others: left alone it would start a new line in the
  // output.
  EXPECT_EQ(history::TerminalText("\x1b]0;owned\x07 line\nforged\x7f"),
            "\\x1B]0;owned\\x07 line\\x0Aforged\\x7F");
  EXPECT_EQ(history::TerminalText("поездки/history.csv"), "поездки/history.csv");
}

TEST(HoursText, RoundsToTheMinute) {
  EXPECT_EQ(history::HoursText(7.25), "7:15");
  // 5.1 has no exact binary form, so 5.1 x 60 may fall a hair below 306, and cutting off the
  // fraction could give 5:05.
  EXPECT_EQ(history::HoursText(5.1), "5:06");
  // 119.994 minutes round to 120 before being split into hours and minutes; splitting first could
  // give 1:60.
  EXPECT_EQ(history::HoursText(1.9999), "2:00");
  EXPECT_EQ(history::HoursText(0), "0:00");
}

}  // namespace
