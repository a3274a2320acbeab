#pragma once
// Injector calibration from a refuel: the litres really pumped against the litres the program
// measured for the same tank give the factor by which its injector flow (inj_vol) is off.
// No Qt.

#include <string>
#include <variant>
#include <vector>

#include "tools/nivra-history/history_csv.h"

namespace history {

struct Calibration {
  HistoryRow tank;           // the last tank row
  double pumpedL = 0;        // what the pump said
  double factor = 0;         // pumpedL / tank.fuelLitres
  double injVolCm3PerMin = 0;  // tank.injVol x factor: the flow to set
};

// From the last tank row; an error text when there is none or it measured no fuel.
// pumpedL must be positive (the option parser sees to that).
std::variant<Calibration, std::string> Calibrate(const std::vector<HistoryRow>& rows,
                                                 double pumpedL);

// The lines the tool prints, each ending in LF.
std::string FormatCalibration(const Calibration& calibration);

}  // namespace history
