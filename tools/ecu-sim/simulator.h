#pragma once
// The simulator's event loop: reads frames from the line, echoes and answers them through the
// paced output, applies the fault plan, keeps the truth and writes it to its file.

#include <signal.h>

#include <chrono>
#include <csignal>
#include <ostream>

#include "tools/ecu-sim/fault_plan.h"
#include "tools/ecu-sim/frame_parser.h"
#include "tools/ecu-sim/line_output.h"
#include "tools/ecu-sim/pty_link.h"
#include "tools/ecu-sim/sim_options.h"
#include "tools/ecu-sim/speed_trace.h"
#include "tools/ecu-sim/truth.h"
#include "tools/ecu-sim/vehicle_model.h"

namespace ecusim {

class Simulator {
 public:
  Simulator(const SimOptions& options, SpeedTrace trace);

  // Opens the link, prints "ready PATH" on `out` and serves until `stop` is set; a signal
  // interrupts the wait only while `waitMask` is the signal mask. Returns the exit status:
  // 0 after a stop, 1 when the link or the truth file fails (the reason goes to `err`).
  int Run(volatile std::sig_atomic_t& stop, const sigset_t& waitMask, std::ostream& out,
          std::ostream& err);

 private:
  double NowS() const;
  double TraceTimeS(double wallS) const { return wallS * options_.rate; }

  bool UpdateLink(double nowS, std::string& error);
  void WaitForEvents(double nowS, const sigset_t& waitMask);
  void ReadInput(double nowS);
  void PumpOutput(double nowS);
  void OnFrame(const Bytes& frame, double nowS);
  void AnswerRequest(double nowS);
  void OnReplySent(const ReplyFaults& faults, const EngineSample& served, double doneS);
  void CountFault(uint64_t Truth::*kind);
  bool WriteTruth(double nowS, std::string& error);
  double NextWakeS(double nowS) const;

  SimOptions options_;
  SpeedTrace trace_;
  VehicleModel model_;
  FaultPlan faults_;
  PtyLink link_;
  FrameParser parser_;
  LineOutput output_;
  Truth truth_;
  std::chrono::steady_clock::time_point start_;
  double nextTruthS_ = 0;
  double slaveAbsentUntilS_ = 0;  // the far end closed its side: do not poll until then
  bool outputBlocked_ = false;
  bool truthErrorShown_ = false;
};

}  // namespace ecusim
