/*
 * Turns litres pumped and litres measured into a corrected injector flow, or into a text saying
 * why not. Calibrate wraps a single row for CalibrateTanks, which sums the tanks;
 * CalibrateFromSuggestion takes its sums from SuggestCalibration instead. Both fill a Calibration
 * and hand it to Finish, which computes the factor and flow and applies the last checks. The sums
 * must be complete and the corrected litres positive before Finish divides by them.
 * FormatCalibration prints an accepted result.
 */
#include "tools/nivra-history/calibration.h"

#include <cmath>

#include "platform/number_format.h"

namespace history {
namespace {

// The settings file's text of a number, with the language's decimal separator.
std::string Figure(double value, Language language) {
  return NumberIn(language, platform::FloatToIniText(value));
}

// "2026-12-09T07:45:00+03:00, 2026-12-21T07:25:41+03:00"
std::string TimesOf(const std::vector<HistoryRow>& tanks) {
  std::string text;
  for (const HistoryRow& tank : tanks) {
    if (!text.empty()) text += ", ";
    text += HistoryTimeText(tank);
  }
  return text;
}

// Makes a log tank from a bare row, with no later calibrations applied: the corrected litres equal
// the measured ones, and `correction` keeps FuelTank's default. FormatCalibration then has no
// separate corrected line to print.
FuelTank TankOfRow(const HistoryRow& row) {
  FuelTank tank;
  tank.row = row;
  tank.timeText = HistoryTimeText(row);
  tank.correctedLitres = row.fuelLitres;
  return tank;
}

// The factor and the flow from the litres; the refusals that hold for every basis.
std::variant<Calibration, std::string> Finish(Calibration c, bool force, Language language) {
  const auto figure = [language](double value) { return Figure(value, language); };
  const bool last = c.basis == CalibrationBasis::kLastTank;
  const std::string times = TimesOf(c.tanks);
  // For example, 44 l pumped against 40 l measured gives 1.1, so a flow of 160 becomes 176: more
  // fuel went through the injectors than the old flow accounted for.
  c.factor = c.pumpedL / c.correctedL;
  c.injVolCm3PerMin = c.baseInjVol * c.factor;
  // Stands before the `force` test, so forcing never lets through a flow that is infinite, not a
  // number, zero or negative.
  if (!std::isfinite(c.factor) || !std::isfinite(c.injVolCm3PerMin) || c.injVolCm3PerMin <= 0) {
    return Say(language, "the corrected inj_vol ({} x {}) is not a finite number; nothing to set",
               {figure(c.baseInjVol), figure(c.factor)});
  }
  // Both limits are themselves accepted. `force` waives this range check and no other.
  const bool plausible = c.factor >= kMinPlausibleFactor && c.factor <= kMaxPlausibleFactor;
  if (plausible || force) return c;
  // The texts differ by basis because the likely slip does: one wrong pump reading, a wrong choice
  // of tanks, or a wrong entry somewhere in the spans.
  if (last) {
    return Say(language,
               "the factor {} ({} l pumped, {} l measured at the last refuel, {}) is outside {} "
               "to {}; check the litres pumped, or give --force to take it",
               {figure(c.factor), figure(c.pumpedL), figure(c.correctedL), times,
                figure(kMinPlausibleFactor), figure(kMaxPlausibleFactor)});
  }
  if (c.basis == CalibrationBasis::kChosenTanks) {
    return Say(language,
               "the factor {} ({} l pumped, {} l measured for the tanks of {}) is outside {} to "
               "{}; check the litres pumped and the tanks chosen, or give --force to take it",
               {figure(c.factor), figure(c.pumpedL), figure(c.correctedL), times,
                figure(kMinPlausibleFactor), figure(kMaxPlausibleFactor)});
  }
  return Say(language,
             "the suggested factor {} ({} l pumped, {} l measured over {} full-fill spans) is "
             "outside {} to {}; check the pump's litres, or give --force to take it",
             {figure(c.factor), figure(c.pumpedL), figure(c.correctedL), std::to_string(c.spans),
              figure(kMinPlausibleFactor), figure(kMaxPlausibleFactor)});
}

}  // namespace

double InjVolSince(const FuelTank& tank) { return tank.row.injVol * tank.correction; }

std::variant<Calibration, std::string> Calibrate(const std::optional<HistoryRow>& lastTank,
                                                 double pumpedL, bool force, Language language) {
  if (!lastTank) return Say(language, "no refuel (tank row) in the history");
  // The single row becomes a one-tank list, so this path shares the checks and sums of the chosen
  // tanks; kLastTank only changes the wording.
  return CalibrateTanks({TankOfRow(*lastTank)}, CalibrationBasis::kLastTank, pumpedL, force,
                        language);
}

std::variant<Calibration, std::string> CalibrateTanks(const std::vector<FuelTank>& tanks,
                                                      CalibrationBasis basis,
                                                      std::optional<double> pumpedL, bool force,
                                                      Language language) {
  // Used by the checks below for numbers in messages, so they carry the same decimal separator as
  // the rest of the text.
  const auto figure = [language](double value) { return Figure(value, language); };
  if (tanks.empty()) return Say(language, "no refuel (tank row) in the history");
  const bool last = basis == CalibrationBasis::kLastTank;
  Calibration c;
  c.basis = basis;
  for (const FuelTank& tank : tanks) {
    c.tanks.push_back(tank.row);
    // Distance is summed for display only; the factor rests on litres alone.
    c.distanceKm += tank.row.distanceKm;
    c.measuredL += tank.row.fuelLitres;
    c.correctedL += tank.correctedLitres;
    // Without an overall figure each tank must bring its own litres. Leaving one out would count
    // its measured fuel but not its pumped fuel and pull the factor down, so the first gap ends
    // the calibration.
    if (!pumpedL && !tank.pumpedLitres) {
      return Say(language,
                 "no litres pumped are recorded for the tank of {}; give them: --calibrate "
                 "LITRES",
                 {tank.timeText});
    }
    if (!pumpedL) c.pumpedL += *tank.pumpedLitres;
  }
  c.tankCount = static_cast<int>(tanks.size());
  // A given total replaces the per-tank records altogether, even where tanks have them. It must
  // therefore cover all the tanks passed in, not just one.
  if (pumpedL) c.pumpedL = *pumpedL;
  // back() is taken as the latest tank, so the order of `tanks` matters: another tank's flow at
  // the end would become the base that the factor multiplies.
  c.baseInjVol = InjVolSince(tanks.back());
  // Tests the sum, so one tank with no fuel is accepted beside others that measured some. It also
  // keeps zero out of the divisor in Finish.
  if (c.correctedL <= 0) {
    return last ? Say(language,
                      "the last refuel ({}) measured no fuel, nothing to calibrate against",
                      {TimesOf(c.tanks)})
                : Say(language,
                      "the tanks of {} measured no fuel, nothing to calibrate against",
                      {TimesOf(c.tanks)});
  }
  for (const FuelTank& tank : tanks) {
    // Written as a negated comparison so that a NaN flow is refused too. Every tank is tested, not
    // just the one giving the base flow, since each contributes litres measured with its own
    // inj_vol.
    if (!(tank.row.injVol > 0)) {
      return Say(language,
                 last ? "the last refuel ({}) was measured with inj_vol {}, not a positive flow; "
                        "nothing to correct"
                      : "the tank of {} was measured with inj_vol {}, not a positive flow; "
                        "nothing to correct",
                 {tank.timeText, figure(tank.row.injVol)});
    }
  }
  return Finish(std::move(c), force, language);
}

std::variant<Calibration, std::string> CalibrateFromSuggestion(const FuelLog& log, bool force,
                                                               Language language) {
  if (log.tanks.empty()) return Say(language, "no refuel (tank row) in the history");
  // The same base as in CalibrateTanks, so a suggestion and a manual calibration on the same
  // latest tank correct the same flow.
  const double current = InjVolSince(log.tanks.back());
  const auto suggestion = SuggestCalibration(log, current);
  if (const auto* none = std::get_if<NoSuggestion>(&suggestion)) {
    switch (*none) {
      case NoSuggestion::NoSpan:
        return Say(language,
                   "no two full fills with the pump's litres between them (of at least {} l) in "
                   "the history; enter the pump's litres at each refuel, or give --calibrate "
                   "LITRES",
                   {Figure(kMinSpanLitres, language)});
      case NoSuggestion::BadInjVol:
        return Say(language,
                   "the last refuel ({}) was measured with inj_vol {}, not a positive flow; "
                   "nothing to correct",
                   {log.tanks.back().timeText, Figure(log.tanks.back().row.injVol, language)});
      // Leaves the switch for the message below. A NoSuggestion carries no factor, hence the "?"
      // in its place.
      case NoSuggestion::NotFinite:
        break;
    }
    return Say(language, "the corrected inj_vol ({} x {}) is not a finite number; nothing to set",
               {Figure(current, language), "?"});
  }
  const auto& s = std::get<CalibrationSuggestion>(suggestion);
  // `tanks` stays empty here. Code that reads its front must look at the basis first, as
  // FormatCalibration does.
  Calibration c;
  c.basis = CalibrationBasis::kSuggestion;
  c.tankCount = s.tanks;
  c.spans = s.spans;
  // The suggestion gives only corrected litres, so both fields take them; FormatCalibration omits
  // the "measured" line for this basis rather than show a corrected figure as the raw one.
  c.measuredL = s.correctedLitres;
  c.correctedL = s.correctedLitres;
  c.pumpedL = s.pumpedLitres;
  c.baseInjVol = s.currentInjVol;
  // The factor is worked out anew from the two sums, so a suggestion passes the same finite and
  // range checks as the other bases.
  return Finish(std::move(c), force, language);
}

std::string FormatCalibration(const Calibration& c, Language language) {
  const auto figure = [language](double value) { return Figure(value, language); };
  std::string out;
  switch (c.basis) {
    case CalibrationBasis::kLastTank:
      // front() relies on kLastTank results having a row, which holds because CalibrateTanks
      // refuses an empty list.
      out = Say(language, "last refuel: {} ({} km)",
                {HistoryTimeText(c.tanks.front()), figure(c.distanceKm)});
      break;
    case CalibrationBasis::kChosenTanks:
      out = Say(language, "tanks: {} ({} km)", {TimesOf(c.tanks), figure(c.distanceKm)});
      break;
    case CalibrationBasis::kSuggestion:
      out = Say(language, "suggested from {} tanks in {} full-fill spans",
                {std::to_string(c.tankCount), std::to_string(c.spans)});
      break;
  }
  out += "\n";
  if (c.basis != CalibrationBasis::kSuggestion) {
    out += Say(language, "measured: {} l", {figure(c.measuredL)}) + "\n";
  }
  // Exact comparison of doubles works here: when no tank was corrected, both sums add the same
  // values in the same order and come out identical.
  if (c.basis == CalibrationBasis::kSuggestion || c.correctedL != c.measuredL) {
    out += Say(language, "measured, corrected by the calibrations since: {} l",
               {figure(c.correctedL)}) + "\n";
  }
  return out + Say(language, "pumped: {} l", {figure(c.pumpedL)}) + "\n" +
         Say(language, "factor: {}", {figure(c.factor)}) + "\n" +
         Say(language, "inj_vol: {} -> {} cm3/min",
             {figure(c.baseInjVol), figure(c.injVolCm3PerMin)}) + "\n";
}

}  // namespace history
