#include "tools/nivra-history/history_options.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/number_format.h"

namespace history {

ParseResult ParseOptions(const std::vector<std::string>& args, HistoryOptions& options,
                         std::string& error) {
  options = HistoryOptions{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") return ParseResult::kHelp;
    if (arg == "--version") return ParseResult::kVersion;
    if (arg == "--settings") {
      if (!value(options.settingsPath)) return ParseResult::kError;
    } else if (arg == "--chart") {
      if (!value(options.chartPath)) return ParseResult::kError;
    } else if (arg == "--calibrate") {
      if (!value(text)) return ParseResult::kError;
      // A full stop or a comma, as nivra.ini reads its numbers.
      const std::optional<double> litres = platform::ParseFloat(text);
      if (!litres || *litres <= 0) {
        error = "--calibrate needs the litres pumped, a positive number such as 34.5, not '" +
                text + "'";
        return ParseResult::kError;
      }
      options.calibrate = true;
      options.pumpedL = *litres;
    } else if (arg == "--apply") {
      options.apply = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return ParseResult::kError;
    } else if (options.historyPath.empty() && !arg.empty()) {
      options.historyPath = arg;
    } else {
      error = "unexpected argument '" + arg + "'";
      return ParseResult::kError;
    }
  }
  for (const auto& [given, name] : {std::pair{options.apply, "--apply"},
                                     std::pair{options.force, "--force"}}) {
    if (given && !options.calibrate) {
      error = std::string(name) + " goes with --calibrate LITRES";
      return ParseResult::kError;
    }
  }
  return ParseResult::kRun;
}

std::string HelpText() {
  return "Usage: nivra-history [--settings INI] [--strict] [--chart FILE.png]\n"
         "                     [--calibrate LITRES [--force] [--apply]] [HISTORY.csv]\n"
         "The refuels and trip resets the Marlek trip computer recorded.\n"
         "\n"
         "Without options, prints the rows and the totals of each kind.\n"
         "  --settings INI      the trip computer's settings file (default\n"
         "                      ${XDG_DATA_HOME:-~/.local/share}/nivra/nivra.ini); its [History]\n"
         "                      file names the history when HISTORY.csv is not given\n"
         "  --strict            a damaged line refuses the file (by default it is skipped\n"
         "                      with a warning naming it)\n"
         "  --chart FILE.png    draws the consumption of each tank, l/100 km, as a PNG\n"
         "  --calibrate LITRES  the litres really pumped at the last refuel (34.5 or 34,5):\n"
         "                      prints the correction factor and the corrected injector\n"
         "                      flow (inj_vol); a factor outside 0.5 to 2 is refused\n"
         "  --force             with --calibrate: takes a factor outside 0.5 to 2\n"
         "  --apply             with --calibrate: writes that inj_vol into the settings file;\n"
         "                      refused while the trip computer is running\n"
         "  --help, --version\n"
         "Exit status: 0 done, 1 a file could not be read or written, 2 a usage error.\n";
}

std::string DefaultSettingsPath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (dataHome && dataHome[0] == '/') {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : "") / ".local/share";
  }
  return (base / "nivra" / "nivra.ini").string();
}

}  // namespace history
