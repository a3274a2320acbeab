// The refresh tick's cost on Qt's offscreen platform: a tick with fresh data (statistics,
// table, panels, gauge values), a tick without, the gauge page's repaint, and the periodic
// counter save. The tick runs four times a second, so all of it must stay far below 250 ms.

#include <stdlib.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/paint_box_qt.h"
#include "src/Application.h"
#include "src/Main_unit.h"
#include "tests/fakes/no_port.h"

namespace {

using fakes::NoPort;

std::string TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tick.XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

LiveData Sample(double rpm) {
  LiveData data;
  data.sample = {rpm, 62, 3.1, 88, 13.9, 37.5, 2.4};
  data.tripCounter = {10.0, 150000, 0.2};
  data.totalCounter = {12345.6, 150000000, 300};
  data.trafficCounter = {2.0, 60000, 0.5};
  data.tankCounter = {125.0, 1875000, 2.5};
  return data;
}

struct Window {
  Window() : folder(TempFolder()) {
    TMainFormEnvironment environment;
    environment.device = &port;
    environment.random = &random;
    environment.settingsPath = folder + "/nivra.ini";
    environment.showExitError = [](const std::string&) {};
    form = std::make_unique<TNIVRA_MainForm>(nullptr, environment);
  }
  ~Window() {
    form.reset();
    std::filesystem::remove_all(folder);
  }
  // What the reader's good-cycle notification writes.
  void Notify(double rpm) {
    form->liveData = Sample(rpm);
    form->dataReady = true;
    form->linkStatus = kStatusGood;
  }

  std::string folder;
  NoPort port;
  platform::SystemRandom random;
  std::unique_ptr<TNIVRA_MainForm> form;
};

void BM_FreshTick(benchmark::State& state) {
  Window window;
  double rpm = 800;
  for (auto _ : state) {
    window.Notify(rpm += 1);
    saveTickCount = 0;  // the save is measured on its own
    window.form->Timer1Timer();
  }
}
BENCHMARK(BM_FreshTick);

void BM_TickWithoutData(benchmark::State& state) {
  Window window;
  window.form->linkStatus = kStatusNoReply;
  for (auto _ : state) {
    saveTickCount = 0;
    window.form->Timer1Timer();
  }
}
BENCHMARK(BM_TickWithoutData);

// The six gauges drawn on the offscreen backing store, as after every tick.
void BM_GaugePageRepaint(benchmark::State& state) {
  Window window;
  window.Notify(2500);
  window.form->Timer1Timer();
  auto* box = window.form->findChild<platform::PaintBox*>("pbGauges");
  QCoreApplication::processEvents();  // the first exposure makes the backing store
  int paints = 0;
  const auto draw = box->onPaint;
  box->onPaint = [&] {
    ++paints;
    draw();
  };
  for (auto _ : state) box->repaint();
  if (paints < state.iterations()) state.SkipWithError("the repaint did not paint");
}
BENCHMARK(BM_GaugePageRepaint)->Unit(benchmark::kMicrosecond);

// Every 244th tick: the four counter sections in one atomic save (written and flushed to disk).
void BM_PeriodicSaveTick(benchmark::State& state) {
  Window window;
  window.Notify(2500);
  window.form->Timer1Timer();
  for (auto _ : state) {
    saveTickCount = 243;
    window.form->Timer1Timer();
  }
}
BENCHMARK(BM_PeriodicSaveTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
