// ecu-sim: the engine control unit at the far end of a pseudo-terminal. See --help.

#include <signal.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/ecu-sim/sim_options.h"
#include "tools/ecu-sim/simulator.h"
#include "tools/ecu-sim/speed_trace.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// Blocks the stop signals everywhere except inside the simulator's wait, so a signal can
// never slip in between the test of the flag and the wait. Returns the mask for the wait.
sigset_t InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal, &action, nullptr);
    sigaddset(&blocked, signal);
  }
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &blocked, &waitMask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&waitMask, signal);
  return waitMask;
}

}  // namespace

int main(int argc, char** argv) {
  ecusim::SimOptions options;
  std::string error;
  switch (ecusim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case ecusim::ParseResult::kHelp:
      std::cout << ecusim::HelpText();
      return 0;
    case ecusim::ParseResult::kVersion:
      std::cout << "ecu-sim " << ECU_SIM_VERSION << "\n";
      return 0;
    case ecusim::ParseResult::kError:
      std::cerr << "ecu-sim: " << error << " (see ecu-sim --help)\n";
      return 2;
    case ecusim::ParseResult::kRun:
      break;
  }
  ecusim::SpeedTrace trace = ecusim::SpeedTrace::Constant(options.speedKmh);
  if (!options.cyclePath.empty() &&
      !ecusim::SpeedTrace::Load(options.cyclePath, options.loop, trace, error)) {
    std::cerr << "ecu-sim: drive cycle: " << error << "\n";
    return 1;
  }
  const sigset_t waitMask = InstallStopSignals();
  ecusim::Simulator simulator(options, std::move(trace));
  return simulator.Run(stopRequested, waitMask, std::cout, std::cerr);
}
