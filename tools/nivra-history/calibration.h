#pragma once
// Injector calibration from refuels: the litres really pumped against the litres the program
// measured for the same tanks give the factor by which its injector flow (inj_vol) is off.
// The measured litres are first corrected by the calibrations made since (FuelLog), so that
// a tank measured before an earlier calibration is judged against today's flow. No Qt.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/FuelLog.h"
#include "src/History.h"
#include "tools/nivra-history/tool_language.h"

namespace history {

// A factor beyond these is a slip (a decimal point, litres of another tank), not injectors
// that are off: taken only when forced.
inline constexpr double kMinPlausibleFactor = kMinCalibrationFactor;
inline constexpr double kMaxPlausibleFactor = kMaxCalibrationFactor;

// What a calibration rests on.
enum class CalibrationBasis {
  kLastTank,     // the last tank row, against the litres given
  kChosenTanks,  // the tanks named by --tank, against the litres given or pumped
  kSuggestion,   // the latest full-fill spans with the pump's litres (SuggestCalibration)
};

struct Calibration {
  CalibrationBasis basis = CalibrationBasis::kLastTank;
  std::vector<HistoryRow> tanks;  // the tank rows (none for a suggestion)
  int tankCount = 0;
  int spans = 0;            // of a suggestion
  double distanceKm = 0;
  double measuredL = 0;     // as the rows say
  double correctedL = 0;    // by the calibrations since
  double pumpedL = 0;       // what the pump said
  double factor = 0;        // pumpedL / correctedL
  double baseInjVol = 0;    // the flow those litres were measured with, as corrected since
  double injVolCm3PerMin = 0;  // baseInjVol x factor: the flow to set
};

// The flow in force after `tank`: its own inj_vol, times the calibrations made since.
double InjVolSince(const FuelTank& tank);

// From the last tank row of the history; an error text when there is none, it measured no
// fuel, its inj_vol is no positive flow, the corrected flow is not a finite number, or (unless
// `force`) the factor lies outside kMinPlausibleFactor..kMaxPlausibleFactor. pumpedL must be
// positive (the option parser sees to that). The texts are in `language`.
std::variant<Calibration, std::string> Calibrate(const std::optional<HistoryRow>& lastTank,
                                                 double pumpedL, bool force, Language language);

// The same for `tanks` of a fuel log (the last tank's, or the chosen ones), with their
// corrected litres: against `pumpedL` when given, else the sum of the litres pumped at each of
// them (an error naming a tank with none). The flow corrected is that in force after the
// latest of them.
std::variant<Calibration, std::string> CalibrateTanks(const std::vector<FuelTank>& tanks,
                                                      CalibrationBasis basis,
                                                      std::optional<double> pumpedL, bool force,
                                                      Language language);

// fuel-core's suggestion from the log's full-fill spans, against the flow in force after its
// latest tank; the same refusals.
std::variant<Calibration, std::string> CalibrateFromSuggestion(const FuelLog& log, bool force,
                                                               Language language);

// The lines the tool prints, each ending in LF.
std::string FormatCalibration(const Calibration& calibration, Language language);

}  // namespace history
