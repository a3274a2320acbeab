#pragma once
// The fuel log's trend chart, painted in the window's colours: l/100 km of each tank as a
// point over a time axis, the rolling average as a line, the legend above the plot where no
// point can be under it. The geometry is MakeFuelChart's.

#include <QWidget>

#include "src/FuelChart.h"

class FuelChartView : public QWidget {
 public:
  explicit FuelChartView(QWidget* parent);

  void SetChart(FuelChartData chart);
  const FuelChartData& Chart() const { return chart_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FuelChartData chart_;
};
