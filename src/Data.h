#pragma once
// Trip statistics, the statistics table, and the settings and counters in the settings file.
// Plain functions with no state of their own: any thread may call them on data it holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "platform/number_format.h"
#include "platform/string_grid.h"
#include "src/LiveData.h"

// The derived row of one counter.
struct TripStats {
  const TripCounter* counter = nullptr;  // not owned; an unbound row reads as a zero counter
  double fuelLitres = 0;
  double litresPerHour = 0;
  double litresPer100Km = 0;
  double cost = 0;  // in the currency of literCost
  double avgSpeedKmh = 0;
};

// Row indices of the window's five rows.
constexpr int kStatsCurrent = 0;
constexpr int kStatsTrip = 1;
constexpr int kStatsTotal = 2;
constexpr int kStatsTraffic = 3;
constexpr int kStatsTank = 4;

using TripStatsRows = std::array<TripStats, 5>;

// Binds rows 0..4 to currentCounter, tripCounter, totalCounter, trafficCounter, tankCounter.
void BindTripStats(TripStatsRows& rows, const LiveData& data);

// injVol in cm³ per minute, literCost per litre.
void UpdateTripStats(TripStats& row, double injVol, int32_t cyl, double literCost);
void UpdateAllTripStats(TripStatsRows& rows, double injVol, int32_t cyl, double literCost);

// Rows 1..7 of `column`: fuel, l/h, l/100 km, cost, speed, distance, time.
void FillStatsColumn(const TripStats& row, platform::StringGrid& grid, int column);
// Columns 1..5 from the rows Total, Traffic, Trip, Tank, Current.
void FillStatsTable(const TripStatsRows& rows, platform::StringGrid& grid);
// Headings, 6 columns, 8 rows, column 0 300 px wide, row 0 of the default height.
void SetupStatsTable(platform::StringGrid& grid);

using platform::FormatHours;

// The settings of section Main, with their defaults.
struct Settings {
  std::string comPort = "COM1";
  double injectorFlow = 160;  // cm³ per minute
  int32_t speedPulses = 6000;  // pulses per km
  int32_t cylinders = 4;
  bool demoMode = false;
  double literCost = 22;
  double tankVolume = 60;  // litres
};

// Keys inj, trip, time of `section` into injectorMs, distanceKm, hours; a missing key gives 0.
void ReadCounter(TripCounter& counter, const platform::IniFile& file, std::string_view section);
void WriteCounter(const TripCounter& counter, platform::IniFile& file, std::string_view section);

// Section Main: COM, inj_vol, speed, cyl, demo, liter_cost, tank, in that order.
void ReadSettings(Settings& settings, const platform::IniFile& file);
// Sections Total, Trip, Traffic, Tank into the four stored counters; currentCounter untouched.
void ReadCounters(LiveData& data, const platform::IniFile& file);

// The keys of Main that the exit save owns, in the order it writes them (demo is never written).
constexpr std::array<const char*, 6> kSavedMainKeys = {"COM", "inj_vol",    "speed",
                                                       "cyl", "liter_cost", "tank"};

// What the load found, for the saves that follow it.
struct LoadedSettingsFile {
  // Why the file could not be read (an errno value); 0 when it was read or there was none yet.
  // After a failed load the program counts from zero and nothing of the file is known.
  int error = 0;
  Settings settings;  // as the program understood them
  // The text of each key of kSavedMainKeys as it stood; nullopt where the key was missing.
  std::array<std::optional<std::string>, kSavedMainKeys.size()> mainTexts;
  // [History] file, a relative path taken from the settings file's folder; empty when the key
  // is missing or empty, and then no history is kept.
  std::string historyPath;
  // What the user should be told about the file's text (CheckSettingsFile), one line each.
  std::vector<std::string> notices;
};

// The history file that [History] file of `file` names, a relative path taken from the folder
// of the settings file at `settingsPath`; empty when the key is missing or empty.
std::string HistoryFilePath(const std::string& settingsPath, const platform::IniFile& file);

// The loading step of the window's constructor: reads Main, then the four counters, and checks
// the text for values that do not parse, unknown keys and misspelt sections (notices).
// A missing file gives the defaults and creates nothing; so does one that cannot be read,
// which the result tells.
LoadedSettingsFile LoadSettingsFile(const std::string& path, Settings& settings, LiveData& data);
// Writes Total, Trip, Traffic, Tank in one atomic save. Throws platform::IniWriteError when
// refused; returns 0, or the errno of a flush of the folder that failed after the new text was
// in place (saved, but a power cut could still bring back the file before).
int SaveCounterSections(const std::string& path, const LiveData& data);
// Writes COM, inj_vol, speed, cyl, liter_cost, tank of Main in one atomic save (demo is never
// written). Throws platform::IniWriteError.
void SaveMainSection(const std::string& path, const Settings& settings);
// The exit save, in one atomic save: the keys of Main that the program changed since `loaded`
// (or that are missing from the file), then the four counters as SaveCounterSections. A key
// whose text in the file differs from what was loaded was edited meanwhile and keeps the
// user's text; after a failed load only missing keys are written. Throws
// platform::IniWriteError; returns as SaveCounterSections.
int SaveMainAndCounterSections(const std::string& path, const Settings& settings,
                               const LoadedSettingsFile& loaded, const LiveData& data);
// A calibration's save, in one atomic save: inj_vol of Main as `injectorFlow`, whatever the
// file held, then the four counters as SaveCounterSections. `loaded` then holds inj_vol as
// written, so the exit save sees it unchanged. Throws platform::IniWriteError; returns as
// SaveCounterSections.
int SaveInjectorFlowAndCounterSections(const std::string& path, double injectorFlow,
                                       LoadedSettingsFile& loaded, const LiveData& data);

// Adds the counters stored in the file to those of a run whose load failed, which counted from
// zero: Total and Traffic always, Trip and Tank unless the driver cleared them meanwhile (then
// the run's value stands alone). Touches only the four stored counters of `counted`.
void AddStoredCounters(LiveData& counted, const LiveData& stored, bool tripCleared,
                       bool tankCleared);

// The texts of the three settings boxes.
struct SettingsEdits {
  std::string edit1;  // inj_vol
  std::string edit2;  // speed
  std::string edit3;  // cyl
};

// What the constructor puts in the boxes: the flow as in the file ("160", "160.5"), the two
// integers in decimal.
SettingsEdits SettingsEditTexts(const Settings& settings);
// SettingsEditChange and the first steps of the exit save: edit1 as a number with a full stop
// or comma (spaces around it ignored), 160 for text that is not a number; edit2 and edit3 by
// StrToIntDef with 6000 and 4.
void ParseSettingsEdits(const SettingsEdits& edits, Settings& settings);
