// The truth sums and the truth file.

#include "tools/ecu-sim/truth.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ecusim {
namespace {

EngineSample Sample(double speedKmh, double rpm, double injMs) {
  EngineSample s;
  s.speedKmh = speedKmh;
  s.rpm = rpm;
  s.injMs = injMs;
  return s;
}

TEST(Truth, FirstReplyOnlyStartsTheClock) {
  Truth t;
  AddReply(t, Sample(72, 3000, 4.0), 12.5, 5000);
  EXPECT_EQ(t.replies, 1u);
  EXPECT_EQ(t.served.hours, 0);
  EXPECT_EQ(t.served.distanceKm, 0);
  EXPECT_EQ(t.firstReplyS, 12.5);
  EXPECT_EQ(t.lastReplyS, 12.5);
  EXPECT_EQ(t.lastReplyTickMs, 5000u);
}

// 250 ms at 72 km/h, 3000 rpm and 4.0 ms: 0.005 km, 50 ms of injection, 1/14400 h.
TEST(Truth, LaterReplyAddsItsValuesOverTheInterval) {
  Truth t;
  AddReply(t, Sample(0, 800, 2.5), 10.0, 9750);
  AddReply(t, Sample(72, 3000, 4.0), 10.25, 10000);
  EXPECT_DOUBLE_EQ(t.served.distanceKm, 0.005);
  EXPECT_DOUBLE_EQ(t.served.injectorMs, 50);
  EXPECT_DOUBLE_EQ(t.served.hours, 1.0 / 14400);
  EXPECT_EQ(t.traffic.hours, 0);
  EXPECT_EQ(t.last.speedKmh, 72);
  EXPECT_EQ(t.replies, 2u);
}

// The interval is taken on the 32-bit tick as the trip computer takes it: across a wrap too.
TEST(Truth, IntervalSpansAWrapOfTheTick) {
  Truth t;
  AddReply(t, Sample(0, 800, 2.5), 1.0, 4294967000u);
  AddReply(t, Sample(36, 1500, 3.0), 1.496, 200);
  EXPECT_DOUBLE_EQ(t.served.hours * 3600, 0.496);
}

struct TrafficCase {
  double speedKmh;
  bool counted;
};
void PrintTo(const TrafficCase& c, std::ostream* os) { *os << c.speedKmh << " km/h"; }

class TruthTraffic : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(TruthTraffic, CountsOnlyBelowSevenKmh) {
  Truth t;
  AddReply(t, Sample(0, 800, 2.5), 0, 100);
  AddReply(t, Sample(GetParam().speedKmh, 900, 2.5), 3.6, 3700);
  ASSERT_GT(t.served.hours, 0);
  EXPECT_EQ(t.traffic.hours, GetParam().counted ? t.served.hours : 0);
  EXPECT_EQ(t.traffic.distanceKm, GetParam().counted ? t.served.distanceKm : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TruthTraffic,
                         ::testing::Values(TrafficCase{0, true}, TrafficCase{6, true},
                                           TrafficCase{7, false}, TrafficCase{50, false}));

// Replies 150 ms apart but for one interval of 800 ms ending at the reply at 40 km/h: that
// interval may be weighed with the 30 km/h before it or the 44 km/h after it, 10 and 4 km/h
// apart, so the bound is 0.8 s times 14 km/h; the injector likewise. Nothing else is long.
TEST(Truth, StallBoundWeighsALongIntervalWithBothNeighbours) {
  Truth t;
  AddReply(t, Sample(20, 1000, 2.0), 0, 1000);
  AddReply(t, Sample(30, 1500, 2.0), 0.15, 1150);
  AddReply(t, Sample(40, 2000, 3.0), 0.95, 1950);
  AddReply(t, Sample(44, 2200, 3.0), 1.10, 2100);
  AddReply(t, Sample(60, 3000, 4.0), 1.25, 2250);
  const double hours = 0.8 / 3600;
  EXPECT_DOUBLE_EQ(t.servedStallBound.distanceKm, (10 + 4) * hours);
  EXPECT_DOUBLE_EQ(t.servedStallBound.injectorMs, (3000 + 600) * 60 * hours);
  EXPECT_EQ(t.servedStallBound.hours, 0);
  EXPECT_EQ(t.trafficStallBound.distanceKm, 0);
}

// A long interval beside a change of class may move wholly into traffic or out of it, at the
// traffic reply's values; between two traffic replies only the difference moves.
TEST(Truth, StallBoundOfTrafficCoversTheIntervalCrossingTheThreshold) {
  const double hours = 0.5 / 3600;
  Truth crossing;
  AddReply(crossing, Sample(20, 1500, 2.0), 0, 1000);
  AddReply(crossing, Sample(5, 900, 2.0), 0.5, 1500);
  EXPECT_DOUBLE_EQ(crossing.trafficStallBound.distanceKm, 5 * hours);
  EXPECT_DOUBLE_EQ(crossing.trafficStallBound.injectorMs, 2.0 * 60 * 900 * hours);
  EXPECT_DOUBLE_EQ(crossing.trafficStallBound.hours, hours);
  Truth within;
  AddReply(within, Sample(2, 800, 2.0), 0, 1000);
  AddReply(within, Sample(5, 900, 2.0), 0.5, 1500);
  EXPECT_DOUBLE_EQ(within.trafficStallBound.distanceKm, 3 * hours);
  EXPECT_EQ(within.trafficStallBound.hours, 0);
}

TEST(Truth, TextRoundTripsEveryValueExactly) {
  Truth t;
  t.elapsedS = 1.0 / 3;
  t.requests = 1ull << 60;
  t.faultsFlood = 7;
  t.served = {0.1, 123456.789e10, 1e-300};
  t.traffic.hours = 2.0 / 7;
  t.trafficStallBound.injectorMs = 1.0 / 9;
  t.firstReplyS = -1;
  t.lastReplyTickMs = 4294967295u;
  t.last.coolantC = -40;
  t.last.loadPct = 100 * (1.0 / 255);
  Truth back;
  ASSERT_TRUE(ParseTruth(FormatTruth(t), back));
  EXPECT_EQ(FormatTruth(back), FormatTruth(t));
  EXPECT_EQ(back.elapsedS, t.elapsedS);
  EXPECT_EQ(back.requests, t.requests);
  EXPECT_EQ(back.served.injectorMs, t.served.injectorMs);
  EXPECT_EQ(back.served.hours, t.served.hours);
  EXPECT_EQ(back.trafficStallBound.injectorMs, t.trafficStallBound.injectorMs);
  EXPECT_EQ(back.last.coolantC, -40);
  EXPECT_EQ(back.lastReplyTickMs, 4294967295u);
  EXPECT_EQ(back.last.loadPct, t.last.loadPct);
}

// 1.8e6 ms of pulses, one per revolution: 30 min of open injector time, of which each of the 4
// injectors is open half, at 160 cm³/min: 9.6 l; a car with 172 cm³/min injectors burns 10.32.
TEST(Truth, FuelFollowsTheCarsOwnInjectors) {
  EXPECT_DOUBLE_EQ(FuelLitres(1.8e6, 160, 4), 9.6);
  EXPECT_DOUBLE_EQ(FuelLitres(1.8e6, 172, 4), 10.32);
  EXPECT_DOUBLE_EQ(FuelLitres(1.8e6, 160, 6), 14.4);
  Truth t;
  t.fuelLitres = 10.32;
  EXPECT_NE(FormatTruth(t).find("\nfuel_l=10.32\n"), std::string::npos);
}

TEST(Truth, TextIsKeyValueLines) {
  Truth t;
  t.replies = 3;
  t.served.distanceKm = 0.5;
  const std::string text = FormatTruth(t);
  EXPECT_NE(text.find("\nreplies=3\n"), std::string::npos);
  EXPECT_NE(text.find("\ndistance_km=0.5\n"), std::string::npos);
}

struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class TruthParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TruthParse, AcceptsOnlyNumbersForKnownKeys) {
  Truth t;
  EXPECT_EQ(ParseTruth(GetParam().text, t), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, TruthParse,
                         ::testing::Values(ParseCase{"UnknownKeySkipped", "replies=2\nnew_key=x\n", true},
                                           ParseCase{"NotANumber", "replies=two\n", false},
                                           ParseCase{"EmptyValue", "hours=\n", false},
                                           ParseCase{"NoEquals", "replies 2\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class TruthFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "truth-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(TruthFile, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
  const std::string path = (dir_ / "truth").string();
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "replies=1\nhours=0.5\n", error)) << error;
  ASSERT_TRUE(WriteFileAtomically(path, "replies=2\n", error)) << error;
  EXPECT_EQ(Read(path), "replies=2\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(TruthFile, MissingFolderIsReported) {
  std::string error;
  EXPECT_FALSE(WriteFileAtomically((dir_ / "no" / "truth").string(), "x", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
}  // namespace ecusim
