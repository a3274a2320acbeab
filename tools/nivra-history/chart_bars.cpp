#include "tools/nivra-history/chart_bars.h"

#include <algorithm>

namespace history {

ChartBar BarOf(const HistoryRow& row) {
  return ChartBar{row.time, row.utcOffsetMinutes, row.litresPer100Km, row.distanceKm,
                  row.fuelLitres};
}

std::vector<BarLabel> LabelsOf(const std::vector<ChartBar>& bars) {
  std::vector<BarLabel> labels;
  labels.reserve(bars.size());
  for (const ChartBar& bar : bars) {
    HistoryRow row;
    row.time = bar.time;
    row.utcOffsetMinutes = bar.utcOffsetMinutes;
    const std::string text = HistoryTimeText(row);  // 2026-12-21T07:25:41+03:00
    labels.push_back(BarLabel{text.substr(0, 10), text.substr(11, 5)});
  }
  // Refuels of one date follow each other; a date shared with a neighbour keeps its times.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool shared = (i > 0 && labels[i - 1].date == labels[i].date) ||
                        (i + 1 < labels.size() && labels[i + 1].date == labels[i].date);
    if (!shared) labels[i].time.clear();
  }
  return labels;
}

std::vector<std::optional<double>> RollingAverages(const std::vector<ChartBar>& bars) {
  std::vector<std::optional<double>> averages;
  averages.reserve(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    double km = 0, litres = 0;
    for (std::size_t j = i + 1 > ::kRollingTanks ? i + 1 - ::kRollingTanks : 0; j <= i; ++j) {
      km += bars[j].distanceKm;
      litres += bars[j].fuelL;
    }
    averages.push_back(km > 0 ? std::optional<double>(litres / km * 100) : std::nullopt);
  }
  return averages;
}

double ScaleTop(const std::vector<ChartBar>& bars, const std::vector<double>& alsoShown) {
  const bool anyLong = std::any_of(bars.begin(), bars.end(), [](const ChartBar& bar) {
    return bar.distanceKm >= kScaleMinKm;
  });
  double top = 0;
  for (const ChartBar& bar : bars) {
    if (!anyLong || bar.distanceKm >= kScaleMinKm) top = std::max(top, bar.lPer100Km);
  }
  for (double value : alsoShown) top = std::max(top, value);
  return top;
}

}  // namespace history
