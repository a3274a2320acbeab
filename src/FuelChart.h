#pragma once
// The fuel log's trend chart as plain data: where each tank and its rolling average sit, the
// scale, and the time axis's ticks. The window paints it; nothing here needs Qt.
//
// x runs from 0 (the first tank's instant) to 1 (the last's); a single tank sits at 0.5.
// Values are l/100 km (corrected). The scale's top rests only on tanks that drove at least
// kChartScaleShare of the median tank's distance: a tank of a few hundred metres at the pump
// may read 90 l/100 km, and would flatten every other tank. Such a tank, and any value above
// the top, is drawn clipped at the top.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "src/FuelLog.h"

inline constexpr double kChartScaleShare = 0.1;

struct FuelChartPoint {
  double x = 0;
  std::optional<double> litresPer100Km;  // empty: no distance
  std::optional<double> rolling;         // the rolling average at this tank
  bool shortTank = false;  // below kChartScaleShare of the median distance
  bool clipped = false;   // above the scale's top
};

struct FuelChartTick {
  double x = 0;
  std::string month;  // "03"; empty on an axis of years
  std::string year;   // "2026" at a year's start and at the axis's first tick, else empty
  bool yearStart = false;
};

struct FuelChartData {
  std::vector<FuelChartPoint> points;
  // The value axis: from bottom to top in whole steps, a little beyond the values that set it,
  // so that the tanks' differences show; never below 0.
  double bottomLitresPer100Km = 0;
  double topLitresPer100Km = 10;
  double stepLitresPer100Km = 2;  // between the value axis's grid lines
  std::vector<FuelChartTick> ticks;
};

// The chart of `log`'s tanks, with `rolling` as RollingAverage gives it (one per tank). Ticks
// are at month starts in the process's time zone when the tanks span up to two years, else at
// year starts.
FuelChartData MakeFuelChart(const FuelLog& log, const std::vector<std::optional<double>>& rolling);
