/*
 * Chooses between English and Russian from the locale variables and words the tool's messages in
 * that language. The English text doubles as the lookup key: Say passes it to Find, takes the
 * Russian entry if there is one, and then fills in the arguments in order. Number formatting is
 * separate, so a caller that wants a decimal comma runs NumberIn on the number before handing it
 * to Say. The table is constant and nothing is cached, so the functions can be called in any
 * order.
 */
#include "tools/nivra-history/tool_language.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace history {
namespace {

// One text in both languages. Say fills placeholders by position, so the Russian must take its
// "{}" values in the same order as the English, even where the grammar would prefer another order.
// Both views point at string literals, which live as long as the program.
struct Translation {
  std::string_view english;
  std::string_view russian;
};

// Every text the tool says, in English as written where it is said, and in Russian. The
// numbers and names the texts carry are their "{}".
constexpr Translation kRussian[] = {
    // The table and its totals.
    {"date", "дата"},
    {"kind", "вид"},
    {"km", "км"},
    {"litres", "литры"},
    {"l/100km", "л/100км"},
    {"cost", "цена"},
    {"time", "время"},
    {"km/h", "км/ч"},
    {"total", "итого"},
    {"rows", "строк"},
    {"tank", "бак"},
    {"trip", "путь"},
    // The damaged lines.
    {"{}; line skipped", "{}; строка пропущена"},
    {"{}: {} more damaged line skipped", "{}: пропущена ещё {} повреждённая строка"},
    {"{}: {} more damaged lines skipped", "{}: пропущено ещё повреждённых строк: {}"},
    // Finding the history.
    {"settings file {} not found; give the history file as an argument",
     "файл настроек {} не найден; укажите файл истории в командной строке"},
    {"{} names no history file ([History] file)", "в {} не указан файл истории ([History] file)"},
    // The chart.
    {"chart: {}", "график: {}"},
    {"no refuel (tank row) in the history to chart",
     "в истории нет заправок (строк tank) для графика"},
    {"cannot write the chart to {}", "не удаётся записать график в {}"},
    {"Fuel consumption per tank, l/100 km", "Расход топлива за бак, л/100 км"},
    {"l/100 km", "л/100 км"},
    {"refuel", "заправка"},
    {"average {}", "среднее {}"},
    {"rolling average of {} tanks", "скользящее среднее, баков: {}"},
    // The calibration.
    {"no refuel (tank row) in the history", "в истории нет заправок (строк tank)"},
    {"the last refuel ({}) measured no fuel, nothing to calibrate against",
     "последняя заправка ({}) не измерила топлива, калибровать не по чему"},
    {"the last refuel ({}) was measured with inj_vol {}, not a positive flow; nothing to correct",
     "последняя заправка ({}) измерена с inj_vol {}, а это не положительный расход; "
     "исправлять нечего"},
    {"the corrected inj_vol ({} x {}) is not a finite number; nothing to set",
     "исправленный inj_vol ({} x {}) не конечное число; записывать нечего"},
    {"the factor {} ({} l pumped, {} l measured at the last refuel, {}) is outside {} to {}; "
     "check the litres pumped, or give --force to take it",
     "коэффициент {} ({} л заправлено, {} л измерено за последний бак, {}) вне пределов от {} "
     "до {}; проверьте заправленные литры или укажите --force, чтобы принять его"},
    {"last refuel: {} ({} km)", "последняя заправка: {} ({} км)"},
    {"measured: {} l", "измерено: {} л"},
    {"pumped: {} l", "заправлено: {} л"},
    {"factor: {}", "коэффициент: {}"},
    {"inj_vol: {} -> {} cm3/min", "inj_vol: {} -> {} см3/мин"},
    {"written: {} [Main] inj_vol={}", "записано: {} [Main] inj_vol={}"},
    {"the factor {} ({} l pumped, {} l measured for the tanks of {}) is outside {} to {}; check "
     "the litres pumped and the tanks chosen, or give --force to take it",
     "коэффициент {} ({} л заправлено, {} л измерено за баки {}) вне пределов от {} до {}; "
     "проверьте заправленные литры и выбранные баки или укажите --force, чтобы принять его"},
    {"the suggested factor {} ({} l pumped, {} l measured over {} full-fill spans) is outside {} "
     "to {}; check the pump's litres, or give --force to take it",
     "предложенный коэффициент {} ({} л заправлено, {} л измерено за отрезков от полного бака "
     "до полного: {}) вне пределов от {} до {}; проверьте литры с колонки или укажите --force, "
     "чтобы принять его"},
    {"no litres pumped are recorded for the tank of {}; give them: --calibrate LITRES",
     "для бака {} не записаны заправленные литры; укажите их: --calibrate ЛИТРЫ"},
    {"the tank of {} was measured with inj_vol {}, not a positive flow; nothing to correct",
     "бак {} измерен с inj_vol {}, а это не положительный расход; исправлять нечего"},
    {"the tanks of {} measured no fuel, nothing to calibrate against",
     "баки {} не измерили топлива, калибровать не по чему"},
    {"no two full fills with the pump's litres between them (of at least {} l) in the history; "
     "enter the pump's litres at each refuel, or give --calibrate LITRES",
     "в истории нет двух полных заправок с литрами с колонки между ними (не меньше {} л); "
     "вводите литры с колонки при каждой заправке или укажите --calibrate ЛИТРЫ"},
    {"tanks: {} ({} km)", "баки: {} ({} км)"},
    {"suggested from {} tanks in {} full-fill spans",
     "предложено по бакам: {}, отрезков от полного бака до полного: {}"},
    {"measured, corrected by the calibrations since: {} l",
     "измерено с поправкой на последующие калибровки: {} л"},
    {"no refuel at {} in the history", "в истории нет заправки {}"},
    {"{} refuels at {}; name one with its time, such as \"{}\"",
     "заправок {}: {}; укажите одну вместе со временем, например \"{}\""},
    {"the refuel at {} is chosen twice", "заправка {} выбрана дважды"},
    // The table's extras and the calibrations under it.
    {"pumped", "колонка"},
    {"paid", "оплачено"},
    {"odometer", "пробег"},
    {"calibrations (the tanks before each are shown corrected by it; the history keeps them as "
     "written):",
     "калибровки (баки до каждой показаны с её поправкой; в истории они остаются как записаны):"},
    {"inj_vol {} -> {} ({} tanks)", "inj_vol {} -> {} (баков: {})"},
    {"the calibration is not recorded in the fuel log: {}",
     "калибровка не записана в журнал топлива: {}"},
    // The running trip computer.
    {"the running trip computer did not answer within {} s; nothing written",
     "запущенный бортовой компьютер не ответил за {} с; ничего не записано"},
    {"cannot reach the running trip computer at {}: {}; nothing written",
     "не удаётся связаться с запущенным бортовым компьютером через {}: {}; ничего не записано"},
    {"applied by the running trip computer: [Main] inj_vol={}",
     "применено запущенным бортовым компьютером: [Main] inj_vol={}"},
    {"the running trip computer refused the calibration: {}",
     "запущенный бортовой компьютер отказал в калибровке: {}"},
    {"the running trip computer takes no calibration (an older version); close it first",
     "запущенный бортовой компьютер не принимает калибровку (старая версия); сначала закройте его"},
    {"the running trip computer gave an answer that is none ('{}'); nothing written",
     "запущенный бортовой компьютер ответил непонятно ('{}'); ничего не записано"},
    {"--tank needs a refuel's date as the table shows it, such as 2026-12-09 or \"2026-12-09 "
     "07:45\", not '{}'",
     "--tank: нужна дата заправки, как в таблице, например 2026-12-09 или \"2026-12-09 07:45\", "
     "а не '{}'"},
    // Writing the settings.
    {"settings file {} not found; nothing written",
     "файл настроек {} не найден; ничего не записано"},
    {"process {}", "процессом {}"},
    {"another process", "другим процессом"},
    {"{} is in use by {} (the trip computer is running); close it first",
     "{} занят {} (бортовой компьютер запущен); сначала закройте его"},
    {"cannot lock the folder {}: {}", "не удаётся заблокировать папку {}: {}"},
    {"cannot read {}: {}", "не удаётся прочитать {}: {}"},
    // The command line.
    {"{} (see nivra-history --help)", "{} (см. nivra-history --help)"},
    {"{} needs a value", "{}: нужно значение"},
    {"--calibrate needs the litres pumped, a positive number such as 34.5, not '{}'",
     "--calibrate: нужны заправленные литры, положительное число, например 34,5, а не '{}'"},
    {"unknown option {}", "неизвестный параметр {}"},
    {"unexpected argument '{}'", "лишний аргумент '{}'"},
    {"{} goes with --calibrate LITRES", "{} указывается вместе с --calibrate ЛИТРЫ"},
};

// Looks for an exact, byte-for-byte match. Changing even a comma in a message where it is said,
// without changing its table entry too, makes the lookup miss, and Russian users then see English
// with no error. The search is linear and the first match wins, so a second entry with the same
// English would never be used.
const Translation* Find(std::string_view english) {
  const auto found = std::find_if(std::begin(kRussian), std::end(kRussian),
                                  [&](const Translation& t) { return t.english == english; });
  // The pointer is into the static table, so it stays valid; null means no entry.
  return found == std::end(kRussian) ? nullptr : found;
}

// Expects a non-null, non-empty name, which LanguageOf checks first. The character after "ru" has
// to end the language code: "ru_RU.UTF-8" and "ru.UTF-8" pass, while a longer code that merely
// begins with "ru", such as "run_TZ", does not.
bool IsRussian(const char* locale) {
  const std::string_view name = locale;
  // The size test comes before name[2], so a bare "ru" is accepted without reading past its end.
  return name.starts_with("ru") && (name.size() == 2 || name[2] == '_' || name[2] == '.');
}

}  // namespace

// Takes the three values as parameters rather than reading the environment itself, so a choice can
// be worked out for given values without changing the process.
Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* name : {lcAll, lcMessages, lang}) {
    // The first non-empty variable settles the matter even when it isn't Russian: with LC_ALL=C
    // and LANG=ru_RU.UTF-8 the loop returns English at LC_ALL and never looks at LANG.
    if (name && *name) return IsRussian(name) ? Language::kRussian : Language::kEnglish;
  }
  return Language::kEnglish;
}

Language LanguageOfEnvironment() {
  // The argument order is the order of precedence. The getenv pointers are used only during this
  // call and are not kept.
  return LanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// Builds the result in one pass over the chosen text. For example, "process {}" with "42" in
// Russian finds "процессом {}" and gives "процессом 42". The arguments are views, so the strings
// behind them must live until the call returns; temporaries made in the call itself do.
std::string Say(Language language, std::string_view english,
                std::initializer_list<std::string_view> args) {
  std::string_view text = english;
  if (language == Language::kRussian) {
    // On a miss, text still holds the English, so the placeholders are filled either way.
    if (const Translation* t = Find(english)) text = t->russian;
  }
  std::string said;
  auto arg = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // compare shortens its range at the end of the text, so a lone "{" as the last byte is simply
    // copied. Going byte by byte is fine for the Cyrillic texts, since no byte of a multi-byte
    // UTF-8 character equals a brace.
    if (text.compare(i, 2, "{}") == 0 && arg != args.end()) {
      // The argument goes straight to the output and is not scanned again, so a file name
      // containing "{}" stays as it is and uses up no further argument.
      said += *arg++;
      // Steps over the "}"; the loop's own increment steps over the "{".
      ++i;
    } else {
      said += text[i];
    }
  }
  return said;
}

// Replaces every full stop, not only a decimal one: "34.5" becomes "34,5", but a file name or a
// whole sentence would be altered too. Pass only the number.
std::string NumberIn(Language language, std::string text) {
  if (language == Language::kRussian) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// Table columns need this because size() counts bytes: "км" is 4 bytes long but 2 characters wide.
std::size_t TextWidth(std::string_view text) {
  // Every byte but a UTF-8 continuation byte starts a character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx, so masking the top two bits leaves 0x80 for them
    // alone. The cast keeps the value from being sign-extended before the mask.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace history
