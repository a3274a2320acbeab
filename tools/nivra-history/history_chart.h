#pragma once
// The consumption chart: l/100 km of each tank as a bar, in order, over a time axis that
// labels the bars with their dates (LabelAt); the average of all tanks (total litres / total
// km x 100) as a horizontal line across the plot, and the rolling average (RollingAverages) as
// a line from bar to bar; a legend for both above the plot. The scale is set by the tanks that
// are not short (ScaleTop): a short tank beyond it is drawn to the top and cut across. Drawn
// with QPainter on a QImage, so it needs a QGuiApplication but no display. The bars and the
// average are drawn without antialiasing in exactly these colours, over a white background
// with grey grid lines; the texts are in the tool's language.

#include <QColor>

#include <string>
#include <vector>

#include <optional>

#include "tools/nivra-history/chart_bars.h"
#include "tools/nivra-history/tool_language.h"

namespace history {

inline constexpr int kChartWidthPx = 800;
inline constexpr int kChartHeightPx = 400;
inline const QColor kBarColor{0x2E, 0x6D, 0xB4};
inline const QColor kAverageColor{0xD6, 0x27, 0x28};
inline const QColor kRollingColor{0xF0, 0x8C, 0x00};

// Writes the PNG of the tanks' bars, with the average of all tanks where there is one. An error
// text when there is no bar or the file cannot be written.
std::optional<std::string> WriteChart(const std::vector<ChartBar>& bars,
                                      std::optional<double> averageLPer100Km,
                                      const std::string& pngPath, Language language);

}  // namespace history
