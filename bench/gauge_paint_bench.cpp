// One full paint of the gauge page: the six gauges drawn through the Qt canvas into a
// 786 x 295 image, as pbGaugesPaint does four times a second. Goal: under 2 ms a paint.
//   QT_QPA_PLATFORM=offscreen build/bench/gauge_paint_bench --benchmark_repetitions=10

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/canvas_qt.h"
#include "src/GaugePage.h"

namespace {

void BM_PaintGaugePage(benchmark::State& state) {
  QImage image(786, 295, QImage::Format_ARGB32_Premultiplied);
  QFont font("Arial Narrow");
  font.setPixelSize(22);
  platform::QtCanvas canvas(font);
  TGaugePage page;
  page.CreateGauges(&canvas, image.width(), image.height());
  double step = 0;
  for (auto _ : state) {
    // new values every paint, as the refresh tick writes them
    step += 1;
    page.gaugeRpm->value = 800 + static_cast<int>(step * 37) % 6000;
    page.gaugeSpeed->value = static_cast<int>(step * 3) % 180;
    page.gaugeCoolant->value = 60 + static_cast<int>(step) % 60;
    page.gaugeBattery->value = 120 + static_cast<int>(step) % 30;
    page.gaugeConsumption->value = static_cast<int>(step) % 300 / 10.0;
    page.gaugeLoad->value = static_cast<int>(step) % 100;

    image.fill(Qt::black);
    QPainter painter(&image);
    canvas.Begin(painter);
    page.PaintGauges();
    canvas.End();
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintGaugePage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
