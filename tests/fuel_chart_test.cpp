// The trend chart's geometry: a tiny tank does not set the scale, the time axis's ticks fall on
// month or year starts at their place in time, and a lone tank sits in the middle.

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/FuelChart.h"

namespace {

class FuelChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "MSK-3", 1);
    tzset();
  }
  // A tank at local noon of the date, with its l/100 km over `km`.
  void AddTank(int year, int month, int day, double km, double litresPer100Km) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    FuelTank tank;
    tank.row.time = mktime(&tm);
    tank.row.utcOffsetMinutes = 180;
    tank.row.distanceKm = km;
    tank.litresPer100Km = litresPer100Km;
    log.tanks.push_back(tank);
  }
  FuelLog log;
};

// Each tick as "month/year", either part empty where it is not shown.
std::vector<std::string> Labels(const FuelChartData& chart) {
  std::vector<std::string> labels;
  for (const FuelChartTick& tick : chart.ticks) labels.push_back(tick.month + "/" + tick.year);
  return labels;
}

// 0.4 km at 87.5 l/100 km among tanks of 400 km at 6 to 9: the scale is 5 to 10 in steps of 1,
// and the tiny tank is drawn clipped at its top.
TEST_F(FuelChartTest, TinyTank_DoesNotSetTheScaleAndIsClipped) {
  AddTank(2026, 1, 10, 400, 6);
  AddTank(2026, 1, 20, 0.4, 87.5);
  AddTank(2026, 2, 1, 420, 9);
  AddTank(2026, 2, 15, 380, 7.5);
  const FuelChartData chart = MakeFuelChart(log, {6.0, 6.1, 7.5, 7.5});
  EXPECT_EQ(chart.bottomLitresPer100Km, 5);
  EXPECT_EQ(chart.topLitresPer100Km, 10);
  EXPECT_EQ(chart.stepLitresPer100Km, 1);
  ASSERT_EQ(chart.points.size(), 4u);
  EXPECT_TRUE(chart.points[1].shortTank);
  EXPECT_TRUE(chart.points[1].clipped);
  for (const std::size_t i : {0u, 2u, 3u}) {
    EXPECT_FALSE(chart.points[i].shortTank) << i;
    EXPECT_FALSE(chart.points[i].clipped) << i;
  }
  EXPECT_EQ(chart.points[3].rolling, 7.5);
}

// Four months across a new year: a tick at each month start, the year under the first and
// under January, each where its instant falls between the first tank (0) and the last (1).
TEST_F(FuelChartTest, TimeAxis_MonthTicksWithTheYearAtItsStart) {
  AddTank(2025, 11, 15, 400, 7);
  AddTank(2026, 3, 10, 400, 8);
  const FuelChartData chart = MakeFuelChart(log, {});
  EXPECT_EQ(Labels(chart), (std::vector<std::string>{"12/2025", "01/2026", "02/", "03/"}));
  ASSERT_EQ(chart.ticks.size(), 4u);
  EXPECT_TRUE(chart.ticks[1].yearStart);
  EXPECT_FALSE(chart.ticks[0].yearStart);
  // 16 days and 12 hours of 115 days from 2025-11-15 12:00 to 2025-12-01 00:00.
  EXPECT_NEAR(chart.ticks[0].x, 15.5 / 115, 1e-9);
  EXPECT_NEAR(chart.ticks[3].x, (115 - 9.5) / 115, 1e-9);
  EXPECT_EQ(chart.points.front().x, 0);
  EXPECT_EQ(chart.points.back().x, 1);
}

// Beyond two years only the years are marked.
TEST_F(FuelChartTest, TimeAxis_YearsOnlyOverALongSpan) {
  AddTank(2022, 6, 1, 400, 7);
  AddTank(2026, 2, 1, 400, 8);
  EXPECT_EQ(Labels(MakeFuelChart(log, {})),
            (std::vector<std::string>{"/2023", "/2024", "/2025", "/2026"}));
}

TEST_F(FuelChartTest, LoneTank_InTheMiddleWithoutTicks) {
  AddTank(2026, 5, 5, 300, 7.2);
  const FuelChartData chart = MakeFuelChart(log, {7.2});
  ASSERT_EQ(chart.points.size(), 1u);
  EXPECT_EQ(chart.points[0].x, 0.5);
  EXPECT_TRUE(chart.ticks.empty());
  // 1 l/100 km around it, out to the steps of 0.5.
  EXPECT_EQ(chart.bottomLitresPer100Km, 6);
  EXPECT_EQ(chart.topLitresPer100Km, 8.5);
  EXPECT_EQ(chart.stepLitresPer100Km, 0.5);
}

TEST_F(FuelChartTest, NoTanks_AnEmptyChartWithItsDefaultScale) {
  const FuelChartData chart = MakeFuelChart(log, {});
  EXPECT_TRUE(chart.points.empty());
  EXPECT_TRUE(chart.ticks.empty());
  EXPECT_GT(chart.topLitresPer100Km, 0);
}

}  // namespace
