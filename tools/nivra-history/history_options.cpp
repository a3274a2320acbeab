/*
 * Turns the command line into HistoryOptions and supplies the help text and the default settings
 * path. ParseOptions walks the arguments once, filling the options as it goes and checking dates
 * through TankChoice; only after the walk does it check which options need --calibrate. It prints
 * nothing: the result says whether to run, show help or the version, or report the error text. No
 * file is opened here, so paths are passed on unchecked.
 */
#include "tools/nivra-history/history_options.h"

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/number_format.h"

namespace history {
namespace {

// The Russian counterpart of the text in HelpText, with the same options, limits and exit codes.
// The two are separate literals, so a change to an option has to be made in both.
std::string RussianHelpText() {
  return "Использование: nivra-history [--settings INI] [--strict] [--chart ФАЙЛ.png]\n"
         "                     [--calibrate ЛИТРЫ|pumped [--tank КОГДА]... [--force] [--apply]]\n"
         "                     [ИСТОРИЯ.csv]\n"
         "Заправки и сбросы пути, записанные бортовым компьютером Marlek.\n"
         "\n"
         "Без параметров печатает строки и итоги по каждому виду. Литры, л/100км и цена баков\n"
         "до калибровки показаны с её поправкой; с журналом топлива рядом с историей\n"
         "(ИСТОРИЯ.csv.fuel) добавляются литры с колонки, оплаченное и пробег.\n"
         "  --settings INI      файл настроек бортового компьютера (по умолчанию\n"
         "                      ${XDG_DATA_HOME:-~/.local/share}/nivra/nivra.ini); его [History]\n"
         "                      file указывает историю, когда ИСТОРИЯ.csv не задана\n"
         "  --strict            повреждённая строка отвергает весь файл (по умолчанию она\n"
         "                      пропускается с предупреждением, где она)\n"
         "  --chart ФАЙЛ.png    рисует расход каждого бака, л/100 км, в файл PNG: ось времени,\n"
         "                      среднее и скользящее среднее за 5 баков\n"
         "  --calibrate ЛИТРЫ   литры, действительно заправленные (34,5 или 34.5): печатает\n"
         "                      поправочный коэффициент и исправленный расход форсунки\n"
         "                      (inj_vol) по последней заправке или по баку --tank;\n"
         "                      коэффициент вне 0,5-2 отвергается\n"
         "  --calibrate pumped  то же по литрам с колонки, введённым в окне: для баков --tank\n"
         "                      их сумма, без --tank - предложение по последним отрезкам от\n"
         "                      полного бака до полного, взвешенное по литрам\n"
         "  --tank КОГДА        с --calibrate: бак по дате заправки, как в таблице\n"
         "                      (2026-12-09, или \"2026-12-09 07:45\", когда их в тот день\n"
         "                      несколько); несколько баков через запятую или повтором\n"
         "                      --tank: литры тогда заправлены за них все\n"
         "  --force             с --calibrate: принимает коэффициент вне 0,5-2\n"
         "  --apply             с --calibrate: записывает этот inj_vol в файл настроек и\n"
         "                      отмечает калибровку в журнале топлива; пока бортовой компьютер\n"
         "                      запущен, просит его применить её и ждёт ответа\n"
         "  --help, --version\n"
         "Код выхода: 0 готово, 1 файл не прочитан или не записан, или калибровка отвергнута,\n"
         "2 ошибка в параметрах.\n";
}

}  // namespace

// The first fault ends the walk, leaving options partly filled, so they are meant for use only
// with kRun. When --settings, --chart or --calibrate is repeated, the last value wins, while
// --tank adds up.
ParseResult ParseOptions(const std::vector<std::string>& args, HistoryOptions& options,
                         std::string& error, Language language) {
  options = HistoryOptions{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // read it again as an option. That way "--calibrate -5" reaches the check for a positive
    // number instead of failing as an unknown option.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = Say(language, "{} needs a value", {arg});
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string text;
    // Answers at once, without looking at what follows: "--help --bogus" gives the help, but
    // "--bogus --help" is an error. The checks after the loop are skipped as well.
    if (arg == "--help" || arg == "-h") return ParseResult::kHelp;
    if (arg == "--version") return ParseResult::kVersion;
    if (arg == "--settings") {
      if (!value(options.settingsPath)) return ParseResult::kError;
    } else if (arg == "--chart") {
      if (!value(options.chartPath)) return ParseResult::kError;
    } else if (arg == "--calibrate") {
      if (!value(text)) return ParseResult::kError;
      options.calibrate = true;
      // Zero stands for the pump's own litres. A typed number cannot be mistaken for it, since
      // anything not above zero is refused below. The continue keeps the word from being parsed as
      // a number.
      if (text == "pumped") {
        options.pumpedL = 0;
        continue;
      }
      // A full stop or a comma, as nivra.ini reads its numbers.
      const std::optional<double> litres = platform::ParseFloat(text);
      if (!litres || *litres <= 0) {
        error = Say(language,
                    "--calibrate needs the litres pumped, a positive number such as 34.5, not "
                    "'{}'",
                    {text});
        return ParseResult::kError;
      }
      options.pumpedL = *litres;
    } else if (arg == "--tank") {
      if (!value(text)) return ParseResult::kError;
      // The bound is <= so that an empty piece is still looked at: an empty value, or the nothing
      // after a trailing comma, is refused by TankChoice rather than ignored. For
      // "2026-12-09,2026-12-10" (21 characters) the comma is at 10, the second piece runs from 11
      // to 21, and start becomes 22, which ends the loop.
      for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string one = text.substr(start, comma - start);
        const std::optional<std::string> choice = TankChoice(one);
        if (!choice) {
          error = Say(language,
                      "--tank needs a refuel's date as the table shows it, such as 2026-12-09 "
                      "or \"2026-12-09 07:45\", not '{}'",
                      {one});
          return ParseResult::kError;
        }
        // Kept in the order given, in TankChoice's form rather than as typed. Duplicates are not
        // removed here.
        options.tanks.push_back(*choice);
        start = comma + 1;
      }
    } else if (arg == "--apply") {
      options.apply = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here, being one character long; it is taken as the history path.
      error = Say(language, "unknown option {}", {arg});
      return ParseResult::kError;
    } else if (options.historyPath.empty() && !arg.empty()) {
      // Only one history can be named. A second path, or an empty argument, falls through to the
      // error below.
      options.historyPath = arg;
    } else {
      error = Say(language, "unexpected argument '{}'", {arg});
      return ParseResult::kError;
    }
  }
  // Checked after the walk so that the order of the options is free: "--apply --calibrate 34.5" is
  // as good as the reverse. With several of them misplaced, the error names the first in this
  // list.
  for (const auto& [given, name] : {std::pair{options.apply, "--apply"},
                                     std::pair{options.force, "--force"},
                                     std::pair{!options.tanks.empty(), "--tank"}}) {
    if (given && !options.calibrate) {
      error = Say(language, "{} goes with --calibrate LITRES", {name});
      return ParseResult::kError;
    }
  }
  return ParseResult::kRun;
}

// The figures in the text, such as the 5 tanks of the rolling average and the factor's 0.5 to 2,
// are written out by hand. Changing kRollingTanks or the accepted range does not change them here
// or in the Russian text.
std::string HelpText(Language language) {
  if (language == Language::kRussian) return RussianHelpText();
  return "Usage: nivra-history [--settings INI] [--strict] [--chart FILE.png]\n"
         "                     [--calibrate LITRES|pumped [--tank WHEN]... [--force] [--apply]]\n"
         "                     [HISTORY.csv]\n"
         "The refuels and trip resets the Marlek trip computer recorded.\n"
         "\n"
         "Without options, prints the rows and the totals of each kind. The litres, l/100km and\n"
         "cost of tanks before a calibration are shown corrected by it; with the fuel log beside\n"
         "the history (HISTORY.csv.fuel), the litres pumped, the amount paid and the odometer\n"
         "follow.\n"
         "  --settings INI      the trip computer's settings file (default\n"
         "                      ${XDG_DATA_HOME:-~/.local/share}/nivra/nivra.ini); its [History]\n"
         "                      file names the history when HISTORY.csv is not given\n"
         "  --strict            a damaged line refuses the file (by default it is skipped\n"
         "                      with a warning naming it)\n"
         "  --chart FILE.png    draws the consumption of each tank, l/100 km, as a PNG: a time\n"
         "                      axis, the average and the rolling average of 5 tanks\n"
         "  --calibrate LITRES  the litres really pumped (34.5 or 34,5): prints the correction\n"
         "                      factor and the corrected injector flow (inj_vol) from the last\n"
         "                      refuel, or from the --tank chosen; a factor outside 0.5 to 2 is\n"
         "                      refused\n"
         "  --calibrate pumped  the same from the pump's litres entered in the window: their sum\n"
         "                      for the --tank chosen; without --tank, the suggestion from the\n"
         "                      latest full-to-full fills, weighted by litres\n"
         "  --tank WHEN         with --calibrate: a tank by the date of its refuel as the table\n"
         "                      shows it (2026-12-09, or \"2026-12-09 07:45\" where that day had\n"
         "                      several); several by commas or by more --tank, the litres then\n"
         "                      pumped for all of them\n"
         "  --force             with --calibrate: takes a factor outside 0.5 to 2\n"
         "  --apply             with --calibrate: writes that inj_vol into the settings file and\n"
         "                      records the calibration in the fuel log; while the trip computer\n"
         "                      runs, asks it to apply it and waits for its answer\n"
         "  --help, --version\n"
         "Exit status: 0 done, 1 a file could not be read or written or the calibration was\n"
         "refused, 2 a usage error.\n";
}

// Brings a refuel's date, with or without a time, into one form: "2026-12-09T07:45" becomes
// "2026-12-09 07:45", and a date alone stays as it is. Only the form is checked, not the calendar,
// so "2026-13-45" passes. Seconds or surrounding blanks make the length wrong, and the result is
// then empty.
std::optional<std::string> TankChoice(const std::string& text) {
  // Also false when the text ends too soon, so it may be called before the length is known.
  const auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  // The length is tested before text[4] and text[7] are read; the order of these conditions keeps
  // the indexing in range.
  const bool date = digits(0, 4) && text.size() >= 10 && text[4] == '-' && digits(5, 2) &&
                    text[7] == '-' && digits(8, 2);
  if (!date) return std::nullopt;
  if (text.size() == 10) return text;
  // Exactly 16 characters: ten of date, one separator and five of time. That test comes first, as
  // it covers the indexes after it.
  const bool time = text.size() == 16 && (text[10] == ' ' || text[10] == 'T') && digits(11, 2) &&
                    text[13] == ':' && digits(14, 2);
  if (!time) return std::nullopt;
  return text.substr(0, 10) + " " + text.substr(11);
}

// Only an absolute XDG_DATA_HOME counts; unset, empty or relative, it gives way to .local/share
// under HOME. Without HOME either, the result is the relative path .local/share/nivra/nivra.ini,
// which depends on the working directory. Whether the file exists is not looked at.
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
