// The fuel log against hand-made rows: the companion file's records, the figures of each tank
// and of months and years, the corrections by later calibrations, the fill-to-fill suggestion,
// the order across time zones, and history files read from disk with and without a companion.

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/FuelLog.h"
#include "tests/hang_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_zone.h"

namespace {

// A tank row as the program writes it: inj_vol 160, 6 cylinders, 50 a litre.
std::string TankLine(const std::string& time, double km, double litres, double injVol = 160,
                     double hours = 1) {
  // The two zeros stand in the l_per_100km and cost fields. The tests below still expect 8 l/100
  // km and a cost of 2000 from such a row, so those figures must come from distance, litres and
  // the price of 50, not from the fields.
  return time + ",tank," + std::to_string(km) + "," + std::to_string(litres) + ",0,0," +
         std::to_string(hours) + ",50," + std::to_string(injVol) + ",6,50\n";
}

// The header constant carries its own line end, so the rows are appended to it directly. The
// streamed part of the check runs only when the check fails, which is why the error may be
// dereferenced there.
std::vector<HistoryRow> Rows(const std::string& lines) {
  const HistoryReadResult read = ParseHistory(std::string(kHistoryHeader) + lines);
  EXPECT_FALSE(read.error) << read.error->line << ": " << read.error->message;
  return read.rows;
}

// Meant for companion lines that are all well formed: a skipped line fails the calling test and
// shows its message. A test that wants damaged lines calls ParseFuelRecords itself.
std::vector<FuelRecord> Records(const std::string& lines) {
  const FuelRecordsRead read = ParseFuelRecords(std::string(kFuelHeader) + lines);
  EXPECT_TRUE(read.skipped.empty()) << read.skipped.front().message;
  return read.records;
}

// The tank's time goes in twice: first as the key that ties the record to its row, and last as the
// time of the record itself. The amount paid is passed as text, so the default leaves an empty
// field, which reads back as no amount rather than as 0.
std::string Pump(const std::string& tank, double litres, bool full, const std::string& paid = "") {
  return "pump," + tank + "," + std::to_string(litres) + "," + paid + "," +
         (full ? "full" : "partial") + "," + tank + "\n";
}

using support::TimeZone;

// The six times are a week apart at one offset, four in January and two in February. The totals
// rely on that split, and the calibrations in the tests are dated to fall between two of them, for
// example 6 January between kT1 and kT2.
const std::string kT1 = "2026-01-05T08:00:00+03:00";
const std::string kT2 = "2026-01-12T08:00:00+03:00";
const std::string kT3 = "2026-01-19T08:00:00+03:00";
const std::string kT4 = "2026-01-26T08:00:00+03:00";
const std::string kT5 = "2026-02-02T08:00:00+03:00";
const std::string kT6 = "2026-02-09T08:00:00+03:00";

// ---- Records ----

TEST(FuelRecord, EachKindReadsBackAsWritten) {
  // 1767589200 is 05:00 UTC on 5 January 2026. With offsets of 180, -60 and 60 minutes the same
  // instant must be written as 08:00+03:00, 04:00-01:00 and 06:00+01:00.
  const std::vector<FuelRecord> records = {
      OdometerRecord{kT1, HistoryKind::Trip, 12345.6},
      PumpRecord{kT1, 34.5, 1725.25, true, 1767589200, 180},
      PumpRecord{kT1, 20, std::nullopt, false, 1767589200, -60},
      CalibrationRecord{1767589200, 60, 160, 141.2, 3},
  };
  // A number is written without padding zeros (20, not 20.000000), and an absent amount leaves
  // nothing between its two commas.
  const std::vector<std::string> texts = {
      "odometer,2026-01-05T08:00:00+03:00,trip,12345.6\n",
      "pump,2026-01-05T08:00:00+03:00,34.5,1725.25,full,2026-01-05T08:00:00+03:00\n",
      "pump,2026-01-05T08:00:00+03:00,20,,partial,2026-01-05T04:00:00-01:00\n",
      "calibration,2026-01-05T06:00:00+01:00,160,141.2,3\n",
  };
  // Each record goes to text, back to a record and to text again. Comparing the second text with
  // the first shows that no field was lost or changed on the way.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string text = FuelRecordText(records[i]);
    EXPECT_EQ(text, texts[i]);
    FuelRecord back;
    // The text ends with a newline, but the parser takes a bare line, so the last character is cut
    // off. An empty result means that no fault was found.
    ASSERT_EQ(ParseFuelRecord(std::string_view(text).substr(0, text.size() - 1), back),
              std::nullopt);
    EXPECT_EQ(FuelRecordText(back), text);
  }
}

// The line comes without its newline, as ParseFuelRecord expects it, and the fault is the whole
// message, so any change of wording has to be made here as well.
struct FaultCase {
  const char* line;
  const char* fault;
};

class FuelRecordFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FuelRecordFaults, LineIsNoRecordAndTheFaultIsNamed) {
  FuelRecord record;
  // The result is an optional text that equals a string only when it holds one, so a line wrongly
  // accepted fails here just as a wrong message does.
  EXPECT_EQ(ParseFuelRecord(GetParam().line, record), std::string(GetParam().fault));
}

// A decimal comma shows up as a wrong field count: 34,5 splits in two and makes 7 fields of 6. The
// limits differ by field: pumped_l and new_inj_vol must be above 0, while paid is refused only
// below 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuelRecordFaults,
    testing::Values(
        FaultCase{"fill,2026-01-05T08:00:00+03:00",
                  "'fill' is no record (odometer, pump or calibration)"},
        FaultCase{"pump,2026-01-05T08:00:00+03:00,34.5", "pump: expected 6 fields, found 3"},
        FaultCase{"pump,2026-01-05T08:00:00+03:00,34,5,,full,2026-01-05T08:00:00+03:00",
                  "pump: expected 6 fields, found 7"},
        FaultCase{"pump,2026-01-05T08:00:00+03:00,3x,,full,2026-01-05T08:00:00+03:00",
                  "pump: pumped_l '3x' is not a number"},
        FaultCase{"pump,2026-01-05T08:00:00+03:00,0,,full,2026-01-05T08:00:00+03:00",
                  "pump: pumped_l '0' is not above 0"},
        FaultCase{"pump,2026-01-05T08:00:00+03:00,30,-1,full,2026-01-05T08:00:00+03:00",
                  "pump: paid '-1' is below 0"},
        FaultCase{"pump,2026-01-05T08:00:00+03:00,30,,half,2026-01-05T08:00:00+03:00",
                  "pump: fill 'half' is neither full nor partial"},
        FaultCase{"pump,2026-01-05 08:00,30,,full,2026-01-05T08:00:00+03:00",
                  "pump: tank_time '2026-01-05 08:00' is not a date and time like "
                  "2026-12-21T07:25:41+03:00"},
        FaultCase{"odometer,2026-01-05T08:00:00+03:00,fill,12",
                  "odometer: kind 'fill' is neither tank nor trip"},
        FaultCase{"calibration,2026-01-05T08:00:00+03:00,160,0,3",
                  "calibration: new_inj_vol '0' is not above 0"},
        FaultCase{"calibration,2026-01-05T08:00:00+03:00,160,140,2.5",
                  "calibration: tanks '2.5' is not a whole number"}));

// A damaged line costs only itself; the records around it count.
TEST(FuelRecords, DamagedLineSkippedAndToldTheRestCount) {
  // The damaged line stands between two good ones, so the test would notice a parser that stops at
  // the first fault as well as one that drops what it had read before.
  const FuelRecordsRead read = ParseFuelRecords(std::string(kFuelHeader) + Pump(kT1, 30, true) +
                                                "pump,2026-01-0\n" +
                                                "odometer," + kT1 + ",tank,100\n");
  // The error is kept for a file that cannot be read as a companion at all; a single bad line goes
  // to the skipped list instead.
  EXPECT_FALSE(read.error);
  EXPECT_EQ(read.records.size(), 2u);
  ASSERT_EQ(read.skipped.size(), 1u);
  EXPECT_EQ(read.skipped[0].line, 3);
  EXPECT_EQ(read.skipped[0].message, "pump: expected 6 fields, found 2");
}

TEST(FuelRecords, WrongHeaderIsAnErrorAndNothingIsRead) {
  // The pump line is a valid one, so the empty result below is due to the header alone.
  const FuelRecordsRead read = ParseFuelRecords(std::string(kHistoryHeader) + Pump(kT1, 30, true));
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->line, 1);
  EXPECT_TRUE(read.records.empty());
}

// ---- One tank's figures ----

struct TankCase {
  // The name becomes part of the test's name, so it may hold only letters, digits and underscores.
  // The optional figures are empty where the log must give no value, which is not the same as 0.
  const char* name;
  std::string records;
  double correctedLitres;
  std::optional<double> litresPer100Km;
  double cost;
  bool costPaid;
  std::optional<double> odometerKm;
};
// GoogleTest finds this function by its signature and prints the name in its messages; without it
// the raw bytes of the struct would be shown.
void PrintTo(const TankCase& c, std::ostream* os) { *os << c.name; }

class TankFigures : public testing::TestWithParam<TankCase> {};

// The tank of 500 km and 40 l at 50 a litre (inj_vol 160), with the records of each case.
TEST_P(TankFigures, FiguresOfTheRowAndItsRecords) {
  // With no records the row gives 40 / 500 * 100 = 8 l/100 km and 40 * 50 = 2000; each case states
  // how its records move these figures.
  const FuelLog log = BuildFuelLog(Rows(TankLine(kT1, 500, 40)), Records(GetParam().records));
  ASSERT_EQ(log.tanks.size(), 1u);
  const FuelTank& tank = log.tanks[0];
  EXPECT_EQ(tank.timeText, kT1);
  EXPECT_DOUBLE_EQ(tank.correctedLitres, GetParam().correctedLitres);
  // Presence is asserted before the value is read: if one side had a figure and the other none,
  // the lines below would dereference an empty optional.
  ASSERT_EQ(tank.litresPer100Km.has_value(), GetParam().litresPer100Km.has_value());
  if (tank.litresPer100Km) {
    EXPECT_DOUBLE_EQ(*tank.litresPer100Km, *GetParam().litresPer100Km);
  }
  EXPECT_DOUBLE_EQ(tank.cost, GetParam().cost);
  EXPECT_EQ(tank.costPaid, GetParam().costPaid);
  EXPECT_EQ(tank.odometerKm, GetParam().odometerKm);
}

// The later calibration scales the litres by new over old flow: 40 * 140 / 160 = 35, which gives 7
// l/100 km and a cost of 35 * 50 = 1750. The pumped 41 litres change neither the consumption nor
// the estimated cost; only an amount paid replaces the cost. An odometer record has to match the
// row in kind as well as in time.
INSTANTIATE_TEST_SUITE_P(
    Cases, TankFigures,
    testing::Values(
        TankCase{"RowAlone_CostEstimated", "", 40, 8, 2000, false, std::nullopt},
        TankCase{"Paid_CostAsPaid", Pump(kT1, 41, true, "1800"), 40, 8, 1800, true, std::nullopt},
        TankCase{"PumpedWithoutAmount_CostEstimated", Pump(kT1, 41, false), 40, 8, 2000, false,
                 std::nullopt},
        TankCase{"CalibratedLater_CorrectedAndCostOfTheCorrected",
                 "calibration,2026-01-06T08:00:00+03:00,160,140,1\n", 35, 7, 1750, false,
                 std::nullopt},
        TankCase{"CalibratedBefore_AsMeasured",
                 "calibration,2026-01-04T08:00:00+03:00,200,160,1\n", 40, 8, 2000, false,
                 std::nullopt},
        TankCase{"Odometer", "odometer," + kT1 + ",tank,10500\n", 40, 8, 2000, false, 10500},
        TankCase{"OdometerOfATripRowOfThatTime_NotTheTanks",
                 "odometer," + kT1 + ",trip,10500\n", 40, 8, 2000, false, std::nullopt}),
    [](const testing::TestParamInfo<TankCase>& info) { return info.param.name; });

TEST(FuelLog, NoDistance_NoLitresPer100Km) {
  // The litres are not zero, so a plain division would give infinity here; the figure has to be
  // absent instead.
  const FuelLog log = BuildFuelLog(Rows(TankLine(kT1, 0, 0.005)), {});
  ASSERT_EQ(log.tanks.size(), 1u);
  EXPECT_FALSE(log.tanks[0].litresPer100Km);
}

// A correction typed after the first entry replaces it: the last entry of a tank wins.
TEST(FuelLog, LaterPumpEntryOfATankReplacesTheEarlier) {
  const FuelLog log = BuildFuelLog(Rows(TankLine(kT1, 500, 40)),
                                   Records(Pump(kT1, 43, false, "2000") + Pump(kT1, 34.5, true)));
  ASSERT_EQ(log.tanks.size(), 1u);
  EXPECT_EQ(log.tanks[0].pumpedLitres, 34.5);
  // The later entry replaces the earlier one whole. It names no amount, so the 2000 of the first
  // entry must not be carried over.
  EXPECT_EQ(log.tanks[0].paid, std::nullopt);
  EXPECT_TRUE(log.tanks[0].full);
}

// Tank 1 measured at 160, then 160 -> 140; tank 2 measured at 140, then 140 -> 147; tank 3 at
// 147. After both, every tank reads as 147 would have measured it.
TEST(FuelLog, EarlierTanksCorrectedByEachCalibrationAfterThem) {
  // The corrections chain: tank 1 goes 40 * 140 / 160 = 35, then 35 * 147 / 140 = 36.75. Tank 2
  // takes only the second step, and tank 3, which is later than both calibrations, takes none.
  const std::string rows =
      TankLine(kT1, 500, 40, 160) + TankLine(kT3, 500, 35, 140) + TankLine(kT5, 500, 36.75, 147);
  const std::string first = "calibration,2026-01-06T08:00:00+03:00,160,140,1\n";
  const std::string second = "calibration,2026-01-20T08:00:00+03:00,140,147,2\n";

  const FuelLog afterOne = BuildFuelLog(Rows(rows), Records(first));
  ASSERT_EQ(afterOne.tanks.size(), 3u);
  EXPECT_DOUBLE_EQ(afterOne.tanks[0].correctedLitres, 35);
  EXPECT_DOUBLE_EQ(afterOne.tanks[1].correctedLitres, 35);
  EXPECT_DOUBLE_EQ(afterOne.tanks[2].correctedLitres, 36.75);

  const FuelLog afterTwo = BuildFuelLog(Rows(rows), Records(first + second));
  for (const FuelTank& tank : afterTwo.tanks) {
    // A tolerance is used because the first tank passes through two scalings, whose rounding may
    // differ in the last bits from the 36.75 typed here.
    EXPECT_NEAR(tank.correctedLitres, 36.75, 1e-12) << tank.timeText;
    EXPECT_NEAR(*tank.litresPer100Km, 7.35, 1e-12) << tank.timeText;
  }
  // The correction lives beside the row, not in it. Writing it back would scale the litres once
  // more each time the log is built.
  EXPECT_DOUBLE_EQ(afterTwo.tanks[0].row.fuelLitres, 40) << "the row stays as written";
  ASSERT_EQ(afterTwo.calibrations.size(), 2u);
}

// ---- Time zones ----

// Rows written at +03:00 and at +01:00 interleave by the instant, not by the wall clock; each
// is shown in its own wall clock, with its offset only where that is not the local one.
TEST(FuelLog, RowsOfTwoTimeZonesInTheOrderOfTheInstant) {
  // In a POSIX zone string the sign is reversed: -3 after the name means three hours ahead of UTC.
  // The local zone is fixed because the display text depends on it and would otherwise vary with
  // the machine.
  const TimeZone moscow("<+03>-3");
  const std::string a = "2026-06-01T10:00:00+03:00";  // 07:00 UTC
  const std::string b = "2026-06-01T08:30:00+01:00";  // 07:30 UTC
  const std::string c = "2026-06-01T10:15:00+03:00";  // 07:15 UTC
  // The rows are given in the order a, b, c, while the instants run a, c, b. Sorting by the text
  // of the time would put b first, as 08:30 comes before 10:00.
  const FuelLog log = BuildFuelLog(Rows(TankLine(a, 1, 1) + TankLine(b, 2, 1) +
                                        TankLine(c, 3, 1)), {});
  ASSERT_EQ(log.tanks.size(), 3u);
  EXPECT_EQ(log.tanks[0].timeText, a);
  EXPECT_EQ(log.tanks[1].timeText, c);
  EXPECT_EQ(log.tanks[2].timeText, b);
  // The display needs both the instant and the offset stored with the row: the offset gives the
  // wall clock and decides whether it is added to the text.
  const auto shown = [](const FuelTank& tank) {
    return DisplayTimeText(tank.row.time, tank.row.utcOffsetMinutes);
  };
  EXPECT_EQ(shown(log.tanks[0]), "2026-06-01 10:00");
  EXPECT_EQ(shown(log.tanks[1]), "2026-06-01 10:15");
  EXPECT_EQ(shown(log.tanks[2]), "2026-06-01 08:30 +01:00");
}

// ---- Totals and the trend ----

// A month is the row's own wall clock: 23:30 at -01:00 on 31 January is January, though it is
// 1 February in UTC.
TEST(FuelLog, TotalsPerMonthAndYearByTheRowsOwnDate) {
  // January has to collect kT1 and the late row of the 31st: 500 + 500 km and 40 + 35 litres, so
  // 7.5 l/100 km and 75 * 50 = 3750. If the month were taken in UTC or in local time at +03:00,
  // the late row would land in February.
  const std::string rows = TankLine("2025-12-20T08:00:00+03:00", 400, 30) +
                           TankLine(kT1, 500, 40) + TankLine("2026-01-31T23:30:00-01:00", 500, 35) +
                           TankLine(kT5, 250, 20);
  // The 20 litres of this tank would be estimated at 1000, so the paid 1100 can be told apart in
  // the totals: 1100 / 250 * 100 = 440 per 100 km.
  const FuelLog log = BuildFuelLog(Rows(rows), Records(Pump(kT5, 21, true, "1100")));
  const std::vector<FuelTotals> months = MonthlyTotals(log);
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].year, 2025);
  EXPECT_EQ(months[0].month, 12u);
  EXPECT_EQ(months[1].year, 2026);
  EXPECT_EQ(months[1].month, 1u);
  EXPECT_EQ(months[1].tanks, 2);
  EXPECT_DOUBLE_EQ(months[1].distanceKm, 1000);
  EXPECT_DOUBLE_EQ(months[1].litres, 75);
  EXPECT_DOUBLE_EQ(*months[1].litresPer100Km, 7.5);
  EXPECT_DOUBLE_EQ(months[1].cost, 3750);
  EXPECT_DOUBLE_EQ(*months[1].costPer100Km, 375);
  EXPECT_EQ(months[2].month, 2u);
  EXPECT_DOUBLE_EQ(months[2].cost, 1100) << "as paid";
  EXPECT_DOUBLE_EQ(*months[2].costPer100Km, 440);

  const std::vector<FuelTotals> years = YearlyTotals(log);
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(years[0].year, 2025);
  // Month 0 marks a total that covers a whole year.
  EXPECT_EQ(years[0].month, 0u);
  EXPECT_EQ(years[1].tanks, 3);
  EXPECT_DOUBLE_EQ(years[1].distanceKm, 1250);
  // Paid and estimated costs are summed together: 3750 for January and 1100 for February.
  EXPECT_DOUBLE_EQ(years[1].cost, 4850);

  const FuelTotals all = OverallTotals(log);
  EXPECT_EQ(all.tanks, 4);
  // The litres of the four tanks (30 + 40 + 35 + 20) over their kilometres (400 + 500 + 500 +
  // 250), about 7.58, and not the mean of the yearly figures.
  EXPECT_DOUBLE_EQ(*all.litresPer100Km, 125.0 / 1650 * 100);
}

// Each point is the litres over the distance of its window: a tiny tank of 87.5 l/100 km
// weighs by its 0.4 km, not as one tank in five.
TEST(FuelLog, RollingAverageWeighsTanksByDistance) {
  // The first tank is empty, so the series starts with a window that has no distance at all, and
  // the tiny tank later passes through the windows of three.
  const std::string rows = TankLine(kT1, 0, 0) + TankLine(kT2, 500, 40) +
                           TankLine(kT3, 0.4, 0.35) + TankLine(kT4, 500, 35) +
                           TankLine(kT5, 500, 40) + TankLine(kT6, 500, 45);
  const std::vector<std::optional<double>> average =
      RollingAverage(BuildFuelLog(Rows(rows), {}), 3);
  ASSERT_EQ(average.size(), 6u);
  // There is one point per tank, so the series stays aligned with the log; a window without
  // distance gives an empty point, not a shorter list.
  EXPECT_FALSE(average[0]);
  EXPECT_DOUBLE_EQ(*average[1], 8);
  EXPECT_DOUBLE_EQ(*average[2], 40.35 / 500.4 * 100);
  // The window holds tanks 2 to 4: 0.35 + 35 + 40 litres over 0.4 + 500 + 500 km, about 7.53. A
  // mean of the three tanks' own figures would be about 34.2.
  EXPECT_DOUBLE_EQ(*average[4], 75.35 / 1000.4 * 100);
  // The tiny tank has left the window, and 35 + 40 + 45 litres over 1500 km make 8.
  EXPECT_DOUBLE_EQ(*average[5], 120.0 / 1500 * 100);
}

// ---- The calibration ----

std::vector<FuelSpan> OneSpan(double pumped, double measured, double km = 500) {
  // The span claims the single tank 0. The default distance is long enough to count, so a test
  // that varies only the litres is not turned down for its kilometres.
  return {FuelSpan{{0}, pumped, measured, km}};
}

// Fill-to-fill: a partial fill between two full ones adds its pumped and measured litres to
// the span; the first full fill only opens it.
TEST(FuelCalibration, PartialFillBetweenFullOnesCountsInTheSpan) {
  const std::string rows =
      TankLine(kT1, 400, 33) + TankLine(kT2, 250, 18) + TankLine(kT3, 300, 22);
  const FuelLog log = BuildFuelLog(
      Rows(rows), Records(Pump(kT1, 30, true) + Pump(kT2, 20, false) + Pump(kT3, 25, true)));
  const std::vector<FuelSpan> spans = FullFillSpans(log);
  ASSERT_EQ(spans.size(), 1u);
  // Tanks are named by their index in the log. Tank 0 is missing because its fuel was burnt before
  // the fill that opened the span.
  EXPECT_EQ(spans[0].tanks, (std::vector<std::size_t>{1, 2}));
  EXPECT_DOUBLE_EQ(spans[0].pumpedLitres, 45);
  EXPECT_DOUBLE_EQ(spans[0].correctedLitres, 40);
  EXPECT_DOUBLE_EQ(spans[0].distanceKm, 550);

  const auto suggestion = SuggestCalibration(log, 160);
  // The result is either a suggestion or a reason for having none; asserting which one it is keeps
  // the next line from throwing.
  ASSERT_TRUE(std::holds_alternative<CalibrationSuggestion>(suggestion));
  const auto& s = std::get<CalibrationSuggestion>(suggestion);
  // The factor is pumped over measured litres, 45 / 40 = 1.125, and the suggested flow is the
  // current one times that: 160 * 1.125 = 180.
  EXPECT_DOUBLE_EQ(s.factor, 1.125);
  EXPECT_DOUBLE_EQ(s.suggestedInjVol, 180);
  EXPECT_EQ(s.tanks, 2);
  EXPECT_EQ(s.spans, 1);
  EXPECT_TRUE(s.withinBounds);
}

// A fill nobody wrote down breaks the span: the litres it put in are unknown.
TEST(FuelCalibration, FillWithoutPumpedLitresBreaksTheSpan) {
  const std::string rows = TankLine(kT1, 400, 33) + TankLine(kT2, 250, 18) +
                           TankLine(kT3, 300, 22) + TankLine(kT4, 300, 22);
  // The second tank has no pump record, so nothing is counted from kT1 to kT3. The full fill at
  // kT3 still opens a new span, which kT4 closes, and that is why only tank 3 is listed.
  const FuelLog log =
      BuildFuelLog(Rows(rows), Records(Pump(kT1, 30, true) + Pump(kT3, 25, true) +
                                       Pump(kT4, 24.2, true)));
  const std::vector<FuelSpan> spans = FullFillSpans(log);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].tanks, (std::vector<std::size_t>{3}));
}

// An all-zero row of an older file (a double press) lies inside a span without breaking it.
TEST(FuelCalibration, EmptyRowOfAnOlderFileIsNoPartOfTheSpan) {
  // The hours are passed as 0 because the helper's default of 1 would leave the row not quite
  // empty. The empty row keeps its index 1 in the log, so the span names tank 2.
  const std::string rows =
      TankLine(kT1, 400, 33) + TankLine(kT2, 0, 0, 160, 0) + TankLine(kT3, 300, 22);
  const FuelLog log = BuildFuelLog(Rows(rows), Records(Pump(kT1, 30, true) + Pump(kT3, 25, true)));
  ASSERT_EQ(FullFillSpans(log).size(), 1u);
  EXPECT_EQ(FullFillSpans(log)[0].tanks, (std::vector<std::size_t>{2}));
}

// The ratio of the sums: a small span that is 25 % off moves the factor by its share of the
// litres (10 of 50), not as one span of two.
TEST(FuelCalibration, SpansWeightedByLitres) {
  const std::string rows =
      TankLine(kT1, 400, 33) + TankLine(kT2, 100, 8) + TankLine(kT3, 500, 40);
  const FuelLog log = BuildFuelLog(
      Rows(rows), Records(Pump(kT1, 30, true) + Pump(kT2, 10, true) + Pump(kT3, 40, true)));
  const auto s = std::get<CalibrationSuggestion>(SuggestCalibration(log, 160));
  // Pumped 10 + 40 over measured 8 + 40 gives about 1.042; the mean of the two ratios, 1.25 and 1,
  // would be 1.125.
  EXPECT_DOUBLE_EQ(s.factor, 50.0 / 48);
  EXPECT_EQ(s.spans, 2);
  EXPECT_EQ(s.tanks, 2);
}

// The latest spans only; and the litres of tanks measured before a calibration count as
// corrected, so a calibration already made is not suggested again.
TEST(FuelCalibration, LatestSpansOnlyCorrectedToTheLatestCalibration) {
  // The second tank, 10 litres measured against 100 pumped, is bait: it belongs to the oldest of
  // the five spans and would pull the factor well above 1 if more than the latest three were used.
  const std::string rows = TankLine(kT1, 400, 33) + TankLine(kT2, 500, 10) +
                           TankLine(kT3, 500, 40) + TankLine(kT4, 500, 40) +
                           TankLine(kT5, 500, 40) + TankLine(kT6, 500, 32, 128);
  const std::string pumps = Pump(kT1, 30, true) + Pump(kT2, 100, true) + Pump(kT3, 32, true) +
                            Pump(kT4, 32, true) + Pump(kT5, 32, true) + Pump(kT6, 32, true);
  // The date lies between kT5 and kT6, so the 40 litres of the earlier tanks count as 40 * 128 /
  // 160 = 32 and match the 32 pumped. Uncorrected, the latest three spans would give 96 / 112 and
  // suggest the same change a second time.
  const std::string calibration = "calibration,2026-02-03T08:00:00+03:00,160,128,3\n";
  const FuelLog log = BuildFuelLog(Rows(rows), Records(pumps + calibration));
  ASSERT_EQ(FullFillSpans(log).size(), 5u);
  const auto s = std::get<CalibrationSuggestion>(SuggestCalibration(log, 128));
  EXPECT_EQ(s.spans, 3);
  EXPECT_DOUBLE_EQ(s.factor, 1);
  EXPECT_DOUBLE_EQ(s.suggestedInjVol, 128);
}

// A span with no distance or a few millilitres says nothing of the injectors: passed over
// for the span before it.
TEST(FuelCalibration, IdleOrTinySpansPassedOver) {
  // The last two spans would give factors of 8 and 8000 if they counted. Only the span closed at
  // kT2 is left, with 44 / 40 = 1.1.
  const std::string rows = TankLine(kT1, 400, 33) + TankLine(kT2, 500, 40) +
                           TankLine(kT3, 0, 5) + TankLine(kT4, 0.1, 0.005);
  const FuelLog log = BuildFuelLog(Rows(rows), Records(Pump(kT1, 30, true) + Pump(kT2, 44, true) +
                                                       Pump(kT3, 40, true) + Pump(kT4, 40, true)));
  const auto s = std::get<CalibrationSuggestion>(SuggestCalibration(log, 160));
  EXPECT_EQ(s.spans, 1);
  EXPECT_DOUBLE_EQ(s.factor, 1.1);
}

struct BoundsCase {
  double pumped;
  double measured;
  bool within;
};

class CalibrationBounds : public testing::TestWithParam<BoundsCase> {};

TEST_P(CalibrationBounds, FactorWithinHalfToTwiceOnly) {
  // A suggestion comes back even when the factor is out of bounds; the flag alone tells the
  // caller, so it has to be looked at before the value is used.
  const auto s = std::get<CalibrationSuggestion>(
      SuggestCalibration(OneSpan(GetParam().pumped, GetParam().measured), 160));
  EXPECT_DOUBLE_EQ(s.factor, GetParam().pumped / GetParam().measured);
  EXPECT_EQ(s.withinBounds, GetParam().within);
}

// Both limits belong to the range: 20 / 40 = 0.5 and 80 / 40 = 2 pass, while 0.49 and 2.01 just
// beside them do not.
INSTANTIATE_TEST_SUITE_P(Cases, CalibrationBounds,
                         testing::Values(BoundsCase{19.6, 40, false}, BoundsCase{20, 40, true},
                                         BoundsCase{80, 40, true}, BoundsCase{80.4, 40, false},
                                         BoundsCase{40, 5, false}));

TEST(FuelCalibration, NothingToRestOnOrNoFlow_NoSuggestion) {
  // Three ways to have nothing to rest on: no span at all, only 1.5 measured litres, and a
  // distance of 0. All of them give the same reason.
  EXPECT_EQ(std::get<NoSuggestion>(SuggestCalibration(std::vector<FuelSpan>{}, 160)),
            NoSuggestion::NoSpan);
  EXPECT_EQ(std::get<NoSuggestion>(SuggestCalibration(OneSpan(40, 1.5), 160)),
            NoSuggestion::NoSpan);
  EXPECT_EQ(std::get<NoSuggestion>(SuggestCalibration(OneSpan(40, 30, 0), 160)),
            NoSuggestion::NoSpan);
  // The span itself is good here, so the flow must be what is refused. NaN is listed because every
  // ordered comparison with it is false, and a test for flow <= 0 alone would let it through.
  for (const double flow : {0.0, -160.0, std::nan("")}) {
    EXPECT_EQ(std::get<NoSuggestion>(SuggestCalibration(OneSpan(40, 30), flow)),
              NoSuggestion::BadInjVol);
  }
}

TEST(FuelCalibration, ChosenTanksMakeOneSpan) {
  const FuelLog log =
      BuildFuelLog(Rows(TankLine(kT1, 400, 33) + TankLine(kT2, 300, 22) + TankLine(kT3, 1, 2)),
                   {});
  // The caller picks the tanks and gives one pumped total for them, so no pump records are needed.
  // Tank 2 is not chosen and must add nothing: 33 + 22 = 55 litres, 400 + 300 = 700 km, and a
  // factor of 66 / 55 = 1.2.
  const FuelSpan span = SpanOfTanks(log, {0, 1}, 66);
  EXPECT_DOUBLE_EQ(span.correctedLitres, 55);
  EXPECT_DOUBLE_EQ(span.distanceKm, 700);
  const auto s = std::get<CalibrationSuggestion>(SuggestCalibration({span}, 160));
  EXPECT_DOUBLE_EQ(s.factor, 1.2);
  EXPECT_EQ(s.tanks, 2);
}

// ---- From disk ----

class FuelLogOnDisk : public testing::Test {
 protected:
  // Must stay declared before the path below, since members are initialised in order of
  // declaration and the path is built from this folder.
  support::TempDir dir_{"fuel_log_test"};
  // Only the path is made here; a test that needs the file writes it, and the one for a missing
  // history relies on its absence.
  const std::string history_ = dir_ / "history.csv";
};

// A history file of an older program, with no companion: the same rows, nothing told.
TEST_F(FuelLogOnDisk, OlderHistoryWithoutCompanion_ReadAsBefore) {
  const std::string rows = TankLine(kT1, 500, 40) +
                           "2026-01-06T08:00:00+03:00,trip,20,1.5,7.5,75,0.5,40,160,6,50\n" +
                           TankLine(kT2, 0, 0);
  support::PutFile(history_, std::string(kHistoryHeader) + rows);
  const FuelLogRead read = ReadFuelLog(history_);
  EXPECT_FALSE(read.historyError);
  EXPECT_TRUE(read.notices.empty());
  // The same lines parsed from memory serve as the expectation, so the test compares reading from
  // disk with plain parsing. Tanks and trips land in separate lists, hence the indices 0, 2 and 1
  // below.
  const std::vector<HistoryRow> expected = Rows(rows);
  ASSERT_EQ(read.log.tanks.size(), 2u);
  ASSERT_EQ(read.log.trips.size(), 1u);
  EXPECT_EQ(HistoryRowText(read.log.tanks[0].row), HistoryRowText(expected[0]));
  EXPECT_EQ(HistoryRowText(read.log.trips[0]), HistoryRowText(expected[1]));
  EXPECT_EQ(HistoryRowText(read.log.tanks[1].row), HistoryRowText(expected[2]));
  for (const FuelTank& tank : read.log.tanks) {
    // Compared exactly: without a calibration the litres must pass through untouched, not scaled
    // by a factor that is merely close to 1.
    EXPECT_EQ(tank.correctedLitres, tank.row.fuelLitres);
    EXPECT_FALSE(tank.pumpedLitres);
    EXPECT_FALSE(tank.odometerKm);
  }
}

TEST_F(FuelLogOnDisk, DamagedCompanionLineToldWithItsLineAndTheRestCounts) {
  support::PutFile(history_, std::string(kHistoryHeader) + TankLine(kT1, 500, 40));
  support::PutFile(CompanionPathFor(history_),
                   std::string(kFuelHeader) + "pump,garbage\n" + Pump(kT1, 44, true));
  const FuelLogRead read = ReadFuelLog(history_);
  ASSERT_EQ(read.notices.size(), 1u);
  EXPECT_EQ(read.notices[0], CompanionPathFor(history_) +
                                 ":2: pump: expected 6 fields, found 2; the line is left out");
  ASSERT_EQ(read.log.tanks.size(), 1u);
  EXPECT_EQ(read.log.tanks[0].pumpedLitres, 44);
}

TEST_F(FuelLogOnDisk, MissingHistoryIsAnError) {
  const FuelLogRead read = ReadFuelLog(history_);
  ASSERT_TRUE(read.historyError);
  // This is the system's own text for ENOENT, so the check depends on the C library's English
  // messages.
  EXPECT_EQ(read.historyError->message, "No such file or directory");
}

// The window reads the log on its own thread: a FIFO named as the history, or as its companion,
// must not wait for a writer that never comes.
TEST_F(FuelLogOnDisk, FifoAsHistoryOrCompanion_IsAnErrorAndNoWait) {
  // Opening a FIFO for reading normally blocks until a writer opens it, so a mistake here would
  // show as a hang and not as a failed check; the guard is there to limit the wait.
  HangGuard guard("reading a FIFO as the fuel log", std::chrono::seconds(10));
  ASSERT_EQ(mkfifo(history_.c_str(), 0600), 0);
  const FuelLogRead fifoHistory = ReadFuelLog(history_);
  ASSERT_TRUE(fifoHistory.historyError);
  EXPECT_EQ(fifoHistory.historyError->message, "Invalid argument");

  // The FIFO has to go before the real history is written under the same name: a plain open for
  // writing would itself wait, for a reader.
  ASSERT_EQ(unlink(history_.c_str()), 0);
  support::PutFile(history_, std::string(kHistoryHeader) + TankLine(kT1, 500, 40));
  ASSERT_EQ(mkfifo(CompanionPathFor(history_).c_str(), 0600), 0);
  const FuelLogRead fifoCompanion = ReadFuelLog(history_);
  // An unreadable companion costs one notice and its records, while the history still loads with
  // its tank.
  EXPECT_FALSE(fifoCompanion.historyError);
  EXPECT_EQ(fifoCompanion.log.tanks.size(), 1u);
  EXPECT_EQ(fifoCompanion.notices.size(), 1u);
}

TEST(FuelLog, CompanionBesideTheHistory) {
  // The ending is added to the whole file name and does not replace .csv, so two histories that
  // differ only in their extension keep separate companions.
  EXPECT_EQ(CompanionPathFor("/home/car/history.csv"), "/home/car/history.csv.fuel");
}

}  // namespace
