// Fuzzes the fuel log's companion file: any content reads without a crash; each record read
// gives a line that reads back as the same record; and the log built from those records over a
// fixed history gives finite figures, a suggestion within its own terms or none.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "src/FuelLog.h"

namespace {

constexpr std::string_view kHistory =
    "time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost\n"
    "2026-01-05T08:00:00+03:00,tank,400,33,8.25,726,6,66.7,160,6,22\n"
    "2026-01-06T08:00:00+03:00,trip,20,1.5,7.5,33,0.5,40,160,6,22\n"
    "2026-01-12T08:00:00+01:00,tank,500,40,8,880,7,71.4,160,6,22\n"
    "2026-01-19T08:00:00+03:00,tank,0,0,0,0,0,0,160,6,22\n";

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const FuelRecordsRead read = ParseFuelRecords(text);
  for (const FuelRecord& record : read.records) {
    const std::string line = FuelRecordText(record);
    FuelRecord back;
    Check(!ParseFuelRecord(std::string_view(line).substr(0, line.size() - 1), back));
    Check(FuelRecordText(back) == line);
  }
  const HistoryReadResult history = ParseHistory(kHistory);
  Check(!history.error);
  const FuelLog log = BuildFuelLog(history.rows, read.records);
  Check(log.tanks.size() == 3 && log.trips.size() == 1);
  for (const FuelTank& tank : log.tanks) {
    Check(!std::isnan(tank.correctedLitres) && !std::isnan(tank.cost));
  }
  const auto suggestion = SuggestCalibration(log, 160);
  if (const auto* found = std::get_if<CalibrationSuggestion>(&suggestion)) {
    Check(std::isfinite(found->factor) && found->factor > 0 && found->spans > 0 &&
          found->spans <= int(kSuggestionSpans));
    Check(found->withinBounds ==
          (found->factor >= kMinCalibrationFactor && found->factor <= kMaxCalibrationFactor));
  }
  MonthlyTotals(log);
  RollingAverage(log);
  return 0;
}
