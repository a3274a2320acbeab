/*
 * Reduces history rows to bars and derives what is drawn around them: axis labels, rolling
 * averages and the top of the scale. The functions keep no state and work on the whole list, which
 * must be in time order for labels and averages to make sense.
 */
#include "tools/nivra-history/chart_bars.h"

#include <algorithm>

namespace history {

ChartBar BarOf(const HistoryRow& row) {
  return ChartBar{row.time, row.utcOffsetMinutes, row.litresPer100Km, row.distanceKm,
                  row.fuelLitres};
}

namespace {

// 2026-12-21T07:25:41+03:00
std::string TimeText(const ChartBar& bar) {
  HistoryRow row;
  row.time = bar.time;
  row.utcOffsetMinutes = bar.utcOffsetMinutes;
  return HistoryTimeText(row);
}

}  // namespace

BarLabel LabelAt(const std::vector<ChartBar>& bars, std::size_t i) {
  const std::string text = TimeText(bars[i]);
  // In 2026-12-21T07:25:41+03:00 the first 10 characters are the date, and 5 from position 11,
  // past the T, are 07:25.
  BarLabel label{text.substr(0, 10), text.substr(11, 5)};
  // Refuels of one date follow each other; a date shared with a neighbour keeps its times.
  const bool shared = (i > 0 && TimeText(bars[i - 1]).substr(0, 10) == label.date) ||
                      (i + 1 < bars.size() && TimeText(bars[i + 1]).substr(0, 10) == label.date);
  if (!shared) label.time.clear();
  return label;
}

std::vector<std::optional<double>> RollingAverages(const std::vector<ChartBar>& bars) {
  std::vector<std::optional<double>> averages;
  averages.reserve(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    double km = 0, litres = 0;
    // Compared before subtracting because the index is unsigned and would wrap near the start.
    // With a window of 3, bar 5 sums bars 3 to 5 and bar 1 sums 0 and 1.
    for (std::size_t j = i + 1 > ::kRollingTanks ? i + 1 - ::kRollingTanks : 0; j <= i; ++j) {
      km += bars[j].distanceKm;
      litres += bars[j].fuelL;
    }
    averages.push_back(km > 0 ? std::optional<double>(litres / km * 100) : std::nullopt);
  }
  return averages;
}

double ScaleTop(const std::vector<ChartBar>& bars, const std::vector<double>& alsoShown) {
  std::vector<double> distances;
  for (const ChartBar& bar : bars) distances.push_back(bar.distanceKm);
  double medianKm = 0;
  if (!distances.empty()) {
    // An even count takes the upper middle: 100, 300, 400 and 500 km give 400. nth_element
    // reorders, hence the copied distances.
    const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
    std::nth_element(distances.begin(), middle, distances.end());
    medianKm = *middle;
  }
  double top = 0;
  for (const ChartBar& bar : bars) {
    if (bar.distanceKm >= kChartScaleShare * medianKm) top = std::max(top, bar.lPer100Km);
  }
  // The averages count in full, with no distance test, so their line always fits the scale.
  for (double value : alsoShown) top = std::max(top, value);
  return top;
}

}  // namespace history
