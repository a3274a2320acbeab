// Arbitrary line input for the read cycle, through the scripted line: several cycles per
// input, checking what must hold whatever the far end sends.
//
// Input: byte 0 chooses the line (bit 0 echo, bits 1-3 the gap between arriving bytes,
// bit 4 a short write in one of the first cycles, bit 7 a hang-up after the last byte);
// the rest arrives on the line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/Hardware.h"
#include "tests/fakes/manual_clock.h"
#include "tests/fakes/scripted_line.h"

namespace {

constexpr int kCycles = 8;
constexpr uint32_t kGapsMs[8] = {0, 0, 1, 10, 120, 499, 500, 700};
// Two frames, each: the hunt with its last wait, then three more reads of 500 ms at most.
constexpr uint32_t kMaxCycleMs = 2 * (TNIVRA::kMaxHuntMs + 500 + 3 * 500);

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Same(const EngineSample& a, const EngineSample& b) {
  return a.rpm == b.rpm && a.speedKmh == b.speedKmh && a.injMs == b.injMs && a.coolantC == b.coolantC &&
         a.batteryV == b.batteryV && a.loadPct == b.loadPct && a.fuelLevel == b.fuelLevel;
}

bool Whole(double v) { return v == std::floor(v); }

void CheckDecoded(const EngineSample& s, const TNIVRA& ecu) {
  Require(s.rpm >= 0 && s.rpm <= 16383.75 && Whole(s.rpm * 4));
  Require(s.speedKmh >= 0 && s.speedKmh <= 255 && Whole(s.speedKmh));
  Require(s.injMs >= 0 && s.injMs <= 65.28 + 1e-9);
  Require(s.coolantC >= -40 && s.coolantC <= 215);
  Require(s.batteryV >= 0 && s.batteryV <= 20.4 + 1e-9);
  Require(s.loadPct >= 0 && s.loadPct <= 100 + 1e-9);
  Require(s.fuelLevel >= 0 && s.fuelLevel <= 5.1 + 1e-9);
  Require(ecu.frameBuffer[3] >= TNIVRA::kReplyDataBytes);
  Require(TNIVRA::Checksum(ecu.frameBuffer) == ecu.frameBuffer[kChecksumSlot]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  static platform::SystemRandom random;
  fakes::ManualClock clock;
  fakes::ScriptedLine line(clock);
  TNIVRA ecu(line, clock, random);
  Require(ecu.Open(false, "COM1") && ecu.Configure());

  line.SetEcho(options & 0x01);
  const uint32_t gapMs = kGapsMs[(options >> 1) & 0x07];
  if (options & 0x10) line.ShortWrite((options >> 5) & 0x03, (options >> 2) & 0x1F);
  uint32_t atMs = clock.TickMs();
  for (size_t i = 1; i < size; ++i, atMs += gapMs) line.FeedAt(atMs, {data[i]});
  if (options & 0x80) line.HangUpAt(atMs);

  EngineSample sample{1.5, 2.5, 3.5, 4, 5.5, 6.5, 7.5};
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const EngineSample before = sample;
    const uint32_t startMs = clock.TickMs();
    const int status = ecu.ReadSample(sample);
    Require(status == kStatusGood || status == kStatusNotSent || status == kStatusNoReply);
    Require(clock.TickMs() - startMs <= kMaxCycleMs);
    if (status == kStatusGood)
      CheckDecoded(sample, ecu);
    else
      Require(Same(sample, before));
  }
  return 0;
}
