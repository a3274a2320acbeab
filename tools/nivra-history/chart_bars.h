#pragma once
// The chart's bars: one per tank, as little of it as the chart draws, so that a long history's
// bars fit in memory; the labels of the time axis under them; the rolling average over them;
// and which bars set the scale. No Qt.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "src/FuelChart.h"
#include "src/FuelLog.h"
#include "src/History.h"

namespace history {

struct ChartBar {
  std::time_t time = 0;
  std::int32_t utcOffsetMinutes = 0;  // of the row's local time
  double lPer100Km = 0;
  double distanceKm = 0;
  double fuelL = 0;
};

ChartBar BarOf(const HistoryRow& row);

// The label under a bar: the date of its local time ("2026-12-21", the year always kept), and
// under it the time of day ("07:25") only where another refuel falls on the same date, so that
// the refuels of one day are told apart and the others keep the axis quiet.
struct BarLabel {
  std::string date;
  std::string time;  // empty where the date alone names the refuel
};
// The label of bars[i], whose neighbours tell whether its date is shared.
BarLabel LabelAt(const std::vector<ChartBar>& bars, std::size_t i);

// For each bar, the litres over the km of it and the kRollingTanks - 1 bars before it (fewer
// at the start), x 100: weighted by distance, so a short tank moves it little. Empty where
// those bars drove no distance. The fuel log's RollingAverage, on the chart's bars, which hold
// less of each tank than the log does.
std::vector<std::optional<double>> RollingAverages(const std::vector<ChartBar>& bars);

// The highest l/100 km the scale must show: that of `alsoShown` (the averages) and of the bars
// that drove at least kChartScaleShare of the median bar's distance, as the window's chart
// judges its tanks (src/FuelChart.h): a shorter one (an idle at the pump, a top-up in the
// yard) is drawn but does not set the scale, for its l/100 km can be ten times any real
// tank's. At least 0.
double ScaleTop(const std::vector<ChartBar>& bars, const std::vector<double>& alsoShown);

}  // namespace history
