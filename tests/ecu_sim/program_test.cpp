// The built ecu-sim over its pseudo-terminal, as the trip computer meets it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "tests/ecu_sim/line_client.h"
#include "tests/support/ecu_sim_runner.h"

namespace {

using Bytes = LineClient::Bytes;
using ecusim::Truth;

// Runs the built simulator, talks to it over the terminal at its link path and checks it from two
// sides: the bytes that come back and the truth it writes about its own work. The SimProgram
// fixture starts the program and opens the line; a typical test then writes kRequest, reads echo
// and reply, and waits until the truth has caught up before comparing. Fixtures derived from it
// add tables for adapter timing, input, faults, sums and drive cycles. The tests at the end check
// exit status and printed text and open no line.
constexpr int kTimeoutMs = 10000;
// Four bytes up to the length, the data and one checksum: 4 + 0x1A + 1 = 31 here and 4 + 9 + 1 =
// 14 for the reply.
constexpr size_t kRequestSize = 31;
constexpr size_t kReplySize = 14;

// The first 30 bytes add up to 0x2E8, whose low byte 0xE8 is the checksum at the end.
const Bytes kRequest = {0x80, 0x10, 0xF0, 0x1A, 0xA8, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00,
                        0x0F, 0x00, 0x00, 0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x08, 0x00,
                        0x00, 0x1C, 0x00, 0x00, 0x07, 0x00, 0x00, 0x2E, 0xE8};

uint8_t Sum(Bytes::const_iterator begin, Bytes::const_iterator end) {
  // The 0u makes the running total an unsigned int; the cast then keeps the sum modulo 256.
  return static_cast<uint8_t>(std::accumulate(begin, end, 0u));
}

bool IsValidReply(const Bytes& reply) {
  // The size is compared first, so the indexing and back() are not reached for an empty or short
  // reply. Bytes 1 and 2 are the request's 0x10 0xF0 in swapped order.
  return reply.size() == kReplySize && reply[0] == 0x80 && reply[1] == 0xF0 && reply[2] == 0x10 &&
         reply[3] == 0x09 && reply[4] == 0xE8 && Sum(reply.begin(), reply.end() - 1) == reply.back();
}

// The trip computer's decode table, written out here independently of the simulator.
EngineSample Decode(const Bytes& reply) {
  // Reads up to index 12, so the reply must hold at least 13 bytes. Example: 0x0C 0x80 is 3200,
  // times 0.25 gives 800 rpm.
  EngineSample s;
  s.rpm = (reply[5] * 256 + reply[6]) * 0.25;
  s.speedKmh = reply[7];
  s.injMs = reply[8] * 0.256;
  s.coolantC = reply[9] - 40;
  s.batteryV = reply[10] * 0.08;
  // The result is compared for exact equality with the simulator's value, so the form of the
  // calculation matters: dividing by 2.55 instead could differ in the last bit.
  s.loadPct = reply[11] * 100 * (1.0 / 255);
  s.fuelLevel = reply[12] * 0.02;
  return s;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count = std::string::npos) {
  // Limiting the start first keeps size() - from from wrapping below zero. A start past the end
  // gives an empty result, and the default count takes everything up to the end: from 31 in 45
  // bytes gives 14.
  from = std::min(from, bytes.size());
  count = std::min(count, bytes.size() - from);
  return Bytes(bytes.begin() + static_cast<long>(from),
               bytes.begin() + static_cast<long>(from + count));
}

class SimProgram : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> options) {
    // May be called again within a test: the new runner replaces the old one, and Open closes the
    // previous descriptor before it opens the new path.
    sim_ = std::make_unique<EcuSimRunner>(std::move(options));
    ASSERT_TRUE(sim_->Start()) << sim_->Error();
    ASSERT_TRUE(line_.Open(sim_->LinkPath())) << sim_->LinkPath();
  }

  Truth WaitFor(const std::function<bool(const Truth&)>& done) {
    Truth truth;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions. On a timeout the failure message shows the truth.
    EXPECT_TRUE(sim_->WaitForTruth(done, kTimeoutMs, &truth)) << ecusim::FormatTruth(truth);
    return truth;
  }

  // Sends the request and returns its echo and the reply.
  Bytes Exchange(size_t expected = kRequestSize + kReplySize) {
    EXPECT_TRUE(line_.Write(kRequest));
    return line_.Read(expected, kTimeoutMs);
  }

  // Members are destroyed in reverse order, so the line is closed before the runner goes away.
  std::unique_ptr<EcuSimRunner> sim_;
  LineClient line_;
};

TEST_F(SimProgram, RequestIsEchoedThenAnsweredWithTheServedValues) {
  Start({"--speed", "60", "--ambient", "90"});
  const Bytes got = Exchange();
  ASSERT_EQ(got.size(), kRequestSize + kReplySize);
  EXPECT_EQ(Slice(got, 0, kRequestSize), kRequest);
  const Bytes reply = Slice(got, kRequestSize);
  ASSERT_TRUE(IsValidReply(reply));

  // The reply can be read before the truth mentions it, so truth.last is compared only once the
  // reply has been counted.
  const Truth truth = WaitFor([](const Truth& t) { return t.replies == 1; });
  const EngineSample decoded = Decode(reply);
  EXPECT_EQ(decoded.speedKmh, 60);
  EXPECT_EQ(decoded.coolantC, 90);
  // Exact equality requires the truth to hold the values as the reply carries them, rounded to its
  // steps, such as 0.256 ms for the injection time.
  EXPECT_EQ(decoded.rpm, truth.last.rpm);
  EXPECT_EQ(decoded.speedKmh, truth.last.speedKmh);
  EXPECT_EQ(decoded.injMs, truth.last.injMs);
  EXPECT_EQ(decoded.coolantC, truth.last.coolantC);
  EXPECT_EQ(decoded.batteryV, truth.last.batteryV);
  EXPECT_EQ(decoded.loadPct, truth.last.loadPct);
  EXPECT_EQ(decoded.fuelLevel, truth.last.fuelLevel);
}

TEST_F(SimProgram, NoEchoSendsTheReplyAlone) {
  Start({"--no-echo", "--no-pacing"});
  // If an echo did come, these 14 bytes would be the start of the request and would fail the check
  // on byte 1.
  const Bytes reply = Exchange(kReplySize);
  EXPECT_TRUE(IsValidReply(reply));
  EXPECT_EQ(Decode(reply).rpm, 800);  // idling at 0 km/h
}

TEST_F(SimProgram, EchoAndReplyTakeTheirTimeAt4800Baud) {
  Start({"--latency-ms", "10"});
  // Taken before the write, so the measured span includes the whole exchange. The lower limit is
  // 0.95 * (93.75 + 10), about 98.6 ms.
  const auto sent = LineClient::Clock::now();
  ASSERT_TRUE(line_.Write(kRequest));
  LineClient::Clock::time_point lastByte;
  const Bytes got = line_.Read(kRequestSize + kReplySize, kTimeoutMs, &lastByte);
  ASSERT_EQ(got.size(), kRequestSize + kReplySize);
  const double tookMs = std::chrono::duration<double, std::milli>(lastByte - sent).count();
  // 45 bytes of 10 bits at 4800 baud (93.75 ms) plus the latency; a loaded machine can only
  // make it later, so the upper bound is loose.
  EXPECT_GE(tookMs, 0.95 * (45 * 10.0 / 4.8 + 10));
  EXPECT_LT(tookMs, 5000);
}

struct AdapterCase {
  const char* name;
  int adapterLatencyMs;
};
void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because SimProgram already derives from ::testing::Test; TestWithParam
// would bring in that base a second time.
class SimAdapter : public SimProgram, public ::testing::WithParamInterface<AdapterCase> {};

// Without an adapter the echo and the reply come a byte every 2.1 ms; behind one they come in
// bursts, one each time its timer expires. A loaded host can merge bursts or shift single
// ones, so the test holds the median gap and the number of bursts, not each gap.
TEST_P(SimAdapter, BytesArriveInBurstsATimerPeriodApart) {
  const int periodMs = GetParam().adapterLatencyMs;
  Start({"--latency-ms", "10", "--adapter-latency-ms", std::to_string(periodMs)});
  ASSERT_TRUE(line_.Write(kRequest));
  Bytes got;
  std::vector<double> arrivalsMs;
  const auto sent = LineClient::Clock::now();
  while (got.size() < kRequestSize + kReplySize) {
    // One read takes the bytes that have arrived together, so each round stands for one burst and
    // gets one arrival time.
    const Bytes burst = line_.ReadSome(kTimeoutMs);
    ASSERT_FALSE(burst.empty()) << "after " << got.size() << " bytes";
    arrivalsMs.push_back(
        std::chrono::duration<double, std::milli>(LineClient::Clock::now() - sent).count());
    got.insert(got.end(), burst.begin(), burst.end());
  }
  ASSERT_EQ(got.size(), kRequestSize + kReplySize);
  EXPECT_EQ(Slice(got, 0, kRequestSize), kRequest);
  EXPECT_TRUE(IsValidReply(Slice(got, kRequestSize)));

  // 45 bytes at 4800 baud and the 10 ms reply latency: about 104 ms on the line.
  const double lineMs = 45 * 10.0 / 4.8 + 10;
  EXPECT_GE(arrivalsMs.back(), 0.95 * lineMs);
  // For 16 ms this allows 6 + 3 = 9 bursts, for 40 ms 2 + 3 = 5; bytes passed on one at a time
  // would make up to 45. Merged bursts only lower the count, so load cannot break this limit.
  EXPECT_LE(arrivalsMs.size(), static_cast<size_t>(lineMs / periodMs) + 3);
  // Three arrivals give at least two gaps, so the median below has something to work on.
  ASSERT_GE(arrivalsMs.size(), 3u);
  std::vector<double> gapsMs;
  for (size_t i = 1; i < arrivalsMs.size(); ++i) gapsMs.push_back(arrivalsMs[i] - arrivalsMs[i - 1]);
  // Puts the middle gap in its sorted place without sorting the rest; with an even number of gaps
  // it is the upper of the two middle ones. It must reach 12 ms for the 16 ms timer and 30 ms for
  // the 40 ms one.
  std::nth_element(gapsMs.begin(), gapsMs.begin() + gapsMs.size() / 2, gapsMs.end());
  EXPECT_GE(gapsMs[gapsMs.size() / 2], 0.75 * periodMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimAdapter,
                         ::testing::Values(AdapterCase{"FtdiDefault16ms", 16},
                                           AdapterCase{"Slow40ms", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
  const char* name;
  Bytes before;         // sent ahead of a good request
  size_t echoedBefore;  // how many of those bytes come back as an echo
  // Valid frames ahead of the request that the truth must count apart from requests.
  uint64_t otherFrames;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class SimInput : public SimProgram, public ::testing::WithParamInterface<InputCase> {};

// Whatever comes ahead of the request, the first answer on the line belongs to the request.
TEST_P(SimInput, OnlyTheGoodRequestIsAnswered) {
  const InputCase& c = GetParam();
  Start({"--no-pacing"});
  Bytes input = c.before;
  input.insert(input.end(), kRequest.begin(), kRequest.end());
  // Written in one piece, so no quiet gap helps the simulator to separate the leading bytes from
  // the request.
  ASSERT_TRUE(line_.Write(input));
  const Bytes got = line_.Read(c.echoedBefore + kRequestSize + kReplySize, kTimeoutMs);
  ASSERT_EQ(got.size(), c.echoedBefore + kRequestSize + kReplySize);
  // What is echoed is the tail of the leading bytes. For the other valid frame that is all 6 of
  // them; in the remaining cases both sides are empty.
  EXPECT_EQ(Slice(got, 0, c.echoedBefore), Slice(c.before, c.before.size() - c.echoedBefore));
  EXPECT_EQ(Slice(got, c.echoedBefore, kRequestSize), kRequest);
  EXPECT_TRUE(IsValidReply(Slice(got, c.echoedBefore + kRequestSize)));
  const Truth truth = WaitFor([](const Truth& t) { return t.replies == 1; });
  // A request with a wrong checksum must not be counted as a request either.
  EXPECT_EQ(truth.requests, 1u);
  EXPECT_EQ(truth.otherFrames, c.otherFrames);
}

Bytes WithChecksumOffBy(Bytes frame, int offset) {
  frame.back() = static_cast<uint8_t>(frame.back() + offset);
  return frame;
}

// In StrayHeaderWithLength the length 5 claims 4 + 5 + 1 = 10 bytes and so takes in the first five
// of the request. Its checksum would have to be 0x20, but 0xA8 stands there, so the request is
// found only by searching again behind the stray header.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimInput,
    ::testing::Values(
        InputCase{"RequestWithBadChecksum", WithChecksumOffBy(kRequest, 1), 0, 0},
        InputCase{"Garbage", {0x55, 0x00, 0xFF, 0x12}, 0, 0},
        InputCase{"StrayHeaderWithLength", {0x80, 0x10, 0xF0, 0x05, 0x01}, 0, 0},
        // A valid frame that is not the read request: echoed, not answered.
        InputCase{"OtherValidFrame", {0x80, 0x10, 0xF0, 0x01, 0x81, 0x02}, 6, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimProgram, StrayHeaderIsGivenUpAfterAQuietGap) {
  // 0x80 with length 0xFF would swallow the next request; the gap lets the request through.
  Start({"--no-pacing"});
  ASSERT_TRUE(line_.Write({0x80, 0x10, 0xF0, 0xFF}));
  // Has to be longer than the simulator's gap. Without the pause the stray header would wait for
  // 260 bytes, and it gets 35 with the request.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Bytes got = Exchange();
  ASSERT_EQ(got.size(), kRequestSize + kReplySize);
  // Finding the reply at offset 31 also shows that the four stray bytes were not echoed ahead of
  // it.
  EXPECT_TRUE(IsValidReply(Slice(got, kRequestSize)));
}

struct FaultCase {
  const char* name;
  std::vector<std::string> options;
  std::function<bool(const Truth&)> done;          // the fault has happened
  // Returns void, which lets the checks in the table use ASSERT.
  std::function<void(const Bytes&, const Truth&)> check;  // what came after the echo
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimFault : public SimProgram, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimFault, OptionProducesItsFault) {
  const FaultCase& c = GetParam();
  std::vector<std::string> options = {"--no-pacing"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  Start(options);
  ASSERT_TRUE(line_.Write(kRequest));
  // The number of bytes depends on the fault, so the truth and not a byte count tells when it has
  // happened.
  const Truth truth = WaitFor(c.done);
  // The truth is written after the bytes went out, so they are all on their way by now.
  const Bytes got = line_.Read(1000, 500);
  c.check(got, truth);
}

// A rate of 1 makes the fault certain, and a window of 0:1000 spans the whole test, so these cases
// do not depend on the seed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimFault,
    ::testing::Values(
        FaultCase{"Noise", {"--noise-rate", "1"},
                  [](const Truth& t) { return t.replies == 1; },
                  [](const Bytes& got, const Truth& t) {
                    ASSERT_GT(got.size(), kRequestSize + kReplySize);
                    // The noise lies between echo and reply. With 49 bytes in all, 49 - 45 = 4 are
                    // noise; the assertion above keeps the subtraction from wrapping.
                    const Bytes noise = Slice(got, kRequestSize, got.size() - 45);
                    EXPECT_LE(noise.size(), 8u);
                    // Without 0x80 the noise cannot look like the start of a frame.
                    EXPECT_EQ(std::count(noise.begin(), noise.end(), 0x80), 0);
                    EXPECT_TRUE(IsValidReply(Slice(got, got.size() - kReplySize)));
                    EXPECT_EQ(t.faultsNoise, 1u);  // noise keeps the reply valid: it counts
                    EXPECT_EQ(t.faults, 1u);
                  }},
        FaultCase{"BadChecksum", {"--bad-checksum-rate", "1"},
                  [](const Truth& t) { return t.badReplies == 1; },
                  [](const Bytes& got, const Truth& t) {
                    ASSERT_EQ(got.size(), kRequestSize + kReplySize);
                    const Bytes reply = Slice(got, kRequestSize);
                    EXPECT_NE(Sum(reply.begin(), reply.end() - 1), reply.back());
                    EXPECT_EQ(t.faultsBadChecksum, 1u);
                    EXPECT_EQ(t.replies, 0u);
                    // A broken reply must not start or advance the sums of what was served.
                    EXPECT_EQ(t.served.hours, 0);
                  }},
        FaultCase{"ShortFrame", {"--short-frame-rate", "1"},
                  [](const Truth& t) { return t.badReplies == 1; },
                  [](const Bytes& got, const Truth& t) {
                    ASSERT_GT(got.size(), kRequestSize);
                    // Between 1 and 13 bytes of the reply must arrive, starting with its header
                    // byte.
                    EXPECT_LT(got.size(), kRequestSize + kReplySize);
                    EXPECT_EQ(got[kRequestSize], 0x80);
                    EXPECT_EQ(t.faultsShortFrame, 1u);
                    EXPECT_EQ(t.replies, 0u);
                  }},
        FaultCase{"Silence", {"--silence", "0:1000"},
                  [](const Truth& t) { return t.faultsSilence == 1; },
                  [](const Bytes& got, const Truth& t) {
                    EXPECT_EQ(got, kRequest);  // the line still echoes
                    EXPECT_EQ(t.replies + t.badReplies, 0u);
                  }},
        FaultCase{"Flood", {"--flood", "0:1000"},
                  [](const Truth& t) { return t.faultsFlood == 1; },
                  [](const Bytes& got, const Truth& t) {
                    EXPECT_GE(got.size(), 100u);
                    // The request starts with 0x80, so this also shows that its echo does not
                    // appear in the flood.
                    EXPECT_EQ(std::count(got.begin(), got.end(), 0x80), 0);
                    EXPECT_EQ(t.requests, 1u);
                    EXPECT_EQ(t.replies + t.badReplies, 0u);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimProgram, FaultRatesRepeatWithTheSameSeed) {
  constexpr int kRequests = 20;
  Bytes requests;
  for (int i = 0; i < kRequests; ++i) requests.insert(requests.end(), kRequest.begin(), kRequest.end());
  std::vector<Bytes> runs;
  Truth t;
  for (int run = 0; run < 2; ++run) {
    Start({"--no-pacing", "--latency-ms", "0", "--seed", "7", "--noise-rate", "0.5",
           "--bad-checksum-rate", "0.3", "--short-frame-rate", "0.2"});
    // The 20 requests go out in one write, 620 bytes, so the two runs get the same input in the
    // same order.
    ASSERT_TRUE(line_.Write(requests));
    // Broken replies are counted apart from valid ones, so only the two counters together reach
    // 20.
    t = WaitFor([](const Truth& t) { return t.replies + t.badReplies == kRequests; });
    // Noise and short frames change the total length, so the end is recognised by 300 ms of quiet.
    runs.push_back(line_.ReadUntilQuiet(300));
  }
  EXPECT_EQ(runs[0], runs[1]);
  // The draws do mix: valid, noisy and broken replies all came.
  EXPECT_GT(t.replies, 0u);
  EXPECT_GT(t.badReplies, 0u);
  EXPECT_GT(t.faultsNoise, 0u);
}

struct TruthCase {
  const char* name;
  // Kept as text because it is passed on as an option; the test converts it for its calculations.
  const char* speed;
  bool traffic;  // below 7 km/h: the Traffic sums follow the others
};
void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.name; }

class SimTruth : public SimProgram, public ::testing::WithParamInterface<TruthCase> {};

// The simulator stamps each reply twice: with the exact time of its loop pass (the reply times)
// and with the tick after the write (the sums). On a loaded host the two can lie many
// milliseconds apart, so each is held against the window in which this test saw the exchange
// happen, on the same monotonic clock, rather than against the other.
TEST_P(SimTruth, SumsTheServedReplies) {
  const TruthCase& c = GetParam();
  // Constant speed and a fixed coolant start of 90 keep the reply values the same throughout,
  // which the products below rely on.
  Start({"--speed", c.speed, "--ambient", "90", "--no-pacing", "--latency-ms", "0"});
  using Seconds = std::chrono::duration<double>;
  const auto ms = [](LineClient::Clock::time_point at) {  // as the simulator's tick reads it
    // The cast keeps the low 32 bits of the milliseconds. Differences of two such values stay
    // right across a wrap, because unsigned subtraction wraps too: from 4294967290 to 10 is 16.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
  };
  LineClient::Clock::time_point sent[5], answered[5];  // request written, its reply read
  const auto exchange = [&](int i) {
    sent[i] = LineClient::Clock::now();
    ASSERT_EQ(Exchange().size(), kRequestSize + kReplySize);
    answered[i] = LineClient::Clock::now();
  };
  exchange(0);
  const Truth first = WaitFor([](const Truth& t) { return t.replies == 1; });
  // Taken once the truth shows the first reply, so that reply's tick cannot be later than this.
  const auto firstSeen = LineClient::Clock::now();
  EXPECT_EQ(first.served.hours, 0);  // the first reply only starts the clock
  EXPECT_EQ(first.served.distanceKm, 0);

  for (int i = 1; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lets time pass
    exchange(i);
    // An ASSERT inside the lambda leaves just the lambda, so the loop has to stop the test itself.
    if (HasFatalFailure()) return;
  }
  const Truth t = WaitFor([](const Truth& t) { return t.replies == 5; });
  const auto lastSeen = LineClient::Clock::now();
  EXPECT_EQ(t.requests, 5u);
  const double hours = t.served.hours;
  // The sums cover exactly the whole milliseconds between the first and the last reply's tick.
  const uint32_t tickSpanMs = t.lastReplyTickMs - first.lastReplyTickMs;
  // Each reply after the first adds the time since the one before; the four intervals add up to
  // last tick minus first tick.
  EXPECT_NEAR(hours * 3600 * 1000, tickSpanMs, 1e-6);
  // The shortest possible span runs from the latest moment for the first tick to the earliest for
  // the last one. The four pauses of 100 ms lie in between, hence the 400 below.
  EXPECT_GE(tickSpanMs, ms(sent[4]) - ms(firstSeen));
  EXPECT_GE(tickSpanMs, 400u);
  EXPECT_LE(tickSpanMs, ms(lastSeen) - ms(sent[0]));
  // Each reply time lies after its request went out and before its reply was read.
  const double replySpanS = t.lastReplyS - t.firstReplyS;
  // Each reply time lies between its sent and answered marks, so the inner marks give the lower
  // limit and the outer marks the upper one.
  EXPECT_GE(replySpanS, Seconds(sent[4] - answered[0]).count());
  EXPECT_LE(replySpanS, Seconds(answered[4] - sent[0]).count());
  // At a constant speed every reply carries the same values, so the sums are products.
  const double speed = std::stod(c.speed);
  EXPECT_EQ(t.last.speedKmh, speed);
  EXPECT_NEAR(t.served.distanceKm, speed * hours, 1e-12);
  // Injection time per revolution times revolutions: rpm * 60 per hour, so 800 rpm for one hour
  // counts 48000 times injMs.
  EXPECT_NEAR(t.served.injectorMs, t.last.injMs * 60 * t.last.rpm * hours, 1e-9);
  // Exact comparison: in traffic both sums must go through the same additions, otherwise this one
  // stays at 0. The limit itself, 7 km/h, is already outside.
  EXPECT_EQ(t.traffic.hours, c.traffic ? hours : 0);
  EXPECT_EQ(t.traffic.distanceKm, c.traffic ? t.served.distanceKm : 0);
  EXPECT_EQ(t.traffic.injectorMs, c.traffic ? t.served.injectorMs : 0);
  // The trace's distance runs on the reply times.
  EXPECT_NEAR(t.traceDistanceRepliesKm, speed * replySpanS / 3600, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimTruth,
                         ::testing::Values(TruthCase{"Crawling", "6", true},
                                           TruthCase{"AtTrafficLimit", "7", false},
                                           TruthCase{"Cruising", "50", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimProgram, HangupThenTheLinkIsBackAtTheSamePath) {
  Start({"--no-pacing", "--hangup", "2:1"});
  ASSERT_TRUE(line_.WaitForHangup(kTimeoutMs));
  line_.Close();
  // Zeroed, so if the link never comes back st_mode is no link type and the assertion after the
  // loop fails.
  struct stat st {};
  const auto deadline = LineClient::Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  // lstat looks at the link itself, so the loop waits for the link to exist, whatever it points
  // to.
  while (lstat(sim_->LinkPath().c_str(), &st) != 0 && LineClient::Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_TRUE(line_.Open(sim_->LinkPath()));
  const Bytes got = Exchange();
  ASSERT_EQ(got.size(), kRequestSize + kReplySize);
  EXPECT_TRUE(IsValidReply(Slice(got, kRequestSize)));
  const Truth t = WaitFor([](const Truth& t) { return t.replies == 1; });
  EXPECT_EQ(t.faultsHangup, 1u);
}

TEST_F(SimProgram, StopRemovesTheLinkAndExitsCleanly) {
  Start({});
  // Gives up this side of the terminal first, so the stop is tested with no client attached.
  line_.Close();
  EXPECT_EQ(sim_->Stop(), 0);
  struct stat st {};
  EXPECT_NE(lstat(sim_->LinkPath().c_str(), &st), 0);
  Truth t;
  // The truth has to stay readable after the program has ended.
  EXPECT_TRUE(sim_->ReadTruth(t));
}

TEST_F(SimProgram, StaleLinkIsReplaced) {
  // Creates the runner without starting it: its link path is already known, so the test can put
  // something there first.
  sim_ = std::make_unique<EcuSimRunner>();
  ASSERT_EQ(symlink("/nonexistent/ttyOld", sim_->LinkPath().c_str()), 0);
  ASSERT_TRUE(sim_->Start()) << sim_->Error();
  EXPECT_TRUE(line_.Open(sim_->LinkPath()));
  // Reads the target stored in the link, which must no longer be the old one.
  EXPECT_NE(std::filesystem::read_symlink(sim_->LinkPath()), "/nonexistent/ttyOld");
}

TEST_F(SimProgram, FileInPlaceOfTheLinkIsLeftAlone) {
  sim_ = std::make_unique<EcuSimRunner>();
  // The temporary stream is destroyed at the end of the statement, so the text is in the file
  // before the program starts.
  std::ofstream(sim_->LinkPath()) << "keep me";
  EXPECT_FALSE(sim_->Start());
  EXPECT_NE(sim_->StderrText().find("not a symbolic link"), std::string::npos);
  std::ifstream in(sim_->LinkPath());
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

struct CycleCase {
  const char* name;
  bool loop;
};
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class SimCycle : public SimProgram, public ::testing::WithParamInterface<CycleCase> {};

// At 2000 trace seconds per wall second UDDS (1369 s, 11.990 km) is over within a second.
TEST_P(SimCycle, TraceEndsIdlingOrStartsAgain) {
  const CycleCase& c = GetParam();
  std::vector<std::string> options = {"--cycle", DRIVE_CYCLES_DIR "/udds.csv", "--rate", "2000",
                                      "--no-pacing"};
  if (c.loop) options.push_back("--loop");
  Start(options);
  // 1400 lies past the end of the 1369 s trace, so the first pass is over; at rate 2000 that takes
  // about 0.7 s.
  WaitFor([](const Truth& t) { return t.traceTimeS > 1400; });
  ASSERT_EQ(Exchange().size(), kRequestSize + kReplySize);
  const Truth t = WaitFor([](const Truth& t) { return t.replies == 1; });
  constexpr double kPassKm = 11.99024;
  if (c.loop) {
    // Only whole passes are known exactly, so the distance is held between two multiples. At 3000
    // s, floor(3000 / 1369) = 2 gives 23.98 to 35.97 km.
    const double passes = std::floor(t.traceTimeS / 1369);
    EXPECT_GE(t.traceDistanceKm, passes * kPassKm - 1e-4);
    EXPECT_LE(t.traceDistanceKm, (passes + 1) * kPassKm + 1e-4);
  } else {
    // After a single pass the distance must stop growing while the trace time runs on.
    EXPECT_NEAR(t.traceDistanceKm, kPassKm, 1e-4);
    EXPECT_EQ(t.last.speedKmh, 0);
    EXPECT_EQ(t.last.rpm, 800);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCycle,
                         ::testing::Values(CycleCase{"Once", false}, CycleCase{"Looped", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCommandCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
void PrintTo(const BadCommandCase& c, std::ostream* os) { *os << c.name; }

class SimCommandLine : public ::testing::TestWithParam<BadCommandCase> {};

TEST_P(SimCommandLine, BadOptionExitsWith2AndSaysWhy) {
  std::string out, err;
  EXPECT_EQ(EcuSimRunner::RunToExit(GetParam().args, out, err), 2);
  // Looks for a part of the message, so text printed around it does not matter.
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimCommandLine,
    ::testing::Values(
        BadCommandCase{"NoLink", {"--speed", "10"}, "--link PATH is required"},
        BadCommandCase{"Unknown", {"--link", "/tmp/x", "--turbo"}, "unknown option '--turbo'"},
        BadCommandCase{"BadRate", {"--link", "/tmp/x", "--rate", "-1"}, "--rate '-1'"},
        BadCommandCase{"BadWindow", {"--link", "/tmp/x", "--hangup", "3"}, "AT_S:DUR_S"},
        BadCommandCase{"BadAdapterLatency", {"--link", "/tmp/x", "--adapter-latency-ms", "300"},
                       "--adapter-latency-ms '300'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimCommandLineFile, MissingCycleFileIsAClearError) {
  EcuSimRunner sim({"--cycle", "/nonexistent/cycle.csv"});
  EXPECT_FALSE(sim.Start());
  EXPECT_NE(sim.StderrText().find("cannot read /nonexistent/cycle.csv"), std::string::npos)
      << sim.StderrText();
  // The program has already ended by itself, and Stop still reports its status: 1 for an
  // unreadable file, against 2 for a bad option.
  EXPECT_EQ(sim.Stop(), 1);
}

TEST(SimCommandLineHelp, HelpDocumentsEveryOption) {
  std::string out, err;
  ASSERT_EQ(EcuSimRunner::RunToExit({"--help"}, out, err), 0);
  EXPECT_EQ(err, "");
  for (const char* option :
       {"--link", "--no-echo", "--no-pacing", "--latency-ms", "--adapter-latency-ms", "--cycle",
        "--speed", "--rate", "--loop", "--ambient", "--seed", "--noise-rate",
        "--bad-checksum-rate", "--short-frame-rate", "--silence", "--flood", "--hangup",
        "--truth", "--help,", "--version"}) {
    // The two spaces before and the one after match a whole option name at its entry in the list.
    // --help carries a comma because its entry goes on after the name.
    EXPECT_NE(out.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
}

struct VersionCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class SimCommandLineVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SimCommandLineVersion, PrintsTheProjectVersionOnStdoutWithStatus0) {
  std::string out, err;
  EXPECT_EQ(EcuSimRunner::RunToExit(GetParam().args, out, err), 0);
  // The adjacent literals join at compile time, so the output must match to the last character,
  // newline included.
  EXPECT_EQ(out, "ecu-sim " NIVRA_VERSION "\n");
  EXPECT_EQ(err, "");
}

// Like --help, --version needs no link and wins over the other options.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCommandLineVersion,
    ::testing::Values(VersionCase{"Alone", {"--version"}},
                      VersionCase{"AmongOtherOptions", {"--speed", "10", "--version", "--bogus"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
