#pragma once
// Injector calibration from a refuel: the litres really pumped against the litres the program
// measured for the same tank give the factor by which its injector flow (inj_vol) is off.
// No Qt.

#include <optional>
#include <string>
#include <variant>

#include "src/History.h"
#include "tools/nivra-history/tool_language.h"

namespace history {

// A factor beyond these is a slip (a decimal point, litres of another tank), not injectors
// that are off: taken only when forced.
inline constexpr double kMinPlausibleFactor = 0.5;
inline constexpr double kMaxPlausibleFactor = 2;

struct Calibration {
  HistoryRow tank;           // the last tank row
  double pumpedL = 0;        // what the pump said
  double factor = 0;         // pumpedL / tank.fuelLitres
  double injVolCm3PerMin = 0;  // tank.injVol x factor: the flow to set
};

// From the last tank row of the history; an error text when there is none, it measured no
// fuel, its inj_vol is no positive flow, the corrected flow is not a finite number, or (unless
// `force`) the factor lies outside kMinPlausibleFactor..kMaxPlausibleFactor. pumpedL must be
// positive (the option parser sees to that). The texts are in `language`.
std::variant<Calibration, std::string> Calibrate(const std::optional<HistoryRow>& lastTank,
                                                 double pumpedL, bool force, Language language);

// The lines the tool prints, each ending in LF.
std::string FormatCalibration(const Calibration& calibration, Language language);

}  // namespace history
