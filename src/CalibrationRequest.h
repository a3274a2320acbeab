#pragma once
// nivra-history's request to the running program to set the injector flow, over the socket a
// second start raises the window with (platform/raise_request.h), and the program's answer.
// One line each:
//   calibrate 141.2 3 /home/driver/.local/share/nivra/nivra.ini
//   applied 141.2          refused the factor 3 is outside 0.5 to 2
// The flow is FloatToIniText, then the tanks it rests on (decimal); the path has each byte
// below 0x21, 0x7F and '%' as %XX, so that no space or line end of a path can end it early.
// A program that takes only raises answers "ok". Nothing here prints; no Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CalibrationRequest {
  double injVol = 0;  // cm³ per minute, to be set
  std::int32_t tanks = 0;  // the tanks the calibration rests on
  std::string settingsPath;  // the settings file the tool means; the program refuses another
};

std::string CalibrationRequestLine(const CalibrationRequest& request);
// Empty when the line is no calibrate request: another word, a flow that is no number, a count
// of tanks that is no whole number from 0 on, a path that is empty or badly escaped.
std::optional<CalibrationRequest> ParseCalibrationRequest(std::string_view line);

struct CalibrationAnswer {
  enum class Kind {
    kApplied,     // injVol is in force and saved
    kRefused,     // reason says why
    kRaisesOnly,  // "ok": a program that takes no calibration
    kUnreadable,  // anything else
  };
  Kind kind = Kind::kUnreadable;
  double injVol = 0;
  std::string reason;
};

std::string AppliedAnswerLine(double injVol);
// The reason on one line: line ends become spaces.
std::string RefusedAnswerLine(std::string_view reason);
CalibrationAnswer ParseCalibrationAnswer(std::string_view line);
