#pragma once
// The history as text: one aligned line per row, then the totals of each kind. No Qt.

#include <string>
#include <vector>

#include "tools/nivra-history/history_csv.h"

namespace history {

struct KindTotals {
  int rows = 0;
  double distanceKm = 0;
  double fuelL = 0;
  double cost = 0;
  double hours = 0;
  // Total litres / total km x 100; empty when no distance was driven.
  std::optional<double> AverageLPer100Km() const;
};

KindTotals TotalsOf(const std::vector<HistoryRow>& rows, HistoryKind kind);

// `value` with exactly `decimals` decimals and a full stop, whatever the locale.
std::string FixedText(double value, int decimals);
// Hours as h:mm, rounded to the minute ("7:15" for 7.25).
std::string HoursText(double hours);

// The table, each line ending in LF:
//   date              kind       km   litres  l/100km     cost   time   km/h
//   2026-12-01 08:10  tank    412.5    33.13     8.03   728.75   7:15   56.9
// then a blank line and the totals of tank and of trip:
//   total  kind  rows       km   litres  l/100km     cost   time
//          tank     3   1234.5    99.38     8.05  2186.25  21:45
std::string FormatTable(const std::vector<HistoryRow>& rows);

}  // namespace history
