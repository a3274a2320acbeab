#pragma once
// The consumption chart: l/100 km of each tank row as a bar, in file order, labelled with its
// date and time along the horizontal axis, with the average of all tanks (total litres / total km x 100) as a
// horizontal line across the plot. Drawn with QPainter on a QImage, so it needs a
// QGuiApplication but no display. The bars and the line are drawn without antialiasing in
// exactly these colours, over a white background with grey grid lines.

#include <QColor>

#include <string>
#include <vector>

#include <optional>

#include "tools/nivra-history/chart_bars.h"

namespace history {

inline constexpr int kChartWidthPx = 800;
inline constexpr int kChartHeightPx = 400;
inline const QColor kBarColor{0x2E, 0x6D, 0xB4};
inline const QColor kAverageColor{0xD6, 0x27, 0x28};

// Writes the PNG of the tanks' bars, with the average of all tanks where there is one. An error
// text when there is no bar or the file cannot be written.
std::optional<std::string> WriteChart(const std::vector<ChartBar>& bars,
                                      std::optional<double> averageLPer100Km,
                                      const std::string& pngPath);

}  // namespace history
