/*
 * Reads and appends the fuel records kept in a companion file beside the history, and joins them
 * to history rows. ReadFuelNotes loads them into a FuelNotes, which TankWithNotes and OdometerOf
 * then consult for one row at a time. AppendFuelRecord writes straight to the file, so a FuelNotes
 * already loaded does not see the new record until it is read again. Reading and appending both
 * return an empty optional on success and an error text otherwise.
 */
#include "tools/nivra-history/fuel_notes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/durable_append.h"

namespace history {

bool FuelNotes::AnyCalibration() const {
  return std::any_of(records.begin(), records.end(), [](const FuelRecord& record) {
    return std::holds_alternative<CalibrationRecord>(record);
  });
}

std::vector<CalibrationRecord> FuelNotes::Calibrations() const {
  std::vector<CalibrationRecord> calibrations;
  for (const FuelRecord& record : records) {
    if (const auto* c = std::get_if<CalibrationRecord>(&record)) calibrations.push_back(*c);
  }
  // Records stand in the order they were appended, which need not be that of their times. The
  // stable sort keeps file order among equal times.
  std::stable_sort(calibrations.begin(), calibrations.end(),
                   [](const auto& a, const auto& b) { return a.time < b.time; });
  return calibrations;
}

std::optional<std::string> ReadFuelNotes(const std::string& historyPath, FuelNotes& notes,
                                         const HistorySource::DamageSink& onDamaged) {
  // Cleared first and filled only at the end, so after any error the caller holds empty notes, not
  // those of an earlier read.
  notes = FuelNotes{};
  const std::string path = CompanionPathFor(historyPath);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // No companion file is a normal state, not an error: the notes are simply empty.
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (!std::filesystem::is_regular_file(status)) return path + ": not a regular file";
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return path + ": " + ec.message();
  // Checked before reading, because the whole file is then held in memory.
  if (size > kMaxHistoryBytes) return path + ": too large to be a fuel log";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return path + ": " + std::strerror(errno);
  FuelRecordsRead read = ParseFuelRecords(text.str());
  if (read.error) return path + ":" + std::to_string(read.error->line) + ": " + read.error->message;
  // Skipped lines are reported one by one and do not fail the read; only read.error does.
  for (const HistoryError& skipped : read.skipped) onDamaged(skipped);
  notes.records = std::move(read.records);
  return std::nullopt;
}

FuelTank TankWithNotes(const HistoryRow& row, const FuelNotes& notes) {
  // The log of this one row: the same joins and corrections as the whole log's, without
  // holding the history.
  FuelLog log = BuildFuelLog({row}, notes.records);
  // The log is local, so its one tank can be moved out. If the log made no tank of the row, the
  // fallback below is filled from the row alone, with its litres uncorrected.
  if (!log.tanks.empty()) return std::move(log.tanks.front());
  FuelTank tank;
  tank.row = row;
  tank.timeText = HistoryTimeText(row);
  tank.correctedLitres = row.fuelLitres;
  tank.cost = row.cost;
  tank.litresPer100Km = row.litresPer100Km;
  return tank;
}

std::optional<double> OdometerOf(const HistoryRow& row, const FuelNotes& notes) {
  const std::string time = HistoryTimeText(row);
  std::optional<double> km;
  for (const FuelRecord& record : notes.records) {
    const auto* odometer = std::get_if<OdometerRecord>(&record);
    // Matches on both kind and time text. There is no early exit, so the last matching record wins
    // and a reading can be corrected by appending another.
    if (odometer && odometer->kind == row.kind && odometer->rowTime == time) km = odometer->totalKm;
  }
  return km;
}

// Puts the corrected values back into a row, for code that takes rows. A missing consumption
// becomes 0, which the row cannot tell from a real 0.
HistoryRow ShownRow(const FuelTank& tank) {
  HistoryRow row = tank.row;
  row.fuelLitres = tank.correctedLitres;
  row.litresPer100Km = tank.litresPer100Km.value_or(0);
  row.cost = tank.cost;
  return row;
}

std::optional<std::string> AppendFuelRecord(const std::string& historyPath,
                                            const FuelRecord& record) {
  const std::string path = CompanionPathFor(historyPath);
  // The text is built before the append starts, so the callback only has to decide what goes in
  // front of it.
  const std::string line = FuelRecordText(record);
  const platform::AppendResult result = platform::DurableAppend(
      path, 1, [&](std::uint64_t sizeBytes, std::string_view tail) {
        platform::AppendPlan plan;
        plan.keepBytes = sizeBytes;
        // An empty file gets its header in the same append as the first record. Otherwise a tail
        // other than a newline means a cut line, and the new record starts with one to close it.
        // Existing bytes are kept in both cases.
        if (sizeBytes == 0) {
          plan.bytes = std::string(kFuelHeader) + line;
        } else {
          // A last line without its end (an append cut short) is closed, so the record
          // stands on a line of its own; the reader skips the broken one.
          plan.bytes = (tail != "\n" ? "\n" : "") + line;
        }
        return plan;
      });
  if (result.error != 0) return path + ": " + std::strerror(result.error);
  return std::nullopt;
}

}  // namespace history
