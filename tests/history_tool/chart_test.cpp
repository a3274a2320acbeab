// nivra-history --chart as a process: the PNG it writes, read back pixel by pixel. The bars and
// the average line are found by their colours, so the test holds their heights against the
// figures without knowing the chart's margins.

#include <QColor>
#include <QImage>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "tests/history_tool/run_tool.h"
#include "tests/history_tool/sample_history.h"
#include "tests/support/temp_dir.h"

namespace {

const QColor kBar{0x2E, 0x6D, 0xB4};
const QColor kAverage{0xD6, 0x27, 0x28};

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
