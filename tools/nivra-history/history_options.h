#pragma once
// The command line of nivra-history, and where its files are. No Qt.

#include <optional>
#include <string>
#include <vector>

#include "tools/nivra-history/tool_language.h"

namespace history {

struct HistoryOptions {
  std::string settingsPath;  // --settings; empty: DefaultSettingsPath()
  std::string historyPath;   // the argument; empty: [History] file of the settings
  std::string chartPath;     // --chart
  bool calibrate = false;
  double pumpedL = 0;        // --calibrate LITRES, positive; 0 with --calibrate pumped
  std::vector<std::string> tanks;  // --tank WHEN: "2026-12-09" or "2026-12-09 07:45"
  bool apply = false;
  bool force = false;        // --force: a calibration factor outside the plausible range
  bool strict = false;       // --strict: a damaged line refuses the file instead of skipped
};

enum class ParseResult { kRun, kHelp, kVersion, kError };

// A --tank value: a date as the table shows it, "2026-12-09", optionally with its time of day,
// "2026-12-09 07:45" (or with a T between them). Empty when it is none; otherwise the date
// with a space before its time.
std::optional<std::string> TankChoice(const std::string& text);

// `args` without the program name. kError: `error` says what is wrong, in `language`.
ParseResult ParseOptions(const std::vector<std::string>& args, HistoryOptions& options,
                         std::string& error, Language language);

std::string HelpText(Language language);

// ${XDG_DATA_HOME:-$HOME/.local/share}/nivra/nivra.ini: the launcher's copy of the program
// keeps its settings there. An empty or relative XDG_DATA_HOME is ignored, as the XDG rules say.
std::string DefaultSettingsPath();

}  // namespace history
