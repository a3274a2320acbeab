#include "tools/nivra-history/calibration.h"

#include <cmath>

#include "platform/number_format.h"

namespace history {

std::variant<Calibration, std::string> Calibrate(const std::optional<HistoryRow>& lastTank,
                                                 double pumpedL, bool force) {
  using platform::FloatToIniText;
  if (!lastTank) return std::string("no refuel (tank row) in the history");
  const HistoryRow& tank = *lastTank;
  if (tank.fuelLitres <= 0) {
    return "the last refuel (" + HistoryTimeText(tank) +
           ") measured no fuel, nothing to calibrate against";
  }
  if (!(tank.injVol > 0)) {
    return "the last refuel (" + HistoryTimeText(tank) + ") was measured with inj_vol " +
           FloatToIniText(tank.injVol) + ", not a positive flow; nothing to correct";
  }
  Calibration calibration;
  calibration.tank = tank;
  calibration.pumpedL = pumpedL;
  calibration.factor = pumpedL / tank.fuelLitres;
  calibration.injVolCm3PerMin = tank.injVol * calibration.factor;
  if (!std::isfinite(calibration.factor) || !std::isfinite(calibration.injVolCm3PerMin) ||
      calibration.injVolCm3PerMin <= 0) {
    return "the corrected inj_vol (" + FloatToIniText(tank.injVol) + " x " +
           FloatToIniText(calibration.factor) + ") is not a finite number; nothing to set";
  }
  const bool plausible = calibration.factor >= kMinPlausibleFactor &&
                         calibration.factor <= kMaxPlausibleFactor;
  if (!plausible && !force) {
    return "the factor " + FloatToIniText(calibration.factor) + " (" + FloatToIniText(pumpedL) +
           " l pumped, " + FloatToIniText(tank.fuelLitres) + " l measured at the last refuel, " +
           HistoryTimeText(tank) + ") is outside " + FloatToIniText(kMinPlausibleFactor) +
           " to " + FloatToIniText(kMaxPlausibleFactor) +
           "; check the litres pumped, or give --force to take it";
  }
  return calibration;
}

std::string FormatCalibration(const Calibration& c) {
  using platform::FloatToIniText;
  return "last refuel: " + HistoryTimeText(c.tank) + " (" + FloatToIniText(c.tank.distanceKm) +
         " km)\n" +
         "measured: " + FloatToIniText(c.tank.fuelLitres) + " l\n" +
         "pumped: " + FloatToIniText(c.pumpedL) + " l\n" +
         "factor: " + FloatToIniText(c.factor) + "\n" +
         "inj_vol: " + FloatToIniText(c.tank.injVol) + " -> " +
         FloatToIniText(c.injVolCm3PerMin) + " cm3/min\n";
}

}  // namespace history
