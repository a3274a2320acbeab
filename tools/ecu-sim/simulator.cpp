/*
 * Plays the ECU's end of a serial line in one event loop. Each turn opens or closes the link as
 * the fault plan asks, pumps due output, handles frames the parser releases on expiry, writes the
 * truth when due, then sleeps in ppoll until the next deadline or event. Input goes through the
 * parser to OnFrame, which queues the echo and then the reply. The output's callback later adds
 * that reply to the truth. Times are wall seconds since start_, scaled by TraceTimeS for the
 * trace.
 */
#include "tools/ecu-sim/simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace ecusim {
namespace {

constexpr double kTruthPeriodS = 0.25;
// Pause after the line shows no slave side. POLLHUP stays raised until somebody opens it, so
// polling without a pause would keep the loop spinning.
constexpr double kSlaveRetryS = 0.02;
constexpr size_t kFloodChunk = 8;

}  // namespace

// The model is built from trace_, not from the moved-out argument, so trace_ has to stay declared
// before model_ in the class.
Simulator::Simulator(const SimOptions& options, SpeedTrace trace)
    : options_(options),
      trace_(std::move(trace)),
      model_(trace_, options.ambientC),
      faults_(options),
      link_(options.linkPath),
      output_(options.pacing, options.adapterLatencyMs / 1000.0),
      start_(std::chrono::steady_clock::now()) {}

double Simulator::NowS() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int Simulator::Run(volatile std::sig_atomic_t& stop, const sigset_t& waitMask, std::ostream& out,
                   std::ostream& err) {
  std::string error;
  if (!link_.Open(error) || !WriteTruth(0, error)) {
    err << "ecu-sim: " << error << "\n";
    return 1;
  }
  // Time 0 moves to the ready moment, from which the fault windows count. The first truth write
  // comes earlier, so a requested file exists before "ready" is printed.
  start_ = std::chrono::steady_clock::now();
  out << "ready " << options_.linkPath << std::endl;
  bool failed = false;
  while (!stop && !failed) {
    const double nowS = NowS();
    failed = !UpdateLink(nowS, error);
    PumpOutput(nowS);
    for (const Bytes& frame : parser_.Expire(nowS)) OnFrame(frame, nowS);
    // A failed write inside the loop is reported once and tried again; a success clears the flag,
    // so a later failure is reported anew. The write after the loop sets the exit status instead.
    if (nowS >= nextTruthS_ && !WriteTruth(nowS, error) && !truthErrorShown_) {
      err << "ecu-sim: " << error << " (retrying)\n";
      truthErrorShown_ = true;
    }
    if (!failed) WaitForEvents(nowS, waitMask);
  }
  if (!failed && !WriteTruth(NowS(), error)) failed = true;
  link_.Close();
  if (failed) err << "ecu-sim: " << error << "\n";
  return failed ? 1 : 0;
}

bool Simulator::UpdateLink(double nowS, std::string& error) {
  const bool hungUp = faults_.HungUp(nowS);
  // Closing the link makes this test false on the next turn, so one hangup counts as one fault
  // however long it lasts.
  if (hungUp && link_.IsOpen()) {
    link_.Close();
    output_.Clear();
    parser_.Reset();
    CountFault(&Truth::faultsHangup);
  } else if (!hungUp && !link_.IsOpen()) {
    if (!link_.Open(error)) return false;
    slaveAbsentUntilS_ = 0;
    outputBlocked_ = false;
  }
  return true;
}

void Simulator::PumpOutput(double nowS) {
  if (!link_.IsOpen() || nowS < slaveAbsentUntilS_) return;
  if (faults_.Flooding(nowS) && output_.Idle()) {
    output_.QueuePaced(faults_.Garbage(kFloodChunk), nowS);
  }
  const LineOutput::Result result = output_.Pump(link_.Fd(), nowS);
  outputBlocked_ = result == LineOutput::Result::kWouldBlock;
  // Nobody holds the slave side: what was on its way is lost, as on an unplugged line.
  if (result == LineOutput::Result::kFailed) output_.Clear();
}

double Simulator::NextWakeS(double nowS) const {
  double wakeS = std::min({nextTruthS_, parser_.NextExpiryS(), faults_.NextChangeS(nowS)});
  if (link_.IsOpen()) {
    // A full line wakes the wait through POLLOUT instead.
    if (!outputBlocked_) wakeS = std::min(wakeS, std::max(output_.NextDueS(), slaveAbsentUntilS_));
    if (faults_.Flooding(nowS)) wakeS = std::min(wakeS, nowS + kByteTimeS);
  }
  return wakeS;
}

void Simulator::WaitForEvents(double nowS, const sigset_t& waitMask) {
  // A deadline already past gives 0, and no wait exceeds 1 s. A wait of 0.25 s becomes 0 seconds
  // and 250000000 ns.
  const double waitS = std::clamp(NextWakeS(nowS) - nowS, 0.0, 1.0);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(waitS);
  timeout.tv_nsec = static_cast<long>((waitS - std::floor(waitS)) * 1e9);
  // ppoll ignores a negative descriptor, so with the link closed or the slave absent this is a
  // plain timed sleep.
  pollfd fd{-1, 0, 0};
  if (link_.IsOpen() && nowS >= slaveAbsentUntilS_) {
    fd = {link_.Fd(), static_cast<short>(POLLIN | (outputBlocked_ ? POLLOUT : 0)), 0};
  }
  if (ppoll(&fd, 1, &timeout, &waitMask) <= 0) return;
  if (fd.revents & POLLIN) ReadInput(NowS());
  // POLLHUP without input: nobody has the slave open (not yet, or between reopens).
  if ((fd.revents & (POLLHUP | POLLERR)) && !(fd.revents & POLLIN)) {
    slaveAbsentUntilS_ = NowS() + kSlaveRetryS;
  }
}

void Simulator::ReadInput(double nowS) {
  uint8_t buffer[512];
  // Only a read that returns 0 or fails with something other than EINTR ends this loop, so the
  // descriptor must not block. On Linux, EIO here means that no slave is open.
  for (;;) {
    const ssize_t count = ::read(link_.Fd(), buffer, sizeof buffer);
    if (count > 0) {
      for (const Bytes& frame : parser_.Feed(buffer, static_cast<size_t>(count), nowS)) {
        OnFrame(frame, nowS);
      }
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || errno == EIO) slaveAbsentUntilS_ = nowS + kSlaveRetryS;
    return;
  }
}

void Simulator::OnFrame(const Bytes& frame, double nowS) {
  const bool request = frame == ReadRequest();
  ++(request ? truth_.requests : truth_.otherFrames);
  if (faults_.Flooding(nowS)) {
    if (request) CountFault(&Truth::faultsFlood);
    return;
  }
  // A frame from the ECU's own address can only be this simulator's output coming back.
  if (options_.echo && frame[2] != kEcuAddress) output_.Queue(frame, nowS);
  if (!request) return;
  if (faults_.Silent(nowS)) {
    CountFault(&Truth::faultsSilence);
    return;
  }
  AnswerRequest(nowS);
}

void Simulator::AnswerRequest(double nowS) {
  // The echo is already queued, so the latency counts from its end, and the model is sampled for
  // the moment the reply starts.
  const double startS = output_.EndS(nowS) + options_.latencyMs / 1000;
  const ValueBytes values = EncodeValues(model_.AdvanceTo(TraceTimeS(startS)));
  // Decoding the encoded bytes gives the truth the values as rounded for the wire, not the model's
  // finer ones.
  const EngineSample served = DecodeValues(values);
  const ReplyFaults faults = faults_.DrawReplyFaults();
  output_.Queue(FaultPlan::Apply(faults, BuildReply(values)), startS,
                [this, faults, served](double doneS) { OnReplySent(faults, served, doneS); });
}

// Noise alone leaves a reply valid. A reply with both noise and a bad checksum adds two faults but
// one bad reply.
void Simulator::OnReplySent(const ReplyFaults& faults, const EngineSample& served, double doneS) {
  if (!faults.noise.empty()) CountFault(&Truth::faultsNoise);
  if (faults.badChecksum) CountFault(&Truth::faultsBadChecksum);
  if (faults.cutToBytes > 0) CountFault(&Truth::faultsShortFrame);
  if (faults.badChecksum || faults.cutToBytes > 0) {
    ++truth_.badReplies;
  } else {
    AddReply(truth_, served, doneS, MonotonicTickMs());
  }
}

void Simulator::CountFault(uint64_t Truth::*kind) {
  ++(truth_.*kind);
  ++truth_.faults;
}

bool Simulator::WriteTruth(double nowS, std::string& error) {
  // Set before anything can fail, so a failed write is retried after 0.25 s and not on every turn.
  nextTruthS_ = nowS + kTruthPeriodS;
  if (options_.truthPath.empty()) return true;
  truth_.elapsedS = nowS;
  truth_.traceTimeS = TraceTimeS(nowS);
  truth_.traceDistanceKm = trace_.DistanceKm(truth_.traceTimeS);
  truth_.fuelLitres =
      FuelLitres(truth_.served.injectorMs, options_.trueInjVol, options_.cylinders);
  truth_.traceDistanceRepliesKm =
      truth_.firstReplyS < 0 ? 0
                             : trace_.DistanceKm(TraceTimeS(truth_.lastReplyS)) -
                                   trace_.DistanceKm(TraceTimeS(truth_.firstReplyS));
  if (!WriteFileAtomically(options_.truthPath, FormatTruth(truth_), error)) return false;
  truthErrorShown_ = false;
  return true;
}

}  // namespace ecusim
