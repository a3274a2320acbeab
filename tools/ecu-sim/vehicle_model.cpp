/*
 * Integrates gear, coolant temperature and fuel along the speed trace in short steps, then reports
 * the state at the time reached. AdvanceTo calls Step, which picks the gear first because
 * OperatingAt derives rpm, load and pulse width from it. Coolant and fuel then follow from that
 * operating point. Report works the same point out again without changing any state.
 */
#include "tools/ecu-sim/vehicle_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/ecu-sim/reply_codec.h"

namespace ecusim {
namespace {

constexpr double kStepS = 0.1;  // the longest step of the warm-up and fuel integration
constexpr double kGravity = 9.81;
constexpr double kAirDensity = 1.2;
constexpr double kStoppedKmh = 1.0;

}  // namespace

VehicleModel::VehicleModel(const SpeedTrace& trace, double ambientC, VehicleParams params)
    : trace_(trace), p_(params), coolantC_(ambientC), fuelLitres_(params.startFuelLitres) {
  // AdvanceTo(0) takes no step, so the gear has to fit the trace's start already.
  SelectGear(trace_.SpeedKmh(0), 0);
}

EngineSample VehicleModel::AdvanceTo(double timeS) {
  while (timeS_ < timeS) {
    const double dt = std::min(kStepS, timeS - timeS_);
    // The step is evaluated at its end, the time Report reads after the last one, so gear and
    // reported speed belong together.
    Step(timeS_ + dt, dt);
    timeS_ += dt;
  }
  return Report(timeS_);
}

double VehicleModel::GearRpm(int gear, double speedKmh) const {
  const double wheelRps = speedKmh / 3.6 / p_.wheelCircumferenceM;
  // `gear` must be 1 to 5, as it indexes the ratios; callers deal with 0 themselves. 50 km/h in
  // third gives 7.31 wheel turns/s x 1.29 x 4.06 x 60, about 2297 rpm.
  return wheelRps * p_.gearRatios[gear - 1] * p_.finalDrive * 60;
}

void VehicleModel::SelectGear(double speedKmh, double accelMps2) {
  if (speedKmh < kStoppedKmh) {
    gear_ = 0;
    return;
  }
  gear_ = std::max(gear_, 1);
  // The default shift points leave a gap that stops the two loops undoing each other: 2500 rpm in
  // first becomes about 1406 in second, still above the 1100 downshift.
  const double upshift = accelMps2 > p_.hardAccelMps2 ? p_.hardUpshiftRpm : p_.upshiftRpm;
  while (gear_ < 5 && GearRpm(gear_, speedKmh) > upshift) ++gear_;
  while (gear_ > 1 && GearRpm(gear_, speedKmh) < p_.downshiftRpm) --gear_;
}

VehicleModel::Operating VehicleModel::OperatingAt(double timeS) const {
  const Operating idle{p_.idleRpm, p_.idleLoad, p_.injBaseMs + p_.injPerLoadMs * p_.idleLoad};
  if (gear_ == 0) return idle;
  const double speedKmh = trace_.SpeedKmh(timeS);
  const double v = speedKmh / 3.6;
  const double accel = trace_.AccelKmhPerS(timeS) / 3.6;
  const double rpm = std::max(p_.idleRpm, GearRpm(gear_, speedKmh));  // the clutch slips below idle
  const double forceN = p_.massKg * accel + p_.massKg * kGravity * p_.rollingCoefficient +
                        0.5 * kAirDensity * p_.dragAreaM2 * v * v;
  // The car pushes the engine: fuel is cut, but below fuelCutMinRpm the idle pulse returns.
  if (forceN < 0) {
    if (rpm < p_.fuelCutMinRpm) return {rpm, p_.idleLoad, idle.injMs};
    return {rpm, p_.overrunLoad, 0};
  }
  const double wheelTorqueNm = forceN * p_.wheelCircumferenceM / (2 * std::numbers::pi);
  const double engineTorqueNm =
      wheelTorqueNm / (p_.gearRatios[gear_ - 1] * p_.finalDrive * p_.drivelineEfficiency);
  // Torque fills the range from idle load to 1: 70 of 140 Nm gives 0.2 + 0.8 x 0.5 = 0.6, and so a
  // pulse of 0.5 + 10 x 0.6 = 6.5 ms.
  const double load =
      p_.idleLoad + (1 - p_.idleLoad) * std::clamp(engineTorqueNm / p_.maxTorqueNm, 0.0, 1.0);
  return {rpm, load, p_.injBaseMs + p_.injPerLoadMs * load};
}

void VehicleModel::Step(double timeS, double dtS) {
  SelectGear(trace_.SpeedKmh(timeS), trace_.AccelKmhPerS(timeS) / 3.6);
  const Operating op = OperatingAt(timeS);
  if (coolantC_ < p_.thermostatC) {
    const double warmingCPerS = 0.05 + 0.25 * op.load;
    coolantC_ = std::min(p_.thermostatC, coolantC_ + warmingCPerS * dtS);
  } else {
    // Reached at or above the thermostat, so a hotter start decays towards it; the cap on the
    // fraction prevents overshoot.
    coolantC_ += (p_.thermostatC - coolantC_) * std::min(1.0, dtS / 60);
  }
  // Each injector opens once per two revolutions.
  const double openS = op.injMs / 1000 * op.rpm / 60 * dtS * 0.5 * p_.cylinders;
  // At idle, 2.5 ms at 800 rpm on 4 cylinders is 0.067 s open per second, about 0.64 l/h at 160
  // cc/min.
  fuelLitres_ = std::max(0.0, fuelLitres_ - openS * p_.injectorFlowCcPerMin / 60 / 1000);
}

EngineSample VehicleModel::Report(double timeS) const {
  const Operating op = OperatingAt(timeS);
  EngineSample s;
  s.rpm = op.rpm;
  s.speedKmh = trace_.SpeedKmh(timeS);
  s.injMs = op.injMs;
  s.coolantC = static_cast<int32_t>(std::lround(coolantC_));
  s.batteryV = p_.batteryV;
  s.loadPct = op.load * 100;
  s.fuelLevel = p_.fullSenderV * fuelLitres_ / p_.tankLitres;
  return Quantise(s);
}

}  // namespace ecusim
