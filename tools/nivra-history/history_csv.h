#pragma once
// The history file the trip computer appends to on each refuel ("tank") and trip reset
// ("trip"): UTF-8 CSV, LF line ends, the header kHistoryHeader, then one row per command.
// The reader returns what it found or the first fault with its line; it never prints or exits.
// A last line without its line end is a row that a killed append cut short: it is left out.
// No Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/History.h"

namespace history {

// The header line the program writes, without its line end.
inline constexpr std::string_view kHistoryHeader =
    ::kHistoryHeader.substr(0, ::kHistoryHeader.size() - 1);

enum class Kind { Tank, Trip };

std::string_view KindName(Kind kind);

struct HistoryRow {
  std::string time;  // local ISO 8601 with the UTC offset: 2026-12-21T07:25:41+03:00
  Kind kind = Kind::Tank;
  double distanceKm = 0;
  double fuelL = 0;
  double lPer100Km = 0;
  double cost = 0;
  double hours = 0;
  double avgKmh = 0;
  double injVolCm3PerMin = 0;  // the settings in force when the counter was cleared
  double cyl = 0;
  double literCost = 0;
};

struct HistoryError {
  int line = 0;         // 1-based; 0 when the file could not be read at all
  std::string message;  // "expected 11 fields, found 3"
};

struct HistoryReadResult {
  std::vector<HistoryRow> rows;
  std::optional<HistoryError> error;  // set: rows holds nothing useful
};

// Reads the whole file. A missing, unreadable or empty file, a wrong header and the first
// damaged row are errors. A CR before an LF and a UTF-8 byte-order mark are tolerated.
HistoryReadResult ReadHistoryFile(const std::string& path);

// The same over text already in memory.
HistoryReadResult ParseHistory(std::string_view text);

}  // namespace history
