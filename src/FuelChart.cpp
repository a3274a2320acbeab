/*
 * Turns a fuel log and its rolling figures into chart data: points placed from 0 to 1 by time, a
 * consumption axis with round limits, and calendar ticks. One pass places the points and finds the
 * range, the axis follows from that, and only then are points above it marked. The tanks must be
 * in time order, since the first and last set the time scale.
 */
#include "src/FuelChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>

namespace {

constexpr int kMaxMonthTicks = 24;
// Room beyond the values that set the scale: a tenth of their range, at least 1 l/100 km.
constexpr double kPaddingShare = 0.1;
constexpr double kMinPaddingLitresPer100Km = 1;

std::time_t MonthStart(int year, int month) {  // month 0..11, may run past 11
  std::tm tm{};
  tm.tm_year = year - 1900 + month / 12;
  tm.tm_mon = month % 12;
  tm.tm_mday = 1;
  // With -1 mktime decides whether summer time applies; a fixed 0 would shift summer months off
  // local midnight.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::tm LocalTm(std::time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  return tm;
}

double MedianDistanceKm(const FuelLog& log) {
  std::vector<double> distances;
  for (const FuelTank& tank : log.tanks) distances.push_back(tank.row.distanceKm);
  if (distances.empty()) return 0;
  // An even count takes the upper middle value: 300, 400, 500 and 600 km give 500.
  std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
  return distances[distances.size() / 2];
}

// 1, 2 or 5 times a power of ten: about five grid lines up to `top`.
double NiceStep(double top) {
  // `top` must be above 0 for the logarithm. A top of 7 gives raw 1.4 and step 2.
  const double raw = top / 5;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (const double step : {1.0, 2.0, 5.0}) {
    if (step * power >= raw) return step * power;
  }
  return 10 * power;
}

std::vector<FuelChartTick> Ticks(std::time_t first, std::time_t last,
                                 const std::function<double(std::time_t)>& xOf) {
  std::vector<FuelChartTick> ticks;
  const std::tm from = LocalTm(first);
  const std::tm to = LocalTm(last);
  const int months = (to.tm_year - from.tm_year) * 12 + (to.tm_mon - from.tm_mon);
  const bool byMonth = months <= kMaxMonthTicks;
  // Starts after the first tank's month, so ticks stay within the chart: November to February
  // gives 11, 12 and 13, which are December, January and February.
  for (int month = from.tm_mon + 1; month <= from.tm_mon + months; ++month) {
    const int year = from.tm_year + 1900 + month / 12;
    const bool yearStart = month % 12 == 0;
    if (!byMonth && !yearStart) continue;
    FuelChartTick tick;
    tick.x = xOf(MonthStart(from.tm_year + 1900, month));
    tick.yearStart = yearStart;
    char text[8];
    if (byMonth) {
      std::snprintf(text, sizeof text, "%02d", month % 12 + 1);
      tick.month = text;
    }
    if (yearStart || ticks.empty()) {
      std::snprintf(text, sizeof text, "%04d", year);
      tick.year = text;
    }
    ticks.push_back(tick);
  }
  return ticks;
}

}  // namespace

FuelChartData MakeFuelChart(const FuelLog& log,
                            const std::vector<std::optional<double>>& rolling) {
  FuelChartData chart;
  if (log.tanks.empty()) return chart;
  const std::time_t first = log.tanks.front().row.time;
  const std::time_t last = log.tanks.back().row.time;
  const auto xOf = [&](std::time_t time) {
    if (last == first) return 0.5;
    return double(time - first) / double(last - first);
  };
  const double shortBelowKm = kChartScaleShare * MedianDistanceKm(log);
  double highest = 0;
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < log.tanks.size(); ++i) {
    const FuelTank& tank = log.tanks[i];
    FuelChartPoint point;
    point.x = xOf(tank.row.time);
    point.litresPer100Km = tank.litresPer100Km;
    if (i < rolling.size()) point.rolling = rolling[i];
    point.shortTank = tank.row.distanceKm < shortBelowKm;
    // A short tank's own figure is left out of the scale, but its rolling figure still counts.
    for (const std::optional<double>& value :
         {point.shortTank ? std::nullopt : point.litresPer100Km, point.rolling}) {
      if (!value || !std::isfinite(*value)) continue;
      highest = std::max(highest, *value);
      lowest = std::min(lowest, *value);
    }
    chart.points.push_back(point);
  }
  if (highest > 0) {
    const double padding =
        std::max((highest - lowest) * kPaddingShare, kMinPaddingLitresPer100Km);
    // Values from 7 to 9 get padding 1, a span of 4 and step 1, so the axis runs from 6 to 10.
    const double step = NiceStep(highest - lowest + 2 * padding);
    chart.stepLitresPer100Km = step;
    chart.bottomLitresPer100Km = std::max(0.0, std::floor((lowest - padding) / step) * step);
    chart.topLitresPer100Km = std::ceil((highest + padding) / step) * step;
  }
  for (FuelChartPoint& point : chart.points) {
    point.clipped = point.litresPer100Km && *point.litresPer100Km > chart.topLitresPer100Km;
  }
  // Tanks all at one time sit at 0.5 and get no ticks.
  if (last > first) chart.ticks = Ticks(first, last, xOf);
  return chart;
}
