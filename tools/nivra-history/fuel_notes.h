#pragma once
// What the companion file beside the history (src/FuelLog.h) adds to its rows, as the tool
// reads it: the records held whole (a few a refuel), each history row joined with them as it
// streams past. A history without a companion reads as it always did. No Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/FuelLog.h"
#include "src/History.h"
#include "tools/nivra-history/history_csv.h"

namespace history {

struct FuelNotes {
  std::vector<FuelRecord> records;
  bool AnyCalibration() const;
  // The calibrations, by the instant.
  std::vector<CalibrationRecord> Calibrations() const;
};

// Reads the companion of `historyPath`. No file: no records and no error. A line that is no
// record goes to `onDamaged` (with its line number) and is skipped. An error text when there
// is a file that cannot be read, is no regular file or is larger than kMaxHistoryBytes, or has
// a wrong header.
std::optional<std::string> ReadFuelNotes(const std::string& historyPath, FuelNotes& notes,
                                         const HistorySource::DamageSink& onDamaged);

// The tank as the fuel log sees it: corrected by the calibrations made after it, with the
// litres pumped and paid (the latest entry) and the odometer at its command. Without records,
// the row as written.
FuelTank TankWithNotes(const HistoryRow& row, const FuelNotes& notes);

// The Total counter's km at the command that wrote `row`, where the companion holds it.
std::optional<double> OdometerOf(const HistoryRow& row, const FuelNotes& notes);

// The row with the tank's corrected litres, l/100 km and cost (paid where given): what the
// table and the totals show for it.
HistoryRow ShownRow(const FuelTank& tank);

// Appends `record` to the companion of `historyPath`, with the header when the file is new;
// synced to disk as the history's rows are. Empty when it is on disk, else why not.
std::optional<std::string> AppendFuelRecord(const std::string& historyPath,
                                            const FuelRecord& record);

}  // namespace history
