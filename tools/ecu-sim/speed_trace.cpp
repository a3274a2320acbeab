/*
 * Turns rows of time and speed into a function that can be asked for speed, slope and distance at
 * a given time. Parse checks the rows and sums the distance up to each one; the queries rely on
 * those checks and do not repeat them. A query first folds its time onto one pass, then finds the
 * segment that holds it and interpolates there. An empty row list marks a constant speed, which
 * the queries handle before folding.
 */
#include "tools/ecu-sim/speed_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ecusim {
namespace {

// Accepts blanks around the number but no other text, so "12 km" and an empty field fail. The
// finite check refuses "inf", "nan" and overflowing values such as 1e999.
bool ParseNumber(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  while (*end == ' ' || *end == '\t') ++end;
  return end != begin && *end == '\0' && std::isfinite(value);
}

// Splits "a,b" into two numbers; false when the line is not two numbers.
bool ParseRow(std::string line, double& timeS, double& speedKmh) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return false;
  return ParseNumber(line.substr(0, comma), timeS) && ParseNumber(line.substr(comma + 1), speedKmh);
}

std::string Trim(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

SpeedTrace SpeedTrace::Constant(double speedKmh) {
  SpeedTrace trace;
  trace.constantKmh_ = speedKmh;
  return trace;
}

bool SpeedTrace::Parse(std::istream& in, bool loop, SpeedTrace& trace, std::string& error) {
  SpeedTrace parsed;
  parsed.loop_ = loop;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    if (line.empty()) continue;
    double timeS = 0, speedKmh = 0;
    if (!ParseRow(line, timeS, speedKmh)) {
      // Only the very first line may be unreadable. Blank lines count too, so a header after a
      // blank line is an error.
      if (number == 1) continue;  // the header
      error = "line " + std::to_string(number) + ": expected time_s,speed_kmh";
      return false;
    }
    // Starting at 0 and rising strictly keeps every segment longer than zero, which the divisions
    // in the queries need.
    if (parsed.timeS_.empty() ? timeS != 0 : timeS <= parsed.timeS_.back()) {
      error = "line " + std::to_string(number) +
              (parsed.timeS_.empty() ? ": the first row must be at time 0" : ": time does not rise");
      return false;
    }
    if (speedKmh < 0 || speedKmh > 255) {
      error = "line " + std::to_string(number) + ": speed outside 0 to 255 km/h";
      return false;
    }
    parsed.timeS_.push_back(timeS);
    parsed.speedKmh_.push_back(speedKmh);
  }
  // Two rows make one segment, the least that Segment can clamp to.
  if (parsed.timeS_.size() < 2) {
    error = "needs at least two rows of time_s,speed_kmh";
    return false;
  }
  parsed.cumulativeKm_.assign(1, 0.0);
  for (size_t i = 1; i < parsed.timeS_.size(); ++i) {
    const double dt = parsed.timeS_[i] - parsed.timeS_[i - 1];
    // Speed is linear between rows, so the mean of the two ends gives the exact distance: 0 to 36
    // km/h over 10 s is 18 * 10 / 3600 = 0.05 km.
    const double meanKmh = (parsed.speedKmh_[i] + parsed.speedKmh_[i - 1]) / 2;
    parsed.cumulativeKm_.push_back(parsed.cumulativeKm_.back() + meanKmh * dt / 3600);
  }
  // The caller's trace changes only after all rows have passed.
  trace = std::move(parsed);
  return true;
}

bool SpeedTrace::Load(const std::string& path, bool loop, SpeedTrace& trace, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  if (!Parse(in, loop, trace, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// With a looping 10 s trace, time 25 gives 2 passes and returns 5, and time 10 gives 1 pass and
// returns 0. Without looping the result may lie past the last row, so callers check for that. A
// constant trace must not come here, as its duration of 0 would be the divisor.
double SpeedTrace::Fold(double timeS, double& passes) const {
  const double duration = DurationS();
  passes = 0;
  if (timeS <= 0) return 0;
  if (!loop_) return timeS;
  passes = std::floor(timeS / duration);
  return timeS - passes * duration;
}

// Returns the index of the segment's left row. With rows at 0, 10 and 20, time 10 gives 1, the
// segment to its right; the clamp keeps time 20 in that last segment too.
size_t SpeedTrace::Segment(double passTimeS) const {
  const auto after = std::upper_bound(timeS_.begin(), timeS_.end(), passTimeS);
  const size_t index = static_cast<size_t>(after - timeS_.begin());
  return std::clamp<size_t>(index, 1, timeS_.size() - 1) - 1;
}

double SpeedTrace::SpeedKmh(double timeS) const {
  if (timeS_.empty()) return constantKmh_;
  double passes = 0;
  const double t = Fold(timeS, passes);
  if (t >= DurationS()) return 0;
  const size_t i = Segment(t);
  const double fraction = (t - timeS_[i]) / (timeS_[i + 1] - timeS_[i]);
  return speedKmh_[i] + fraction * (speedKmh_[i + 1] - speedKmh_[i]);
}

double SpeedTrace::AccelKmhPerS(double timeS) const {
  if (timeS_.empty()) return 0;
  double passes = 0;
  const double t = Fold(timeS, passes);
  if (t >= DurationS()) return 0;
  const size_t i = Segment(t);
  return (speedKmh_[i + 1] - speedKmh_[i]) / (timeS_[i + 1] - timeS_[i]);
}

// Adds the part of the segment already driven to the sum at its left row. Halfway through a 10 s
// rise from 0 to 36 km/h the speed is 18, so the part is 9 * 5 / 3600 = 0.0125 km.
double SpeedTrace::PassDistanceKm(double passTimeS) const {
  if (passTimeS >= DurationS()) return cumulativeKm_.back();
  const size_t i = Segment(passTimeS);
  const double dt = passTimeS - timeS_[i];
  const double speedEnd = SpeedKmh(passTimeS);
  return cumulativeKm_[i] + (speedKmh_[i] + speedEnd) / 2 * dt / 3600;
}

double SpeedTrace::DistanceKm(double timeS) const {
  if (timeS_.empty()) return timeS > 0 ? constantKmh_ * timeS / 3600 : 0;
  double passes = 0;
  const double t = Fold(timeS, passes);
  return passes * cumulativeKm_.back() + PassDistanceKm(t);
}

}  // namespace ecusim
