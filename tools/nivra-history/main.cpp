// nivra-history: the refuels and trip resets the trip computer recorded. See --help.

#include <cstdlib>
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
#include "tools/nivra-history/calibration.h"
#include "tools/nivra-history/history_chart.h"
#include "tools/nivra-history/history_csv.h"
#include "tools/nivra-history/history_options.h"
#include "tools/nivra-history/history_table.h"
#include "tools/nivra-history/settings_update.h"
#include "tools/nivra-history/terminal_text.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Damaged lines named one by one; the rest are counted.
constexpr int kWarnedLines = 20;

using history::Language;
using history::Say;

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
  if (!options.historyPath.empty()) return options.historyPath;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settingsPath, ec)) {
    error = Say(language, "settings file {} not found; give the history file as an argument",
                {settingsPath});
    return {};
  }
  const std::string path = HistoryFilePath(settingsPath, platform::IniFile(settingsPath));
  if (path.empty()) error = Say(language, "{} names no history file ([History] file)", {settingsPath});
  return path;
}

// The warnings for the lines skipped: the first kWarnedLines by name, then how many more.
class DamageReport {
 public:
  DamageReport(std::string path, Language language)
      : path_(std::move(path)), language_(language) {}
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

// Two readings of the file: the first measures the columns and adds up the totals, the
// second prints the rows; neither holds them.
int PrintTable(const history::HistorySource& source, const std::string& path, bool strict,
               Language language) {
  history::TableColumns columns;
  history::HistoryTotals totals;
  {
    DamageReport damaged(path, language);
    const auto measure = [&](const HistoryRow& row) {
      columns.Fit(row);
      totals.Add(row);
    };
    if (auto error = source.ForEachRow(strict, measure, std::ref(damaged))) {
      return Fail(Where(path, *error));
    }
  }
  std::cout << history::TableHeading(columns, language);
  const auto print = [&](const HistoryRow& row) {
    std::cout << history::TableLine(row, columns, language);
  };
  if (auto error = source.ForEachRow(strict, print, [](const HistoryError&) {})) {
    std::cout.flush();
    return Fail(Where(path, *error));
  }
  std::cout << history::TotalsText(totals, language);
  return 0;
}

int DrawChart(const std::vector<history::ChartBar>& bars, std::optional<double> average,
              const std::string& pngPath, Language language, char* program) {
  // Painting on a QImage needs no display; the offscreen platform makes sure none is asked for.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char* argv[] = {program, nullptr};
  QGuiApplication app(argc, argv);
  if (std::optional<std::string> error = history::WriteChart(bars, average, pngPath, language)) {
    return Fail(*error);
  }
  std::cout << Say(language, "chart: {}", {pngPath}) << "\n";
  return 0;
}

int RunCalibration(const std::optional<HistoryRow>& lastTank,
                   const history::HistoryOptions& options, const std::string& settingsPath,
                   Language language) {
  auto result = history::Calibrate(lastTank, options.pumpedL, options.force, language);
  if (auto* error = std::get_if<std::string>(&result)) return Fail(*error);
  const auto& calibration = std::get<history::Calibration>(result);
  std::cout << history::FormatCalibration(calibration, language);
  if (!options.apply) return 0;
  if (auto error =
          history::WriteInjectorFlow(settingsPath, calibration.injVolCm3PerMin, language)) {
    return Fail(*error);
  }
  // The setting as the file holds it, with its full stop.
  std::cout << Say(language, "written: {} [Main] inj_vol={}",
                   {settingsPath, platform::FloatToIniText(calibration.injVolCm3PerMin)})
            << "\n";
  return 0;
}

// One reading for the chart and the calibration: the bars, the tanks' totals, the last tank.
int ChartAndCalibrate(const history::HistorySource& source, const std::string& path,
                      const history::HistoryOptions& options, const std::string& settingsPath,
                      Language language, char* program) {
  const bool chart = !options.chartPath.empty();
  std::vector<history::ChartBar> bars;
  history::KindTotals tanks;
  std::optional<HistoryRow> lastTank;
  {
    DamageReport damaged(path, language);
    const auto take = [&](const HistoryRow& row) {
      if (row.kind != HistoryKind::Tank) return;
      if (chart) bars.push_back(history::BarOf(row));
      tanks.Add(row);
      lastTank = row;
    };
    if (auto error = source.ForEachRow(options.strict, take, std::ref(damaged))) {
      return Fail(Where(path, *error));
    }
  }
  if (chart) {
    if (int status =
            DrawChart(bars, tanks.AverageLPer100Km(), options.chartPath, language, program)) {
      return status;
    }
  }
  return options.calibrate ? RunCalibration(lastTank, options, settingsPath, language) : 0;
}

}  // namespace

int main(int argc, char** argv) {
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
  const std::string historyPath = HistoryPath(options, settingsPath, language, error);
  if (historyPath.empty()) return Fail(error);
  history::HistorySource source;
  if (auto openError = source.Open(historyPath)) return Fail(Where(historyPath, *openError));
  if (options.chartPath.empty() && !options.calibrate) {
    return PrintTable(source, historyPath, options.strict, language);
  }
  return ChartAndCalibrate(source, historyPath, options, settingsPath, language, argv[0]);
}
