/*
 * Lays out history rows as aligned text in two passes. TableColumns::Fit has to see the rows
 * first, because TableHeading and TableLine pad to the widths they are given and do not measure
 * again; both must get the same fitted columns, or the headings drift from the figures. The totals
 * go another way: KindTotals::Add sums them row by row, and TotalsText measures and prints them
 * with widths of its own. FormatTable runs the whole sequence over rows in memory, while a caller
 * that streams its rows makes the two passes itself.
 */
#include "tools/nivra-history/history_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/number_format.h"

namespace history {
namespace {

// Between a column and the next, at the least.
constexpr std::size_t kGap = 2;

// Right-aligned in `width` characters.
std::string Pad(const std::string& text, std::size_t width) {
  // The width comes from TextWidth, not from the string's size in bytes, as the words may be
  // Russian. Text wider than the column is returned whole: the rest of the line shifts, but no
  // digit is cut, and the unsigned subtraction below cannot wrap.
  const std::size_t shown = TextWidth(text);
  return shown >= width ? text : std::string(width - shown, ' ') + text;
}

// Left-aligned in `width` characters.
std::string PadRight(const std::string& text, std::size_t width) {
  const std::size_t shown = TextWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

// Grows a width and does not shrink it. "412.5" asks for 5 + 2 = 7 and leaves a column of 9 alone;
// "1234567.8" asks for 11 and widens it.
void Widen(std::size_t& width, const std::string& text) {
  width = std::max(width, TextWidth(text) + kGap);
}

// The kind's column: as wide as "tank" and "trip".
constexpr std::size_t kKindWidth = 4;

// "tank" fills its four characters, so no gap follows it here; the space before the next figure
// comes from that column's left padding.
std::string KindText(HistoryKind kind, Language language) {
  return PadRight(Say(language, HistoryKindName(kind)), kKindWidth);
}

// "2026-12-21T07:25:41+03:00" as "2026-12-21 07:25" (with " +03:00" when `offset`): the
// local time the row was written.
std::string DateText(const std::string& isoTime, bool offset) {
  // The positions are fixed: date in 0-9, hours and minutes in 11-15, the offset from 19 on. A
  // text shorter than 11 characters would make substr throw.
  std::string text = isoTime.substr(0, 10) + " " + isoTime.substr(11, 5);
  if (offset) text += " " + (isoTime.size() > 19 ? isoTime.substr(19) : std::string());
  return text;
}

// The date column: "2026-12-21 07:25" and two spaces, or with " +03:00".
std::size_t DateWidth(bool offsets) { return offsets ? 25 : 18; }

// A missing value shows as "-", so that it stays distinct from a recorded 0.
std::string Optional(const std::optional<double>& value, int decimals, Language language) {
  return value ? FixedText(*value, decimals, language) : "-";
}

std::string Consumption(std::optional<double> lPer100Km, Language language) {
  return lPer100Km ? FixedText(*lPer100Km, 2, language) : "-";
}

// The texts of the totals' columns: rows, km, litres, l/100km, cost, time.
struct TotalsTexts {
  // The texts are made once, so that the strings TotalsText measures are the very ones it prints.
  std::string rows, km, litres, lPer100Km, cost, time;
  TotalsTexts(const KindTotals& t, Language language)
      : rows(std::to_string(t.rows)),
        km(FixedText(t.distanceKm, 1, language)),
        litres(FixedText(t.fuelL, 2, language)),
        lPer100Km(Consumption(t.AverageLPer100Km(), language)),
        cost(FixedText(t.cost, 2, language)),
        time(HoursText(t.hours)) {}
};

}  // namespace

std::optional<double> KindTotals::AverageLPer100Km() const {
  // Guards the division; the callers show the empty result as "-". The average is taken over the
  // sums, not over the rows' averages: 30 l on 300 km and 10 l on 50 km give 40 / 350 x 100 =
  // 11.43, not the 15 between 10 and 20.
  if (distanceKm <= 0) return std::nullopt;
  return fuelL / distanceKm * 100;
}

void KindTotals::Add(const HistoryRow& row) {
  ++rows;
  distanceKm += row.distanceKm;
  fuelL += row.fuelLitres;
  cost += row.cost;
  hours += row.hours;
}

KindTotals TotalsOf(const std::vector<HistoryRow>& rows, HistoryKind kind) {
  KindTotals totals;
  for (const HistoryRow& row : rows) {
    if (row.kind == kind) totals.Add(row);
  }
  return totals;
}

std::string FixedText(double value, int decimals, Language language) {
  // Halves away from zero on the decimal value, as the program's own texts round.
  return platform::FloatToStrF(value, 15, decimals,
                               language == Language::kRussian ? "," : ".");
}

std::string HoursText(double hours) {
  // Rounding to whole minutes comes before the split, so 7.9999 h becomes 480 minutes and "8:00",
  // not "7:60". The sign is put back by hand, since -0.25 h has no whole hour to carry it
  // ("-0:15"); what rounds to 0 minutes gets no minus.
  const long long minutes = std::llround(std::fabs(hours) * 60);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld", hours < 0 && minutes > 0 ? "-" : "",
                minutes / 60, minutes % 60);
  return buffer;
}

void TableColumns::Fit(const HistoryRow& row, const RowExtras& rowExtras) {
  // Comparing with the first row's offset is enough: if two rows differ, at least one of them
  // differs from the first. The flag is not cleared again by later rows.
  if (!firstOffsetMinutes_) firstOffsetMinutes_ = row.utcOffsetMinutes;
  if (*firstOffsetMinutes_ != row.utcOffsetMinutes) offsets = true;
  if (rowExtras.pumpedL || rowExtras.paid || rowExtras.odometerKm) extras = true;
  // Measuring in English serves Russian too, as the two separators are one character each. A
  // missing value measures as "-" and leaves the width as it was.
  Widen(pumped, Optional(rowExtras.pumpedL, 2, Language::kEnglish));
  Widen(paid, Optional(rowExtras.paid, 2, Language::kEnglish));
  Widen(odometer, Optional(rowExtras.odometerKm, 1, Language::kEnglish));
  Widen(km, FixedText(row.distanceKm, 1));
  Widen(litres, FixedText(row.fuelLitres, 2));
  Widen(lPer100Km, FixedText(row.litresPer100Km, 2));
  Widen(cost, FixedText(row.cost, 2));
  Widen(time, HoursText(row.hours));
  Widen(speed, FixedText(row.avgSpeedKmh, 1));
}

std::string TableHeading(const TableColumns& c, Language language) {
  const auto say = [language](std::string_view english) { return Say(language, english); };
  std::string line = PadRight(say("date"), DateWidth(c.offsets)) +
                     PadRight(say("kind"), kKindWidth) + Pad(say("km"), c.km) +
                     Pad(say("litres"), c.litres) + Pad(say("l/100km"), c.lPer100Km) +
                     Pad(say("cost"), c.cost) + Pad(say("time"), c.time) +
                     Pad(say("km/h"), c.speed);
  // The same flag decides here and in TableLine, so the heading and the rows have the same number
  // of columns.
  if (c.extras) {
    line += Pad(say("pumped"), c.pumped) + Pad(say("paid"), c.paid) +
            Pad(say("odometer"), c.odometer);
  }
  return line + "\n";
}

std::string TableLine(const HistoryRow& row, const TableColumns& c, Language language,
                      const RowExtras& extras) {
  const auto fixed = [language](double value, int decimals) {
    return FixedText(value, decimals, language);
  };
  std::string line =
      PadRight(DateText(HistoryTimeText(row), c.offsets), DateWidth(c.offsets)) +
      KindText(row.kind, language) + Pad(fixed(row.distanceKm, 1), c.km) +
      Pad(fixed(row.fuelLitres, 2), c.litres) + Pad(fixed(row.litresPer100Km, 2), c.lPer100Km) +
      Pad(fixed(row.cost, 2), c.cost) + Pad(HoursText(row.hours), c.time) +
      Pad(fixed(row.avgSpeedKmh, 1), c.speed);
  if (c.extras) {
    line += Pad(Optional(extras.pumpedL, 2, language), c.pumped) +
            Pad(Optional(extras.paid, 2, language), c.paid) +
            Pad(Optional(extras.odometerKm, 1, language), c.odometer);
  }
  return line + "\n";
}

std::string TotalsText(const HistoryTotals& totals, Language language) {
  // Tank first, trip second: the loop that prints the lines picks its texts by this order.
  const TotalsTexts texts[] = {TotalsTexts(totals.tank, language),
                               TotalsTexts(totals.trip, language)};
  std::size_t rows = 6, km = 9, litres = 9, lPer100Km = 9, cost = 9, time = 7;
  for (const TotalsTexts& t : texts) {
    Widen(rows, t.rows);
    Widen(km, t.km);
    Widen(litres, t.litres);
    Widen(lPer100Km, t.lPer100Km);
    Widen(cost, t.cost);
    Widen(time, t.time);
  }
  const auto say = [language](std::string_view english) { return Say(language, english); };
  std::string out = "\n" + PadRight(say("total"), 7) + PadRight(say("kind"), kKindWidth) +
                    Pad(say("rows"), rows) + Pad(say("km"), km) + Pad(say("litres"), litres) +
                    Pad(say("l/100km"), lPer100Km) + Pad(say("cost"), cost) +
                    Pad(say("time"), time) + "\n";
  for (HistoryKind kind : {HistoryKind::Tank, HistoryKind::Trip}) {
    const TotalsTexts& t = texts[kind == HistoryKind::Tank ? 0 : 1];
    // Seven spaces stand under the word "total", which the heading pads to 7.
    out += "       " + KindText(kind, language) + Pad(t.rows, rows) + Pad(t.km, km) +
           Pad(t.litres, litres) + Pad(t.lPer100Km, lPer100Km) + Pad(t.cost, cost) +
           Pad(t.time, time) + "\n";
  }
  return out;
}

std::string FormatTable(const std::vector<HistoryRow>& rows, Language language) {
  TableColumns columns;
  HistoryTotals totals;
  for (const HistoryRow& row : rows) {
    // Fitted without extras, so the pumped, paid and odometer columns stay hidden in this table.
    columns.Fit(row);
    totals.Add(row);
  }
  std::string out = TableHeading(columns, language);
  for (const HistoryRow& row : rows) out += TableLine(row, columns, language);
  return out + TotalsText(totals, language);
}

}  // namespace history
