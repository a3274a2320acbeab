#include "tools/nivra-history/calibration.h"

#include "platform/number_format.h"

namespace history {

std::variant<Calibration, std::string> Calibrate(const std::vector<HistoryRow>& rows,
                                                 double pumpedL) {
  auto last = rows.rbegin();
  while (last != rows.rend() && last->kind != HistoryKind::Tank) ++last;
  if (last == rows.rend()) return std::string("no refuel (tank row) in the history");
  if (last->fuelLitres <= 0) {
    return "the last refuel (" + HistoryTimeText(*last) +
           ") measured no fuel, nothing to calibrate against";
  }
  Calibration calibration;
  calibration.tank = *last;
  calibration.pumpedL = pumpedL;
  calibration.factor = pumpedL / last->fuelLitres;
  calibration.injVolCm3PerMin = last->injVol * calibration.factor;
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
