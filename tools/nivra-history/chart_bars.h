#pragma once
// The chart's bars: one per tank row, as little of the row as the chart draws, so that a long
// history's bars fit in memory; and the label under each bar. No Qt.

#include <cstdint>
#include <ctime>
#include <string>

#include "src/History.h"

namespace history {

struct ChartBar {
  std::time_t time = 0;
  std::int32_t utcOffsetMinutes = 0;  // of the row's local time
  double lPer100Km = 0;
};

ChartBar BarOf(const HistoryRow& row);

// Two lines: the date of the row's local time ("2026-12-21", or "12-21" with `shortDate`) over
// its time of day ("07:25"), so that refuels of one day are told apart.
struct BarLabel {
  std::string date;
  std::string time;
};
BarLabel LabelOf(const ChartBar& bar, bool shortDate);

}  // namespace history
