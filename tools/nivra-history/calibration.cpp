#include "tools/nivra-history/calibration.h"

#include "platform/number_format.h"

namespace history {

std::variant<Calibration, std::string> Calibrate(const std::vector<HistoryRow>& rows,
                                                 double pumpedL) {
  auto last = rows.rbegin();
  while (last != rows.rend() && last->kind != Kind::Tank) ++last;
  if (last == rows.rend()) return std::string("no refuel (tank row) in the history");
  if (last->fuelL <= 0) {
    return "the last refuel (" + last->time + ") measured no fuel, nothing to calibrate against";
  }
  Calibration calibration;
  calibration.tank = *last;
  calibration.pumpedL = pumpedL;
  calibration.factor = pumpedL / last->fuelL;
  calibration.injVolCm3PerMin = last->injVolCm3PerMin * calibration.factor;
  return calibration;
}

std::string FormatCalibration(const Calibration& c) {
  using platform::FloatToIniText;
  return "last refuel: " + c.tank.time + " (" + FloatToIniText(c.tank.distanceKm) + " km)\n" +
         "measured: " + FloatToIniText(c.tank.fuelL) + " l\n" +
         "pumped: " + FloatToIniText(c.pumpedL) + " l\n" +
         "factor: " + FloatToIniText(c.factor) + "\n" +
         "inj_vol: " + FloatToIniText(c.tank.injVolCm3PerMin) + " -> " +
         FloatToIniText(c.injVolCm3PerMin) + " cm3/min\n";
}

}  // namespace history
