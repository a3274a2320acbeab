#include "tools/nivra-history/chart_bars.h"

namespace history {

ChartBar BarOf(const HistoryRow& row) {
  return ChartBar{row.time, row.utcOffsetMinutes, row.litresPer100Km};
}

BarLabel LabelOf(const ChartBar& bar, bool shortDate) {
  HistoryRow row;
  row.time = bar.time;
  row.utcOffsetMinutes = bar.utcOffsetMinutes;
  const std::string text = HistoryTimeText(row);  // 2026-12-21T07:25:41+03:00
  return BarLabel{shortDate ? text.substr(5, 5) : text.substr(0, 10), text.substr(11, 5)};
}

}  // namespace history
