#pragma once
// Writing the calibrated injector flow into the trip computer's settings file. No Qt.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "tools/nivra-history/tool_language.h"

namespace history {

struct SettingsWrite {
  enum class Outcome {
    kWritten,  // inj_vol is in the file
    kInUse,    // a running copy holds the folder: nothing written; holderPid names it
    kFailed,   // nothing written; error says why
  };
  Outcome outcome = Outcome::kFailed;
  std::string error;       // in the tool's language (the system's reason in its own words)
  pid_t holderPid = 0;     // with kInUse, where the system tells; else 0
  double previousInjVol = 0;  // with kWritten: the value the file held before
  std::optional<std::string> afterWriteError;  // with kWritten: what `afterWrite` said
};

// Sets [Main] inj_vol in the settings file in one atomic save, holding the folder lock the
// trip computer holds while it runs, so a running copy (which would write its own inj_vol back
// on exit) is never overwritten behind its back. Once the file is saved, and still under the
// lock, `afterWrite` gets the value replaced (the calibration's record is written then, so no
// copy starting meanwhile writes beside it). kInUse while a running copy holds the lock;
// kFailed when the lock or the file cannot be had, or the save is refused.
SettingsWrite WriteInjectorFlow(
    const std::string& settingsPath, double injVolCm3PerMin, Language language,
    const std::function<std::optional<std::string>(double previousInjVol)>& afterWrite = {});

// The text of a kInUse write, as the tool says it when no running copy takes the request.
std::string InUseText(const std::string& settingsPath, pid_t holderPid, Language language);

}  // namespace history
