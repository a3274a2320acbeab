/*
 * Paints a ready-made FuelChartData as a Qt widget. SetChart stores the data and asks for a
 * repaint, and the paint handler later draws from that stored copy, so nothing is calculated here
 * beyond the mapping to pixels. Layers go down in order: background, legend, grid, time ticks,
 * average line, tanks, so later ones cover earlier ones. The data must have its top above its
 * bottom and a positive step, as both serve as divisors.
 */
#include "src/FuelChartView_qt.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "platform/number_format.h"

namespace {

const QColor kTankColour(Qt::yellow);
const QColor kRollingColour(Qt::green);  // the value panels' lime
const QColor kAxisColour(0xa0, 0xa0, 0xa0);
const QColor kGridColour(0x40, 0x40, 0x40);
constexpr int kLabelPx = 15;
constexpr int kLegendHeightPx = 22;
// Has to hold both label rows: the year's row starts 19 px below the plot and is 16 px high, so 35
// px are used.
constexpr int kAxisLabelHeightPx = 36;  // month line and year line below the plot
constexpr int kValueLabelWidthPx = 40;
constexpr int kMarginPx = 8;
constexpr int kPointRadiusPx = 4;

QString Decimal(double value, int digits) {
  return QString::fromStdString(platform::FloatToStrF(value, 15, digits));
}

}  // namespace

FuelChartView::FuelChartView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fuelChart"));
  // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
  // rectangle before it draws anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void FuelChartView::SetChart(FuelChartData chart) {
  chart_ = std::move(chart);
  update();
}

void FuelChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = this->font();
  font.setPixelSize(kLabelPx);
  painter.setFont(font);

  // The legend: above the plot, so nothing is drawn over it.
  const int legendY = kMarginPx;
  painter.setPen(QPen(kTankColour, 2));
  painter.setBrush(kTankColour);
  painter.drawEllipse(QPoint(kValueLabelWidthPx + 8, legendY + kLegendHeightPx / 2),
                      kPointRadiusPx, kPointRadiusPx);
  painter.drawText(QRect(kValueLabelWidthPx + 18, legendY, 200, kLegendHeightPx),
                   Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("л/100 км заправки"));
  painter.setPen(QPen(kRollingColour, 2));
  painter.drawLine(kValueLabelWidthPx + 180, legendY + kLegendHeightPx / 2,
                   kValueLabelWidthPx + 204, legendY + kLegendHeightPx / 2);
  // The text names kRollingTanks, so it is true only of averages built with that same window.
  painter.drawText(QRect(kValueLabelWidthPx + 212, legendY, 300, kLegendHeightPx),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("среднее за %1 заправок").arg(kRollingTanks));

  // A widget of 400 x 300 gives a plot 336 wide from x 48 and 218 high from y 38, which leaves 16
  // px at the right and 8 px below the axis labels.
  const QRect plot(kValueLabelWidthPx + kMarginPx, legendY + kLegendHeightPx + kMarginPx,
                   width() - kValueLabelWidthPx - 3 * kMarginPx,
                   height() - legendY - kLegendHeightPx - 2 * kMarginPx - kAxisLabelHeightPx);
  // A widget too small for a plot still shows its background and legend.
  if (plot.width() <= 0 || plot.height() <= 0) return;
  const double top = chart_.topLitresPer100Km;
  const double bottom = chart_.bottomLitresPer100Km;
  const auto xOf = [&](double x) { return plot.left() + x * plot.width(); };
  // The clamp keeps values beyond the scale at its edge, so a rolling average above the top runs
  // along the top. Screen y grows downwards, hence the subtraction.
  const auto yOf = [&](double value) {
    return plot.bottom() - (std::clamp(value, bottom, top) - bottom) / (top - bottom) *
                               plot.height();
  };

  // Value grid and its labels.
  const int steps = int(std::lround((top - bottom) / chart_.stepLitresPer100Km));
  for (int i = 0; i <= steps; ++i) {
    const double value = bottom + i * chart_.stepLitresPer100Km;
    const double y = yOf(value);
    painter.setPen(QPen(i == 0 ? kAxisColour : kGridColour, 1));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(kAxisColour);
    // Steps below 1 need a decimal, or neighbours such as 7 and 7.5 could not be told apart.
    painter.drawText(QRectF(0, y - 10, kValueLabelWidthPx, 20), Qt::AlignRight | Qt::AlignVCenter,
                     Decimal(value, chart_.stepLitresPer100Km < 1 ? 1 : 0));
  }
  // Time axis: the month's number on the first line, the year below it where one is given.
  for (const FuelChartTick& tick : chart_.ticks) {
    const double x = xOf(tick.x);
    painter.setPen(QPen(tick.yearStart ? kAxisColour : kGridColour, 1));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom() + 4));
    painter.setPen(kAxisColour);
    painter.drawText(QRectF(x - 30, plot.bottom() + 4, 60, 16), Qt::AlignCenter,
                     QString::fromStdString(tick.month));
    painter.drawText(QRectF(x - 30, plot.bottom() + 19, 60, 16), Qt::AlignCenter,
                     QString::fromStdString(tick.year));
  }
  if (chart_.points.empty()) {
    painter.setPen(kTankColour);
    painter.drawText(plot, Qt::AlignCenter, QStringLiteral("Заправок пока нет"));
    return;
  }
  // The rolling average.
  QPainterPath rolling;
  bool drawing = false;
  // A tank without an average breaks the line: the next one that has a value starts a new piece
  // instead of being joined across the gap.
  for (const FuelChartPoint& point : chart_.points) {
    if (!point.rolling) {
      drawing = false;
      continue;
    }
    const QPointF at(xOf(point.x), yOf(*point.rolling));
    if (drawing) {
      rolling.lineTo(at);
    } else {
      rolling.moveTo(at);
    }
    drawing = true;
  }
  painter.setPen(QPen(kRollingColour, 2));
  // The legend left a solid brush set, which would fill the area enclosed by the path.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(rolling);
  // The tanks: filled points; hollow for a short tank, a triangle at the top when clipped.
  for (const FuelChartPoint& point : chart_.points) {
    if (!point.litresPer100Km) continue;
    const QPointF at(xOf(point.x), yOf(*point.litresPer100Km));
    painter.setPen(QPen(kTankColour, 2));
    // Tested before shortTank, so a short tank above the scale is a filled triangle too, not a
    // hollow point.
    if (point.clipped) {
      painter.setBrush(kTankColour);
      const QPointF tip(at.x(), plot.top());
      painter.drawPolygon(QPolygonF({tip, tip + QPointF(-5, 8), tip + QPointF(5, 8)}));
      continue;
    }
    painter.setBrush(point.shortTank ? QBrush(Qt::NoBrush) : QBrush(kTankColour));
    painter.drawEllipse(at, kPointRadiusPx, kPointRadiusPx);
  }
}
