#include "tools/nivra-history/history_chart.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "tools/nivra-history/history_table.h"

namespace history {
namespace {

constexpr int kLeftPx = 70;
constexpr int kRightPx = 24;
// The title's line and the legend's line above the plot: nothing is written over the bars.
constexpr int kTitleBaselinePx = 22;
constexpr int kLegendBaselinePx = 42;
constexpr int kTopPx = 56;
constexpr int kBottomPx = 64;
constexpr int kLegendSamplePx = 24;
// The cut across a bar that rises beyond the scale (a tank too short to set it).
constexpr int kCutFromTopPx = 6;
constexpr int kMaxBarWidthPx = 60;
constexpr double kBarShareOfSlot = 0.6;
constexpr int kWantedTicks = 5;

// A step of 1, 2 or 5 times a power of ten that cuts 0..top into about kWantedTicks parts.
double TickStep(double top) {
  const double rough = top / kWantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) return m * power;
  }
  return 10 * power;
}

int Decimals(double step) { return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step))); }

struct Scale {
  QRect plot;
  double top = 1;  // the value at the top of the plot; 0 is at its bottom
  int Y(double value) const {
    return plot.bottom() - static_cast<int>(std::lround(value / top * plot.height()));
  }
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

void DrawAxes(QPainter& p, const Scale& s, double step, Language language) {
  const QFontMetrics metrics(p.font());
  for (double v = 0; v <= s.top + step / 2; v += step) {
    const int y = s.Y(v);
    p.setPen(QColor(0xDD, 0xDD, 0xDD));
    if (v > 0) p.drawLine(s.plot.left() + 1, y, s.plot.right(), y);
    p.setPen(Qt::black);
    p.drawLine(s.plot.left() - 5, y, s.plot.left(), y);
    const QString label = Text(FixedText(v, Decimals(step), language));
    p.drawText(s.plot.left() - 8 - metrics.horizontalAdvance(label), y + metrics.ascent() / 2 - 1,
               label);
  }
  p.setPen(Qt::black);
  p.drawLine(s.plot.bottomLeft(), s.plot.topLeft());
  p.drawLine(s.plot.bottomLeft(), s.plot.bottomRight());
  p.save();
  p.translate(18, s.plot.center().y());
  p.rotate(-90);
  const QString yTitle = Text(Say(language, "l/100 km"));
  p.drawText(-metrics.horizontalAdvance(yTitle) / 2, 0, yTitle);
  p.restore();
  const QString xTitle = Text(Say(language, "refuel"));
  p.drawText(s.plot.center().x() - metrics.horizontalAdvance(xTitle) / 2,
             kChartHeightPx - 10, xTitle);
}

int SlotCentre(const Scale& s, double slot, std::size_t i) {
  return s.plot.left() + static_cast<int>(std::lround((static_cast<double>(i) + 0.5) * slot));
}

// Each bar from the axis to its value. A bar beyond the scale reaches the top of the plot and
// is cut across near it, so that it reads as broken rather than as the highest value shown.
void DrawBars(QPainter& p, const Scale& s, const std::vector<ChartBar>& bars, double slot) {
  const int barWidth = std::clamp(static_cast<int>(slot * kBarShareOfSlot), 1, kMaxBarWidthPx);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const int left = SlotCentre(s, slot, i) - barWidth / 2;
    const bool beyond = bars[i].lPer100Km > s.top;
    const int top = beyond ? s.plot.top() : s.Y(std::max(0.0, bars[i].lPer100Km));
    if (top >= s.plot.bottom()) continue;
    p.fillRect(QRect(QPoint(left, top), QPoint(left + barWidth - 1, s.plot.bottom() - 1)),
               kBarColor);
    if (beyond) {
      p.fillRect(QRect(left, top + kCutFromTopPx, barWidth, 3), Qt::white);
    }
  }
}

// The time axis: each labelled bar's date, over its time of day where the date is shared.
// Only every k-th bar is labelled where the slots are narrower than a date.
void DrawTimeAxis(QPainter& p, const Scale& s, const std::vector<ChartBar>& bars, double slot) {
  const QFontMetrics metrics(p.font());
  const int labelWidth = metrics.horizontalAdvance("2026-12-21") + 8;
  const size_t every = std::max<size_t>(1, static_cast<size_t>(std::ceil(labelWidth / slot)));
  p.setPen(Qt::black);
  for (size_t i = 0; i < bars.size(); i += every) {
    const int centre = SlotCentre(s, slot, i);
    p.drawLine(centre, s.plot.bottom(), centre, s.plot.bottom() + 4);
    int baseline = s.plot.bottom() + 6 + metrics.ascent();
    const BarLabel label = LabelAt(bars, i);
    for (const std::string& line : {label.date, label.time}) {
      const QString text = Text(line);
      p.drawText(centre - metrics.horizontalAdvance(text) / 2, baseline, text);
      baseline += metrics.lineSpacing();
    }
  }
}

void DrawAverage(QPainter& p, const Scale& s, double average) {
  p.fillRect(QRect(s.plot.left() + 1, s.Y(average) - 1, s.plot.width() - 1, 2), kAverageColor);
}

// The rolling average as a line from bar centre to bar centre, over the bars.
void DrawRolling(QPainter& p, const Scale& s, const std::vector<std::optional<double>>& rolling,
                 double slot) {
  p.setPen(QPen(kRollingColor, 2));
  std::optional<QPoint> last;
  for (std::size_t i = 0; i < rolling.size(); ++i) {
    if (!rolling[i]) {
      last.reset();
      continue;
    }
    const QPoint point(SlotCentre(s, slot, i), s.Y(std::min(*rolling[i], s.top)));
    if (last) p.drawLine(*last, point);
    last = point;
  }
}

// The legend's line above the plot: a sample of each line and what it shows.
void DrawLegend(QPainter& p, std::optional<double> average, bool rolling, Language language) {
  const QFontMetrics metrics(p.font());
  int x = kLeftPx;
  const auto entry = [&](const QColor& colour, const std::string& text) {
    p.fillRect(QRect(x, kLegendBaselinePx - metrics.ascent() / 2 - 1, kLegendSamplePx, 2),
               colour);
    x += kLegendSamplePx + 6;
    p.setPen(Qt::black);
    p.drawText(x, kLegendBaselinePx, Text(text));
    x += metrics.horizontalAdvance(Text(text)) + 24;
  };
  if (average) {
    entry(kAverageColor, Say(language, "average {}", {FixedText(*average, 2, language)}));
  }
  if (rolling) {
    entry(kRollingColor,
          Say(language, "rolling average of {} tanks", {std::to_string(::kRollingTanks)}));
  }
}

}  // namespace

std::optional<std::string> WriteChart(const std::vector<ChartBar>& bars,
                                      std::optional<double> average, const std::string& pngPath,
                                      Language language) {
  if (bars.empty()) return Say(language, "no refuel (tank row) in the history to chart");
  const std::vector<std::optional<double>> rolling = RollingAverages(bars);
  std::vector<double> lines;
  if (average) lines.push_back(*average);
  for (const std::optional<double>& value : rolling) {
    if (value) lines.push_back(*value);
  }
  double highest = ScaleTop(bars, lines);
  if (highest <= 0) highest = 1;
  const double step = TickStep(highest * 1.1);

  Scale scale;
  scale.plot = QRect(kLeftPx, kTopPx, kChartWidthPx - kLeftPx - kRightPx,
                     kChartHeightPx - kTopPx - kBottomPx);
  scale.top = std::ceil(highest * 1.1 / step) * step;

  QImage image(kChartWidthPx, kChartHeightPx, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font("Liberation Sans");
  font.setPixelSize(12);
  painter.setFont(font);
  const double slot = static_cast<double>(scale.plot.width()) / static_cast<double>(bars.size());
  DrawAxes(painter, scale, step, language);
  DrawBars(painter, scale, bars, slot);
  DrawTimeAxis(painter, scale, bars, slot);
  if (average) DrawAverage(painter, scale, *average);
  const bool rollingShown = bars.size() > 1;
  if (rollingShown) DrawRolling(painter, scale, rolling, slot);
  DrawLegend(painter, average, rollingShown, language);
  QFont titleFont = font;
  titleFont.setPixelSize(15);
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::black);
  painter.drawText(kLeftPx, kTitleBaselinePx,
                   Text(Say(language, "Fuel consumption per tank, l/100 km")));
  painter.end();
  if (!image.save(QString::fromStdString(pngPath), "PNG")) {
    return Say(language, "cannot write the chart to {}", {pngPath});
  }
  return std::nullopt;
}

}  // namespace history
