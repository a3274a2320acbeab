// The whole program driven along the start of the EPA urban cycle (UDDS) by the ECU simulator,
// its saved counters held against the sums of what the simulator served.
//
// Why the agreement can be tight: the program and the simulator sum the same replies (a reply
// times the interval since the previous one, the first adding nothing), and the intervals of
// both telescope, so timing differences between the two clocks cancel except for a reply's
// latency jitter times the change of speed from one reply to the next (far below 0.01 % here).
// A stall of either side makes that latency the stall's length: a busy host widens the
// allowance by the simulator's stall bound, which is 0 in a run without stalls.
// The run ends while the car stands still, so the one reply that could be in flight when the
// program stops moves no distance.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/ecu_sim_runner.h"
#include "tests/trial/program_run.h"

namespace trial {
namespace {

// Four seconds of trace per wall second: the first 436 s of UDDS (four stops,
// 1.2 km as served) in 109 s. Trace second 436 lies in the standstill from 429 s to 448 s.
constexpr const char* kRate = "4";
constexpr double kStopTraceS = 436;

// Jitter allowance: a fraction of each sum, plus a floor for the small traffic sums, whose few
// boundaries each carry a reply's timing jitter (observed: 0.001 % of the totals, 2 mm and
// 1 ms on the traffic sums). A lost interval (0.144 s: 45 bytes at 4800 baud plus the 50 ms
// pause) at 30 km/h is 1.2 m, 0.1 % of the distance, so any lost interval while the car moves
// at 20 km/h or more fails. Wrong units (m for km, s for h, revolutions per second for per
// minute) fail by factors of 60 and more.
constexpr double kJitterFraction = 0.0005;
constexpr double kJitterFloorKm = 0.0001;
constexpr double kJitterFloorMs = 5;
constexpr double kJitterFloorH = 0.1 / 3600;
// The program may stop before integrating the reply of its last read cycle: up to one interval
// (at most 0.25 s) at that reply's values may be missing, never more.
constexpr double kLastIntervalH = 0.25 / 3600;

std::string Describe(const TripCounter& c) {
  return std::to_string(c.distanceKm) + " km, " + std::to_string(c.injectorMs) + " ms, " +
         std::to_string(c.hours * 3600) + " s";
}

// Holds a saved counter against the simulator's sum: above the truth only the jitter and what
// stalls may have moved, below it these and the last reply's interval.
void ExpectMatches(const std::string& what, const TripCounter& saved, const TripCounter& truth,
                   const TripCounter& stallBound, const EngineSample& last) {
  struct Component {
    const char* name;
    double saved, truth, stallBound, lastPerHour, jitterFloor;
  };
  const Component components[] = {
      {"distance", saved.distanceKm, truth.distanceKm, stallBound.distanceKm, last.speedKmh,
       kJitterFloorKm},
      {"injector time", saved.injectorMs, truth.injectorMs, stallBound.injectorMs,
       last.injMs * 60 * last.rpm, kJitterFloorMs},
      {"hours", saved.hours, truth.hours, stallBound.hours, 1, kJitterFloorH},
  };
  for (const Component& c : components) {
    const double jitter = kJitterFraction * c.truth + c.jitterFloor + c.stallBound;
    EXPECT_LE(c.saved, c.truth + jitter) << what << " " << c.name << ": saved "
                                         << Describe(saved) << ", served " << Describe(truth);
    EXPECT_GE(c.saved, c.truth - jitter - c.lastPerHour * kLastIntervalH)
        << what << " " << c.name << ": saved " << Describe(saved) << ", served "
        << Describe(truth);
  }
}

::testing::AssertionResult TraceReaches(const EcuSimRunner& sim, double traceS, int timeoutMs) {
  ecusim::Truth progress;
  if (sim.WaitForTruth([=](const ecusim::Truth& t) { return t.traceTimeS >= traceS; }, timeoutMs,
                       &progress)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "trace time " << progress.traceTimeS << " s";
}

// Ends the program by SIGTERM (its exit path saves), then the simulator, and reads the
// simulator's final truth, whose last reply must be of a car standing still.
::testing::AssertionResult EndAtStandstill(ProgramRun& program, EcuSimRunner& sim,
                                           ecusim::Truth& truth) {
  if (!program.Terminate()) {
    return ::testing::AssertionFailure() << program.Error() << "\n" << program.Report();
  }
  sim.Stop();
  if (!sim.ReadTruth(truth)) return ::testing::AssertionFailure() << "no truth file";
  if (truth.last.speedKmh != 0) {
    return ::testing::AssertionFailure()
           << "the run must end standing still, not at " << truth.last.speedKmh << " km/h";
  }
  return ::testing::AssertionSuccess();
}

TEST(ShortDriveCycle, SavedCountersMatchWhatTheSimulatorServed) {
  EcuSimRunner sim({"--cycle", DRIVE_CYCLES_DIR "/udds.csv", "--rate", kRate});
  ASSERT_TRUE(sim.Start()) << sim.Error();
  ProgramRun program("[Main]\nCOM=" + sim.LinkPath() + "\n");
  ASSERT_TRUE(program.Start()) << program.Error();

  ASSERT_TRUE(TraceReaches(sim, kStopTraceS, 240000));
  ASSERT_TRUE(program.Running()) << program.Report();
  ecusim::Truth truth;
  ASSERT_TRUE(EndAtStandstill(program, sim, truth));
  ASSERT_GT(truth.served.distanceKm, 1.0) << "the simulator served too little to judge";
  const SavedCounters saved = ReadSavedCounters(program.IniPath());
  ExpectMatches("Total", saved.total, truth.served, truth.servedStallBound, truth.last);
  ExpectMatches("Trip", saved.trip, truth.served, truth.servedStallBound, truth.last);
  ExpectMatches("Tank", saved.tank, truth.served, truth.servedStallBound, truth.last);
  // Counting the replies at exactly 7 km/h as traffic too would add 0.2 m to 1.2 m to the
  // traffic distance of about 2.4 m: each of the eight passes through 7 km/h in this stretch
  // leaves zero to two replies at 7 km/h. (ConstantSpeed below catches it every time.)
  ExpectMatches("Traffic", saved.traffic, truth.traffic, truth.trafficStallBound, truth.last);
  if (HasFailure()) std::cerr << program.Report();
}

// Stops a process now and then for a while, as a busy host stalls it: `stopMs` in every
// `everyMs`, from `firstAfterMs` on, until destroyed, which leaves the process running.
class Stalls {
 public:
  Stalls(pid_t pid, int firstAfterMs, int everyMs, int stopMs)
      : thread_([=, this] {
          if (Wait(firstAfterMs)) return;
          for (;;) {
            kill(pid, SIGSTOP);
            const bool done = Wait(stopMs);
            kill(pid, SIGCONT);
            if (done || Wait(everyMs - stopMs)) return;
          }
        }) {}
  ~Stalls() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  // True once destroyed.
  bool Wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// The first hill of the cycle (trace 20 s to 125 s, up to 49 km/h) while the program is
// stopped for 0.7 s and the simulator for 0.3 s, each once every 3 s: a reply read late, a reply
// written late, the request after it answered late. The simulator's stalls stay below the
// program's reply timeout of 0.5 s: a reply that comes later is taken for the next request's,
// and the program stays that one reply behind. Trace second 145 lies in the standstill from
// 125 s to 163 s.
TEST(ShortDriveCycle, StallsOfEitherSideLoseNoInterval) {
  EcuSimRunner sim({"--cycle", DRIVE_CYCLES_DIR "/udds.csv", "--rate", kRate});
  ASSERT_TRUE(sim.Start()) << sim.Error();
  ProgramRun program("[Main]\nCOM=" + sim.LinkPath() + "\n");
  ASSERT_TRUE(program.Start()) << program.Error();
  {
    const Stalls programStalls(program.Pid(), 1000, 3000, 700);
    const Stalls simulatorStalls(sim.Pid(), 2500, 3000, 300);
    ASSERT_TRUE(TraceReaches(sim, 145, 120000));
  }
  ecusim::Truth truth;
  ASSERT_TRUE(EndAtStandstill(program, sim, truth));
  ASSERT_GT(truth.servedStallBound.distanceKm, 0) << "no stall was seen";
  const SavedCounters saved = ReadSavedCounters(program.IniPath());
  ExpectMatches("Total", saved.total, truth.served, truth.servedStallBound, truth.last);
  ExpectMatches("Traffic", saved.traffic, truth.traffic, truth.trafficStallBound, truth.last);
  if (HasFailure()) std::cerr << program.Report();
}

// A constant speed on both sides of the traffic threshold: below it every interval is traffic,
// at it none is.
struct ConstantSpeedCase {
  const char* speedKmh;
  bool traffic;
};

void PrintTo(const ConstantSpeedCase& c, std::ostream* out) { *out << c.speedKmh << " km/h"; }

class ConstantSpeed : public ::testing::TestWithParam<ConstantSpeedCase> {};

TEST_P(ConstantSpeed, TrafficCountsOnlyIntervalsBelowSevenKmh) {
  EcuSimRunner sim({"--speed", GetParam().speedKmh});
  ASSERT_TRUE(sim.Start()) << sim.Error();
  ProgramRun program("[Main]\nCOM=" + sim.LinkPath() + "\n");
  ASSERT_TRUE(program.Start()) << program.Error();
  ASSERT_TRUE(sim.WaitForTruth([](const ecusim::Truth& t) { return t.replies >= 30; }, 60000))
      << program.Report();
  ASSERT_TRUE(program.Terminate()) << program.Error() << "\n" << program.Report();

  const SavedCounters saved = ReadSavedCounters(program.IniPath());
  ASSERT_GT(saved.total.distanceKm, 0) << program.Report();
  if (GetParam().traffic) {
    EXPECT_DOUBLE_EQ(saved.traffic.distanceKm, saved.total.distanceKm);
    EXPECT_DOUBLE_EQ(saved.traffic.hours, saved.total.hours);
  } else {
    EXPECT_EQ(saved.traffic.distanceKm, 0);
    EXPECT_EQ(saved.traffic.hours, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AroundTheThreshold, ConstantSpeed,
                         ::testing::Values(ConstantSpeedCase{"6", true},
                                           ConstantSpeedCase{"7", false}),
                         [](const auto& info) {
                           return std::string(info.param.traffic ? "Below" : "At") +
                                  info.param.speedKmh + "Kmh";
                         });

}  // namespace
}  // namespace trial
