// The history tool's units without Qt: reading the file, totals, calibration.

#include <gtest/gtest.h>

#include "tests/history_tool/sample_history.h"
#include "tools/nivra-history/calibration.h"
#include "tools/nivra-history/history_csv.h"
#include "tools/nivra-history/history_table.h"

namespace {

using Kind = HistoryKind;

TEST(ParseHistory, ReadsEveryFieldOfARow) {
  const HistoryReadResult result = ParseHistory(kSampleHistory);
  ASSERT_FALSE(result.error) << result.error->message;
  ASSERT_EQ(result.rows.size(), 5u);
  const HistoryRow& row = result.rows[0];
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
  for (char c : kSampleHistory) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const HistoryReadResult result = ParseHistory(text);
  ASSERT_FALSE(result.error) << result.error->message;
  EXPECT_EQ(result.rows.size(), 5u);
}

// A killed append can leave the start of a row, or of the header, without its line end; the
// program's next append removes it, and the reader leaves it out meanwhile.
TEST(ParseHistory, LastLineCutShortByAKilledAppendIsLeftOut) {
  const HistoryReadResult cutRow =
      ParseHistory(std::string(kSampleHistory) + "2026-12-22T07:00:00+03:");
  ASSERT_FALSE(cutRow.error) << cutRow.error->message;
  EXPECT_EQ(cutRow.rows.size(), 5u);
  const HistoryReadResult cutHeader = ParseHistory("time,kind,dist");
  ASSERT_FALSE(cutHeader.error) << cutHeader.error->message;
  EXPECT_TRUE(cutHeader.rows.empty());
  const HistoryReadResult notHeader = ParseHistory("date,kind");
  EXPECT_TRUE(notHeader.error.has_value()) << "a line that is no start of the header";
}

struct BadNumberCase {
  const char* name;
  const char* field;
};

class ParseHistoryNumber : public ::testing::TestWithParam<BadNumberCase> {};

// Only the program's own number text: decimal with a full stop, finite, nothing around it.
TEST_P(ParseHistoryNumber, IsRejectedWithItsLine) {
  const std::string text = std::string(kSampleHistory) + "2026-12-22T07:00:00+03:00,tank," +
                           GetParam().field + ",1,1,1,1,1,160,4,22\n";
  const HistoryReadResult result = ParseHistory(text);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->line, 7);
  EXPECT_EQ(result.error->message,
            std::string("distance_km '") + GetParam().field + "' is not a number");
  EXPECT_TRUE(result.rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseHistoryNumber,
                         ::testing::Values(BadNumberCase{"Empty", ""},
                                           BadNumberCase{"Plus", "+412.5"},
                                           BadNumberCase{"Hexadecimal", "0x1A"},
                                           BadNumberCase{"Space", " 412.5"},
                                           BadNumberCase{"Trailing", "412.5km"},
                                           BadNumberCase{"NotANumber", "nan"},
                                           BadNumberCase{"Infinite", "inf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Totals, AverageIsTotalLitresOverTotalKmNotTheMeanOfRows) {
  const HistoryReadResult result = ParseHistory(kSampleHistory);
  const history::KindTotals tanks = history::TotalsOf(result.rows, Kind::Tank);
  EXPECT_EQ(tanks.rows, 3);
  EXPECT_DOUBLE_EQ(tanks.distanceKm, 1322.5);
  EXPECT_DOUBLE_EQ(tanks.fuelL, 107.425);
  ASSERT_TRUE(tanks.AverageLPer100Km());
  EXPECT_NEAR(*tanks.AverageLPer100Km(), 8.12287334593573, 1e-12);
  EXPECT_FALSE(history::TotalsOf({}, Kind::Trip).AverageLPer100Km());
}

TEST(Calibrate, UsesTheLastTankRowEvenWhenATripFollows) {
  HistoryReadResult result = ParseHistory(kSampleHistory);
  result.rows.push_back(result.rows[1]);  // a trip reset after the last refuel
  result.rows[4].injVol = 150;
  const auto calibration = history::Calibrate(result.rows, 28);
  ASSERT_TRUE(std::holds_alternative<history::Calibration>(calibration));
  const auto& c = std::get<history::Calibration>(calibration);
  EXPECT_EQ(HistoryTimeText(c.tank), "2026-12-21T07:25:41+03:00");
  EXPECT_DOUBLE_EQ(c.factor, 28 / 26.6);
  EXPECT_DOUBLE_EQ(c.injVolCm3PerMin, 150 * 28 / 26.6);
}

TEST(Calibrate, NoTankRowIsAnError) {
  HistoryReadResult result = ParseHistory(kSampleHistory);
  std::erase_if(result.rows, [](const auto& row) { return row.kind == Kind::Tank; });
  const auto calibration = history::Calibrate(result.rows, 28);
  ASSERT_TRUE(std::holds_alternative<std::string>(calibration));
  EXPECT_EQ(std::get<std::string>(calibration), "no refuel (tank row) in the history");
}

TEST(HoursText, RoundsToTheMinute) {
  EXPECT_EQ(history::HoursText(7.25), "7:15");
  EXPECT_EQ(history::HoursText(5.1), "5:06");
  EXPECT_EQ(history::HoursText(1.9999), "2:00");
  EXPECT_EQ(history::HoursText(0), "0:00");
}

}  // namespace
