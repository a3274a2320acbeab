#include "tools/nivra-history/history_table.h"

#include <cmath>
#include <cstdio>

#include "platform/number_format.h"

namespace history {
namespace {

std::string Pad(const std::string& text, int width) {
  return text.size() >= static_cast<size_t>(width)
             ? text
             : std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

// "2026-12-21T07:25:41+03:00" as "2026-12-21 07:25": the local time the row was written.
std::string DateText(const std::string& isoTime) {
  return isoTime.substr(0, 10) + " " + isoTime.substr(11, 5);
}

std::string Consumption(std::optional<double> lPer100Km) {
  return lPer100Km ? FixedText(*lPer100Km, 2) : "-";
}

}  // namespace

std::optional<double> KindTotals::AverageLPer100Km() const {
  if (distanceKm <= 0) return std::nullopt;
  return fuelL / distanceKm * 100;
}

KindTotals TotalsOf(const std::vector<HistoryRow>& rows, HistoryKind kind) {
  KindTotals totals;
  for (const HistoryRow& row : rows) {
    if (row.kind != kind) continue;
    ++totals.rows;
    totals.distanceKm += row.distanceKm;
    totals.fuelL += row.fuelLitres;
    totals.cost += row.cost;
    totals.hours += row.hours;
  }
  return totals;
}

std::string FixedText(double value, int decimals) {
  // Halves away from zero on the decimal value, as the program's own texts round.
  return platform::FloatToStrF(value, 15, decimals, ".");
}

std::string HoursText(double hours) {
  const long long minutes = std::llround(std::fabs(hours) * 60);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld", hours < 0 && minutes > 0 ? "-" : "",
                minutes / 60, minutes % 60);
  return buffer;
}

std::string FormatTable(const std::vector<HistoryRow>& rows) {
  std::string out = "date              kind       km   litres  l/100km     cost   time   km/h\n";
  for (const HistoryRow& row : rows) {
    out += DateText(HistoryTimeText(row)) + "  " + std::string(HistoryKindName(row.kind)) +
           Pad(FixedText(row.distanceKm, 1), 9) + Pad(FixedText(row.fuelLitres, 2), 9) +
           Pad(FixedText(row.litresPer100Km, 2), 9) + Pad(FixedText(row.cost, 2), 9) +
           Pad(HoursText(row.hours), 7) + Pad(FixedText(row.avgSpeedKmh, 1), 7) + "\n";
  }
  out += "\ntotal  kind  rows       km   litres  l/100km     cost   time\n";
  for (HistoryKind kind : {HistoryKind::Tank, HistoryKind::Trip}) {
    const KindTotals totals = TotalsOf(rows, kind);
    out += "       " + std::string(HistoryKindName(kind)) + Pad(std::to_string(totals.rows), 6) +
           Pad(FixedText(totals.distanceKm, 1), 9) + Pad(FixedText(totals.fuelL, 2), 9) +
           Pad(Consumption(totals.AverageLPer100Km()), 9) + Pad(FixedText(totals.cost, 2), 9) +
           Pad(HoursText(totals.hours), 7) + "\n";
  }
  return out;
}

}  // namespace history
