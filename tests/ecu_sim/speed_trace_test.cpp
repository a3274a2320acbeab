// Speed traces: reading the CSV, interpolating, integrating, ending and looping.

#include "tools/ecu-sim/speed_trace.h"

#include <sstream>

#include <gtest/gtest.h>

namespace ecusim {
namespace {

// 0 to 36 km/h (10 m/s) in 10 s and back to 0 at 20 s: 100 m in all.
const char* kTriangle = "time_s,speed_kmh\r\n0,0\r\n10,36.0\r\n\r\n20,0\r\n";

// A failed parse is only recorded, since the ASSERT macros return no value and cannot be used in a
// function that returns a trace; the caller then goes on with whatever the trace holds.
SpeedTrace ParseOk(const std::string& text, bool loop) {
  std::istringstream in(text);
  SpeedTrace trace;
  std::string error;
  EXPECT_TRUE(SpeedTrace::Parse(in, loop, trace, error)) << error;
  return trace;
}

TEST(SpeedTrace, SpeedIsLinearBetweenRows) {
  // Parsing this text also shows that a header row, CRLF line ends and a blank line between rows
  // are accepted.
  const SpeedTrace trace = ParseOk(kTriangle, false);
  EXPECT_DOUBLE_EQ(trace.DurationS(), 20);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(0), 0);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(2.5), 9);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(10), 36);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(15), 18);
  EXPECT_DOUBLE_EQ(trace.AccelKmhPerS(5), 3.6);
  EXPECT_DOUBLE_EQ(trace.AccelKmhPerS(10), -3.6);  // a row belongs to the segment after it
}

TEST(SpeedTrace, DistanceIsTheExactIntegral) {
  const SpeedTrace trace = ParseOk(kTriangle, false);
  EXPECT_DOUBLE_EQ(trace.DistanceKm(5), 0.0125);  // half of 5 m/s times 5 s
  EXPECT_DOUBLE_EQ(trace.DistanceKm(10), 0.05);
  // 50 m up to the peak, then 5 s falling from 10 to 5 m/s, 7.5 on average: 37.5 m more.
  EXPECT_DOUBLE_EQ(trace.DistanceKm(15), 0.0875);
  EXPECT_DOUBLE_EQ(trace.DistanceKm(20), 0.1);
}

TEST(SpeedTrace, AfterTheLastRowItStandsStill) {
  const SpeedTrace trace = ParseOk("0,50\n10,50\n", false);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(9.9), 50);
  // The time of the last row already counts as past the end: speed drops from 50 to 0 there
  // without a ramp.
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(10), 0);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(1000), 0);
  EXPECT_DOUBLE_EQ(trace.AccelKmhPerS(1000), 0);
  EXPECT_DOUBLE_EQ(trace.DistanceKm(1000), trace.DistanceKm(10));
}

TEST(SpeedTrace, LoopingStartsThePassAgain) {
  const SpeedTrace trace = ParseOk(kTriangle, true);
  // 22.5 s is 2.5 s into the second pass, at 3.6 km/h gained per second.
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(22.5), 9);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(40), 0);
  EXPECT_DOUBLE_EQ(trace.DistanceKm(45), 0.2125);  // two passes and 5 s
}

TEST(SpeedTrace, ConstantSpeedNeverEnds) {
  const SpeedTrace trace = SpeedTrace::Constant(72);
  EXPECT_DOUBLE_EQ(trace.SpeedKmh(1e6), 72);
  EXPECT_DOUBLE_EQ(trace.AccelKmhPerS(3), 0);
  // 72 km/h is 20 m/s, so 50 s cover 1000 m.
  EXPECT_DOUBLE_EQ(trace.DistanceKm(50), 1.0);
}

// The error is the whole message, compared for equality, so a change of wording in the parser has
// to be made here too. The name becomes part of the test's name and must be unique within the
// suite.
struct BadTraceCase {
  const char* name;
  const char* text;
  const char* error;
};
void PrintTo(const BadTraceCase& c, std::ostream* os) { *os << c.name; }

class SpeedTraceBad : public ::testing::TestWithParam<BadTraceCase> {};

TEST_P(SpeedTraceBad, IsRefusedWithTheLine) {
  std::istringstream in(GetParam().text);
  SpeedTrace trace;
  std::string error;
  EXPECT_FALSE(SpeedTrace::Parse(in, false, trace, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTraceBad,
    ::testing::Values(
        BadTraceCase{"Empty", "", "needs at least two rows of time_s,speed_kmh"},
        BadTraceCase{"OneRow", "time_s,speed_kmh\n0,0\n", "needs at least two rows of time_s,speed_kmh"},
        BadTraceCase{"NotANumber", "time_s,speed_kmh\n0,0\n1,fast\n", "line 3: expected time_s,speed_kmh"},
        BadTraceCase{"NoComma", "0,0\n1 5\n", "line 2: expected time_s,speed_kmh"},
        BadTraceCase{"LateStart", "5,0\n6,1\n", "line 1: the first row must be at time 0"},
        BadTraceCase{"TimeRepeats", "0,0\n1,5\n1,6\n", "line 3: time does not rise"},
        BadTraceCase{"NegativeSpeed", "0,0\n1,-5\n", "line 2: speed outside 0 to 255 km/h"},
        BadTraceCase{"SpeedTooHigh", "0,0\n1,256\n", "line 2: speed outside 0 to 255 km/h"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedTrace, MissingFileNamesThePath) {
  SpeedTrace trace;
  std::string error;
  EXPECT_FALSE(SpeedTrace::Load("/nonexistent/udds.csv", false, trace, error));
  EXPECT_EQ(error, "cannot read /nonexistent/udds.csv");
}

struct CycleCase {
  const char* file;
  double durationS;
  double distanceKm;  // as computed for the cycle's README
};
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.file; }

class StandardCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(StandardCycle, HasItsPublishedDurationAndDistance) {
  SpeedTrace trace;
  std::string error;
  // An ASSERT, since the duration and distance of a trace that failed to load mean nothing.
  ASSERT_TRUE(SpeedTrace::Load(std::string(DRIVE_CYCLES_DIR "/") + GetParam().file, false, trace,
                               error))
      << error;
  EXPECT_DOUBLE_EQ(trace.DurationS(), GetParam().durationS);
  // At DurationS the speed is already 0, but the distance covers the whole pass. The tolerance is
  // half a unit of the fifth decimal, the last one given in the cases.
  EXPECT_NEAR(trace.DistanceKm(trace.DurationS()), GetParam().distanceKm, 5e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardCycle,
                         ::testing::Values(CycleCase{"udds.csv", 1369, 11.99024},
                                           CycleCase{"hwfet.csv", 765, 16.50655},
                                           CycleCase{"nedc.csv", 1180, 11.01319}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // A test name cannot contain a dot, so "udds.csv" becomes "udds".
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace ecusim
