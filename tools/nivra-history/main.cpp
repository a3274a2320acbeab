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
                        std::string& error) {
  if (!options.historyPath.empty()) return options.historyPath;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settingsPath, ec)) {
    error = "settings file " + settingsPath + " not found; give the history file as an argument";
    return {};
  }
  const std::string path = HistoryFilePath(settingsPath, platform::IniFile(settingsPath));
  if (path.empty()) error = settingsPath + " names no history file ([History] file)";
  return path;
}

// The warnings for the lines skipped: the first kWarnedLines by name, then how many more.
class DamageReport {
 public:
  explicit DamageReport(std::string path) : path_(std::move(path)) {}
  ~DamageReport() {
    if (unnamed_ > 0) {
      std::cerr << "nivra-history: " << history::TerminalText(path_) << ": " << unnamed_
                << " more damaged line" << (unnamed_ == 1 ? "" : "s") << " skipped\n";
    }
  }
  void operator()(const HistoryError& damaged) {
    if (named_ == kWarnedLines) {
      ++unnamed_;
      return;
    }
    ++named_;
    std::cerr << "nivra-history: " << history::TerminalText(Where(path_, damaged))
              << "; line skipped\n";
  }

 private:
  std::string path_;
  int named_ = 0;
  long long unnamed_ = 0;
};

// Two readings of the file: the first measures the columns and adds up the totals, the
// second prints the rows; neither holds them.
int PrintTable(const history::HistorySource& source, const std::string& path, bool strict) {
  history::TableColumns columns;
  history::HistoryTotals totals;
  {
    DamageReport damaged(path);
    const auto measure = [&](const HistoryRow& row) {
      columns.Fit(row);
      totals.Add(row);
    };
    if (auto error = source.ForEachRow(strict, measure, std::ref(damaged))) {
      return Fail(Where(path, *error));
    }
  }
  std::cout << history::TableHeading(columns);
  const auto print = [&](const HistoryRow& row) { std::cout << history::TableLine(row, columns); };
  if (auto error = source.ForEachRow(strict, print, [](const HistoryError&) {})) {
    std::cout.flush();
    return Fail(Where(path, *error));
  }
  std::cout << history::TotalsText(totals);
  return 0;
}

int DrawChart(const std::vector<history::ChartBar>& bars, std::optional<double> average,
              const std::string& pngPath, char* program) {
  // Painting on a QImage needs no display; the offscreen platform makes sure none is asked for.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char* argv[] = {program, nullptr};
  QGuiApplication app(argc, argv);
  if (std::optional<std::string> error = history::WriteChart(bars, average, pngPath)) {
    return Fail(*error);
  }
  std::cout << "chart: " << pngPath << "\n";
  return 0;
}

int RunCalibration(const std::optional<HistoryRow>& lastTank,
                   const history::HistoryOptions& options, const std::string& settingsPath) {
  auto result = history::Calibrate(lastTank, options.pumpedL, options.force);
  if (auto* error = std::get_if<std::string>(&result)) return Fail(*error);
  const auto& calibration = std::get<history::Calibration>(result);
  std::cout << history::FormatCalibration(calibration);
  if (!options.apply) return 0;
  if (auto error = history::WriteInjectorFlow(settingsPath, calibration.injVolCm3PerMin)) {
    return Fail(*error);
  }
  std::cout << "written: " << settingsPath << " [Main] inj_vol="
            << platform::FloatToIniText(calibration.injVolCm3PerMin) << "\n";
  return 0;
}

// One reading for the chart and the calibration: the bars, the tanks' totals, the last tank.
int ChartAndCalibrate(const history::HistorySource& source, const std::string& path,
                      const history::HistoryOptions& options, const std::string& settingsPath,
                      char* program) {
  const bool chart = !options.chartPath.empty();
  std::vector<history::ChartBar> bars;
  history::KindTotals tanks;
  std::optional<HistoryRow> lastTank;
  {
    DamageReport damaged(path);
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
    if (int status = DrawChart(bars, tanks.AverageLPer100Km(), options.chartPath, program)) {
      return status;
    }
  }
  return options.calibrate ? RunCalibration(lastTank, options, settingsPath) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  history::HistoryOptions options;
  std::string error;
  switch (history::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case history::ParseResult::kHelp:
      std::cout << history::HelpText();
      return 0;
    case history::ParseResult::kVersion:
      std::cout << "nivra-history " << NIVRA_HISTORY_VERSION << "\n";
      return 0;
    case history::ParseResult::kError:
      std::cerr << "nivra-history: " << history::TerminalText(error)
                << " (see nivra-history --help)\n";
      return kUsage;
    case history::ParseResult::kRun:
      break;
  }
  const std::string settingsPath =
      options.settingsPath.empty() ? history::DefaultSettingsPath() : options.settingsPath;
  const std::string historyPath = HistoryPath(options, settingsPath, error);
  if (historyPath.empty()) return Fail(error);
  history::HistorySource source;
  if (auto openError = source.Open(historyPath)) return Fail(Where(historyPath, *openError));
  if (options.chartPath.empty() && !options.calibrate) {
    return PrintTable(source, historyPath, options.strict);
  }
  return ChartAndCalibrate(source, historyPath, options, settingsPath, argv[0]);
}
