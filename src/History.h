#pragma once
// The history of cleared counters: one CSV row for each refuel ("tank") and each reset of the
// trip ("trip"), appended to a file the user names in [History] file. Runs on the
// user-interface thread; nothing here prints.
//
// The file: UTF-8, LF line ends, kHistoryHeader as its first line, then one row per command:
//   time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost
// time is local time with its UTC offset (2026-12-21T07:25:41+03:00); the doubles are
// FloatToIniText (a full stop, 15 significant digits), cyl is decimal.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "src/LiveData.h"

inline constexpr std::string_view kHistoryHeader =
    "time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost\n";

struct HistoryRow {
  std::time_t time = 0;
  std::string kind;  // "tank" or "trip"
  double distanceKm = 0;
  double fuelLitres = 0;
  double litresPer100Km = 0;
  double cost = 0;
  double hours = 0;
  double avgSpeedKmh = 0;
  double injVol = 0;  // cm³ per minute
  int32_t cyl = 0;
  double literCost = 0;
};

// The row of `counter` as it is cleared, its figures as UpdateTripStats derives them.
HistoryRow MakeHistoryRow(std::time_t time, std::string_view kind, const TripCounter& counter,
                          double injVol, int32_t cyl, double literCost);
// "2026-12-21T07:25:41+03:00" in the process's time zone.
std::string LocalTimeText(std::time_t time);
// The row's line, ending in LF.
std::string HistoryRowText(const HistoryRow& row);

// The history file and the rows not yet in it. No handle stays open between calls.
class HistoryFile {
 public:
  explicit HistoryFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  std::size_t PendingRows() const { return pending_.size(); }

  // Queues the row and writes every row queued (Write). 0, or why the write was refused.
  int Append(const HistoryRow& row);
  // Writes the queued rows, oldest first, in one append that is synced to disk: open with
  // O_APPEND (creating the file), the header first when the file is empty, one write, fsync,
  // close. 0 when they are on disk (or none were queued), and the queue is empty. Otherwise
  // the system's reason (an errno value): the file is cut back to its length before the
  // write, and the rows stay queued for the next call.
  // A process killed in the middle of the write can leave its last row cut short (the kernel
  // stops a write at a page boundary for SIGKILL); the next write first cuts such an
  // unterminated last line away. Readers skip a last line without its line end.
  int Write();

 private:
  std::string path_;
  std::vector<std::string> pending_;  // row texts
};
