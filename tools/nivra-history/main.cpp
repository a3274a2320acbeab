// nivra-history: the refuels and trip resets the trip computer recorded. See --help.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include <QGuiApplication>

#include "platform/ini_file.h"
#include "platform/number_format.h"
#include "src/Data.h"
#include "src/FuelLog.h"
#include "tools/nivra-history/calibration.h"
#include "tools/nivra-history/fuel_notes.h"
#include "tools/nivra-history/history_chart.h"
#include "tools/nivra-history/history_csv.h"
#include "tools/nivra-history/history_options.h"
#include "tools/nivra-history/history_table.h"
#include "tools/nivra-history/running_program.h"
#include "tools/nivra-history/settings_update.h"
#include "tools/nivra-history/terminal_text.h"

namespace {

// The exit statuses: 1 when the work itself failed, 2 when the command line was refused.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Damaged lines named one by one; the rest are counted.
constexpr int kWarnedLines = 20;

using history::Language;
using history::Say;

// Returns the exit status, so that a caller can report and leave in one statement. The message
// goes through TerminalText because it can hold paths and text read from files.
int Fail(const std::string& message) {
  std::cerr << "nivra-history: " << history::TerminalText(message) << "\n";
  return kFailed;
}

// "history.csv:12: reason", or "history.csv: reason" for the file as a whole.
std::string Where(const std::string& path, const HistoryError& error) {
  return path + (error.line > 0 ? ":" + std::to_string(error.line) : "") + ": " + error.message;
}

// The argument, else [History] file of the settings; empty with `error` set when neither.
std::string HistoryPath(const history::HistoryOptions& options, const std::string& settingsPath,
                        Language language, std::string& error) {
  // The argument wins before the settings are looked at, so showing a history file named on the
  // command line needs no settings file.
  if (!options.historyPath.empty()) return options.historyPath;
  // With an error code the check does not throw; a path that cannot be examined counts as not
  // found.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settingsPath, ec)) {
    error = Say(language, "settings file {} not found; give the history file as an argument",
                {settingsPath});
    return {};
  }
  const std::string path = HistoryFilePath(settingsPath, platform::IniFile(settingsPath));
  if (path.empty()) {
    error = Say(language, "{} names no history file ([History] file)", {settingsPath});
  }
  return path;
}

// The warnings for the lines skipped: the first kWarnedLines by name, then how many more.
class DamageReport {
 public:
  DamageReport(std::string path, Language language)
      : path_(std::move(path)), language_(language) {}
  // The count comes out when the report is destroyed, so its scope decides where the line appears.
  // The readers below keep it in a block of its own around one reading, which puts the summary
  // before the output that follows. It is handed on with std::ref: a copy would keep its own
  // counts and print its own summary.
  ~DamageReport() {
    if (unnamed_ > 0) {
      std::cerr << "nivra-history: "
                << Say(language_,
                       unnamed_ == 1 ? "{}: {} more damaged line skipped"
                                     : "{}: {} more damaged lines skipped",
                       {history::TerminalText(path_), std::to_string(unnamed_)})
                << "\n";
    }
  }
  void operator()(const HistoryError& damaged) {
    // With 23 damaged lines, 20 are named here and the destructor adds that 3 more were skipped.
    if (named_ == kWarnedLines) {
      ++unnamed_;
      return;
    }
    ++named_;
    std::cerr << "nivra-history: "
              << Say(language_, "{}; line skipped", {history::TerminalText(Where(path_, damaged))})
              << "\n";
  }

 private:
  std::string path_;
  Language language_;
  int named_ = 0;
  long long unnamed_ = 0;
};

// A row as the table shows it: a tank corrected by the calibrations since, with what the
// companion file knows of it.
struct ShownLine {
  HistoryRow row;
  history::RowExtras extras;
};

ShownLine LineOf(const HistoryRow& row, const history::FuelNotes& notes) {
  // Without a companion record there is nothing to correct or add, and the row is shown as
  // written.
  if (notes.records.empty()) return {row, {}};
  if (row.kind != HistoryKind::Tank) {
    // A trip reset has no pumped litres or price; the odometer is the one extra it can have.
    return {row, {std::nullopt, std::nullopt, history::OdometerOf(row, notes)}};
  }
  const FuelTank tank = history::TankWithNotes(row, notes);
  return {history::ShownRow(tank), {tank.pumpedLitres, tank.paid, tank.odometerKm}};
}

// After the totals: the calibrations the tanks before them are corrected by.
std::string CalibrationsText(const history::FuelNotes& notes, Language language) {
  const std::vector<CalibrationRecord> calibrations = notes.Calibrations();
  // With no calibration the text is empty, and the output ends with the totals.
  if (calibrations.empty()) return {};
  std::string out =
      "\n" + Say(language, "calibrations (the tanks before each are shown corrected by it; the "
                           "history keeps them as written):") + "\n";
  for (const CalibrationRecord& c : calibrations) {
    // A row holding just the instant and its offset, so that HistoryTimeText writes the date in
    // the same local form as the table's.
    HistoryRow at;
    at.time = c.time;
    at.utcOffsetMinutes = c.utcOffsetMinutes;
    const std::string time = HistoryTimeText(at);
    out += "  " + time.substr(0, 10) + " " + time.substr(11, 5) + "  " +
           Say(language, "inj_vol {} -> {} ({} tanks)",
               {history::NumberIn(language, platform::FloatToIniText(c.oldInjVol)),
                history::NumberIn(language, platform::FloatToIniText(c.newInjVol)),
                std::to_string(c.tanks)}) +
           "\n";
  }
  return out;
}

// Two readings of the file: the first measures the columns and adds up the totals, the
// second prints the rows; neither holds them.
int PrintTable(const history::HistorySource& source, const std::string& path,
               const history::FuelNotes& notes, bool strict, Language language) {
  history::TableColumns columns;
  history::HistoryTotals totals;
  {
    DamageReport damaged(path, language);
    // Must build its line exactly as the printing pass does, through LineOf: widths measured on
    // uncorrected figures might not fit the corrected ones. The totals add up the corrected rows
    // too, so they agree with the lines above them.
    const auto measure = [&](const HistoryRow& row) {
      const ShownLine line = LineOf(row, notes);
      columns.Fit(line.row, line.extras);
      totals.Add(line.row);
    };
    // A failure here comes before the heading is printed, so standard output stays empty.
    if (auto error = source.ForEachRow(strict, measure, std::ref(damaged))) {
      return Fail(Where(path, *error));
    }
  }
  std::cout << history::TableHeading(columns, language);
  const auto print = [&](const HistoryRow& row) {
    const ShownLine line = LineOf(row, notes);
    std::cout << history::TableLine(line.row, columns, language, line.extras);
  };
  // The damaged lines were reported in the first reading, so this one passes over them in silence.
  // It can still fail, for instance when the file can no longer be read, and by then part of the
  // table is out.
  if (auto error = source.ForEachRow(strict, print, [](const HistoryError&) {})) {
    // Pushes out the rows printed so far, so that the error follows them when both streams go to
    // one terminal.
    std::cout.flush();
    return Fail(Where(path, *error));
  }
  std::cout << history::TotalsText(totals, language) << CalibrationsText(notes, language);
  return 0;
}

// Takes the bars by value, as they are sorted in place, and returns an exit status: 0 once the
// chart is written.
int DrawChart(std::vector<history::ChartBar> bars, std::optional<double> average,
              const std::string& pngPath, Language language, char* program) {
  // By the instant, whatever the time zone each row was written in (the sort's buffer only
  // where the file is out of that order).
  const auto earlier = [](const auto& a, const auto& b) { return a.time < b.time; };
  if (!std::is_sorted(bars.begin(), bars.end(), earlier)) {
    // Stable, so that bars of the same instant keep the file's order.
    std::stable_sort(bars.begin(), bars.end(), earlier);
  }
  // Painting on a QImage needs no display; the offscreen platform makes sure none is asked for.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Set before the application object exists, because Qt chooses its platform while constructing
  // it. A variable set to an empty text counts as unset; another value is left to the user.
  if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps references to argc and argv, so both are declared ahead of it and
  // outlive it.
  int argc = 1;
  char* argv[] = {program, nullptr};
  QGuiApplication app(argc, argv);
  if (std::optional<std::string> error = history::WriteChart(bars, average, pngPath, language)) {
    return Fail(*error);
  }
  std::cout << Say(language, "chart: {}", {pngPath}) << "\n";
  return 0;
}

// --apply: straight into the settings file, with the calibration's record in the companion
// file; or, while the trip computer holds the file, through the running copy, which records
// it itself.
int Apply(const history::Calibration& calibration, const std::string& historyPath,
          const std::string& settingsPath, Language language) {
  const double injVol = calibration.injVolCm3PerMin;
  // Handed to WriteInjectorFlow, which passes the previous inj_vol. When that is not positive, the
  // value the calibration started from is recorded as the old one, so the record still has a
  // usable pair.
  const auto record = [&](double previousInjVol) {
    const double old = previousInjVol > 0 ? previousInjVol : calibration.baseInjVol;
    return history::AppendFuelRecord(
        historyPath,
        MakeCalibrationRecord(old, injVol, calibration.tankCount, std::time(nullptr)));
  };
  const history::SettingsWrite write =
      history::WriteInjectorFlow(settingsPath, injVol, language, record);
  switch (write.outcome) {
    case history::SettingsWrite::Outcome::kWritten:
      // The setting as the file holds it, with its full stop.
      std::cout << Say(language, "written: {} [Main] inj_vol={}",
                       {settingsPath, platform::FloatToIniText(injVol)})
                << "\n";
      // The setting is already written at this point, so a record that could not be added is a
      // warning and the status stays 0.
      if (write.afterWriteError) {
        std::cerr << "nivra-history: "
                  << Say(language, "the calibration is not recorded in the fuel log: {}",
                         {history::TerminalText(*write.afterWriteError)})
                  << "\n";
      }
      return 0;
    case history::SettingsWrite::Outcome::kFailed:
      return Fail(write.error);
    // The one outcome that goes on to the socket: another process holds the settings, so the
    // change has to go through it.
    case history::SettingsWrite::Outcome::kInUse:
      break;
  }
  const history::ProgramApply applied =
      history::ApplyThroughProgram(history::RunningProgramSocket(), injVol,
                                   calibration.tankCount, settingsPath,
                                   history::kProgramAnswerMs, language);
  switch (applied.outcome) {
    case history::ProgramApply::Outcome::kApplied:
      std::cout << applied.text << "\n";
      return 0;
    case history::ProgramApply::Outcome::kNotListening:
      // No copy answers on the socket, so there is no reply to show; the message of the file
      // attempt is the one that says why nothing was written.
      return Fail(write.error);
    case history::ProgramApply::Outcome::kRefused:
    case history::ProgramApply::Outcome::kFailed:
      break;
  }
  return Fail(applied.text);
}

int RunCalibration(const std::variant<history::Calibration, std::string>& result,
                   const history::HistoryOptions& options, const std::string& historyPath,
                   const std::string& settingsPath, Language language) {
  // The text alternative is the reason no calibration came about. It ends the run before anything
  // is printed or applied.
  if (auto* error = std::get_if<std::string>(&result)) return Fail(*error);
  const auto& calibration = std::get<history::Calibration>(result);
  std::cout << history::FormatCalibration(calibration, language);
  // Without --apply the run ends with the report, and the settings stay as they are.
  if (!options.apply) return 0;
  return Apply(calibration, historyPath, settingsPath, language);
}

// The tanks --tank names, each matched once against the rows as they come.
class ChosenTanks {
 public:
  // matches_ gets one list per choice, at the same index; Offer and Take rely on that pairing.
  ChosenTanks(const std::vector<std::string>& choices, Language language)
      : choices_(choices), matches_(choices.size()), language_(language) {}

  void Offer(const HistoryRow& row, const history::FuelNotes& notes) {
    const std::string iso = HistoryTimeText(row);
    const std::string shown = iso.substr(0, 10) + " " + iso.substr(11, 5);
    bool taken = false;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      // A prefix match on "2026-12-09 07:45": the date alone takes every refuel of that day, the
      // date with its time just those of that minute.
      if (!shown.starts_with(choices_[i])) continue;
      matches_[i].push_back(shown);
      // A row that two choices match is noted under both, which lets Take see the repetition, but
      // its tank is kept once.
      if (!taken) tanks_.push_back(history::TankWithNotes(row, notes));
      taken = true;
    }
  }

  // The tanks, in the file's order; an error text when a choice named no tank or several.
  std::variant<std::vector<FuelTank>, std::string> Take() {
    // Called once, after the reading, since it moves the tanks out. The order of the checks
    // matters: when a choice reaches the comparison, it and those before it have exactly one
    // match, so equal lists mean the same refuel. "2026-12-09" and "2026-12-09 07:45" on a day
    // with one refuel are caught this way.
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      if (matches_[i].empty()) {
        return Say(language_, "no refuel at {} in the history", {choices_[i]});
      }
      if (matches_[i].size() > 1) {
        return Say(language_, "{} refuels at {}; name one with its time, such as \"{}\"",
                   {std::to_string(matches_[i].size()), choices_[i], matches_[i].front()});
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (matches_[j] == matches_[i]) {
          return Say(language_, "the refuel at {} is chosen twice", {matches_[i].front()});
        }
      }
    }
    return std::move(tanks_);
  }

 private:
  std::vector<std::string> choices_;
  std::vector<std::vector<std::string>> matches_;  // the tanks each choice matched
  std::vector<FuelTank> tanks_;
  Language language_;
};

// One reading for the chart and the calibration: the bars, the tanks' totals, and the tanks
// the calibration rests on (the last, the chosen, or, for a suggestion, all of them).
int ChartAndCalibrate(const history::HistorySource& source, const std::string& path,
                      const history::FuelNotes& notes, const history::HistoryOptions& options,
                      const std::string& settingsPath, Language language, char* program) {
  const bool chart = !options.chartPath.empty();
  const bool chosen = !options.tanks.empty();
  // With neither litres nor a chosen tank, the calibration is worked out from the whole log;
  // pumpedL is 0 when no figure was given.
  const bool suggest = options.calibrate && !chosen && options.pumpedL <= 0;
  std::vector<history::ChartBar> bars;
  history::KindTotals tanks;
  std::optional<HistoryRow> lastTank;
  std::vector<HistoryRow> tankRows;  // for a suggestion only
  ChosenTanks choice(options.tanks, language);
  {
    DamageReport damaged(path, language);
    const auto take = [&](const HistoryRow& row) {
      // Trip resets count neither for the chart nor for a calibration.
      if (row.kind != HistoryKind::Tank) return;
      if (chart) {
        // The chart and its average use the corrected figures, as the table does. The calibration
        // below starts from the row as written, with the notes applied separately.
        const HistoryRow shown =
            notes.records.empty() ? row : history::ShownRow(history::TankWithNotes(row, notes));
        bars.push_back(history::BarOf(shown));
        tanks.Add(shown);
      }
      // Overwritten by each tank, so what remains is the last in the file's order, whatever its
      // date.
      lastTank = row;
      // The rows are held in memory for a suggestion alone; otherwise the last or the chosen tanks
      // are enough.
      if (suggest) tankRows.push_back(row);
      if (chosen) choice.Offer(row, notes);
    };
    if (auto error = source.ForEachRow(options.strict, take, std::ref(damaged))) {
      return Fail(Where(path, *error));
    }
  }
  if (chart) {
    if (int status = DrawChart(std::move(bars), tanks.AverageLPer100Km(), options.chartPath,
                               language, program)) {
      // A chart that fails ends the run before the calibration, so --apply changes nothing then.
      return status;
    }
  }
  if (!options.calibrate) return 0;
  // No figure is passed on as an empty optional, not as 0 litres.
  const std::optional<double> litres =
      options.pumpedL > 0 ? std::optional<double>(options.pumpedL) : std::nullopt;
  if (suggest) {
    const FuelLog log = BuildFuelLog(tankRows, notes.records);
    return RunCalibration(history::CalibrateFromSuggestion(log, options.force, language), options,
                          path, settingsPath, language);
  }
  if (chosen) {
    auto picked = choice.Take();
    if (auto* error = std::get_if<std::string>(&picked)) return Fail(*error);
    return RunCalibration(
        history::CalibrateTanks(std::get<std::vector<FuelTank>>(picked),
                                history::CalibrationBasis::kChosenTanks, litres, options.force,
                                language),
        options, path, settingsPath, language);
  }
  // Without a refuel there is nothing to dereference for the call below, so the empty optional
  // itself goes to Calibrate.
  if (!lastTank) {
    return RunCalibration(history::Calibrate(lastTank, options.pumpedL, options.force, language),
                          options, path, settingsPath, language);
  }
  return RunCalibration(
      history::CalibrateTanks({history::TankWithNotes(*lastTank, notes)},
                              history::CalibrationBasis::kLastTank, litres, options.force,
                              language),
      options, path, settingsPath, language);
}

}  // namespace

int main(int argc, char** argv) {
  // Chosen before the options are parsed, because their error texts already need it.
  const Language language = history::LanguageOfEnvironment();
  history::HistoryOptions options;
  std::string error;
  switch (history::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error,
                                language)) {
    case history::ParseResult::kHelp:
      std::cout << history::HelpText(language);
      return 0;
    case history::ParseResult::kVersion:
      std::cout << "nivra-history " << NIVRA_HISTORY_VERSION << "\n";
      return 0;
    case history::ParseResult::kError:
      std::cerr << "nivra-history: "
                << Say(language, "{} (see nivra-history --help)", {history::TerminalText(error)})
                << "\n";
      return kUsage;
    case history::ParseResult::kRun:
      break;
  }
  const std::string settingsPath =
      options.settingsPath.empty() ? history::DefaultSettingsPath() : options.settingsPath;
  // An empty path is the sign of failure, and `error` then holds the reason.
  const std::string historyPath = HistoryPath(options, settingsPath, language, error);
  if (historyPath.empty()) return Fail(error);
  history::HistorySource source;
  if (auto openError = source.Open(historyPath)) return Fail(Where(historyPath, *openError));
  history::FuelNotes notes;
  {
    // The companion file's damage is reported under its own path, and the block ends the report
    // before the history is read.
    DamageReport damaged(CompanionPathFor(historyPath), language);
    if (auto notesError = history::ReadFuelNotes(historyPath, notes, std::ref(damaged))) {
      return Fail(*notesError);
    }
  }
  // The table is the default action. A chart and a calibration asked for together share one
  // reading.
  if (options.chartPath.empty() && !options.calibrate) {
    return PrintTable(source, historyPath, notes, options.strict, language);
  }
  return ChartAndCalibrate(source, historyPath, notes, options, settingsPath, language, argv[0]);
}
