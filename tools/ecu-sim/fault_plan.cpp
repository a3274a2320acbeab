/*
 * Draws the random faults for each reply, spoils the reply's bytes accordingly, and finds which
 * timed windows cover a moment. DrawReplyFaults advances the generators and records its choices in
 * a ReplyFaults, which Apply turns into bytes without touching any state. The timed side only
 * reads options_, so asking about it does not disturb the random sequence.
 */
#include "tools/ecu-sim/fault_plan.h"

#include <limits>

namespace ecusim {

// Four consecutive seeds per run, so neighbouring values of --seed share none: 1 takes 4 to 7, 2
// takes 8 to 11.
FaultPlan::FaultPlan(const SimOptions& options)
    : options_(options),
      noise_(options.seed * 4 + 0),
      checksum_(options.seed * 4 + 1),
      short_(options.seed * 4 + 2),
      flood_(options.seed * 4 + 3) {}

bool FaultPlan::Draw(std::mt19937_64& engine, double probability) {
  // Drawn even when the probability is 0 or 1, so each generator advances once per reply.
  return std::uniform_real_distribution<double>(0, 1)(engine) < probability;
}

uint8_t FaultPlan::NonHeaderByte(std::mt19937_64& engine) {
  const int value = std::uniform_int_distribution<int>(0, 254)(engine);
  // Steps over the header: 127 stays, 128 becomes 129 and 254 becomes 255, all equally likely.
  return static_cast<uint8_t>(value >= kHeader ? value + 1 : value);
}

ReplyFaults FaultPlan::DrawReplyFaults() {
  ReplyFaults faults;
  if (Draw(noise_, options_.noiseRate)) {
    const int count = std::uniform_int_distribution<int>(1, 8)(noise_);
    for (int i = 0; i < count; ++i) faults.noise.push_back(NonHeaderByte(noise_));
  }
  faults.badChecksum = Draw(checksum_, options_.badChecksumRate);
  if (Draw(short_, options_.shortFrameRate)) {
    faults.cutToBytes = std::uniform_int_distribution<size_t>(1, kReplySize - 1)(short_);
    faults.badChecksum = false;  // a cut reply has no checksum to spoil
  }
  return faults;
}

Bytes FaultPlan::Apply(const ReplyFaults& faults, Bytes reply) {
  // Adding 1 always changes the checksum, as 0xFF wraps to 0x00; the reply must not be empty.
  if (faults.badChecksum) reply.back() = static_cast<uint8_t>(reply.back() + 1);
  if (faults.cutToBytes > 0 && faults.cutToBytes < reply.size()) reply.resize(faults.cutToBytes);
  // Noise goes in after the cut, so cutToBytes counts bytes of the reply alone.
  reply.insert(reply.begin(), faults.noise.begin(), faults.noise.end());
  return reply;
}

bool FaultPlan::Within(const std::vector<TimeWindow>& windows, double timeS) {
  for (const TimeWindow& w : windows) {
    if (w.Contains(timeS)) return true;
  }
  return false;
}

double FaultPlan::NextChangeS(double timeS) const {
  double next = std::numeric_limits<double>::infinity();
  for (const auto* windows : {&options_.silences, &options_.floods, &options_.hangups}) {
    for (const TimeWindow& w : *windows) {
      // Strictly later, so waking on a boundary yields the following one: for 5:2, time 5 gives 7.
      if (w.atS > timeS && w.atS < next) next = w.atS;
      if (w.atS + w.durationS > timeS && w.atS + w.durationS < next) next = w.atS + w.durationS;
    }
  }
  return next;
}

Bytes FaultPlan::Garbage(size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(NonHeaderByte(flood_));
  return bytes;
}

}  // namespace ecusim
