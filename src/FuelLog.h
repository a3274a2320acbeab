#pragma once
// The fuel log: the history's tank rows joined with what the history file cannot hold, and the
// figures a driver reads from them. Nothing here prints, and nothing needs Qt.
//
// The companion file. The history file's rows stay as they always were (older tools read them
// strictly), so everything new lives beside it, in CompanionPathFor(history file), which older
// tools never open: UTF-8, LF line ends, kFuelHeader as its first line, then one record a line,
// appended the same durable way as the history:
//   odometer,2026-12-21T07:25:41+03:00,tank,12345.6
//   pump,2026-12-21T07:25:41+03:00,34.5,1725.5,full,2026-12-21T07:31:02+03:00
//   pump,2026-12-21T07:25:41+03:00,20,,partial,2026-12-21T07:31:02+03:00
//   calibration,2026-12-21T07:40:00+03:00,160,141.2,3
// odometer: the history row (its exact time text and kind) and the Total counter's km at its
// command. pump: the tank row it belongs to, litres pumped, the amount paid (empty when not
// given), "full" or "partial", and when it was entered; a later pump record of the same tank
// replaces an earlier one, so a correction is one more line. calibration: when inj_vol was
// changed, from and to (cm³/min), and how many tanks the new value rested on. Decimals have a
// full stop (FloatToIniText), as in the history. A damaged line is skipped and told; the rest
// of the file still counts.
//
// Corrections. Each tank's litres were measured with the inj_vol of its time; a calibration
// says that value was off by new/old. A tank's corrected litres are its measured litres times
// the product of new/old of every calibration made after it (by the instant); the rows
// themselves stay as written.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/History.h"

inline constexpr std::string_view kFuelHeader = "nivra-fuel-log,1\n";

// A factor of a calibration beyond these is a slip (a decimal point, litres of another tank),
// not injectors that are off: applied only when forced.
inline constexpr double kMinCalibrationFactor = 0.5;
inline constexpr double kMaxCalibrationFactor = 2;

// The suggestion rests on at most this many of the latest full-to-full spans.
inline constexpr std::size_t kSuggestionSpans = 3;
// A span that measured less fuel than this (or drove no distance) says nothing about the
// injectors: an idle at the pump, a double press in an older file.
inline constexpr double kMinSpanLitres = 2;

// The tanks the rolling average of each tank spans, itself and those before it.
inline constexpr std::size_t kRollingTanks = 5;

// "<history file>.fuel".
std::string CompanionPathFor(const std::string& historyPath);
// The companion file's header and lines, for HistoryFile.
const LineFileFormat& FuelFileFormat();

struct OdometerRecord {
  std::string rowTime;  // HistoryTimeText of the row, exactly
  HistoryKind kind = HistoryKind::Tank;
  double totalKm = 0;   // the Total counter at the command
};

struct PumpRecord {
  std::string tankTime;  // HistoryTimeText of the tank row, exactly
  double pumpedLitres = 0;
  std::optional<double> paid;  // in the currency of liter_cost
  bool full = false;           // filled up to the brim
  std::time_t enteredTime = 0;
  std::int32_t enteredOffsetMinutes = 0;  // UTC offset of the local time it was entered in
};

struct CalibrationRecord {
  std::time_t time = 0;
  std::int32_t utcOffsetMinutes = 0;
  double oldInjVol = 0;  // cm³ per minute
  double newInjVol = 0;
  std::int32_t tanks = 0;  // tanks the new value rested on; 0 when set by hand
};

// The records as entered at `now`, in the process's time zone.
PumpRecord MakePumpRecord(std::string tankTime, double pumpedLitres, std::optional<double> paid,
                          bool full, std::time_t now);
CalibrationRecord MakeCalibrationRecord(double oldInjVol, double newInjVol, std::int32_t tanks,
                                        std::time_t now);

using FuelRecord = std::variant<OdometerRecord, PumpRecord, CalibrationRecord>;

// A record's line, ending in LF.
std::string FuelRecordText(const FuelRecord& record);
// Reads a record's line (without its line end). Empty when it is one; otherwise what is wrong
// with it ("pump: pumped_l '3x' is not a number").
std::optional<std::string> ParseFuelRecord(std::string_view line, FuelRecord& record);

struct FuelRecordsRead {
  std::vector<FuelRecord> records;
  std::vector<HistoryError> skipped;  // damaged lines, each with its line number
  std::optional<HistoryError> error;  // the file as a whole: a wrong header; records is empty
};

// The records of a companion file's text. An empty text has none, and no error.
FuelRecordsRead ParseFuelRecords(std::string_view text);

// One tank row of the history with all that is known of it.
struct FuelTank {
  HistoryRow row;              // as written
  std::string timeText;        // HistoryTimeText(row): the key of its companion records
  std::optional<double> odometerKm;
  double correction = 1;       // product of new/old of the calibrations at or after its time
  double correctedLitres = 0;  // row.fuelLitres x correction
  std::optional<double> pumpedLitres;
  std::optional<double> paid;
  bool full = false;
  double cost = 0;             // paid when given, else correctedLitres x row.literCost
  bool costPaid = false;       // cost is what was paid
  std::optional<double> litresPer100Km;  // corrected; empty when no distance
};

struct FuelLog {
  std::vector<FuelTank> tanks;                    // ordered by the instant, oldest first
  std::vector<HistoryRow> trips;                  // the trip rows, by the instant
  std::vector<CalibrationRecord> calibrations;    // by the instant
};

// The log of history rows and companion records. Records for rows not in the history (a
// history row refused while its record landed) are left out.
FuelLog BuildFuelLog(const std::vector<HistoryRow>& rows, const std::vector<FuelRecord>& records);

struct FuelLogRead {
  FuelLog log;
  std::optional<HistoryError> historyError;  // set: the history could not be read; log empty
  // Companion lines skipped, a companion that cannot be read, a history ending in part of a
  // row (left out); each a line for the user.
  std::vector<std::string> notices;
};

// Both files from disk. A missing companion is no notice: older history files have none.
// `queuedRows` and `queuedRecords` (lines with their LF, as HistoryFile::PendingLines gives
// them) are those a program still holds for the files; they count as if written, and a
// history file not made yet is then no error.
FuelLogRead ReadFuelLog(const std::string& historyPath,
                        const std::vector<std::string>& queuedRows = {},
                        const std::vector<std::string>& queuedRecords = {});

// Sums of tanks in one month or year, by the date of the row's own wall clock.
struct FuelTotals {
  int year = 0;
  unsigned month = 0;  // 1..12; 0 for a year's totals
  int tanks = 0;
  double distanceKm = 0;
  double litres = 0;  // corrected
  double cost = 0;
  std::optional<double> litresPer100Km;  // empty when no distance
  std::optional<double> costPer100Km;
};

// Oldest first.
std::vector<FuelTotals> MonthlyTotals(const FuelLog& log);
std::vector<FuelTotals> YearlyTotals(const FuelLog& log);
// All tanks.
FuelTotals OverallTotals(const FuelLog& log);

// For each tank, the l/100 km of it and up to kRollingTanks - 1 tanks before it: their
// corrected litres over their distance, so a short tank weighs little. Empty where that
// distance is zero.
std::vector<std::optional<double>> RollingAverage(const FuelLog& log,
                                                  std::size_t tanks = kRollingTanks);

// From one full fill to the next: the tanks after the opening one up to the closing one, all
// of which have pumped litres (a partial fill between adds its litres).
struct FuelSpan {
  std::vector<std::size_t> tanks;  // indexes into FuelLog::tanks
  double pumpedLitres = 0;
  double correctedLitres = 0;  // measured, corrected to the latest calibration
  double distanceKm = 0;
};

// Every span of the log, oldest first.
std::vector<FuelSpan> FullFillSpans(const FuelLog& log);
// The chosen tanks as one span against `pumpedLitres` (the tool's --calibrate of named tanks).
FuelSpan SpanOfTanks(const FuelLog& log, const std::vector<std::size_t>& tanks,
                     double pumpedLitres);

struct CalibrationSuggestion {
  double factor = 0;           // pumped litres / corrected litres, over the spans used
  double currentInjVol = 0;
  double suggestedInjVol = 0;  // currentInjVol x factor
  int tanks = 0;               // the tanks it rests on
  int spans = 0;
  double pumpedLitres = 0;
  double correctedLitres = 0;
  bool withinBounds = false;   // kMinCalibrationFactor <= factor <= kMaxCalibrationFactor
};

enum class NoSuggestion {
  NoSpan,        // no full-to-full span with pumped litres, distance and kMinSpanLitres
  BadInjVol,     // the current inj_vol is no positive finite flow
  NotFinite,     // the result is not a finite number
};

// From the latest kSuggestionSpans usable spans of `spans`, weighted by litres (the ratio of
// the sums). Spans without distance or below kMinSpanLitres are passed over.
std::variant<CalibrationSuggestion, NoSuggestion> SuggestCalibration(
    const std::vector<FuelSpan>& spans, double currentInjVol);
// The same from the log's own spans.
std::variant<CalibrationSuggestion, NoSuggestion> SuggestCalibration(const FuelLog& log,
                                                                     double currentInjVol);

// The date and time a driver reads: "2026-12-21 07:25" in the row's own wall clock, followed
// by " +03:00" only when that offset is not the process's local one at that instant.
std::string DisplayTimeText(std::time_t time, std::int32_t utcOffsetMinutes);
