// The simulator's command line.

#include "tools/ecu-sim/sim_options.h"

#include <gtest/gtest.h>

namespace ecusim {
namespace {

// Hands argument lists, without a program name, to ParseOptions and checks its three outputs: the
// result code, the filled SimOptions and the error text. The first tests cover the defaults, the
// way from option to field, and --help and --version, which need no link. A table of refused lists
// then pins the exact message for each. Each call gets a fresh SimOptions, so a field the list
// does not set shows its default.
TEST(SimOptions, DefaultsNeedOnlyTheLink) {
  SimOptions o;
  std::string error;
  ASSERT_EQ(ParseOptions({"--link", "/tmp/ecu"}, o, error), ParseResult::kRun) << error;
  EXPECT_EQ(o.linkPath, "/tmp/ecu");
  EXPECT_TRUE(o.echo);
  EXPECT_TRUE(o.pacing);
  EXPECT_EQ(o.latencyMs, 10);
  EXPECT_EQ(o.adapterLatencyMs, 0u);
  EXPECT_EQ(o.trueInjVol, 160);
  EXPECT_EQ(o.cylinders, 4u);
  EXPECT_EQ(o.rate, 1);
  EXPECT_EQ(o.speedKmh, 0);
  EXPECT_TRUE(o.cyclePath.empty());
  EXPECT_EQ(o.seed, 1u);
  EXPECT_EQ(o.noiseRate + o.badChecksumRate + o.shortFrameRate, 0);
}

TEST(SimOptions, EveryOptionReachesItsField) {
  SimOptions o;
  std::string error;
  // Mixes the two spellings, "--name=value" and "--name value". The -5 after --ambient has to be
  // taken as a value although it starts with a dash. --speed is left out because it cannot be
  // combined with --cycle.
  ASSERT_EQ(ParseOptions({"--link=/tmp/ecu", "--cycle", "udds.csv", "--rate", "2.5", "--loop",
                          "--no-echo", "--no-pacing", "--latency-ms=25", "--adapter-latency-ms",
                          "16", "--truth", "t.txt",
                          "--seed", "42", "--ambient", "-5", "--true-inj-vol", "172.5",
                          "--cyl", "6", "--noise-rate", "0.1",
                          "--bad-checksum-rate", "0.2", "--short-frame-rate=0.3",
                          "--silence", "10:2", "--silence", "20:1.5", "--flood", "5:1",
                          "--hangup", "30:3"},
                         o, error),
            ParseResult::kRun)
      << error;
  EXPECT_EQ(o.linkPath, "/tmp/ecu");
  EXPECT_EQ(o.cyclePath, "udds.csv");
  EXPECT_EQ(o.rate, 2.5);
  EXPECT_TRUE(o.loop);
  EXPECT_FALSE(o.echo);
  EXPECT_FALSE(o.pacing);
  EXPECT_EQ(o.latencyMs, 25);
  EXPECT_EQ(o.adapterLatencyMs, 16u);
  EXPECT_EQ(o.truthPath, "t.txt");
  EXPECT_EQ(o.seed, 42u);
  EXPECT_EQ(o.ambientC, -5);
  EXPECT_EQ(o.trueInjVol, 172.5);
  EXPECT_EQ(o.cylinders, 6u);
  EXPECT_EQ(o.noiseRate, 0.1);
  EXPECT_EQ(o.badChecksumRate, 0.2);
  EXPECT_EQ(o.shortFrameRate, 0.3);
  // A repeated window option appends instead of replacing, in command-line order, so 20:1.5 is at
  // index 1.
  ASSERT_EQ(o.silences.size(), 2u);
  EXPECT_EQ(o.silences[1].atS, 20);
  EXPECT_EQ(o.silences[1].durationS, 1.5);
  ASSERT_EQ(o.floods.size(), 1u);
  ASSERT_EQ(o.hangups.size(), 1u);
  // A window includes its start and excludes its end: 30:3 covers 30 <= t < 33.
  EXPECT_TRUE(o.hangups[0].Contains(30));
  EXPECT_TRUE(o.hangups[0].Contains(32.9));
  EXPECT_FALSE(o.hangups[0].Contains(33));
}

TEST(SimOptions, HelpWinsOverEverythingElse) {
  SimOptions o;
  std::string error;
  // The list has no --link and ends in an unknown option, and neither may turn the result into an
  // error.
  EXPECT_EQ(ParseOptions({"--rate", "1", "--help", "--bogus"}, o, error), ParseResult::kHelp);
}

TEST(SimOptions, VersionNeedsNoLink) {
  SimOptions o;
  std::string error;
  EXPECT_EQ(ParseOptions({"--version"}, o, error), ParseResult::kVersion);
}

TEST(SimOptions, AdapterLatencyTakesTheWholeTimerRange) {
  // Both ends of the range and the smallest step above 0; the table below refuses the neighbours
  // -1 and 256.
  for (const char* ms : {"0", "1", "255"}) {
    // Declared inside the loop so that a value left from the previous round cannot satisfy the
    // check.
    SimOptions o;
    std::string error;
    EXPECT_EQ(ParseOptions({"--link", "l", "--adapter-latency-ms", ms}, o, error),
              ParseResult::kRun)
        << ms << ": " << error;
    EXPECT_EQ(o.adapterLatencyMs, std::stoul(ms));
  }
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  // The whole message, not a part of it.
  const char* error;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class SimOptionsBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimOptionsBad, IsRefusedWithAReason) {
  SimOptions o;
  std::string error;
  EXPECT_EQ(ParseOptions(GetParam().args, o, error), ParseResult::kError);
  // Compared for equality, so a change of wording in the parser has to be made in the table too.
  EXPECT_EQ(error, GetParam().error);
}

// Messages come in two forms that share the description of the value: "NAME needs a value: ..."
// when it is missing and "NAME 'text': expected ..." when it does not fit. Several cases sit just
// past a limit, such as speed 256 or a window of length 0. "50kmh" checks that the whole text must
// be a number, not just its start. "nan" needs its own case because comparisons with NaN are
// false, so a test for too low or too high would let it pass. The case names become test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimOptionsBad,
    ::testing::Values(
        BadCase{"NoLink", {"--speed", "10"}, "--link PATH is required"},
        BadCase{"EmptyLink", {"--link", ""}, "--link '': expected a path"},
        BadCase{"Unknown", {"--link", "l", "--fast"}, "unknown option '--fast'"},
        BadCase{"Positional", {"--link", "l", "extra"}, "unknown option 'extra'"},
        BadCase{"MissingValue", {"--link", "l", "--rate"}, "--rate needs a value: a factor above 0"},
        BadCase{"ZeroRate", {"--link", "l", "--rate", "0"}, "--rate '0': expected a factor above 0"},
        BadCase{"TrailingJunk", {"--link", "l", "--speed", "50kmh"},
                "--speed '50kmh': expected a speed of 0 to 255 km/h"},
        BadCase{"SpeedTooHigh", {"--link", "l", "--speed", "256"},
                "--speed '256': expected a speed of 0 to 255 km/h"},
        BadCase{"ProbabilityAboveOne", {"--link", "l", "--noise-rate", "1.5"},
                "--noise-rate '1.5': expected a probability of 0 to 1"},
        BadCase{"NegativeLatency", {"--link", "l", "--latency-ms", "-1"},
                "--latency-ms '-1': expected 0 to 60000 ms"},
        BadCase{"NegativeAdapterLatency", {"--link", "l", "--adapter-latency-ms", "-1"},
                "--adapter-latency-ms '-1': expected a whole number of 0 to 255 ms"},
        BadCase{"FractionalAdapterLatency", {"--link", "l", "--adapter-latency-ms=16.5"},
                "--adapter-latency-ms '16.5': expected a whole number of 0 to 255 ms"},
        BadCase{"AdapterLatencyAboveTheTimer", {"--link", "l", "--adapter-latency-ms", "256"},
                "--adapter-latency-ms '256': expected a whole number of 0 to 255 ms"},
        BadCase{"AdapterLatencyMissing", {"--link", "l", "--adapter-latency-ms"},
                "--adapter-latency-ms needs a value: a whole number of 0 to 255 ms"},
        BadCase{"ZeroInjectorFlow", {"--link", "l", "--true-inj-vol", "0"},
                "--true-inj-vol '0': expected a flow above 0 and up to 10000"},
        BadCase{"NoCylinders", {"--link", "l", "--cyl", "0"},
                "--cyl '0': expected a whole number of 1 to 16"},
        BadCase{"NegativeSeed", {"--link", "l", "--seed", "-3"},
                "--seed '-3': expected a whole number of 0 or more"},
        BadCase{"WindowWithoutColon", {"--link", "l", "--silence", "5"},
                "--silence '5': expected AT_S:DUR_S with AT_S >= 0, DUR_S > 0"},
        BadCase{"WindowOfZeroLength", {"--link", "l", "--flood", "5:0"},
                "--flood '5:0': expected AT_S:DUR_S with AT_S >= 0, DUR_S > 0"},
        BadCase{"NotANumber", {"--link", "l", "--ambient", "nan"},
                "--ambient 'nan': expected -40 to 120 degrees C"},
        BadCase{"CycleAndSpeed", {"--link", "l", "--cycle", "c.csv", "--speed", "3"},
                "--cycle and --speed exclude each other"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ecusim
