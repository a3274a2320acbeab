// Sleep and wake-up of the machine, from a mock logind on a private bus standing in for the
// system bus, seen by the whole program.

#include <QCoreApplication>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/shell/private_bus.h"

namespace e2e {
namespace {

using SteadyClock = std::chrono::steady_clock;

class PowerEventsEndToEnd : public EndToEnd {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "e2e_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  bool ProgramHoldsInhibitor() const {
    const auto list = bus.ListInhibitors();
    if (!list) return false;
    for (const shell_test::Inhibitor& i : *list) {
      if (i.who == "Marlek trip computer" && i.what == "sleep" && i.mode == "delay") return true;
    }
    return false;
  }

  shell_test::PrivateBus bus;
  static std::unique_ptr<QCoreApplication> app_;
};

std::unique_ptr<QCoreApplication> PowerEventsEndToEnd::app_;

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

int LinesMentioning(const std::string& text, const std::string& word) {
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(word) != std::string::npos;
  return count;
}

}  // namespace

// Sleep: the inhibitor goes only after polling stopped, and no request reaches the simulator
// while the machine "sleeps". Wake-up: the inhibitor and polling come back, and the time
// asleep is counted nowhere, while the simulator's truth (which knows nothing of the sleep)
// spans it in the first reply after it.
TEST_F(PowerEventsEndToEnd, SleepStopsPollingAndWakeResumesWithoutCountingTheSleep) {
  std::string error;
  ASSERT_TRUE(bus.Start(true, &error)) << error;
  StartSim({"--speed", "40"});
  StartNivra("", {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()});
  ASSERT_TRUE(WaitUntil([&] { return ProgramHoldsInhibitor(); }, 30000))
      << "the program took no delay inhibitor";
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 20; }, 30000));

  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  const auto sleptAt = SteadyClock::now();
  ASSERT_TRUE(WaitUntil([&] { return !ProgramHoldsInhibitor(); }, 15000))
      << "the inhibitor was not released for the sleep";
  // The reader has parked by now; only the truth file lags, by up to 250 ms.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double requestsAsleep = TruthValue("requests");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(TruthValue("requests"), requestsAsleep) << "the program polled while asleep";
  EXPECT_TRUE(nivra.Running());

  ASSERT_TRUE(bus.EmitPrepareForSleep(false));
  const double asleepS = Seconds(SteadyClock::now() - sleptAt);
  EXPECT_TRUE(WaitUntil([&] { return ProgramHoldsInhibitor(); }, 15000))
      << "the inhibitor was not taken again after the wake-up";
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("requests") >= requestsAsleep + 20; }, 30000))
      << "polling did not resume";

  TerminateNivra();
  const double endedS = TruthValue("elapsed_s");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("elapsed_s") > endedS + 0.5; }, 10000));
  const auto total = IniCounter(IniText(), "Total");
  ASSERT_TRUE(total.has_value());
  const double uncountedS = (TruthValue("hours") - total->hours) * 3600;
  EXPECT_NEAR(uncountedS, asleepS, 1.5) << "the program counted the time asleep";
}

// A system bus that takes the connection and never answers (a hung daemon) must cost the power
// events only: the program polls, says so once, and ends on SIGTERM with its counters saved.
TEST_F(PowerEventsEndToEnd, SilentSystemBusCostsOnlyThePowerEvents) {
  shell_test::SilentBus silent;
  ASSERT_FALSE(silent.address().empty()) << "no listening socket";
  StartSim({"--speed", "40"});
  StartNivra("", {"DBUS_SYSTEM_BUS_ADDRESS=" + silent.address()});
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 20; }, 30000))
      << "the program does not poll";
  ASSERT_TRUE(WaitUntil([&] { return LinesMentioning(NivraErrors(), "bus") > 0; }, 15000))
      << "nothing said about the bus";
  std::this_thread::sleep_for(std::chrono::seconds(8));  // time for more attempts
  EXPECT_EQ(LinesMentioning(NivraErrors(), "bus"), 1);
  EXPECT_NE(NivraErrors().find(silent.address()), std::string::npos);

  EndsOnSigtermWithCountersSaved();
}

}  // namespace e2e
