/*
 * Turns the history rows and the companion file's records into one FuelLog, and works out totals,
 * averages and calibration suggestions from it. ReadFuelLog parses both files, adds the queued
 * lines and hands everything to BuildFuelLog, which joins records to tanks by the exact time text
 * and applies later calibrations to the litres. The figures further down read the finished log and
 * leave it unchanged. They rest on its tanks being in time order and on litres that are already
 * corrected.
 */
#include "src/FuelLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "platform/file_reader.h"
#include "platform/local_time.h"
#include "platform/number_format.h"

std::string CompanionPathFor(const std::string& historyPath) { return historyPath + ".fuel"; }

// The offset is the one in force at `now`, not at the refuel, and is kept in minutes: 10800
// seconds become 180.
PumpRecord MakePumpRecord(std::string tankTime, double pumpedLitres, std::optional<double> paid,
                          bool full, std::time_t now) {
  return {std::move(tankTime), pumpedLitres, paid, full, now,
          platform::UtcOffsetSeconds(now) / 60};
}

CalibrationRecord MakeCalibrationRecord(double oldInjVol, double newInjVol, std::int32_t tanks,
                                        std::time_t now) {
  return {now, platform::UtcOffsetSeconds(now) / 60, oldInjVol, newInjVol, tanks};
}

// ---- The records' lines ----

namespace {

using platform::FloatToIniText;

// The comma depends on the text so far, so the first field must not be empty; here it is the
// record's name. Later empty fields keep their place, as in "20,,partial".
std::string Joined(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) {
    if (!text.empty()) text += ',';
    text += field;
  }
  return text + '\n';
}

// The LineOf overloads write fields in the order that the Parse functions below read by index, and
// their number must match kRecordKinds. A change to one needs the same change in the others.
std::string LineOf(const OdometerRecord& record) {
  return Joined({"odometer", record.rowTime, std::string(HistoryKindName(record.kind)),
                 FloatToIniText(record.totalKm)});
}

std::string LineOf(const PumpRecord& record) {
  return Joined({"pump", record.tankTime, FloatToIniText(record.pumpedLitres),
                 record.paid ? FloatToIniText(*record.paid) : std::string(),
                 record.full ? "full" : "partial",
                 HistoryTimeText(record.enteredTime, record.enteredOffsetMinutes)});
}

std::string LineOf(const CalibrationRecord& record) {
  return Joined({"calibration", HistoryTimeText(record.time, record.utcOffsetMinutes),
                 FloatToIniText(record.oldInjVol), FloatToIniText(record.newInjVol),
                 std::to_string(record.tanks)});
}

// The fields of one kind of record, checked one by one; the first fault is kept.
class FieldReader {
 public:
  // Indexes are not checked against the number of fields, so ParseFuelRecord compares the count
  // first. Index 0 is the record's name. The fields are views into the line, which must outlive
  // the reader.
  FieldReader(std::string_view kind, std::vector<std::string_view> fields)
      : kind_(kind), fields_(std::move(fields)) {}

  std::optional<std::string> fault;

  // Does nothing once a fault is set, so a parser can call its checks in a row and still report
  // the earliest one.
  void Time(std::size_t i, std::string_view name, std::time_t& time, std::int32_t& offset) {
    if (!fault && !ParseHistoryTime(fields_[i], time, offset)) {
      Fail(name, i, "is not a date and time like 2026-12-21T07:25:41+03:00");
    }
  }
  // The text is kept as written because it is the key that joins the record to its row; the parsed
  // time serves only as a check.
  void TimeText(std::size_t i, std::string_view name, std::string& text) {
    std::time_t time = 0;
    std::int32_t offset = 0;
    Time(i, name, time, offset);
    text = fields_[i];
  }
  // A number no less than `min`, above it when `above`.
  void Number(std::size_t i, std::string_view name, double& value, double min, bool above) {
    if (fault) return;
    const std::optional<double> number = ParseHistoryNumber(fields_[i]);
    if (!number) return Fail(name, i, "is not a number");
    if (*number < min || (above && *number == min)) {
      return Fail(name, i, above ? "is not above 0" : "is below 0");
    }
    value = *number;
  }
  void Kind(std::size_t i, HistoryKind& kind) {
    if (fault) return;
    const std::optional<HistoryKind> named = HistoryKindNamed(fields_[i]);
    if (!named) return Fail("kind", i, "is neither tank nor trip");
    kind = *named;
  }
  std::string_view Text(std::size_t i) const { return fields_[i]; }
  void Fail(std::string_view name, std::size_t i, std::string_view why) {
    if (!fault) {
      fault = std::string(kind_) + ": " + std::string(name) + " '" + std::string(fields_[i]) +
              "' " + std::string(why);
    }
  }

 private:
  std::string_view kind_;
  std::vector<std::string_view> fields_;
};

// As in the other two parsers, the caller's record is assigned only when all fields are good, so a
// damaged line leaves it as it was.
std::optional<std::string> ParseOdometer(FieldReader& fields, FuelRecord& record) {
  OdometerRecord odometer;
  fields.TimeText(1, "row_time", odometer.rowTime);
  fields.Kind(2, odometer.kind);
  fields.Number(3, "total_km", odometer.totalKm, 0, false);
  if (!fields.fault) record = std::move(odometer);
  return fields.fault;
}

std::optional<std::string> ParsePump(FieldReader& fields, FuelRecord& record) {
  PumpRecord pump;
  fields.TimeText(1, "tank_time", pump.tankTime);
  fields.Number(2, "pumped_l", pump.pumpedLitres, 0, true);
  // An empty field means that no amount was given, and the cost is then estimated from the litres.
  // A written 0 is different: it is accepted and makes the tank cost nothing.
  if (!fields.Text(3).empty()) {
    double paid = 0;
    fields.Number(3, "paid", paid, 0, false);
    pump.paid = paid;
  }
  if (fields.Text(4) == "full") {
    pump.full = true;
  } else if (fields.Text(4) != "partial") {
    fields.Fail("fill", 4, "is neither full nor partial");
  }
  fields.Time(5, "entered", pump.enteredTime, pump.enteredOffsetMinutes);
  if (!fields.fault) record = std::move(pump);
  return fields.fault;
}

std::optional<std::string> ParseCalibration(FieldReader& fields, FuelRecord& record) {
  CalibrationRecord calibration;
  fields.Time(1, "time", calibration.time, calibration.utcOffsetMinutes);
  fields.Number(2, "old_inj_vol", calibration.oldInjVol, 0, true);
  fields.Number(3, "new_inj_vol", calibration.newInjVol, 0, true);
  double tanks = 0;
  fields.Number(4, "tanks", tanks, 0, false);
  if (!fields.fault && (tanks != std::floor(tanks) || tanks > 1e9)) {
    fields.Fail("tanks", 4, "is not a whole number");
  }
  calibration.tanks = std::int32_t(tanks);
  if (!fields.fault) record = calibration;
  return fields.fault;
}

// The count includes the name itself. A new kind needs a row in the table, a LineOf overload, a
// place in FuelRecord and a branch in BuildFuelLog, whose last branch takes whatever is left as a
// calibration.
struct RecordKind {
  std::string_view name;
  std::size_t fields;
  std::optional<std::string> (*parse)(FieldReader&, FuelRecord&);
};

constexpr RecordKind kRecordKinds[] = {
    {"odometer", 4, &ParseOdometer},
    {"pump", 6, &ParsePump},
    {"calibration", 5, &ParseCalibration},
};

// Fits ParseFuelRecord to the check that LineFileFormat holds: the record is thrown away and only
// the fault matters.
std::optional<std::string> FuelLineFault(std::string_view line) {
  FuelRecord record;
  return ParseFuelRecord(line, record);
}

}  // namespace

const LineFileFormat& FuelFileFormat() {
  static const LineFileFormat format{kFuelHeader, &FuelLineFault};
  return format;
}

std::string FuelRecordText(const FuelRecord& record) {
  // The variant's held type picks the LineOf overload, so a type without one does not compile.
  return std::visit([](const auto& held) { return LineOf(held); }, record);
}

// The name in the first field picks the parser. The count is checked before the reader is made, as
// the reader indexes freely: a pump line cut to three fields gives "pump: expected 6 fields, found
// 3".
std::optional<std::string> ParseFuelRecord(std::string_view line, FuelRecord& record) {
  std::vector<std::string_view> fields = SplitHistoryFields(line);
  for (const RecordKind& kind : kRecordKinds) {
    if (fields[0] != kind.name) continue;
    if (fields.size() != kind.fields) {
      return std::string(kind.name) + ": expected " + std::to_string(kind.fields) +
             " fields, found " + std::to_string(fields.size());
    }
    FieldReader reader(kind.name, std::move(fields));
    return kind.parse(reader, record);
  }
  return "'" + std::string(fields[0]) + "' is no record (odometer, pump or calibration)";
}

FuelRecordsRead ParseFuelRecords(std::string_view text) {
  FuelRecordsRead result;
  FileLines lines(text);
  // Part of the header: the file's first append was cut short, and holds nothing yet.
  std::string cutHeader;
  result.error = lines.TakeHeader(kFuelHeader, cutHeader);
  if (result.error) return result;
  while (lines.Next()) {
    FuelRecord record;
    // A fault costs just this line: it is noted with its number and reading goes on.
    if (std::optional<std::string> fault = ParseFuelRecord(lines.Line(), record)) {
      result.skipped.push_back({lines.Number(), std::move(*fault)});
      continue;
    }
    result.records.push_back(std::move(record));
  }
  return result;
}

// ---- The log ----

namespace {

using Key = std::pair<std::string, HistoryKind>;

// Compares instants, not wall clocks, so rows written under different UTC offsets still fall in
// their true order.
bool Before(const HistoryRow& a, const HistoryRow& b) { return a.time < b.time; }

}  // namespace

// Records are sorted out by kind first, since a row can be joined only when its pump, odometer and
// calibration records are all known. Records whose key matches no tank row are never looked up and
// so drop out.
FuelLog BuildFuelLog(const std::vector<HistoryRow>& rows, const std::vector<FuelRecord>& records) {
  std::map<Key, double> odometers;
  std::map<std::string, PumpRecord> pumps;  // by the tank's time; the last one wins
  FuelLog log;
  for (const FuelRecord& record : records) {
    if (const auto* odometer = std::get_if<OdometerRecord>(&record)) {
      // Assignment overwrites, so the later of two records with the same key counts, here and for
      // pumps. The order of `records` therefore matters.
      odometers[{odometer->rowTime, odometer->kind}] = odometer->totalKm;
    } else if (const auto* pump = std::get_if<PumpRecord>(&record)) {
      pumps[pump->tankTime] = *pump;
    } else {
      log.calibrations.push_back(std::get<CalibrationRecord>(record));
    }
  }
  std::stable_sort(log.calibrations.begin(), log.calibrations.end(),
                   [](const CalibrationRecord& a, const CalibrationRecord& b) {
                     return a.time < b.time;
                   });
  std::vector<HistoryRow> ordered = rows;
  std::stable_sort(ordered.begin(), ordered.end(), Before);
  for (const HistoryRow& row : ordered) {
    if (row.kind == HistoryKind::Trip) {
      log.trips.push_back(row);
      continue;
    }
    FuelTank tank;
    tank.row = row;
    tank.timeText = HistoryTimeText(row);
    if (const auto odometer = odometers.find({tank.timeText, HistoryKind::Tank});
        odometer != odometers.end()) {
      tank.odometerKm = odometer->second;
    }
    // A calibration in the same second as the refuel was made with the tank already measured.
    for (const CalibrationRecord& calibration : log.calibrations) {
      if (calibration.time >= row.time) {
        tank.correction *= calibration.newInjVol / calibration.oldInjVol;
      }
    }
    tank.correctedLitres = row.fuelLitres * tank.correction;
    if (const auto pump = pumps.find(tank.timeText); pump != pumps.end()) {
      tank.pumpedLitres = pump->second.pumpedLitres;
      tank.paid = pump->second.paid;
      tank.full = pump->second.full;
    }
    // Must follow the correction and the pump lookup, as the estimated cost uses corrected litres
    // and a paid amount takes its place.
    tank.costPaid = tank.paid.has_value();
    tank.cost = tank.paid ? *tank.paid : tank.correctedLitres * row.literCost;
    // Without distance the value stays empty instead of dividing by zero; 35.3 litres over 400 km
    // give 8.825.
    if (row.distanceKm > 0) tank.litresPer100Km = tank.correctedLitres / row.distanceKm * 100;
    log.tanks.push_back(std::move(tank));
  }
  return log;
}

// A history that cannot be read ends the work with an empty log, while trouble with the companion
// file only adds a notice and the tanks are still shown without its figures.
FuelLogRead ReadFuelLog(const std::string& historyPath,
                        const std::vector<std::string>& queuedRows,
                        const std::vector<std::string>& queuedRecords) {
  FuelLogRead result;
  std::string text;
  const int error = platform::ReadRegularFile(historyPath, text);
  // A program's rows that wait for a file not made yet.
  const bool onlyQueued = error == ENOENT && !queuedRows.empty();
  if (error != 0 && !onlyQueued) {
    result.historyError = HistoryError{0, std::strerror(error)};
    return result;
  }
  HistoryReadResult history = onlyQueued ? HistoryReadResult{} : ParseHistory(text);
  if (history.error) {
    result.historyError = std::move(history.error);
    return result;
  }
  if (!history.cutLastLine.empty()) {
    result.notices.push_back(historyPath + " ends in part of a row (" +
                             std::to_string(history.cutLastLine.size()) +
                             " bytes), which is left out");
  }
  const std::string companion = CompanionPathFor(historyPath);
  std::string companionText;
  FuelRecordsRead records;
  // Any failure other than a missing file is told to the user, since the figures would otherwise
  // change with no visible cause.
  if (const int error = platform::ReadRegularFile(companion, companionText); error == 0) {
    records = ParseFuelRecords(companionText);
  } else if (error != ENOENT) {
    result.notices.push_back("cannot read " + companion + " (" + std::strerror(error) +
                             "): the pump's figures, odometer and calibrations are left out");
  }
  if (records.error) {
    result.notices.push_back(companion + ":" + std::to_string(records.error->line) + ": " +
                             records.error->message + "; the file is left out");
  }
  for (const HistoryError& skipped : records.skipped) {
    result.notices.push_back(companion + ":" + std::to_string(skipped.line) + ": " +
                             skipped.message + "; the line is left out");
  }
  // Queued lines go after those of the files, so a queued pump record replaces one already written
  // for the same tank. The parsers take a line without its LF and return a fault, so an empty
  // result means that the row was read.
  for (std::string_view line : queuedRows) {
    HistoryRow row;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (!ParseHistoryRow(line, row)) history.rows.push_back(row);
  }
  for (std::string_view line : queuedRecords) {
    FuelRecord record;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (!ParseFuelRecord(line, record)) records.records.push_back(std::move(record));
  }
  result.log = BuildFuelLog(history.rows, records.records);
  return result;
}

// ---- Figures ----

namespace {

struct WallDate {
  int year = 0;
  unsigned month = 0;
};

WallDate DateOf(const HistoryRow& row) {
  using namespace std::chrono;
  // The offset is added before the day is cut off, so `wall` holds the local clock and no longer
  // an instant. A refuel at 23:30 UTC on 31 December 2026 with +03:00 counts for January 2027.
  const sys_seconds wall = sys_seconds(seconds(row.time)) + minutes(row.utcOffsetMinutes);
  const year_month_day date(floor<days>(wall));
  return {int(date.year()), unsigned(date.month())};
}

void Add(FuelTotals& totals, const FuelTank& tank) {
  ++totals.tanks;
  totals.distanceKm += tank.row.distanceKm;
  totals.litres += tank.correctedLitres;
  totals.cost += tank.cost;
}

// Runs once, after the last Add: the ratios come from the sums, so long tanks weigh more than
// short ones. Without distance both stay empty.
void Finish(FuelTotals& totals) {
  if (totals.distanceKm <= 0) return;
  totals.litresPer100Km = totals.litres / totals.distanceKm * 100;
  totals.costPer100Km = totals.cost / totals.distanceKm * 100;
}

// For years the month in the key is 0, so all months of a year fall into one group. The map's key
// order gives the oldest first.
std::vector<FuelTotals> TotalsBy(const FuelLog& log, bool byMonth) {
  std::map<std::pair<int, unsigned>, FuelTotals> groups;
  for (const FuelTank& tank : log.tanks) {
    const WallDate date = DateOf(tank.row);
    const unsigned month = byMonth ? date.month : 0;
    FuelTotals& totals = groups[{date.year, month}];
    totals.year = date.year;
    totals.month = month;
    Add(totals, tank);
  }
  std::vector<FuelTotals> result;
  for (auto& [key, totals] : groups) {
    Finish(totals);
    result.push_back(totals);
  }
  return result;
}

}  // namespace

std::vector<FuelTotals> MonthlyTotals(const FuelLog& log) { return TotalsBy(log, true); }
std::vector<FuelTotals> YearlyTotals(const FuelLog& log) { return TotalsBy(log, false); }

FuelTotals OverallTotals(const FuelLog& log) {
  FuelTotals totals;
  for (const FuelTank& tank : log.tanks) Add(totals, tank);
  Finish(totals);
  return totals;
}

// Gives one entry for each tank, empty ones included, so that indexes match log.tanks. Dividing
// the sums keeps short tanks from dominating: 40 l over 500 km with 1 l over 2 km gives 8.17,
// while the mean of 8 and 50 would be 29.
std::vector<std::optional<double>> RollingAverage(const FuelLog& log, std::size_t tanks) {
  std::vector<std::optional<double>> average;
  // A window of 0 is treated as 1, the tank alone.
  const std::size_t window = std::max<std::size_t>(tanks, 1);
  for (std::size_t i = 0; i < log.tanks.size(); ++i) {
    double litres = 0, km = 0;
    // The min keeps the unsigned subtraction from wrapping at the start of the log. With a window
    // of 5, tank 2 sums tanks 0 to 2 and tank 6 sums tanks 2 to 6.
    for (std::size_t j = i + 1 - std::min(i + 1, window); j <= i; ++j) {
      litres += log.tanks[j].correctedLitres;
      km += log.tanks[j].row.distanceKm;
    }
    average.push_back(km > 0 ? std::optional<double>(litres / km * 100) : std::nullopt);
  }
  return average;
}

namespace {

// A row of an older file that counted nothing (a double press): no part of any span.
bool CountedNothing(const FuelTank& tank) {
  return tank.row.distanceKm == 0 && tank.row.fuelLitres == 0 && tank.row.hours == 0 &&
         !tank.pumpedLitres;
}

}  // namespace

// A full fill brings the tank to a known level, so what is pumped after it, up to and including
// the next full fill, equals what was burned between them. Full, partial 20 l, full 30 l gives one
// span of 50 l over the last two tanks; the opening fill's litres are left out.
std::vector<FuelSpan> FullFillSpans(const FuelLog& log) {
  std::vector<FuelSpan> spans;
  bool open = false;  // a full fill opened the span being gathered
  FuelSpan span;
  for (std::size_t i = 0; i < log.tanks.size(); ++i) {
    const FuelTank& tank = log.tanks[i];
    if (CountedNothing(tank)) continue;
    // `open` still tells the state before this tank, which keeps the opening fill out of its own
    // span.
    if (open && tank.pumpedLitres) {
      span.tanks.push_back(i);
      span.pumpedLitres += *tank.pumpedLitres;
      span.correctedLitres += tank.correctedLitres;
      span.distanceKm += tank.row.distanceKm;
      if (tank.full) spans.push_back(span);
    }
    // Fuel went in that nobody wrote down: the span cannot be closed; the next full fill
    // opens a new one.
    open = tank.full || (open && tank.pumpedLitres);
    // A full fill ends one span and opens the next, which must start from zero. After a partial
    // fill in an open span the sums are kept.
    if (tank.full || !open) span = {};
  }
  return spans;
}

// Indexes beyond the log are passed over. The pumped litres are the caller's figure for the whole
// choice and are not taken from the tanks' own records.
FuelSpan SpanOfTanks(const FuelLog& log, const std::vector<std::size_t>& tanks,
                     double pumpedLitres) {
  FuelSpan span;
  span.pumpedLitres = pumpedLitres;
  for (const std::size_t i : tanks) {
    if (i >= log.tanks.size()) continue;
    span.tanks.push_back(i);
    span.correctedLitres += log.tanks[i].correctedLitres;
    span.distanceKm += log.tanks[i].row.distanceKm;
  }
  return span;
}

// Corrected litres already include all known calibrations, so the factor is what remains to be put
// right, and `currentInjVol` has to be the value that the latest calibration left. With 90 l
// pumped against 100 l corrected the factor is 0.9, and 160 becomes 144.
std::variant<CalibrationSuggestion, NoSuggestion> SuggestCalibration(
    const std::vector<FuelSpan>& spans, double currentInjVol) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(currentInjVol > 0) || !std::isfinite(currentInjVol)) return NoSuggestion::BadInjVol;
  CalibrationSuggestion suggestion;
  suggestion.currentInjVol = currentInjVol;
  // Goes from the newest span back. Spans that are passed over do not use up one of the
  // kSuggestionSpans places, so older ones can fill in.
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    if (std::size_t(suggestion.spans) == kSuggestionSpans) break;
    if (!(span->distanceKm > 0) || !(span->correctedLitres >= kMinSpanLitres)) continue;
    ++suggestion.spans;
    suggestion.tanks += int(span->tanks.size());
    suggestion.pumpedLitres += span->pumpedLitres;
    suggestion.correctedLitres += span->correctedLitres;
  }
  // Has to come before the division, as without a usable span both sums are 0.
  if (suggestion.spans == 0) return NoSuggestion::NoSpan;
  suggestion.factor = suggestion.pumpedLitres / suggestion.correctedLitres;
  suggestion.suggestedInjVol = currentInjVol * suggestion.factor;
  if (!std::isfinite(suggestion.factor) || !std::isfinite(suggestion.suggestedInjVol)) {
    return NoSuggestion::NotFinite;
  }
  // A factor outside the bounds is still returned, with the flag false, so the caller can show it
  // and decide. Both limits count as within.
  suggestion.withinBounds = suggestion.factor >= kMinCalibrationFactor &&
                            suggestion.factor <= kMaxCalibrationFactor;
  return suggestion;
}

std::variant<CalibrationSuggestion, NoSuggestion> SuggestCalibration(const FuelLog& log,
                                                                     double currentInjVol) {
  return SuggestCalibration(FullFillSpans(log), currentInjVol);
}

std::string DisplayTimeText(std::time_t time, std::int32_t utcOffsetMinutes) {
  // "2026-12-21T07:25:41+03:00" -> "2026-12-21 07:25", and " +03:00" where it is not local.
  const std::string text = HistoryTimeText(time, utcOffsetMinutes);
  // Characters 0 to 9 are the date, 11 to 15 the hour and minute, and the offset starts at 19,
  // after the seconds. This holds for the fixed-width form with a four-digit year.
  std::string shown = text.substr(0, 10) + ' ' + text.substr(11, 5);
  // The local offset is asked for at the row's own instant, so a summer row viewed in winter is
  // not marked as foreign.
  if (utcOffsetMinutes != platform::UtcOffsetSeconds(time) / 60) shown += ' ' + text.substr(19);
  return shown;
}
