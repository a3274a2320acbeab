// nivra-history --chart as a process: the PNG it writes, read back pixel by pixel. The bars and
// the average line are found by their colours, so the test holds their heights against the
// figures without knowing the chart's margins.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "tests/history_tool/run_tool.h"
#include "tests/history_tool/sample_history.h"
#include "tests/support/temp_dir.h"

namespace {

const QColor kBar{0x2E, 0x6D, 0xB4};
const QColor kAverage{0xD6, 0x27, 0x28};
const QColor kRolling{0xF0, 0x8C, 0x00};

struct Bar {
  int left = 0, right = 0, top = 0, bottom = 0;
  int Height() const { return bottom - top + 1; }
};

// Runs of columns holding the bar colour, each with the extent of that colour in its middle
// column.
std::vector<Bar> FindBars(const QImage& image) {
  std::vector<Bar> bars;
  auto hasBar = [&](int x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(x, y) == kBar) return true;
    }
    return false;
  };
  for (int x = 0; x < image.width(); ++x) {
    if (!hasBar(x)) continue;
    Bar bar;
    bar.left = x;
    while (x + 1 < image.width() && hasBar(x + 1)) ++x;
    bar.right = x;
    const int middle = (bar.left + bar.right) / 2;
    bar.top = image.height();
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(middle, y) != kBar) continue;
      bar.top = std::min(bar.top, y);
      bar.bottom = y;
    }
    bars.push_back(bar);
  }
  return bars;
}

// Rows where the average colour runs across most of the picture.
std::vector<int> AverageRows(const QImage& image) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == kAverage;
    if (count > image.width() / 2) rows.push_back(y);
  }
  return rows;
}

TEST(HistoryChart, BarsPerTankAndTheAverageLineAtTheirHeights) {
  support::TempDir dir("nivra-history-chart");
  support::PutFile(dir / "history.csv", std::string(kSampleHistory));
  // No platform chosen and no display: the tool needs neither.
  const ToolRun run = RunHistoryTool({"--chart", dir / "chart.png", dir / "history.csv"},
                                     {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""},
                                      {"WAYLAND_DISPLAY", ""}});
  ASSERT_EQ(run.status, 0) << run.err;

  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(dir / "chart.png"), "PNG"));
  EXPECT_EQ(image.width(), 800);
  EXPECT_EQ(image.height(), 400);

  // Three tanks of 8.0303, 9 and 7 l/100 km; the trips are no bars.
  const std::vector<Bar> bars = FindBars(image);
  ASSERT_EQ(bars.size(), 3u);
  const double values[] = {8.03030303030303, 9, 7};
  for (const Bar& bar : bars) EXPECT_EQ(bar.bottom, bars[0].bottom);  // one baseline
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(bars[i].Height() / static_cast<double>(bars[1].Height()), values[i] / 9, 0.01)
        << "bar " << i;
  }
  EXPECT_LT(bars[0].right, bars[1].left);
  EXPECT_LT(bars[1].right, bars[2].left);

  // 107.425 l over 1322.5 km: 8.1229 l/100 km, above the first bar and below the second.
  const std::vector<int> line = AverageRows(image);
  ASSERT_FALSE(line.empty());
  EXPECT_LE(line.back() - line.front(), 2);
  const double lineHeight = bars[1].bottom - (line.front() + line.back()) / 2.0;
  EXPECT_NEAR(lineHeight / bars[1].Height(), 107.425 / 1322.5 * 100 / 9, 0.01);
  EXPECT_EQ(image.pixelColor((bars[1].left + bars[1].right) / 2, line.back() + 3), kBar);
  EXPECT_NE(image.pixelColor((bars[0].left + bars[0].right) / 2, line.front() - 3), kBar);
}

// The labels under the bars, each cut out around its bar's centre; the axis title below them
// is left out.
QImage LabelUnder(const QImage& image, const Bar& bar, int slotPx) {
  const int centre = (bar.left + bar.right) / 2;
  return image.copy(centre - slotPx / 2, bar.bottom + 2, slotPx, 36);
}

// Two refuels of one day, morning and evening: their labels differ.
TEST(HistoryChart, RefuelsOfOneDayAreToldApart) {
  support::TempDir dir("nivra-history-chart");
  const std::string header(kSampleHistory.substr(0, kSampleHistory.find('\n') + 1));
  support::PutFile(dir / "history.csv",
                   header + "2026-12-21T07:25:41+03:00,tank,380,26.6,7,585.2,5.1,74.5,160,4,22\n" +
                       "2026-12-21T19:40:00+03:00,tank,400,32,8,704,5.5,72.7,160,4,22\n");
  const ToolRun run = RunHistoryTool({"--chart", dir / "chart.png", dir / "history.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(dir / "chart.png"), "PNG"));
  const std::vector<Bar> bars = FindBars(image);
  ASSERT_EQ(bars.size(), 2u);
  const int slot = bars[1].left - bars[0].left;
  const QImage first = LabelUnder(image, bars[0], slot);
  const QImage second = LabelUnder(image, bars[1], slot);
  EXPECT_NE(first, second);
  const auto inked = [](const QImage& label) {
    for (int y = 0; y < label.height(); ++y) {
      for (int x = 0; x < label.width(); ++x) {
        if (label.pixelColor(x, y).lightness() < 128) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inked(first) && inked(second)) << "a bar without its label";
}

const std::string kHeader(kSampleHistory.substr(0, kSampleHistory.find('\n') + 1));

// A tank row of `km` and `litres` at `time` (2026-12-21T07:25:41+03:00).
std::string TankRow(const std::string& time, double km, double litres) {
  char row[200];
  std::snprintf(row, sizeof row, "%s,tank,%.10g,%.10g,%.10g,1,5,70,160,4,22\n", time.c_str(), km,
                litres, km > 0 ? litres / km * 100 : 0);
  return row;
}

QImage ChartOf(const support::TempDir& dir, const std::string& history,
               const std::map<std::string, std::string>& env = {}) {
  support::PutFile(dir / "history.csv", history);
  const ToolRun run = RunHistoryTool({"--chart", dir / "chart.png", dir / "history.csv"}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  QImage image;
  EXPECT_TRUE(image.load(QString::fromStdString(dir / "chart.png"), "PNG"));
  return image.convertToFormat(QImage::Format_RGB32);
}

// One tank of 0.4 km at 87.5 l/100 km (an idle at the pump) among real ones: they keep the
// heights they have without it; it reaches the top, cut across.
TEST(HistoryChart, TinyTankDoesNotFlattenTheOthers) {
  support::TempDir dir("nivra-history-chart");
  const std::string real = TankRow("2026-12-01T08:10:00+03:00", 500, 40) +
                           TankRow("2026-12-09T07:45:00+03:00", 500, 45) +
                           TankRow("2026-12-21T07:25:41+03:00", 400, 28);
  const std::vector<Bar> without = FindBars(ChartOf(dir, kHeader + real));
  const QImage image =
      ChartOf(dir, kHeader + real + TankRow("2026-12-21T07:40:00+03:00", 0.4, 0.35));
  const std::vector<Bar> with = FindBars(image);
  ASSERT_EQ(without.size(), 3u);
  ASSERT_EQ(with.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(with[i].Height(), without[i].Height(), 2) << "bar " << i;
  }
  // Drawn to the top of the plot, above every real bar, and cut: white across it near the top.
  const Bar& tiny = with[3];
  EXPECT_LT(tiny.top, with[1].top);
  const int middle = (tiny.left + tiny.right) / 2;
  bool cut = false;
  for (int y = tiny.top; y < tiny.top + 12; ++y) cut |= image.pixelColor(middle, y) == Qt::white;
  EXPECT_TRUE(cut);
}

// The rolling average of five tanks crosses each bar's centre at the litres over km of it and
// the four before it.
TEST(HistoryChart, RollingAverageLineThroughTheBarCentres) {
  support::TempDir dir("nivra-history-chart");
  const double km[] = {500, 500, 400, 600, 500, 450, 520};
  const double litres[] = {40, 45, 28, 48, 35, 40, 39};
  std::string history = kHeader;
  for (int i = 0; i < 7; ++i) {
    char time[40];
    std::snprintf(time, sizeof time, "2026-11-%02dT08:00:00+03:00", 1 + 3 * i);
    history += TankRow(time, km[i], litres[i]);
  }
  const QImage image = ChartOf(dir, history);
  const std::vector<Bar> bars = FindBars(image);
  ASSERT_EQ(bars.size(), 7u);
  // The scale from the bars themselves: l/100 km per pixel of height.
  const double perPx = (litres[1] / km[1] * 100) / bars[1].Height();
  for (int i = 0; i < 7; ++i) {
    double sumKm = 0, sumL = 0;
    for (int j = std::max(0, i - 4); j <= i; ++j) {
      sumKm += km[j];
      sumL += litres[j];
    }
    const int middle = (bars[i].left + bars[i].right) / 2;
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(middle, y) == kRolling) rows.push_back(y);
    }
    ASSERT_FALSE(rows.empty()) << "no rolling average at bar " << i;
    const double height = bars[i].bottom + 1 - (rows.front() + rows.back()) / 2.0;
    EXPECT_NEAR(height * perPx, sumL / sumKm * 100, 2.5 * perPx) << "bar " << i;
  }
}

// No text is drawn on a bar: each bar's columns hold only the bar's colour and the lines
// drawn across it, from its top to the axis.
TEST(HistoryChart, NoTextOverTheBars) {
  support::TempDir dir("nivra-history-chart");
  // The tallest bars at the right, where the old average label sat.
  std::string history = kHeader;
  for (int i = 0; i < 6; ++i) {
    char time[40];
    std::snprintf(time, sizeof time, "2026-10-%02dT08:00:00+03:00", 1 + 5 * i);
    history += TankRow(time, 500, 30 + 3 * i);
  }
  const QImage image = ChartOf(dir, history);
  const std::vector<Bar> bars = FindBars(image);
  ASSERT_EQ(bars.size(), 6u);
  for (const Bar& bar : bars) {
    for (int x = bar.left; x <= bar.right; ++x) {
      for (int y = bar.top; y <= bar.bottom; ++y) {
        const QColor c = image.pixelColor(x, y);
        ASSERT_TRUE(c == kBar || c == kAverage || c == kRolling)
            << "at " << x << "," << y << ": " << c.name().toStdString();
      }
    }
  }
}

// Where the text of `label` (as the tool draws it: Liberation Sans, 12 px, black on white)
// appears in `image`; found by its inked pixels at any place.
bool ShowsText(const QImage& image, const QString& label) {
  QFont font("Liberation Sans");
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  QImage stamp(metrics.horizontalAdvance(label) + 2, metrics.height(), QImage::Format_RGB32);
  stamp.fill(Qt::white);
  {
    QPainter p(&stamp);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(1, metrics.ascent(), label);
  }
  std::vector<QPoint> ink;
  for (int y = 0; y < stamp.height(); ++y) {
    for (int x = 0; x < stamp.width(); ++x) {
      if (stamp.pixel(x, y) != QColor(Qt::white).rgb()) ink.emplace_back(x, y);
    }
  }
  for (int y = 0; y + stamp.height() <= image.height(); ++y) {
    for (int x = 0; x + stamp.width() <= image.width(); ++x) {
      bool same = true;
      for (const QPoint& p : ink) {
        if (image.pixel(x + p.x(), y + p.y()) != stamp.pixel(p)) {
          same = false;
          break;
        }
      }
      if (same) return true;
    }
  }
  return false;
}

// Twelve tanks over a turn of the year: the dates under the bars keep their years.
TEST(HistoryChart, TimeAxisKeepsTheYearBeyondTenTanks) {
  int argc = 1;
  char name[] = "history_chart_test";
  char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  support::TempDir dir("nivra-history-chart");
  std::string history = kHeader;
  for (int i = 0; i < 12; ++i) {
    char time[40];
    std::snprintf(time, sizeof time, "%s-%02dT08:00:00+03:00", i < 6 ? "2026-12" : "2027-01",
                  i < 6 ? 6 + 4 * i : 1 + 4 * (i - 6));
    history += TankRow(time, 500, 40);
  }
  const QImage image = ChartOf(dir, history);
  ASSERT_EQ(FindBars(image).size(), 12u);
  EXPECT_TRUE(ShowsText(image, "2026-12-06"));
  EXPECT_TRUE(ShowsText(image, "2027-01-01"));
}

// A calibration from 160 to 150 after the first tank: its 40 l were 37.5, as the second
// tank's, measured at 150, are; both bars stand at 7.5 l/100 km. The history is not touched.
TEST(HistoryChart, TanksBeforeACalibrationAreDrawnCorrected) {
  support::TempDir dir("nivra-history-chart");
  std::string second = TankRow("2026-12-09T07:45:00+03:00", 500, 37.5);
  second.replace(second.rfind(",160,"), 5, ",150,");
  const std::string history = kHeader + TankRow("2026-12-01T08:10:00+03:00", 500, 40) + second;
  support::PutFile(dir / "history.csv.fuel",
                   "nivra-fuel-log,1\ncalibration,2026-12-05T09:00:00+03:00,160,150,1\n");
  const std::vector<Bar> bars = FindBars(ChartOf(dir, history));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_NEAR(bars[0].Height(), bars[1].Height(), 1);
  EXPECT_EQ(support::GetFile(dir / "history.csv"), history);
}

TEST(HistoryChart, NoTankRowIsAnErrorAndNoPicture) {
  support::TempDir dir("nivra-history-chart");
  const std::string history(kSampleHistory.substr(0, kSampleHistory.find('\n') + 1));
  support::PutFile(dir / "history.csv", history);
  const ToolRun run = RunHistoryTool({"--chart", dir / "chart.png", dir / "history.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no refuel (tank row) in the history to chart"), std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "chart.png"));
}

}  // namespace
