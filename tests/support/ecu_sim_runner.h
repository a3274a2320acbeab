#pragma once
// Starts the built ecu-sim for a test or a benchmark, and stops it again.
//
//   EcuSimRunner sim({"--cycle", path, "--rate", "10"});
//   ASSERT_TRUE(sim.Start()) << sim.Error();
//   ... open sim.LinkPath() as the serial port and poll it ...
//   sim.WaitForTruth([](const ecusim::Truth& t) { return t.replies >= 20; }, 10000);
//   sim.Stop();                          // SIGTERM; the truth file is final from here on
//   ecusim::Truth truth;
//   ASSERT_TRUE(sim.ReadTruth(truth));   // hold the program's counters against truth.served
//
// Each runner has a temporary folder of its own, made by the constructor and removed by the
// destructor; the link is Dir()/ttyECU, the truth file Dir()/truth, the simulator's stderr
// goes to Dir()/stderr.
// --link and --truth are added to the options given. The simulator gets SIGTERM when the
// thread that started it ends, so a crashed test leaves no simulator behind.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/ecu-sim/truth.h"

class EcuSimRunner {
 public:
  explicit EcuSimRunner(std::vector<std::string> options = {},
                        std::string programPath = ECU_SIM_PATH);
  ~EcuSimRunner();
  EcuSimRunner(const EcuSimRunner&) = delete;
  EcuSimRunner& operator=(const EcuSimRunner&) = delete;

  // Starts the simulator and waits for its "ready" line. False (see Error) when the folder
  // cannot be made, the program does not start, or it exits or stays silent for timeoutMs.
  bool Start(int timeoutMs = 10000);
  // SIGTERM, then waits up to timeoutMs (SIGKILL after that). Returns the exit status, or -1
  // when it did not exit by itself (killed by a signal). Nothing to stop: returns the status
  // of the earlier stop.
  int Stop(int timeoutMs = 10000);
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // False while the file is missing or unreadable.
  bool ReadTruth(ecusim::Truth& truth) const;
  // Reads the truth file every 20 ms until `done` holds for it or timeoutMs pass; `last`
  // receives the latest reading. True when `done` held.
  bool WaitForTruth(const std::function<bool(const ecusim::Truth&)>& done, int timeoutMs,
                    ecusim::Truth* last = nullptr) const;

  const std::string& Dir() const { return dir_; }
  const std::string& LinkPath() const { return linkPath_; }
  const std::string& TruthPath() const { return truthPath_; }
  std::string StderrText() const;
  const std::string& Error() const { return error_; }

  // Runs ecu-sim with exactly `args` to its end and captures its output; for option tests.
  // Returns the exit status, or -1 when it failed to run or did not end within timeoutMs.
  static int RunToExit(const std::vector<std::string>& args, std::string& out, std::string& err,
                       int timeoutMs = 10000, const std::string& programPath = ECU_SIM_PATH);

 private:
  bool WaitForReady(int timeoutMs);

  std::vector<std::string> options_;
  std::string programPath_;
  std::string dir_;
  std::string linkPath_;
  std::string truthPath_;
  std::string error_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int lastStatus_ = -1;
};
