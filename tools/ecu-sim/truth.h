#pragma once
// What the simulator served, summed the way the trip computer sums it, and the text form of
// the truth file (key=value lines) that tests hold the trip computer's counters against.

#include <cstdint>
#include <string>

#include "src/LiveData.h"

namespace ecusim {

// An interval between valid replies above this means a stall: a normal read cycle takes the
// reply's 45 bytes at 4800 baud and the trip computer's 50 ms pause after a good one, 150 ms.
constexpr uint32_t kStallIntervalMs = 200;

struct Truth {
  double elapsedS = 0;
  double traceTimeS = 0;
  uint64_t requests = 0;
  uint64_t replies = 0;
  uint64_t badReplies = 0;
  uint64_t otherFrames = 0;
  uint64_t faults = 0;
  uint64_t faultsNoise = 0;
  uint64_t faultsBadChecksum = 0;
  uint64_t faultsShortFrame = 0;
  uint64_t faultsSilence = 0;
  uint64_t faultsFlood = 0;
  uint64_t faultsHangup = 0;
  TripCounter served;   // every valid reply
  TripCounter traffic;  // the valid replies below 7 km/h
  // How far the trip computer's sums may part from these two where a side stalled. A long
  // interval (over kStallIntervalMs) between replies means one side was held up, and the trip
  // computer may then weigh that interval with the values of the reply before or after it
  // instead: a reply it read late, a late reply it took for the next request's, two requests
  // answered at once. Each long interval adds its length times the difference of its values
  // from each neighbour's (for traffic, the whole interval where only one of them is traffic).
  TripCounter servedStallBound;
  TripCounter trafficStallBound;
  uint32_t lastIntervalMs = 0;
  double firstReplyS = -1;
  double lastReplyS = -1;
  uint32_t lastReplyTickMs = 0;
  double fuelLitres = 0;  // what served.injectorMs burned in the car (FuelLitres)
  double traceDistanceKm = 0;
  double traceDistanceRepliesKm = 0;
  EngineSample last;
};

// Adds one valid reply with the values `served`, written whole at `atS` (seconds since ready)
// and at `tickMs` (milliseconds of CLOCK_MONOTONIC, wrapping at 2^32: the trip computer's own
// tick). The interval since the previous valid reply, in whole milliseconds of that tick, is
// weighted with these values exactly as the trip computer weights it, so for the same
// intervals both sums agree to the last bit. The first reply adds nothing.
void AddReply(Truth& truth, const EngineSample& served, double atS, uint32_t tickMs);

// The trip computer's tick: milliseconds of CLOCK_MONOTONIC, truncated, wrapping at 2^32.
uint32_t MonotonicTickMs();

// The litres that `injectorMs` (one pulse per revolution, summed) burns in a car with
// `cylinders` injectors of `injVol` cm³ per minute, each firing every second revolution.
double FuelLitres(double injectorMs, double injVol, uint32_t cylinders);

std::string FormatTruth(const Truth& truth);
// Reads the text of FormatTruth; unknown keys are skipped. False when a known key's value
// is not a number or a line is not key=value.
bool ParseTruth(const std::string& text, Truth& truth);

// Writes `text` to a temporary file beside `path` and renames it over `path`, so a reader
// sees the old file or the new one, never a part. False with a reason on failure.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace ecusim
