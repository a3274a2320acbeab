#pragma once
// A small petrol car driven along a speed trace: a five-speed gearbox with shift points sets
// the engine speed, the road load sets engine load and injector pulse width, the coolant
// warms from ambient to its thermostat, and the tank empties with the fuel injected. Every
// value it reports is already quantised to what the reply bytes carry.

#include "src/LiveData.h"
#include "tools/ecu-sim/speed_trace.h"

namespace ecusim {

struct VehicleParams {
  double idleRpm = 800;
  double gearRatios[5] = {3.45, 1.94, 1.29, 0.97, 0.78};
  double finalDrive = 4.06;
  double wheelCircumferenceM = 1.9;
  double upshiftRpm = 2500;       // cruising and gentle acceleration
  double hardUpshiftRpm = 3300;   // acceleration above hardAccelMps2
  double hardAccelMps2 = 0.9;
  double downshiftRpm = 1100;
  double massKg = 1200;
  double rollingCoefficient = 0.012;
  double dragAreaM2 = 0.7;        // drag coefficient times frontal area
  double maxTorqueNm = 140;
  double drivelineEfficiency = 0.9;
  double idleLoad = 0.2;          // load fraction at idle
  double overrunLoad = 0.1;       // load fraction with the fuel cut on the overrun
  double fuelCutMinRpm = 1200;
  double injBaseMs = 0.5;         // pulse width = base + perLoad * load fraction
  double injPerLoadMs = 10.0;
  double thermostatC = 90;
  double batteryV = 14.0;         // alternator charging with the engine running
  int cylinders = 4;
  double injectorFlowCcPerMin = 160;
  double tankLitres = 60;
  double startFuelLitres = 45;
  double fullSenderV = 5.0;       // fuel sender voltage of a full tank; empty is 0 V
};

class VehicleModel {
 public:
  VehicleModel(const SpeedTrace& trace, double ambientC, VehicleParams params = {});

  // Moves the model on to trace time `timeS` (a time before the current one is taken as the
  // current one) and returns what the ECU reports there.
  EngineSample AdvanceTo(double timeS);

  int Gear() const { return gear_; }  // 0 while stopped with the clutch out
  double FuelLitres() const { return fuelLitres_; }

 private:
  struct Operating {
    double rpm;
    double load;  // fraction 0..1
    double injMs;
  };

  void Step(double timeS, double dtS);
  void SelectGear(double speedKmh, double accelMps2);
  double GearRpm(int gear, double speedKmh) const;
  Operating OperatingAt(double timeS) const;
  EngineSample Report(double timeS) const;

  const SpeedTrace& trace_;
  VehicleParams p_;
  double timeS_ = 0;
  int gear_ = 0;
  double coolantC_;
  double fuelLitres_;
};

}  // namespace ecusim
