// The whole program against a misbehaving ECU for two and a half minutes: bad checksums, short
// replies and noise ahead of replies throughout, a flood of garbage, two silences long enough to
// make the program reopen its port, and a hang-up after which the simulator's new
// pseudo-terminal appears behind the same link. From outside, the program must stay up, keep
// polling, save counters that never fall, and in the end hold what the simulator served.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ecu_sim_runner.h"
#include "tests/trial/port_watch.h"
#include "tests/trial/program_run.h"

namespace trial {
namespace {

// Wall seconds since the simulator became ready. The program saves its counters every 61 s
// of its own running, so the run sees two periodic saves, then the one at exit.
constexpr double kRunS = 140;
constexpr double kHangupAtS = 105;
// Six failed cycles in a row take about 4.6 s; the silences start at these times.
constexpr double kSilencesAtS[] = {30, 90};
constexpr double kReconnectWithinS = 10;
// A stretch with only the scattered random faults: six failures in a row there are unlikely
// (0.07 to the sixth), so the program keeps its port open throughout.
constexpr double kQuietFromS = 45, kQuietToS = 88;
const std::vector<std::string> kFaults = {
    "--cycle", DRIVE_CYCLES_DIR "/udds.csv", "--rate", "2", "--seed", "7",
    "--bad-checksum-rate", "0.05", "--short-frame-rate", "0.02", "--noise-rate", "0.1",
    "--flood", "15:3", "--silence", "30:6", "--silence", "90:8", "--hangup", "105:5"};

// The tolerance the outages explain. A failed read cycle changes nothing, and the next good one
// integrates the whole time since the last good one at its own values; the simulator sums its
// valid replies the same way, so outages and rejected replies alone leave the sums equal.
// They part only where the simulator wrote a valid reply whole and the program never read it:
// when the hang-up cut the line under it, and in the read cycle the program was stopped in.
// Such a reply's interval (at most 0.25 s) then counts at the next reply's speed instead of its
// own, at most the cycle's top speed of 91.2 km/h apart: 6.3 m each, 12.7 m for two, about
// 0.7 % of the 1.7 km served. Hours lose at most the last interval. (Observed: 0.001 %.) A
// program that dropped the time of failed cycles or outages would miss far more: the 22 s of
// outages alone are 16 % of the run, and each of the 40 or so rejected replies costs a failed
// cycle of 0.7 s.
constexpr double kLostReplyKm = 91.2 * 0.25 / 3600;
constexpr double kLastIntervalH = 0.25 / 3600;
constexpr double kJitterFraction = 0.0005;

bool AnyWithin(const std::vector<double>& timesS, double fromS, double toS) {
  return std::any_of(timesS.begin(), timesS.end(),
                     [&](double t) { return t >= fromS && t < toS; });
}

const char* const kSections[] = {"Total", "Trip", "Traffic", "Tank"};

const TripCounter& Section(const SavedCounters& saved, int index) {
  const TripCounter* sections[] = {&saved.total, &saved.trip, &saved.traffic, &saved.tank};
  return *sections[index];
}

struct Sample {
  double atS;  // simulator time when the file was read
  SavedCounters counters;
};

class Soak : public ::testing::Test {
 protected:
  // Reads the settings file whenever its text changed and keeps the counters of each version.
  void SampleFile(double atS) {
    const std::string text = program->IniText();
    if (text == lastText_ || text.find("[Total]") == std::string::npos) return;
    lastText_ = text;
    samples.push_back({atS, ReadSavedCounters(program->IniPath())});
  }

  // Polls until the end of the run: the program alive throughout, its file sampled.
  void RunUntilTheEnd() {
    ecusim::Truth now;
    for (;;) {
      ASSERT_TRUE(sim.ReadTruth(now));
      if (now.elapsedS >= kRunS) return;
      ASSERT_TRUE(program->Running()) << "the program ended at " << now.elapsedS << " s\n"
                                      << program->Report();
      if (now.elapsedS < kHangupAtS) requestsBeforeHangup = now.requests;
      SampleFile(now.elapsedS);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  void ExpectRisingAcrossSamples() const {
    for (size_t i = 1; i < samples.size(); ++i) {
      for (int s = 0; s < 4; ++s) {
        const TripCounter& before = Section(samples[i - 1].counters, s);
        const TripCounter& after = Section(samples[i].counters, s);
        EXPECT_GE(after.distanceKm, before.distanceKm) << kSections[s] << " save " << i;
        EXPECT_GE(after.injectorMs, before.injectorMs) << kSections[s] << " save " << i;
        EXPECT_GE(after.hours, before.hours) << kSections[s] << " save " << i;
      }
      EXPECT_GT(samples[i].counters.total.distanceKm, samples[i - 1].counters.total.distanceKm)
          << "the car drove on between save " << i - 1 << " at " << samples[i - 1].atS
          << " s and save " << i << " at " << samples[i].atS << " s";
    }
  }

  EcuSimRunner sim{kFaults};
  std::unique_ptr<ProgramRun> program;
  std::vector<Sample> samples;
  uint64_t requestsBeforeHangup = 0;

 private:
  std::string lastText_;
};

TEST_F(Soak, SurvivesFaultsAndOutagesAndHoldsWhatWasServed) {
  ASSERT_TRUE(sim.Start()) << sim.Error();
  program = std::make_unique<ProgramRun>("[Main]\nCOM=" + sim.LinkPath() + "\n");
  ASSERT_TRUE(program->Start()) << program->Error();

  std::vector<double> portClosedAtS;
  {
    const PortWatch watch(program->Pid(), sim.LinkPath());
    RunUntilTheEnd();
    portClosedAtS = watch.ClosedAtS();
  }
  if (HasFatalFailure()) return;
  const size_t periodicSaves = samples.size();
  ASSERT_TRUE(program->Terminate()) << program->Error() << "\n" << program->Report();
  SampleFile(kRunS);
  sim.Stop();
  ecusim::Truth truth;
  ASSERT_TRUE(sim.ReadTruth(truth));

  // Every kind of fault happened, and the program went on asking through each outage.
  EXPECT_GT(truth.faultsBadChecksum, 0u);
  EXPECT_GT(truth.faultsShortFrame, 0u);
  EXPECT_GT(truth.faultsNoise, 0u);
  EXPECT_GT(truth.faultsSilence, 0u);
  EXPECT_EQ(truth.faultsHangup, 1u);
  // The old pseudo-terminal is gone after the hang-up, so these requests came through a port
  // the program opened again behind the same link: about 200 in 30 s of good cycles.
  EXPECT_GT(truth.requests, requestsBeforeHangup + 100);
  // The sixth failure in a row made the program close and reopen its port in each silence.
  for (const double silenceS : kSilencesAtS) {
    EXPECT_TRUE(AnyWithin(portClosedAtS, silenceS, silenceS + kReconnectWithinS))
        << "no reconnect in the silence at " << silenceS << " s";
  }
  EXPECT_FALSE(AnyWithin(portClosedAtS, kQuietFromS, kQuietToS))
      << "the port was reopened while the link worked";

  EXPECT_GE(periodicSaves, 2u) << "expected the saves at about 61 s and 122 s";
  ExpectRisingAcrossSamples();

  const SavedCounters& saved = samples.back().counters;
  const TripCounter& served = truth.served;
  const double distanceSlackKm = kJitterFraction * served.distanceKm + 2 * kLostReplyKm;
  EXPECT_NEAR(saved.total.distanceKm, served.distanceKm, distanceSlackKm);
  EXPECT_LE(saved.total.hours, served.hours * (1 + kJitterFraction));
  EXPECT_GE(saved.total.hours, served.hours * (1 - kJitterFraction) - kLastIntervalH);
  // The injector sum follows the distance's reasoning, at the highest injector rate the car
  // reaches (10.5 ms at 3300 rpm).
  const double lostReplyInjMs = 10.5 * 60 * 3300 * 0.25 / 3600;
  EXPECT_NEAR(saved.total.injectorMs, served.injectorMs,
              kJitterFraction * served.injectorMs + 2 * lostReplyInjMs);
  for (const TripCounter* same : {&saved.trip, &saved.tank}) {
    EXPECT_DOUBLE_EQ(same->distanceKm, saved.total.distanceKm);
    EXPECT_DOUBLE_EQ(same->hours, saved.total.hours);
  }
  if (HasFailure()) std::cerr << program->Report();
}

}  // namespace
}  // namespace trial
