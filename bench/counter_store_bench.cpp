// What the counter store's saves cost the thread that asks for them: the periodic save (one
// save of the settings file: two flushes to disk) and a command's clear with its history row
// (the save and one synced append). Run it on the disk the program lives on; TMPDIR selects the
// folder.

#include <benchmark/benchmark.h>

#include <string>

#include "src/CounterStore.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const kTypicalFile =
    "[Main]\nCOM=COM1\ninj_vol=160\nspeed=6000\ncyl=4\nliter_cost=22\ntank=60\n"
    "[Total]\ninj=123456789.123456\ntrip=98765.4321\ntime=2345.67891234567\n"
    "[Tank]\ninj=3456789.12\ntrip=456.75\ntime=7.5\n[History]\nfile=history.csv\n";

struct OpenStore {
  support::TempDir folder{"counter_store_bench"};
  LiveData master;
  CounterStore store{folder / "nivra.ini", [](const std::string&) {}};
  OpenStore() {
    support::PutFile(folder / "nivra.ini", kTypicalFile);
    Settings settings;
    store.Load(settings, master);
    store.Attach(&master);
    store.SetSettings(settings);
  }
};

void BM_PeriodicSave(benchmark::State& state) {
  OpenStore open;
  for (auto _ : state) {
    open.master.totalCounter.distanceKm += 0.01;
    if (!open.store.SavePeriodic()) state.SkipWithError("save refused");
  }
}
BENCHMARK(BM_PeriodicSave)->Unit(benchmark::kMillisecond);

void BM_RefuelWithItsRow(benchmark::State& state) {
  OpenStore open;
  for (auto _ : state) {
    open.master.tankCounter.distanceKm += 0.01;
    open.store.Clear(ClearedCounter::Tank, 0);
  }
}
BENCHMARK(BM_RefuelWithItsRow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
