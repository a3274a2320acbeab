#pragma once
// --apply while the trip computer runs: the request to the running copy, over the socket a
// second start raises its window with, to set inj_vol itself. No Qt.

#include <string>

#include "tools/nivra-history/tool_language.h"

namespace history {

// How long the running copy has to save and answer: its window's thread may be busy.
inline constexpr int kProgramAnswerMs = 5000;

struct ProgramApply {
  enum class Outcome {
    kApplied,       // in force in the running copy and saved; injVol as it says
    kRefused,       // it refused; text says why
    kNotListening,  // no copy listens (or none of this user): the folder's holder is another
    kFailed,        // no answer in time, an older copy, a broken answer; text says which
  };
  Outcome outcome = Outcome::kFailed;
  std::string text;  // in the tool's language
  double injVol = 0;
};

// The socket of this user's running copy: beside its single-instance lock.
std::string RunningProgramSocket();

// Asks the copy at `socketPath` to set `injVol`, resting on `tanks`, for `settingsPath` (sent
// as its absolute path; the copy refuses when its own settings file is another), waiting at
// most `deadlineMs`.
ProgramApply ApplyThroughProgram(const std::string& socketPath, double injVol, int tanks,
                                 const std::string& settingsPath, int deadlineMs,
                                 Language language);

}  // namespace history
