#include "tools/nivra-history/history_options.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/number_format.h"

namespace history {
namespace {

std::string RussianHelpText() {
  return "Использование: nivra-history [--settings INI] [--strict] [--chart ФАЙЛ.png]\n"
         "                     [--calibrate ЛИТРЫ [--force] [--apply]] [ИСТОРИЯ.csv]\n"
         "Заправки и сбросы пути, записанные бортовым компьютером Marlek.\n"
         "\n"
         "Без параметров печатает строки и итоги по каждому виду.\n"
         "  --settings INI      файл настроек бортового компьютера (по умолчанию\n"
         "                      ${XDG_DATA_HOME:-~/.local/share}/nivra/nivra.ini); его [History]\n"
         "                      file указывает историю, когда ИСТОРИЯ.csv не задана\n"
         "  --strict            повреждённая строка отвергает весь файл (по умолчанию она\n"
         "                      пропускается с предупреждением, где она)\n"
         "  --chart ФАЙЛ.png    рисует расход каждого бака, л/100 км, в файл PNG\n"
         "  --calibrate ЛИТРЫ   литры, действительно заправленные в последний раз (34,5 или\n"
         "                      34.5): печатает поправочный коэффициент и исправленный\n"
         "                      расход форсунки (inj_vol); коэффициент вне 0,5-2 отвергается\n"
         "  --force             с --calibrate: принимает коэффициент вне 0,5-2\n"
         "  --apply             с --calibrate: записывает этот inj_vol в файл настроек;\n"
         "                      отвергается, пока бортовой компьютер запущен\n"
         "  --help, --version\n"
         "Код выхода: 0 готово, 1 файл не прочитан или не записан, 2 ошибка в параметрах.\n";
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args, HistoryOptions& options,
                         std::string& error, Language language) {
  options = HistoryOptions{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = Say(language, "{} needs a value", {arg});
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
        error = Say(language,
                    "--calibrate needs the litres pumped, a positive number such as 34.5, not "
                    "'{}'",
                    {text});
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
      error = Say(language, "unknown option {}", {arg});
      return ParseResult::kError;
    } else if (options.historyPath.empty() && !arg.empty()) {
      options.historyPath = arg;
    } else {
      error = Say(language, "unexpected argument '{}'", {arg});
      return ParseResult::kError;
    }
  }
  for (const auto& [given, name] : {std::pair{options.apply, "--apply"},
                                     std::pair{options.force, "--force"}}) {
    if (given && !options.calibrate) {
      error = Say(language, "{} goes with --calibrate LITRES", {name});
      return ParseResult::kError;
    }
  }
  return ParseResult::kRun;
}

std::string HelpText(Language language) {
  if (language == Language::kRussian) return RussianHelpText();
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
