#pragma once
// The vehicle speed over time that the simulator drives along: a drive cycle read from a CSV
// file (`time_s,speed_kmh`, linear between rows) or one constant speed. After its last row a
// trace either starts again (looping) or stays at 0 km/h.

#include <istream>
#include <string>
#include <vector>

namespace ecusim {

class SpeedTrace {
 public:
  static SpeedTrace Constant(double speedKmh);
  // Rows must start at time 0, rise strictly and carry speeds of 0 to 255 km/h; an optional
  // header line comes first. On failure returns false and names the line in `error`.
  static bool Parse(std::istream& in, bool loop, SpeedTrace& trace, std::string& error);
  static bool Load(const std::string& path, bool loop, SpeedTrace& trace, std::string& error);

  double SpeedKmh(double timeS) const;
  // The slope of the segment that holds `timeS` (the right-hand one at a row).
  double AccelKmhPerS(double timeS) const;
  // The exact integral of the trace from 0 to `timeS`, in km.
  double DistanceKm(double timeS) const;
  // Duration of one pass through the rows; 0 for a constant speed.
  double DurationS() const { return timeS_.empty() ? 0 : timeS_.back(); }

 private:
  // Maps a trace time onto one pass: the time within the pass and the passes completed.
  double Fold(double timeS, double& passes) const;
  size_t Segment(double passTimeS) const;
  double PassDistanceKm(double passTimeS) const;

  double constantKmh_ = 0;
  bool loop_ = false;
  std::vector<double> timeS_;
  std::vector<double> speedKmh_;
  std::vector<double> cumulativeKm_;  // distance at each row
};

}  // namespace ecusim
