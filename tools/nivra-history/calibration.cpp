#include "tools/nivra-history/calibration.h"

#include <cmath>

#include "platform/number_format.h"

namespace history {

namespace {

// The settings file's text of a number, with the language's decimal separator.
std::string Figure(double value, Language language) {
  return NumberIn(language, platform::FloatToIniText(value));
}

}  // namespace

std::variant<Calibration, std::string> Calibrate(const std::optional<HistoryRow>& lastTank,
                                                 double pumpedL, bool force, Language language) {
  const auto figure = [language](double value) { return Figure(value, language); };
  if (!lastTank) return Say(language, "no refuel (tank row) in the history");
  const HistoryRow& tank = *lastTank;
  if (tank.fuelLitres <= 0) {
    return Say(language, "the last refuel ({}) measured no fuel, nothing to calibrate against",
               {HistoryTimeText(tank)});
  }
  if (!(tank.injVol > 0)) {
    return Say(language,
               "the last refuel ({}) was measured with inj_vol {}, not a positive flow; nothing "
               "to correct",
               {HistoryTimeText(tank), figure(tank.injVol)});
  }
  Calibration calibration;
  calibration.tank = tank;
  calibration.pumpedL = pumpedL;
  calibration.factor = pumpedL / tank.fuelLitres;
  calibration.injVolCm3PerMin = tank.injVol * calibration.factor;
  if (!std::isfinite(calibration.factor) || !std::isfinite(calibration.injVolCm3PerMin) ||
      calibration.injVolCm3PerMin <= 0) {
    return Say(language, "the corrected inj_vol ({} x {}) is not a finite number; nothing to set",
               {figure(tank.injVol), figure(calibration.factor)});
  }
  const bool plausible = calibration.factor >= kMinPlausibleFactor &&
                         calibration.factor <= kMaxPlausibleFactor;
  if (!plausible && !force) {
    return Say(language,
               "the factor {} ({} l pumped, {} l measured at the last refuel, {}) is outside {} "
               "to {}; check the litres pumped, or give --force to take it",
               {figure(calibration.factor), figure(pumpedL), figure(tank.fuelLitres),
                HistoryTimeText(tank), figure(kMinPlausibleFactor), figure(kMaxPlausibleFactor)});
  }
  return calibration;
}

std::string FormatCalibration(const Calibration& c, Language language) {
  const auto figure = [language](double value) { return Figure(value, language); };
  return Say(language, "last refuel: {} ({} km)",
             {HistoryTimeText(c.tank), figure(c.tank.distanceKm)}) + "\n" +
         Say(language, "measured: {} l", {figure(c.tank.fuelLitres)}) + "\n" +
         Say(language, "pumped: {} l", {figure(c.pumpedL)}) + "\n" +
         Say(language, "factor: {}", {figure(c.factor)}) + "\n" +
         Say(language, "inj_vol: {} -> {} cm3/min",
             {figure(c.tank.injVol), figure(c.injVolCm3PerMin)}) + "\n";
}

}  // namespace history
