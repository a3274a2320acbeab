// The trip counters the program stores, held against what the simulator served.

#include <unistd.h>

#include <cmath>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr double kSecondsPerHour = 3600;

// Both sides sum the same valid replies by the same rule (each reply's values times the time
// since the previous valid reply). They differ only by the clocks that time the replies (the
// program's millisecond tick after decoding, the simulator's clock at the reply's last byte;
// a few milliseconds, which telescope over the run) and possibly one reply at the start that
// the program did not see whole, under half a second. So: hours within 0.5 s, distance and
// injector time within 1 % plus half a second's worth at the run's top speed.
constexpr double kHoursSlackS = 0.5;
constexpr double kRelative = 0.01;

void ExpectMatches(const Counter& got, double distanceKm, double injectorMs, double hours,
                   double topSpeedKmh, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.hours * kSecondsPerHour, hours * kSecondsPerHour, kHoursSlackS);
  EXPECT_NEAR(got.distanceKm, distanceKm,
              kRelative * distanceKm + topSpeedKmh * kHoursSlackS / kSecondsPerHour);
  // The injector sum moves at most as fast as injMs*60*rpm; 1 % of the whole plus the share of
  // the half second at the run's mean rate covers the start reply.
  const double meanRatePerS = hours > 0 ? injectorMs / (hours * kSecondsPerHour) : 0;
  EXPECT_NEAR(got.injectorMs, injectorMs, kRelative * injectorMs + meanRatePerS * kHoursSlackS);
}

void ExpectSameCounter(const Counter& a, const Counter& b, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(a.distanceKm, b.distanceKm, 1e-9 * std::abs(b.distanceKm) + 1e-12);
  EXPECT_NEAR(a.injectorMs, b.injectorMs, 1e-9 * std::abs(b.injectorMs) + 1e-12);
  EXPECT_NEAR(a.hours, b.hours, 1e-9 * std::abs(b.hours) + 1e-12);
}

Counter Minus(const Counter& a, const Counter& b) {
  return {a.distanceKm - b.distanceKm, a.injectorMs - b.injectorMs, a.hours - b.hours};
}

}  // namespace

// The simulator stops answering from 50 s to 110 s after it is ready, so that the first
// periodic save (about 61 s after the program starts) writes counters that no reply changes
// any more: the file and the truth then describe exactly the same replies. The urban cycle at
// ten times its pace gives 500 s of varied driving before the pause.
TEST_F(EndToEnd, FirstPeriodicSaveAgreesWithTheSimulatorsTruth) {
  StartSim({"--cycle", NIVRA_UDDS_CYCLE, "--rate", "10", "--silence", "50:60"});
  StartNivra("");
  ASSERT_TRUE(WaitUntil([&] { return IniCounter(IniText(), "Total").has_value(); }, 105000, 200))
      << "no counters saved within 105 s";
  const Truth truth = ReadTruth();
  ASSERT_LT(truth.at("elapsed_s"), 110) << "the save came after the pause";
  ASSERT_GT(truth.at("replies"), 100);
  EXPECT_TRUE(nivra.Running());

  const std::string ini = IniText();
  const Counter total = *IniCounter(ini, "Total");
  // Trace speeds over wall time: a tenth of the 5 to 6 km the trace covers.
  EXPECT_GT(total.distanceKm, 0.3) << "the car should have moved by now";
  ExpectMatches(total, truth.at("distance_km"), truth.at("injector_ms"), truth.at("hours"), 100,
                "Total");
  ExpectMatches(IniCounter(ini, "Traffic").value_or(Counter{-1, -1, -1}),
                truth.at("traffic_distance_km"), truth.at("traffic_injector_ms"),
                truth.at("traffic_hours"), 7, "Traffic");
  // Trip and Tank started at zero with Total and got every increment Total got.
  ExpectSameCounter(IniCounter(ini, "Trip").value_or(Counter{}), total, "Trip");
  ExpectSameCounter(IniCounter(ini, "Tank").value_or(Counter{}), total, "Tank");
}

// SIGTERM closes the window the normal way: the settings section is written back (whole
// numbers without a decimal point, foreign lines kept) and so are the counters.
TEST_F(EndToEnd, SigtermSavesSettingsAndCounters) {
  const Counter total0{1234.5, 98765.25, 40.125};
  const Counter trip0{12.5, 4321, 0.75};
  const Counter traffic0{3.25, 777, 0.5};
  const Counter tank0{250, 9999, 5};
  auto section = [](const char* name, const Counter& c) {
    return "[" + std::string(name) + "]\ntrip=" + std::to_string(c.distanceKm) +
           "\ninj=" + std::to_string(c.injectorMs) + "\ntime=" + std::to_string(c.hours) + "\n";
  };
  StartSim({"--speed", "50"});
  StartNivra("[Main]\nCOM=" + LinkPath() +
             "\ninj_vol=180\nspeed=5000\ncyl=6\nliter_cost=30.5\ntank=45\n; the owner's note\n" +
             section("Total", total0) + section("Trip", trip0) + section("Traffic", traffic0) +
             section("Tank", tank0) + "[Car]\nplate=A123BC\n");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 60; }, 30000))
      << "the program did not poll the simulator";
  TerminateNivra();
  const double endedS = TruthValue("elapsed_s");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("elapsed_s") > endedS + 0.5; }, 10000));
  const Truth truth = ReadTruth();  // written after the program's last request

  const std::string ini = IniText();
  EXPECT_EQ(IniValue(ini, "Main", "COM"), LinkPath());
  EXPECT_EQ(IniValue(ini, "Main", "inj_vol"), "180");
  EXPECT_EQ(IniValue(ini, "Main", "speed"), "5000");
  EXPECT_EQ(IniValue(ini, "Main", "cyl"), "6");
  EXPECT_EQ(IniValue(ini, "Main", "liter_cost"), "30.5");
  EXPECT_EQ(IniValue(ini, "Main", "tank"), "45");
  EXPECT_NE(ini.find("; the owner's note\n"), std::string::npos);
  EXPECT_EQ(IniValue(ini, "Car", "plate"), "A123BC");

  const auto total = IniCounter(ini, "Total");
  ASSERT_TRUE(total.has_value());
  const Counter added = Minus(*total, total0);
  EXPECT_GT(added.hours * kSecondsPerHour, 3) << "the run's time was not saved at exit";
  ExpectMatches(added, truth.at("distance_km"), truth.at("injector_ms"), truth.at("hours"), 50,
                "Total");
  ExpectSameCounter(Minus(IniCounter(ini, "Trip").value_or(Counter{}), trip0), added, "Trip");
  ExpectSameCounter(Minus(IniCounter(ini, "Tank").value_or(Counter{}), tank0), added, "Tank");
  ExpectMatches(Minus(IniCounter(ini, "Traffic").value_or(Counter{}), traffic0),
                truth.at("traffic_distance_km"), truth.at("traffic_injector_ms"),
                truth.at("traffic_hours"), 7, "Traffic");
}

// A second SIGTERM while the window is closing (the reader thread still finishing a read on a
// silent line) must not end the process before its exit saves.
TEST_F(EndToEnd, SecondSigtermWhileClosingDoesNotCutTheExitSaveShort) {
  StartSim({"--speed", "50", "--silence", "4:600"});
  StartNivra("");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("faults_silence") >= 2; }, 30000))
      << "the program did not reach the silence";
  ASSERT_TRUE(nivra.Signal(SIGTERM));
  usleep(100 * 1000);  // the reader thread needs up to 700 ms to finish its silent cycle
  nivra.Signal(SIGTERM);
  const std::optional<int> status = nivra.WaitExit(20000);
  ASSERT_TRUE(status.has_value()) << "nivra did not end within 20 s";
  ASSERT_TRUE(WIFEXITED(*status)) << "nivra ended by signal " << WTERMSIG(*status);
  const auto total = IniCounter(IniText(), "Total");
  ASSERT_TRUE(total.has_value()) << "the counters were not saved at exit";
  EXPECT_GT(total->hours * kSecondsPerHour, 2);
}

}  // namespace e2e
