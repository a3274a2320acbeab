#include "tools/nivra-history/history_chart.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "tools/nivra-history/history_table.h"

namespace history {
namespace {

constexpr int kLeftPx = 70;
constexpr int kRightPx = 24;
constexpr int kTopPx = 44;
constexpr int kBottomPx = 64;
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

void DrawAxes(QPainter& p, const Scale& s, double step) {
  const QFontMetrics metrics(p.font());
  for (double v = 0; v <= s.top + step / 2; v += step) {
    const int y = s.Y(v);
    p.setPen(QColor(0xDD, 0xDD, 0xDD));
    if (v > 0) p.drawLine(s.plot.left() + 1, y, s.plot.right(), y);
    p.setPen(Qt::black);
    p.drawLine(s.plot.left() - 5, y, s.plot.left(), y);
    const QString label = QString::fromStdString(FixedText(v, Decimals(step)));
    p.drawText(s.plot.left() - 8 - metrics.horizontalAdvance(label), y + metrics.ascent() / 2 - 1,
               label);
  }
  p.setPen(Qt::black);
  p.drawLine(s.plot.bottomLeft(), s.plot.topLeft());
  p.drawLine(s.plot.bottomLeft(), s.plot.bottomRight());
  p.save();
  p.translate(18, s.plot.center().y());
  p.rotate(-90);
  const QString yTitle = "l/100 km";
  p.drawText(-metrics.horizontalAdvance(yTitle) / 2, 0, yTitle);
  p.restore();
  const QString xTitle = "refuel";
  p.drawText(s.plot.center().x() - metrics.horizontalAdvance(xTitle) / 2,
             kChartHeightPx - 10, xTitle);
}

// Each bar's date over its time of day: "2026-12-21" where the slot has room for it, else
// "12-21"; only every k-th where even that does not fit.
void DrawBars(QPainter& p, const Scale& s, const std::vector<ChartBar>& bars) {
  const QFontMetrics metrics(p.font());
  const double slot = static_cast<double>(s.plot.width()) / static_cast<double>(bars.size());
  const int barWidth =
      std::clamp(static_cast<int>(slot * kBarShareOfSlot), 1, kMaxBarWidthPx);
  const bool fullDate = metrics.horizontalAdvance("2026-12-21") + 8 <= slot;
  const int labelWidth = metrics.horizontalAdvance(fullDate ? "2026-12-21" : "12-21") + 8;
  const size_t every = std::max<size_t>(1, static_cast<size_t>(std::ceil(labelWidth / slot)));
  for (size_t i = 0; i < bars.size(); ++i) {
    const int centre = s.plot.left() + static_cast<int>(std::lround((i + 0.5) * slot));
    const int top = s.Y(std::max(0.0, bars[i].lPer100Km));
    if (top < s.plot.bottom()) {
      p.fillRect(QRect(QPoint(centre - barWidth / 2, top),
                       QPoint(centre - barWidth / 2 + barWidth - 1, s.plot.bottom() - 1)),
                 kBarColor);
    }
    if (i % every != 0) continue;
    const BarLabel label = LabelOf(bars[i], !fullDate);
    p.setPen(Qt::black);
    p.drawLine(centre, s.plot.bottom(), centre, s.plot.bottom() + 4);
    int baseline = s.plot.bottom() + 6 + metrics.ascent();
    for (const std::string& line : {label.date, label.time}) {
      const QString text = QString::fromStdString(line);
      p.drawText(centre - metrics.horizontalAdvance(text) / 2, baseline, text);
      baseline += metrics.lineSpacing();
    }
  }
}

void DrawAverage(QPainter& p, const Scale& s, double average) {
  const int y = s.Y(average);
  p.fillRect(QRect(s.plot.left() + 1, y - 1, s.plot.width() - 1, 2), kAverageColor);
  const QString label = "average " + QString::fromStdString(FixedText(average, 2));
  const QFontMetrics metrics(p.font());
  p.setPen(kAverageColor.darker(130));
  p.drawText(s.plot.right() - metrics.horizontalAdvance(label), y - 5, label);
}

}  // namespace

std::optional<std::string> WriteChart(const std::vector<ChartBar>& bars,
                                      std::optional<double> average,
                                      const std::string& pngPath) {
  if (bars.empty()) return std::string("no refuel (tank row) in the history to chart");
  double highest = average.value_or(0);
  for (const ChartBar& bar : bars) highest = std::max(highest, bar.lPer100Km);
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
  DrawAxes(painter, scale, step);
  DrawBars(painter, scale, bars);
  if (average) DrawAverage(painter, scale, *average);
  QFont titleFont = font;
  titleFont.setPixelSize(15);
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::black);
  painter.drawText(kLeftPx, 26, "Fuel consumption per tank, l/100 km");
  painter.end();
  if (!image.save(QString::fromStdString(pngPath), "PNG")) {
    return "cannot write the chart to " + pngPath;
  }
  return std::nullopt;
}

}  // namespace history
