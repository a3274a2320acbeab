#pragma once
// The consumption chart: l/100 km of each tank row as a bar, in file order and dated along the
// horizontal axis, with the average of all tanks (total litres / total km x 100) as a
// horizontal line across the plot. Drawn with QPainter on a QImage, so it needs a
// QGuiApplication but no display. The bars and the line are drawn without antialiasing in
// exactly these colours, over a white background with grey grid lines.

#include <QColor>

#include <string>
#include <vector>

#include "tools/nivra-history/history_csv.h"

namespace history {

inline constexpr int kChartWidthPx = 800;
inline constexpr int kChartHeightPx = 400;
inline const QColor kBarColor{0x2E, 0x6D, 0xB4};
inline const QColor kAverageColor{0xD6, 0x27, 0x28};

// Writes the PNG. An error text when the history has no tank row or the file cannot be written.
std::optional<std::string> WriteChart(const std::vector<HistoryRow>& rows,
                                      const std::string& pngPath);

}  // namespace history
