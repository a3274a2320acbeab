// Cost of the Data unit's work on the user-interface thread: the statistics of a fresh refresh
// tick, the load at start, and the periodic counter save (two flushes to disk; run it on the
// disk the program lives on, TMPDIR selects the folder).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "src/Data.h"
#include "tests/fakes/memory_grid.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const kTypicalFile =
    "[Main]\nCOM=COM1\ninj_vol=160\nspeed=6000\ncyl=4\nliter_cost=22\ntank=60\n"
    "[Total]\ninj=123456789.123456\ntrip=98765.4321\ntime=2345.67891234567\n"
    "[Trip]\ninj=1234567.89\ntrip=321.5\ntime=5.25\n"
    "[Traffic]\ninj=234567.891\ntrip=12.25\ntime=1.75\n"
    "[Tank]\ninj=3456789.12\ntrip=456.75\ntime=7.5\n";

LiveData SomeCounters() {
  LiveData data;
  data.currentCounter = {12.3456, 45678.9, 0.4321};
  data.tripCounter = {321.5, 1234567.89, 5.25};
  data.totalCounter = {98765.4321, 123456789.123456, 2345.67891234567};
  data.trafficCounter = {12.25, 234567.891, 1.75};
  data.tankCounter = {456.75, 3456789.12, 7.5};
  return data;
}

void BM_FreshTickStatistics(benchmark::State& state) {
  const LiveData data = SomeCounters();
  TripStatsRows rows;
  BindTripStats(rows, data);
  fakes::MemoryGrid grid(35, 90);
  SetupStatsTable(grid);
  for (auto _ : state) {
    UpdateAllTripStats(rows, 160, 4, 22);
    FillStatsTable(rows, grid);
    benchmark::DoNotOptimize(grid);
  }
}
BENCHMARK(BM_FreshTickStatistics);

void BM_LoadSettingsFile(benchmark::State& state) {
  support::TempDir dir("data_bench");
  const std::string path = dir / "nivra.ini";
  support::PutFile(path, kTypicalFile);
  for (auto _ : state) {
    Settings settings;
    LiveData data;
    LoadSettingsFile(path, settings, data);
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_LoadSettingsFile);

void BM_SaveCounterSections(benchmark::State& state) {
  support::TempDir dir("data_bench");
  const std::string path = dir / "nivra.ini";
  support::PutFile(path, kTypicalFile);
  const LiveData data = SomeCounters();
  for (auto _ : state) SaveCounterSections(path, data);
}
BENCHMARK(BM_SaveCounterSections)->Unit(benchmark::kMillisecond);

// A settings file grown by foreign lines: what one save costs then.
void BM_SaveCounterSectionsInLargeFile(benchmark::State& state) {
  support::TempDir dir("data_bench");
  const std::string path = dir / "nivra.ini";
  std::string content = kTypicalFile;
  content += "[Notes]\n";
  for (int64_t i = 0; i < state.range(0); ++i) content += "n" + std::to_string(i) + "=foreign\n";
  support::PutFile(path, content);
  const LiveData data = SomeCounters();
  for (auto _ : state) SaveCounterSections(path, data);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_SaveCounterSectionsInLargeFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
