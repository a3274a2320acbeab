/*
 * Computes the figures of the statistics table from raw counters and carries settings and counters
 * between memory and the settings file. Rows are first bound to counters, UpdateTripStats then
 * derives their figures, and the fill functions turn these into cell text. Loading keeps both the
 * parsed settings and the raw key texts, and the exit save compares these with the file to tell
 * the program's changes from the user's. Each save opens the file anew, changes keys and writes
 * once through UpdateFile.
 */
#include "src/Data.h"

#include "platform/app_path.h"
#include "src/SettingsCheck.h"

namespace {

constexpr const char* kMain = "Main";
// Fallbacks for box text that does not parse. They equal the member defaults of Settings, which
// serve missing keys, so change both together.
constexpr double kDefaultInjectorFlow = 160;
constexpr int32_t kDefaultSpeedPulses = 6000;
constexpr int32_t kDefaultCylinders = 4;

// The result is a view into the caller's text and must not outlive it. Text of blanks alone gives
// an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The zero counter is static because a reference to it is returned.
const TripCounter& CounterOf(const TripStats& row) {
  static const TripCounter kZero{};
  return row.counter ? *row.counter : kZero;
}

struct StoredCounter {
  const char* section;
  TripCounter LiveData::*member;
};

// The four stored counters, in the order they are read and written.
constexpr StoredCounter kStoredCounters[] = {
    {"Total", &LiveData::totalCounter},
    {"Trip", &LiveData::tripCounter},
    {"Traffic", &LiveData::trafficCounter},
    {"Tank", &LiveData::tankCounter},
};

}  // namespace

// The rows keep pointers into `data`, so it must outlive them and stay in place; later counting
// needs no new binding.
void BindTripStats(TripStatsRows& rows, const LiveData& data) {
  rows[kStatsCurrent].counter = &data.currentCounter;
  rows[kStatsTrip].counter = &data.tripCounter;
  rows[kStatsTotal].counter = &data.totalCounter;
  rows[kStatsTraffic].counter = &data.trafficCounter;
  rows[kStatsTank].counter = &data.tankCounter;
}

// For example, 120000 ms at 160 cm³/min with 4 cylinders is 2 min, 320 cm³ per cylinder and 0.64 l
// in all; over 0.5 h and 8 km that gives 1.28 l/h and 8 l/100 km.
void UpdateTripStats(TripStats& row, double injVol, int32_t cyl, double literCost) {
  const TripCounter& counter = CounterOf(row);
  // ms to s, s to min, times cm³/min, cm³ to litres, all cylinders, one pulse per two turns.
  row.fuelLitres = counter.injectorMs * 0.001 * (1.0 / 60) * injVol * 0.001 * cyl * 0.5;
  if (counter.hours != 0) {
    row.litresPerHour = row.fuelLitres / counter.hours;
    row.avgSpeedKmh = counter.distanceKm / counter.hours;
  } else {
    row.litresPerHour = 0;
    row.avgSpeedKmh = 0;
  }
  // Fuel burnt standing still has no distance to divide by, so the figure is 0 while fuel and cost
  // still count.
  row.litresPer100Km = counter.distanceKm != 0 ? 100 * row.fuelLitres / counter.distanceKm : 0;
  row.cost = literCost * row.fuelLitres;
}

void UpdateAllTripStats(TripStatsRows& rows, double injVol, int32_t cyl, double literCost) {
  for (TripStats& row : rows) UpdateTripStats(row, injVol, cyl, literCost);
}

// Distance and hours come straight from the bound counter, the rest from the last UpdateTripStats;
// update the row first, or the column mixes old and new figures.
void FillStatsColumn(const TripStats& row, platform::StringGrid& grid, int column) {
  const auto number = [](double value, int digits) {
    return platform::FloatToStrF(value, platform::kDisplayPrecision, digits);
  };
  const TripCounter& counter = CounterOf(row);
  grid.SetCells(column, 1, number(row.fuelLitres, 3));
  grid.SetCells(column, 2, number(row.litresPerHour, 1));
  grid.SetCells(column, 3, number(row.litresPer100Km, 1));
  grid.SetCells(column, 4, number(row.cost, 2));
  grid.SetCells(column, 5, number(row.avgSpeedKmh, 1));
  grid.SetCells(column, 6, number(counter.distanceKm, 1));
  grid.SetCells(column, 7, FormatHours(counter.hours));
}

void FillStatsTable(const TripStatsRows& rows, platform::StringGrid& grid) {
  // Columns follow kColumnHeadings, not the row indices: Current is row 0 but column 5.
  FillStatsColumn(rows[kStatsTotal], grid, 1);
  FillStatsColumn(rows[kStatsTraffic], grid, 2);
  FillStatsColumn(rows[kStatsTrip], grid, 3);
  FillStatsColumn(rows[kStatsTank], grid, 4);
  FillStatsColumn(rows[kStatsCurrent], grid, 5);
}

void SetupStatsTable(platform::StringGrid& grid) {
  static const char* const kColumnHeadings[] = {"Всего", "В пробках", "Путь", "После заправки",
                                                "Текущие"};
  static const char* const kRowHeadings[] = {
      "Потрачено топлива", "Расход топлива (л/ч)", "Расход топлива (л/100км)", "Стоимость (р)",
      "Скорость (км/ч)",   "Путь (км)",            "Время"};
  for (int col = 1; col <= 5; ++col) grid.SetCells(col, 0, kColumnHeadings[col - 1]);
  grid.SetColCount(6);
  for (int row = 1; row <= 7; ++row) grid.SetCells(0, row, kRowHeadings[row - 1]);
  grid.SetRowCount(8);
  grid.SetColWidths(0, 300);
  grid.SetRowHeights(0, grid.DefaultRowHeight());
}

void ReadCounter(TripCounter& counter, const platform::IniFile& file, std::string_view section) {
  counter.injectorMs = file.ReadFloat(section, "inj", 0);
  counter.distanceKm = file.ReadFloat(section, "trip", 0);
  counter.hours = file.ReadFloat(section, "time", 0);
}

void WriteCounter(const TripCounter& counter, platform::IniFile& file, std::string_view section) {
  file.WriteFloat(section, "inj", counter.injectorMs);
  file.WriteFloat(section, "trip", counter.distanceKm);
  file.WriteFloat(section, "time", counter.hours);
}

void ReadSettings(Settings& settings, const platform::IniFile& file) {
  // Fallbacks come from a fresh Settings, so a missing key resets its field instead of keeping
  // what the caller passed in.
  const Settings defaults;
  settings.comPort = file.ReadString(kMain, "COM", defaults.comPort);
  settings.injectorFlow = file.ReadFloat(kMain, "inj_vol", defaults.injectorFlow);
  settings.speedPulses = file.ReadInteger(kMain, "speed", defaults.speedPulses);
  settings.cylinders = file.ReadInteger(kMain, "cyl", defaults.cylinders);
  settings.demoMode = file.ReadBool(kMain, "demo", defaults.demoMode);
  settings.literCost = file.ReadFloat(kMain, "liter_cost", defaults.literCost);
  settings.tankVolume = file.ReadFloat(kMain, "tank", defaults.tankVolume);
}

void ReadCounters(LiveData& data, const platform::IniFile& file) {
  for (const StoredCounter& stored : kStoredCounters) {
    ReadCounter(data.*stored.member, file, stored.section);
  }
}

LoadedSettingsFile LoadSettingsFile(const std::string& path, Settings& settings, LiveData& data) {
  const platform::IniFile file(path);
  ReadSettings(settings, file);
  ReadCounters(data, file);
  LoadedSettingsFile loaded;
  loaded.error = file.LoadError();
  loaded.settings = settings;
  // The raw texts are kept because parsing loses the spelling, and only they can show later
  // whether the user edited a key.
  for (std::size_t i = 0; i < kSavedMainKeys.size(); ++i) {
    loaded.mainTexts[i] = file.ReadText(kMain, kSavedMainKeys[i]);
  }
  loaded.historyPath = HistoryFilePath(path, file);
  loaded.notices = CheckSettingsFile(path, file.Text());
  return loaded;
}

std::string HistoryFilePath(const std::string& settingsPath, const platform::IniFile& file) {
  const std::string history = file.ReadString("History", "file", "");
  // This test must come first, since front() needs a character. With the settings file in /data,
  // "h.csv" becomes /data/h.csv.
  if (history.empty()) return {};
  if (history.front() == '/') return history;
  return platform::FolderOf(settingsPath) + "/" + history;
}

namespace {

void WriteCounterSections(const LiveData& data, platform::IniFile& file) {
  for (const StoredCounter& stored : kStoredCounters) {
    WriteCounter(data.*stored.member, file, stored.section);
  }
}

// The text each key of kSavedMainKeys is written with, in that order.
std::array<std::string, kSavedMainKeys.size()> MainTexts(const Settings& settings) {
  // The order must match kSavedMainKeys, as texts and keys are paired by index alone; a text left
  // out would compile and leave the last key empty.
  return {settings.comPort,
          platform::FloatToIniText(settings.injectorFlow),
          std::to_string(settings.speedPulses),
          std::to_string(settings.cylinders),
          platform::FloatToIniText(settings.literCost),
          platform::FloatToIniText(settings.tankVolume)};
}

void WriteMainSection(const Settings& settings, platform::IniFile& file) {
  const auto texts = MainTexts(settings);
  for (std::size_t i = 0; i < kSavedMainKeys.size(); ++i) {
    file.WriteString(kMain, kSavedMainKeys[i], texts[i]);
  }
}

// `file` holds the text now on disk.
void WriteChangedMainKeys(const Settings& settings, const LoadedSettingsFile& loaded,
                          platform::IniFile& file) {
  // Both sides go through the same formatting, so an unchanged value compares equal however the
  // user spelt it, and that spelling stays in the file.
  const auto now = MainTexts(settings);
  const auto asLoaded = MainTexts(loaded.settings);
  for (std::size_t i = 0; i < kSavedMainKeys.size(); ++i) {
    const std::optional<std::string> onDisk = file.ReadText(kMain, kSavedMainKeys[i]);
    // Say "160" was loaded and the program now has 165: a file still at "160" gets 165, but one
    // edited to "170" keeps it. A key missing at load and added since also differs from its loaded
    // text and stays. After a failed load there is no loaded text to compare with, so a key that
    // is present is left alone.
    const bool write = !onDisk || (loaded.error == 0 && onDisk == loaded.mainTexts[i] &&
                                   now[i] != asLoaded[i]);
    if (write) file.WriteString(kMain, kSavedMainKeys[i], now[i]);
  }
}

}  // namespace

int SaveCounterSections(const std::string& path, const LiveData& data) {
  platform::IniFile file(path);
  WriteCounterSections(data, file);
  return file.UpdateFile();
}

void SaveMainSection(const std::string& path, const Settings& settings) {
  platform::IniFile file(path);
  WriteMainSection(settings, file);
  file.UpdateFile();
}

int SaveMainAndCounterSections(const std::string& path, const Settings& settings,
                               const LoadedSettingsFile& loaded, const LiveData& data) {
  platform::IniFile file(path);
  WriteChangedMainKeys(settings, loaded, file);
  WriteCounterSections(data, file);
  return file.UpdateFile();
}

int SaveInjectorFlowAndCounterSections(const std::string& path, double injectorFlow,
                                       LoadedSettingsFile& loaded, const LiveData& data) {
  constexpr std::size_t kInjVol = 1;
  // The index serves both kSavedMainKeys and mainTexts; reordering the keys stops the build here
  // instead of writing the flow under another key.
  static_assert(std::string_view(kSavedMainKeys[kInjVol]) == "inj_vol");
  const std::string text = platform::FloatToIniText(injectorFlow);
  platform::IniFile file(path);
  file.WriteString(kMain, kSavedMainKeys[kInjVol], text);
  WriteCounterSections(data, file);
  const int flushError = file.UpdateFile();
  // Updated only after UpdateFile returns: if it throws, `loaded` still describes the old file.
  // Without the new text here, the exit save would take this write for a user's edit and hold back
  // later changes of the flow.
  loaded.settings.injectorFlow = injectorFlow;
  loaded.mainTexts[kInjVol] = text;
  return flushError;
}

// With 120 km stored and 5 km counted, Trip becomes 125 km, or stays 5 if it was cleared. Each
// call adds again, so the caller must adopt a file's counters only once.
void AddStoredCounters(LiveData& counted, const LiveData& stored, bool tripCleared,
                       bool tankCleared) {
  AddCounter(counted.totalCounter, stored.totalCounter);
  AddCounter(counted.trafficCounter, stored.trafficCounter);
  if (!tripCleared) AddCounter(counted.tripCounter, stored.tripCounter);
  if (!tankCleared) AddCounter(counted.tankCounter, stored.tankCounter);
}

SettingsEdits SettingsEditTexts(const Settings& settings) {
  return {platform::FloatToIniText(settings.injectorFlow), std::to_string(settings.speedPulses),
          std::to_string(settings.cylinders)};
}

void ParseSettingsEdits(const SettingsEdits& edits, Settings& settings) {
  // The flow keeps its fraction ("160.5"), where a whole-number parse would give 160's default.
  settings.injectorFlow =
      platform::ParseFloat(TrimBlanks(edits.edit1)).value_or(kDefaultInjectorFlow);
  // Text that does not parse replaces the previous value with the default rather than keeping it.
  // Fields without a box are left as they were.
  settings.speedPulses = platform::StrToIntDef(edits.edit2, kDefaultSpeedPulses);
  settings.cylinders = platform::StrToIntDef(edits.edit3, kDefaultCylinders);
}
