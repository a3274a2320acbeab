// The vehicle model along speed traces.

#include "tools/ecu-sim/vehicle_model.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "tools/ecu-sim/reply_codec.h"

namespace ecusim {
namespace {

SpeedTrace Load(const std::string& file) {
  SpeedTrace trace;
  std::string error;
  EXPECT_TRUE(SpeedTrace::Load(std::string(DRIVE_CYCLES_DIR "/") + file, false, trace, error))
      << error;
  return trace;
}

SpeedTrace Parse(const std::string& text) {
  std::istringstream in(text);
  SpeedTrace trace;
  std::string error;
  EXPECT_TRUE(SpeedTrace::Parse(in, false, trace, error)) << error;
  return trace;
}

TEST(VehicleModel, IdlesAt800RpmStandingStill) {
  const SpeedTrace trace = SpeedTrace::Constant(0);
  VehicleModel model(trace, 90);
  const EngineSample s = model.AdvanceTo(30);
  EXPECT_EQ(model.Gear(), 0);
  EXPECT_EQ(s.rpm, 800);
  EXPECT_EQ(s.speedKmh, 0);
  EXPECT_NEAR(s.injMs, 2.5, 0.2);
  EXPECT_DOUBLE_EQ(s.batteryV, 14.0);
  EXPECT_EQ(s.coolantC, 90);
}

class EveryCycle : public ::testing::TestWithParam<const char*> {};

// Sampled every 0.7 s: the reported speed is the trace's, rounded to whole km/h; the engine
// stays between idle and a plausible shift point; the coolant only warms, up to 90.
TEST_P(EveryCycle, FollowsTheTraceWithPlausibleEngineValues) {
  const SpeedTrace trace = Load(GetParam());
  VehicleModel model(trace, 20);
  int previousCoolant = 20;
  for (double t = 0; t < trace.DurationS(); t += 0.7) {
    const EngineSample s = model.AdvanceTo(t);
    ASSERT_EQ(s.speedKmh, std::round(trace.SpeedKmh(t))) << "t=" << t;
    ASSERT_GE(s.rpm, 800) << "t=" << t;
    ASSERT_LE(s.rpm, 3600) << "t=" << t;
    ASSERT_GE(s.coolantC, previousCoolant) << "t=" << t;
    ASSERT_LE(s.coolantC, 90) << "t=" << t;
    previousCoolant = s.coolantC;
  }
}

// Each value is one the reply bytes can carry, so the trip computer decodes it unchanged.
TEST_P(EveryCycle, ReportsOnlyValuesTheBytesCarry) {
  const SpeedTrace trace = Load(GetParam());
  VehicleModel model(trace, 20);
  for (double t = 0; t < trace.DurationS(); t += 3.3) {
    const EngineSample s = model.AdvanceTo(t);
    const EngineSample q = Quantise(s);
    ASSERT_EQ(s.rpm, q.rpm);
    ASSERT_EQ(s.injMs, q.injMs);
    ASSERT_EQ(s.loadPct, q.loadPct);
    ASSERT_EQ(s.fuelLevel, q.fuelLevel);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryCycle, ::testing::Values("udds.csv", "hwfet.csv", "nedc.csv"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(VehicleModel, CoolantWarmsFromAmbientToTheThermostat) {
  const SpeedTrace trace = Load("udds.csv");
  VehicleModel model(trace, 15);
  EXPECT_EQ(model.AdvanceTo(0).coolantC, 15);
  const int afterMinute = model.AdvanceTo(60).coolantC;
  EXPECT_GT(afterMinute, 15);
  EXPECT_LT(afterMinute, 40);
  EXPECT_EQ(model.AdvanceTo(trace.DurationS()).coolantC, 90);
}

TEST(VehicleModel, CruisingOnTheHighwayUsesFifthGear) {
  const SpeedTrace trace = SpeedTrace::Constant(90);
  VehicleModel model(trace, 90);
  const EngineSample s = model.AdvanceTo(10);
  EXPECT_EQ(model.Gear(), 5);
  EXPECT_GT(s.rpm, 2000);
  EXPECT_LT(s.rpm, 2800);
}

TEST(VehicleModel, InjectionGrowsWithAccelerationAndSpeedAndStopsOnTheOverrun) {
  // 0 to 100 km/h in 10 s, 20 s at 100, down to 0 in 10 s.
  const SpeedTrace trace = Parse("0,0\n10,100\n30,100\n40,0\n");
  VehicleModel model(trace, 90);
  const double accelerating = model.AdvanceTo(5).injMs;
  const double cruisingFast = model.AdvanceTo(25).injMs;
  const double slowingDown = model.AdvanceTo(32).injMs;
  const SpeedTrace steady = SpeedTrace::Constant(50);
  VehicleModel cruiser(steady, 90);
  const double cruisingAt50 = cruiser.AdvanceTo(5).injMs;
  EXPECT_GT(accelerating, cruisingAt50);  // both at 50 km/h
  EXPECT_GT(cruisingFast, cruisingAt50);
  EXPECT_EQ(slowingDown, 0);
}

TEST(VehicleModel, FuelLevelFallsWithTheFuelInjected) {
  const SpeedTrace trace = SpeedTrace::Constant(100);
  VehicleModel model(trace, 90);
  const double start = model.AdvanceTo(0).fuelLevel;
  const double litresBefore = model.FuelLitres();
  const double after = model.AdvanceTo(3600).fuelLevel;
  // An hour at 100 km/h burns a few litres; the sender reads 5 V for 60 l.
  const double burnt = litresBefore - model.FuelLitres();
  EXPECT_GT(burnt, 3);
  EXPECT_LT(burnt, 12);
  EXPECT_NEAR(start - after, burnt * 5.0 / 60, 0.02);
}

}  // namespace
}  // namespace ecusim
