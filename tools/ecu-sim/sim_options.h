#pragma once
// The simulator's command line.

#include <cstdint>
#include <string>
#include <vector>

namespace ecusim {

// A stretch of wall time, in seconds since the simulator became ready.
struct TimeWindow {
  double atS = 0;
  double durationS = 0;
  bool Contains(double timeS) const { return timeS >= atS && timeS < atS + durationS; }
};

struct SimOptions {
  std::string linkPath;
  std::string cyclePath;  // empty: drive at speedKmh
  double speedKmh = 0;
  double rate = 1;        // seconds of trace per wall second
  bool loop = false;
  bool echo = true;
  bool pacing = true;
  double latencyMs = 10;
  uint32_t adapterLatencyMs = 0;  // 0: no USB adapter between the line and the program
  std::string truthPath;
  uint64_t seed = 1;
  double ambientC = 20;
  // The car's own injectors, which the fuel it really burns follows (the trip computer's
  // inj_vol and cyl may differ).
  double trueInjVol = 160;  // cm³ per minute
  uint32_t cylinders = 4;
  double noiseRate = 0;
  double badChecksumRate = 0;
  double shortFrameRate = 0;
  std::vector<TimeWindow> silences;
  std::vector<TimeWindow> floods;
  std::vector<TimeWindow> hangups;
};

enum class ParseResult { kRun, kHelp, kVersion, kError };

// Reads the arguments after the program name. kError leaves a one-line reason in `error`.
ParseResult ParseOptions(const std::vector<std::string>& args, SimOptions& options,
                         std::string& error);

std::string HelpText();

}  // namespace ecusim
