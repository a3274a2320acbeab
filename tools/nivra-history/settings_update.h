#pragma once
// Writing the calibrated injector flow into the trip computer's settings file. No Qt.

#include <optional>
#include <string>

#include "tools/nivra-history/tool_language.h"

namespace history {

// Sets [Main] inj_vol in the settings file in one atomic save, holding the folder lock the
// trip computer holds while it runs, so a running copy (which would write its own inj_vol back
// on exit) is never overwritten behind its back. An error text in `language`, and nothing
// written, when a running copy holds the lock, the lock or the file cannot be had, or the save
// is refused (then the system's reason, in its own words).
std::optional<std::string> WriteInjectorFlow(const std::string& settingsPath,
                                             double injVolCm3PerMin, Language language);

}  // namespace history
