// nivra-history: the refuels and trip resets the trip computer recorded. See --help.

#include <cstdlib>
#include <filesystem>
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

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& message) {
  std::cerr << "nivra-history: " << message << "\n";
  return kFailed;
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

int DrawChart(const std::vector<HistoryRow>& rows, const std::string& pngPath,
              char* program) {
  // Painting on a QImage needs no display; the offscreen platform makes sure none is asked for.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char* argv[] = {program, nullptr};
  QGuiApplication app(argc, argv);
  if (std::optional<std::string> error = history::WriteChart(rows, pngPath)) return Fail(*error);
  std::cout << "chart: " << pngPath << "\n";
  return 0;
}

int RunCalibration(const std::vector<HistoryRow>& rows,
                   const history::HistoryOptions& options, const std::string& settingsPath) {
  auto result = history::Calibrate(rows, options.pumpedL);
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
      std::cerr << "nivra-history: " << error << " (see nivra-history --help)\n";
      return kUsage;
    case history::ParseResult::kRun:
      break;
  }
  const std::string settingsPath =
      options.settingsPath.empty() ? history::DefaultSettingsPath() : options.settingsPath;
  const std::string historyPath = HistoryPath(options, settingsPath, error);
  if (historyPath.empty()) return Fail(error);
  const HistoryReadResult history = history::ReadHistoryFile(historyPath);
  if (history.error) {
    const std::string line =
        history.error->line > 0 ? ":" + std::to_string(history.error->line) : "";
    return Fail(historyPath + line + ": " + history.error->message);
  }
  if (options.chartPath.empty() && !options.calibrate) {
    std::cout << history::FormatTable(history.rows);
    return 0;
  }
  if (!options.chartPath.empty()) {
    if (int status = DrawChart(history.rows, options.chartPath, argv[0])) return status;
  }
  return options.calibrate ? RunCalibration(history.rows, options, settingsPath) : 0;
}
