// What reading the fuel log costs the thread that shows it: both files read and parsed, the
// tanks joined with their records and corrected, and the figures a page shows (monthly and
// yearly totals, the rolling average, the suggestion), for histories of 8 to 10 000 tanks, each
// with its odometer and pump record and a calibration every 50 tanks. TMPDIR selects the folder.

#include <benchmark/benchmark.h>

#include <string>

#include "src/FuelLog.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::time_t kFirstTank = 1767589200;  // 2026-01-05
constexpr std::time_t kWeek = 7 * 24 * 3600;

struct WrittenLog {
  support::TempDir folder{"fuel_log_bench"};
  std::string history = folder / "history.csv";

  explicit WrittenLog(int tanks) {
    std::string rows(kHistoryHeader);
    std::string records(kFuelHeader);
    double odometerKm = 10000;
    for (int i = 0; i < tanks; ++i) {
      HistoryRow row;
      row.time = kFirstTank + i * kWeek;
      row.utcOffsetMinutes = 180;
      row.distanceKm = 400 + i % 7 * 20;
      row.fuelLitres = row.distanceKm * 0.08;
      row.litresPer100Km = 8;
      row.cost = row.fuelLitres * 50;
      row.hours = 6;
      row.avgSpeedKmh = row.distanceKm / 6;
      row.injVol = 160;
      row.cyl = 6;
      row.literCost = 50;
      rows += HistoryRowText(row);
      odometerKm += row.distanceKm;
      const std::string time = HistoryTimeText(row);
      records += FuelRecordText(OdometerRecord{time, HistoryKind::Tank, odometerKm});
      records += FuelRecordText(
          PumpRecord{time, row.fuelLitres * 1.1, row.fuelLitres * 55, i % 3 != 1,
                     row.time + 600, 180});
      if (i % 50 == 49) {
        records += FuelRecordText(CalibrationRecord{row.time + 900, 180, 160, 160, 3});
      }
    }
    support::PutFile(history, rows);
    support::PutFile(CompanionPathFor(history), records);
  }
};

void BM_ReadFuelLogAndItsFigures(benchmark::State& state) {
  const WrittenLog written(int(state.range(0)));
  for (auto _ : state) {
    const FuelLogRead read = ReadFuelLog(written.history);
    if (read.historyError || read.log.tanks.size() != std::size_t(state.range(0))) {
      state.SkipWithError("the log did not read");
      break;
    }
    benchmark::DoNotOptimize(MonthlyTotals(read.log));
    benchmark::DoNotOptimize(YearlyTotals(read.log));
    benchmark::DoNotOptimize(RollingAverage(read.log));
    benchmark::DoNotOptimize(SuggestCalibration(read.log, 160));
  }
}
BENCHMARK(BM_ReadFuelLogAndItsFigures)->Arg(8)->Arg(100)->Arg(1000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
