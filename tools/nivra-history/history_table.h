#pragma once
// The history as text: one aligned line per row, then the totals of each kind. Each number
// column is as wide as its widest text and two spaces, so that no figure runs into the next.
// The rows can be formatted as they are read (TableColumns measured over them first), the
// totals added up as they come. No Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/History.h"
#include "tools/nivra-history/tool_language.h"

namespace history {

struct KindTotals {
  int rows = 0;
  double distanceKm = 0;
  double fuelL = 0;
  double cost = 0;
  double hours = 0;
  // Total litres / total km x 100; empty when no distance was driven.
  std::optional<double> AverageLPer100Km() const;
  void Add(const HistoryRow& row);
};

struct HistoryTotals {
  KindTotals tank;
  KindTotals trip;
  void Add(const HistoryRow& row) { (row.kind == HistoryKind::Tank ? tank : trip).Add(row); }
};

KindTotals TotalsOf(const std::vector<HistoryRow>& rows, HistoryKind kind);

// `value` with exactly `decimals` decimals and the language's separator (a full stop in
// English, a comma in Russian), whatever the locale.
std::string FixedText(double value, int decimals, Language language = Language::kEnglish);
// Hours as h:mm, rounded to the minute ("7:15" for 7.25).
std::string HoursText(double hours);

// What the companion file adds to a row's line, where it knows it.
struct RowExtras {
  std::optional<double> pumpedL;
  std::optional<double> paid;
  std::optional<double> odometerKm;
};

// The widths of the rows' number columns: at least those of the headings' layout, widened by
// Fit to the texts of each row. The columns of the extras (pumped, paid, odometer) are shown
// only when some row has one. When rows were written in more than one UTC offset, every date
// carries its offset, so that no time seems to run backwards.
struct TableColumns {
  std::size_t km = 9, litres = 9, lPer100Km = 9, cost = 9, time = 7, speed = 7;
  std::size_t pumped = 9, paid = 9, odometer = 11;
  bool extras = false;
  bool offsets = false;
  void Fit(const HistoryRow& row, const RowExtras& extras = {});

 private:
  std::optional<std::int32_t> firstOffsetMinutes_;
};

// The heading line and a row's line of the table, each ending in LF, in the language's words
// and decimal separator:
//   date              kind       km   litres  l/100km     cost   time   km/h
//   2026-12-01 08:10  tank    412.5    33.13     8.03   728.75   7:15   56.9
// With extras, "pumped", "paid" and "odometer" follow, "-" where a row has none.
std::string TableHeading(const TableColumns& columns, Language language);
std::string TableLine(const HistoryRow& row, const TableColumns& columns, Language language,
                      const RowExtras& extras = {});

// A blank line, then the totals of tank and of trip, their columns widened to fit:
//   total  kind  rows       km   litres  l/100km     cost   time
//          tank     3   1234.5    99.38     8.05  2186.25  21:45
std::string TotalsText(const HistoryTotals& totals, Language language);

// The whole table of rows in memory: heading, rows, totals.
std::string FormatTable(const std::vector<HistoryRow>& rows, Language language);

}  // namespace history
