/*
 * Sends a calibration to the running trip computer over a local socket and turns its reply into an
 * outcome and a text for the user. RunningProgramSocket gives the path, and ApplyThroughProgram
 * makes a single request and waits for one line. Failures of the connection are sorted out first,
 * and the answer is parsed after that. A result starts as kFailed, so the branches that set just a
 * text report a failure.
 */
#include "tools/nivra-history/running_program.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/number_format.h"
#include "platform/raise_request.h"
#include "platform/single_instance.h"
#include "src/CalibrationRequest.h"

namespace history {

std::string RunningProgramSocket() {
  return platform::RaiseSocketPathBeside(platform::SingleInstance::DefaultLockPath());
}

ProgramApply ApplyThroughProgram(const std::string& socketPath, double injVol, int tanks,
                                 const std::string& settingsPath, int deadlineMs,
                                 Language language) {
  std::error_code ec;
  // The running copy has its own working directory, where a relative path would name another file.
  // weakly_canonical also resolves links and accepts a path whose end does not exist; if it fails,
  // the plain absolute path is sent.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(settingsPath, ec);
  if (ec) absolute = std::filesystem::absolute(settingsPath, ec);
  std::string answerLine;
  const int error =
      platform::SendRequest(socketPath, CalibrationRequestLine({injVol, tanks, absolute.string()}),
                            deadlineMs, answerLine);
  ProgramApply result;
  // ENOENT means there is no socket file, ECONNREFUSED one that nobody listens on. The text stays
  // empty, and the caller uses its own message.
  if (error == ENOENT || error == ECONNREFUSED) {
    result.outcome = ProgramApply::Outcome::kNotListening;
    return result;
  }
  if (error == ETIMEDOUT) {
    // Whole seconds by integer division: 5000 ms reads as 5 s.
    result.text = Say(language,
                      "the running trip computer did not answer within {} s; nothing written",
                      {std::to_string(deadlineMs / 1000)});
    return result;
  }
  if (error != 0) {
    result.text = Say(language,
                      "cannot reach the running trip computer at {}: {}; nothing written",
                      {socketPath, std::strerror(error)});
    return result;
  }
  const CalibrationAnswer answer = ParseCalibrationAnswer(answerLine);
  switch (answer.kind) {
    case CalibrationAnswer::Kind::kApplied:
      result.outcome = ProgramApply::Outcome::kApplied;
      // The value the copy reports back, not the one requested, is returned and shown.
      result.injVol = answer.injVol;
      result.text = Say(language, "applied by the running trip computer: [Main] inj_vol={}",
                        {platform::FloatToIniText(answer.injVol)});
      break;
    case CalibrationAnswer::Kind::kRefused:
      result.outcome = ProgramApply::Outcome::kRefused;
      result.text = Say(language, "the running trip computer refused the calibration: {}",
                        {answer.reason});
      break;
    case CalibrationAnswer::Kind::kRaisesOnly:
      result.text = Say(language,
                        "the running trip computer takes no calibration (an older version); "
                        "close it first");
      break;
    case CalibrationAnswer::Kind::kUnreadable:
      result.text = Say(language,
                        "the running trip computer gave an answer that is none ('{}'); "
                        "nothing written",
                        {answerLine});
      break;
  }
  return result;
}

}  // namespace history
