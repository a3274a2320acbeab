#include "src/ReadThread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "tests/hang_guard.h"
#include "tests/fakes/manual_clock.h"
#include "tests/fakes/scripted_line.h"

namespace {

using Values = std::array<uint8_t, 8>;

// The eight reply bytes for an engine at `rpm` (quarter steps), `speedKmh` and an injector
// pulse of `injSteps` × 0.256 ms; the other values are ordinary ones.
Values EngineAt(double rpm, int speedKmh, int injSteps) {
  const int quarters = int(rpm * 4);
  return {uint8_t(quarters >> 8), uint8_t(quarters & 0xFF), uint8_t(speedKmh), uint8_t(injSteps),
          0x82, 0xAF, 0x33, 0x64};
}

// The virtual clock the reader sleeps on. Each sleep is recorded, moves virtual time, and
// gives up the CPU for a moment, since the reader runs at real-time priority.
class SleepRecordingClock : public fakes::ManualClock {
 public:
  using ManualClock::ManualClock;
  void SleepMs(uint32_t ms) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(ms);
    }
    ManualClock::SleepMs(ms);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  std::vector<uint32_t> Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<uint32_t> sleeps_;
};

// The ECU at the far end of the scripted line: answers each complete request with the next
// scripted cycle. A cycle with no values stays silent (the read times out); a cycle with a
// tick moves the clock there first, as if that much time had passed on the road. Once the
// script is used up it answers with `steady` values, or stays silent when there are none.
class ScriptedEcu {
 public:
  struct Cycle {
    std::optional<Values> values;
    std::optional<uint32_t> atMs;
  };

  explicit ScriptedEcu(fakes::ManualClock& clock) : clock_(clock) {}

  void Good(const Values& values, std::optional<uint32_t> atMs = {}) { Push({values, atMs}); }
  void Silent(int cycles = 1) {
    for (int i = 0; i < cycles; ++i) Push({});
  }
  void Steady(std::optional<Values> values) {
    std::lock_guard lock(mutex_);
    steady_ = values;
  }

  fakes::ScriptedLine::Responder Responder() {
    return [this](const std::vector<uint8_t>& moved) { return Answer(moved); };
  }

 private:
  void Push(const Cycle& cycle) {
    std::lock_guard lock(mutex_);
    cycles_.push_back(cycle);
  }

  std::vector<uint8_t> Answer(const std::vector<uint8_t>& moved) {
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), moved.begin(), moved.end());
    if (received_.size() < 4 || received_.size() < size_t(received_[3]) + 5) return {};
    received_.clear();
    Cycle cycle{steady_, {}};
    if (!cycles_.empty()) {
      cycle = cycles_.front();
      cycles_.pop_front();
    }
    if (cycle.atMs) clock_.Set(*cycle.atMs);
    return cycle.values ? fakes::EcuReply(*cycle.values) : std::vector<uint8_t>{};
  }

  fakes::ManualClock& clock_;
  std::mutex mutex_;
  std::deque<Cycle> cycles_;
  std::optional<Values> steady_;
  std::vector<uint8_t> received_;
};

void ExpectCounter(const TripCounter& c, double km, double injMs, double hours) {
  EXPECT_NEAR(c.distanceKm, km, 1e-12);
  EXPECT_NEAR(c.injectorMs, injMs, 1e-9);
  EXPECT_NEAR(c.hours, hours, 1e-15);
}

void ExpectZero(const TripCounter& c) { ExpectCounter(c, 0, 0, 0); }

// One notification as the main thread saw it, with the line's counters as they stood when
// the reader queued it (the reader waits there, so they hold still).
struct Notice {
  bool data = false;
  int32_t status = 0;
  int opens = 0;
  int closes = 0;
  int lineSettings = 0;
  size_t sleeps = 0;  // sleeps the reader had taken by then
};

class ReaderTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kStartMs = 5000;

  ReaderTest() : ecu(clock) {
    platform::SetSynchronizeWakeup([this] { ++queued; });
    line.SetEcho(true);
    line.SetResponder(ecu.Responder());
    reader = std::make_unique<TReadThread>(&view, line, clock, random);
    reader->portName = "/dev/ttyECU";
    reader->report = [this](const std::string& text) {
      std::lock_guard lock(reportsMutex);
      reports.push_back(text);
    };
  }

  std::vector<std::string> Reports() {
    std::lock_guard lock(reportsMutex);
    return reports;
  }

  ~ReaderTest() override {
    reader.reset();  // stops the thread, running its last notification
    platform::SetSynchronizeWakeup({});
  }

  // For tests of Integrate on the test's own thread: the thread itself is never started.
  void OpenByHand() {
    ASSERT_TRUE(reader->ecu.Open(false, reader->portName));
    ASSERT_TRUE(reader->ecu.Configure());
  }

  // Waits (with a generous bound) until `done` holds, running notifications meanwhile.
  bool DrainUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (platform::CheckSynchronize()) ++drained;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  // Waits until the reader has queued its next notification, runs `whileWaiting` (the reader
  // is blocked then), runs the notification and returns it. dataReady is cleared again after,
  // as the refresh tick does.
  Notice Next(const std::function<void()>& whileWaiting = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (queued == drained) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no notification";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    Notice notice;
    notice.opens = line.OpenCalls();
    notice.closes = line.CloseCalls();
    notice.lineSettings = line.LineSettingsCalls();
    notice.sleeps = clock.Sleeps().size();
    if (whileWaiting) whileWaiting();
    EXPECT_TRUE(platform::CheckSynchronize());
    ++drained;
    notice.data = view.dataReady;
    notice.status = view.linkStatus;
    view.dataReady = false;
    return notice;
  }

  std::vector<uint32_t> SleepsBetween(const Notice& from, const Notice& to) const {
    const auto all = clock.Sleeps();
    return {all.begin() + from.sleeps, all.begin() + to.sleeps};
  }

  SleepRecordingClock clock{kStartMs};
  fakes::ScriptedLine line{clock};
  ScriptedEcu ecu;
  platform::SystemRandom random;
  TLinkView view;
  std::unique_ptr<TReadThread> reader;
  std::atomic<int> queued{0};  // notifications the reader has queued
  int drained = 0;             // notifications run on this thread
  std::mutex reportsMutex;
  std::vector<std::string> reports;  // what the reader told the user
};

// --- integration of one cycle ---

TEST(CycleIncrementTest, WorkedExampleOfAQuarterSecond) {
  EngineSample sample;
  sample.speedKmh = 72;
  sample.rpm = 3000;
  sample.injMs = 4.0;
  const TripCounter inc = CycleIncrement(sample, 250);
  EXPECT_NEAR(inc.distanceKm, 0.005, 1e-15);
  EXPECT_NEAR(inc.injectorMs, 50, 1e-12);
  EXPECT_NEAR(inc.hours, 1.0 / 14400, 1e-18);
}

TEST_F(ReaderTest, SecondGoodCycleAddsItsIntervalToFourCountersNotTraffic) {
  // 72 km/h, 3000 rpm, 16 × 0.256 = 4.096 ms, 250 ms apart: 0.005 km, 51.2 ms, 1/14400 h.
  OpenByHand();
  clock.Set(9750);
  ecu.Good(EngineAt(3000, 72, 16));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  clock.Set(10000);
  ecu.Good(EngineAt(3000, 72, 16));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  const LiveData& d = reader->liveData;
  for (const TripCounter* c : {&d.currentCounter, &d.tripCounter, &d.totalCounter, &d.tankCounter})
    ExpectCounter(*c, 0.005, 51.2, 1.0 / 14400);
  ExpectZero(d.trafficCounter);
  EXPECT_EQ(reader->lastTick, 10000u);
}

TEST_F(ReaderTest, FirstGoodCycleOnlyRecordsItsTick) {
  OpenByHand();
  reader->liveData.totalCounter = {100, 2000, 3};  // as loaded from the settings file
  clock.Set(123456);
  ecu.Good(EngineAt(3000, 90, 20));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  EXPECT_EQ(reader->lastTick, 123456u);
  ExpectCounter(reader->liveData.totalCounter, 100, 2000, 3);
  ExpectZero(reader->liveData.currentCounter);
  EXPECT_DOUBLE_EQ(reader->liveData.sample.speedKmh, 90);
}

TEST_F(ReaderTest, FailedCycleChangesNothing) {
  OpenByHand();
  clock.Set(20000);
  ecu.Good(EngineAt(3000, 72, 16));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  const LiveData before = reader->liveData;
  ecu.Silent();
  EXPECT_EQ(reader->Integrate(), kStatusNoReply);
  EXPECT_EQ(reader->lastTick, 20000u);
  EXPECT_DOUBLE_EQ(reader->liveData.sample.rpm, before.sample.rpm);
  ExpectZero(reader->liveData.totalCounter);
}

struct TrafficCase {
  int speedKmh;
  bool toTraffic;
};

class TrafficThresholdTest : public ReaderTest, public ::testing::WithParamInterface<TrafficCase> {};

TEST_P(TrafficThresholdTest, OnlySpeedsStrictlyBelowSevenCountAsTraffic) {
  OpenByHand();
  clock.Set(30000);
  ecu.Good(EngineAt(800, GetParam().speedKmh, 10));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  clock.Set(31000);
  ecu.Good(EngineAt(800, GetParam().speedKmh, 10));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  const LiveData& d = reader->liveData;
  ExpectCounter(d.totalCounter, GetParam().speedKmh / 3600.0, 2.56 * 800 / 60, 1.0 / 3600);
  if (GetParam().toTraffic)
    ExpectCounter(d.trafficCounter, d.totalCounter.distanceKm, d.totalCounter.injectorMs, d.totalCounter.hours);
  else
    ExpectZero(d.trafficCounter);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TrafficThresholdTest,
                         ::testing::Values(TrafficCase{0, true}, TrafficCase{6, true}, TrafficCase{7, false},
                                           TrafficCase{8, false}));

TEST_F(ReaderTest, TickWrapBetweenCyclesGivesTheTrueInterval) {
  OpenByHand();
  clock.Set(4294967000u);
  ecu.Good(EngineAt(3000, 36, 10));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  clock.Set(200);
  ecu.Good(EngineAt(3000, 36, 10));
  ASSERT_EQ(reader->Integrate(), kStatusGood);
  const double hours = 496 * 0.001 / 3600;
  ExpectCounter(reader->liveData.tripCounter, 36 * hours, 2.56 * 60 * 3000 * hours, hours);
}

// --- the running thread ---

TEST_F(ReaderTest, AfterATenMinuteOutageTheNextGoodCycleAddsTheWholeOutageAtItsOwnValues) {
  ecu.Good(EngineAt(3000, 72, 16));
  ecu.Silent(3);
  ecu.Good(EngineAt(2000, 50, 10), kStartMs + 600000);  // the road moved on 10 minutes
  reader->Resume();
  EXPECT_TRUE(Next().data);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Next().status, kStatusNoReply);
  ExpectZero(view.liveData.tripCounter);
  ASSERT_TRUE(Next().data);
  ExpectCounter(view.liveData.tripCounter, 50.0 / 6, 2.56 * 60 * 2000 / 6, 1.0 / 6);
  EXPECT_DOUBLE_EQ(view.liveData.sample.speedKmh, 50);
}

TEST_F(ReaderTest, SleepsFiftyAfterGoodAndTwoHundredAfterFailedCycles) {
  ecu.Good(EngineAt(3000, 72, 16));
  ecu.Silent();
  ecu.Good(EngineAt(3000, 72, 16));
  reader->Resume();
  const Notice first = Next();
  EXPECT_TRUE(first.data);
  EXPECT_EQ(Next().status, kStatusNoReply);
  const Notice third = Next();
  EXPECT_TRUE(third.data);
  EXPECT_EQ(first.sleeps, 0u);  // the port opened at once: no wait before the first cycle
  EXPECT_EQ(SleepsBetween(first, third), (std::vector<uint32_t>{50, 200}));
}

TEST_F(ReaderTest, FiveFailuresDoNotReconnectTheSixthDoesOnTheNextPass) {
  ecu.Silent(7);
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  Notice sixth;
  for (int i = 0; i < 6; ++i) {
    sixth = Next();
    ASSERT_EQ(sixth.status, kStatusNoReply);
  }
  EXPECT_EQ(sixth.closes, 0);
  const Notice seventh = Next();  // its cycle ran on a closed, reopened, reconfigured port
  EXPECT_EQ(seventh.status, kStatusNoReply);
  EXPECT_EQ(seventh.closes, 1);
  EXPECT_EQ(seventh.opens, 2);
  EXPECT_EQ(seventh.lineSettings, 2);
  EXPECT_EQ(SleepsBetween(sixth, seventh), (std::vector<uint32_t>{200, 100}));
  const Notice eighth = Next();  // every further failure reconnects too
  EXPECT_TRUE(eighth.data);
  EXPECT_EQ(eighth.closes, 2);
  const Notice ninth = Next();
  EXPECT_TRUE(ninth.data);
  EXPECT_EQ(ninth.closes, 2);  // the good cycle reset the count
}

// The link is down once the reader gives the port up (the sixth failure in a row): told once
// per outage that follows good data, so that the counters are saved once, not on every
// failure, nor for a link that never came up.
TEST_F(ReaderTest, LinkDownAfterGoodData_ToldOncePerOutage) {
  std::atomic<int> told{0};
  reader->onLinkDown = [&] { ++told; };
  ecu.Silent(8);
  ecu.Good(EngineAt(3000, 72, 16));
  ecu.Good(EngineAt(3000, 72, 16));
  ecu.Silent(10);
  ecu.Good(EngineAt(3000, 72, 16));
  ecu.Silent(7);
  reader->Resume();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  EXPECT_EQ(told, 0) << "no good data yet";
  ASSERT_TRUE(Next().data);
  ASSERT_TRUE(Next().data);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  EXPECT_EQ(told, 0) << "five failures are a noisy line, not an outage";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(Next().data);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  EXPECT_EQ(told, 2);
}

// Settings read late name another port: the reader closes the one it has and polls that.
TEST_F(ReaderTest, ChangePort_TheReaderPollsTheNewPort) {
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  ASSERT_TRUE(Next().data);
  EXPECT_EQ(line.LastOpenedName(), "/dev/ttyECU");
  reader->ChangePort("/dev/ttyUSB7", false);
  Notice after = Next();
  ASSERT_TRUE(after.data);
  EXPECT_EQ(after.closes, 1);
  EXPECT_EQ(after.opens, 2);
  EXPECT_EQ(line.LastOpenedName(), "/dev/ttyUSB7");
}

TEST_F(ReaderTest, AGoodCycleBetweenFailuresResetsTheCount) {
  ecu.Silent(5);
  ecu.Good(EngineAt(3000, 72, 16));
  ecu.Silent(5);
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  ASSERT_TRUE(Next().data);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  const Notice after = Next();
  ASSERT_TRUE(after.data);
  EXPECT_EQ(after.closes, 0);
  EXPECT_EQ(after.opens, 1);
}

TEST_F(ReaderTest, FailedReopenFailsThatCycleThenRetriesTheOpenSilently) {
  constexpr int kFailedOpens = 12;
  ecu.Silent(6);
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  // The device goes away while the reader waits in its sixth failure.
  ASSERT_EQ(Next([&] { line.FailNextOpen(kFailedOpens); }).status, kStatusNoReply);
  const Notice failed = Next();
  EXPECT_EQ(failed.status, kStatusNotSent);  // the reopen failed, the cycle still ran
  EXPECT_EQ(failed.opens, 2);
  const Notice back = Next();  // no notification at all until the open works again
  EXPECT_TRUE(back.data);
  EXPECT_EQ(back.opens, 2 + kFailedOpens);
  // 200 after the failed cycle; then the pass that still reconnects waits 100 in the
  // reconnect and 100 for the failed open; then 100 for each further failed open.
  std::vector<uint32_t> expected{200};
  expected.insert(expected.end(), kFailedOpens - 1, 100);
  EXPECT_EQ(SleepsBetween(failed, back), expected);
}

// The device returns during the reconnect's 100 ms pause, after that pass's own open had
// failed: the reopened port must be read, not left open and idle.
TEST_F(ReaderTest, PortReopenedByAReconnectAfterAFailedOpenIsPolledAgain) {
  ecu.Silent(6);
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  ASSERT_EQ(Next([&] { line.FailNextOpen(2); }).status, kStatusNoReply);
  EXPECT_EQ(Next().status, kStatusNotSent);  // the reconnect's open failed
  const Notice back = Next();  // the next pass's open failed, its reconnect's open worked
  EXPECT_TRUE(back.data);
  EXPECT_EQ(back.opens, 4);
  EXPECT_TRUE(line.IsOpen());
}

TEST_F(ReaderTest, PortThatNeverOpensIsRetriedEveryHundredMsWithoutNotifications) {
  line.FailNextOpen(1000000);
  reader->Resume();
  ASSERT_TRUE(DrainUntil([&] { return line.OpenCalls() >= 20; }));
  const auto sleeps = clock.Sleeps();
  for (uint32_t ms : sleeps) EXPECT_EQ(ms, 100u);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(view.linkStatus, 0);
  EXPECT_FALSE(view.dataReady);
}

// --- telling the user why the link is down ---

std::string CannotOpen(int error) { return "cannot open the ECU port /dev/ttyECU: " + std::string(std::strerror(error)); }
const std::string kWorksAgain = "the ECU port /dev/ttyECU works again";

// Many retries say nothing new: a line for each new reason, and one when data flows again.
TEST_F(ReaderTest, OpenFailuresAreToldOncePerReasonAndTheReturnOnce) {
  line.FailNextOpen(30, ENOENT);
  line.FailNextOpen(30, EACCES);
  ecu.Silent(8);  // failed cycles and a reconnect on an open port are no open failures
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  EXPECT_EQ(Reports(), (std::vector<std::string>{CannotOpen(ENOENT), CannotOpen(EACCES)}));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Next().data);
  EXPECT_GT(line.OpenCalls(), 60);
  EXPECT_EQ(Reports(), (std::vector<std::string>{CannotOpen(ENOENT), CannotOpen(EACCES), kWorksAgain}));
}

// A port that flips between missing and refused on every retry (every 100 ms): each reason
// is told the first time, then one line a minute at most, on the reader's clock; the return
// of the link once.
TEST_F(ReaderTest, ReasonThatKeepsChangingIsToldAtMostOnceAMinute) {
  std::vector<uint32_t> toldAtMs;
  reader->report = [&](const std::string& text) {
    std::lock_guard lock(reportsMutex);
    reports.push_back(text);
    toldAtMs.push_back(clock.TickMs());
  };
  constexpr int kFlips = 1500;  // 300 s of retries
  for (int i = 0; i < kFlips; ++i) {
    line.FailNextOpen(1, ENOENT);
    line.FailNextOpen(1, EACCES);
  }
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  ASSERT_TRUE(Next().data);
  const std::vector<std::string> told = Reports();
  ASSERT_GE(told.size(), 4u);
  EXPECT_EQ(told[0], CannotOpen(ENOENT));
  EXPECT_EQ(told[1], CannotOpen(EACCES));
  EXPECT_EQ(told.back(), kWorksAgain);
  for (size_t i = 2; i + 1 < told.size(); ++i) {
    EXPECT_GE(toldAtMs[i] - toldAtMs[i - 1], 60000u) << "line " << i << ": " << told[i];
    EXPECT_NE(told[i], told[i - 1]) << "line " << i;
  }
  EXPECT_LE(told.size(), 2u + 300 / 60 + 1) << "at most a line a minute after the first two";
  ASSERT_TRUE(Next().data);
  EXPECT_EQ(Reports().size(), told.size()) << "the return is told once";
}

TEST_F(ReaderTest, ReopenOfAReconnectThatFailsIsToldAndSoIsTheReturn) {
  ecu.Silent(6);
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  ASSERT_EQ(Next([&] { line.FailNextOpen(5, EWOULDBLOCK); }).status, kStatusNoReply);
  EXPECT_EQ(Next().status, kStatusNotSent);
  EXPECT_EQ(Reports(), (std::vector<std::string>{CannotOpen(EWOULDBLOCK) + " (another program is using it)"}));
  ASSERT_TRUE(Next().data);
  ASSERT_TRUE(Next().data);
  EXPECT_EQ(Reports(), (std::vector<std::string>{CannotOpen(EWOULDBLOCK) + " (another program is using it)",
                                                 kWorksAgain}));
}

// No notification comes while the port will not open: the reason waits for the window to
// ask, the same on every retry, also once it is no longer told.
TEST_F(ReaderTest, LinkDownReason_OfAPortThatWillNotOpenIsItsToldLine) {
  EXPECT_EQ(reader->LinkDownReason(), "");
  line.FailNextOpen(1000000, EACCES);
  reader->Resume();
  ASSERT_TRUE(DrainUntil([&] { return Reports().size() == 1; }));
  EXPECT_EQ(reader->LinkDownReason(), CannotOpen(EACCES));
  const int opens = line.OpenCalls();
  ASSERT_TRUE(DrainUntil([&] { return line.OpenCalls() >= opens + 20; }));
  EXPECT_EQ(reader->LinkDownReason(), CannotOpen(EACCES));
  EXPECT_EQ(queued, 0);
}

// A reconnect whose reopen fails runs its cycle on a closed port: the open's failure is why.
TEST_F(ReaderTest, LinkDownReason_OfAFailedReopenIsTheOpensNotTheCycles) {
  ecu.Silent(6);
  reader->Resume();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next().status, kStatusNoReply);
  ASSERT_EQ(Next([&] { line.FailNextOpen(1000000, ENOENT); }).status, kStatusNoReply);
  std::string reason;
  ASSERT_EQ(Next([&] { reason = reader->LinkDownReason(); }).status, kStatusNotSent);
  EXPECT_EQ(reason, CannotOpen(ENOENT));
}

// Read while the reader waits in each notification: a failed cycle's reason, cleared by a
// good one.
TEST_F(ReaderTest, LinkDownReason_FollowsEachCycle) {
  const Values cruising = EngineAt(3000, 72, 16);
  ecu.Good(cruising);
  ecu.Silent();
  ecu.Steady(cruising);
  reader->Resume();
  std::string reason;
  const auto take = [&] { reason = reader->LinkDownReason(); };
  ASSERT_TRUE(Next(take).data);
  EXPECT_EQ(reason, "");
  ASSERT_EQ(Next(take).status, kStatusNoReply);
  EXPECT_EQ(reason, "no valid reply from the ECU");
  ASSERT_TRUE(Next(take).data);
  EXPECT_EQ(reason, "");
  ASSERT_TRUE(Next([&] { line.HangUp(); }).data);  // from now on no write moves a byte
  ASSERT_EQ(Next(take).status, kStatusNotSent);
  EXPECT_EQ(reason, "the request was not sent completely");
}

TEST_F(ReaderTest, DemoModeTellsNothingOfAMissingPort) {
  line.FailNextOpen(1);
  reader->demoMode = true;
  reader->Resume();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Next().data);
  EXPECT_TRUE(Reports().empty());
}

// The reason as the user reads it: the system's words, and what to do where it is clear.
struct ReasonCase {
  const char* name;
  const char* port;
  int error;
  std::optional<platform::DeviceAccess> access;  // as the port told it
  std::string text;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureTextTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(OpenFailureTextTest, NamesThePathAndTheReason) {
  EXPECT_EQ(OpenFailureText(GetParam().port, GetParam().error, GetParam().access), GetParam().text);
}

const platform::DeviceAccess kDialoutDevice{'c', 0660, "root", "dialout", false};
platform::DeviceAccess Device(unsigned permissions, const char* group, bool userInGroup = false) {
  return {'c', permissions, "root", group, userInGroup};
}
const std::string kDenied = "Permission denied";

INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenFailureTextTest,
    ::testing::Values(
        ReasonCase{"Missing", "/dev/ttyUSB9", ENOENT, std::nullopt,
                   "cannot open the ECU port /dev/ttyUSB9: " + std::string(std::strerror(ENOENT))},
        ReasonCase{"ComName", "COM3", ENOENT, std::nullopt,
                   "cannot open the ECU port COM3 (/dev/ttyS2): " + std::string(std::strerror(ENOENT))},
        ReasonCase{"PermissionNamesTheGroupThatMayReadAndWrite", "/dev/ttyUSB0", EACCES,
                   kDialoutDevice,
                   "cannot open the ECU port /dev/ttyUSB0: " + kDenied +
                       " (the device belongs to group dialout; add this user to it and log in again)"},
        // Joining root or tty would not help: the mode and owners are said instead.
        ReasonCase{"GroupThatMayNotUseTheDevice", "/dev/ttyUSB0", EACCES, Device(0600, "root"),
                   "cannot open the ECU port /dev/ttyUSB0: " + kDenied +
                       " (the device is crw------- root:root)"},
        ReasonCase{"GroupThatMayOnlyWrite", "/dev/pts/3", EACCES, Device(0620, "tty"),
                   "cannot open the ECU port /dev/pts/3: " + kDenied +
                       " (the device is crw--w---- root:tty)"},
        ReasonCase{"UserAlreadyInTheGroup", "/dev/ttyUSB0", EACCES, Device(0660, "dialout", true),
                   "cannot open the ECU port /dev/ttyUSB0: " + kDenied +
                       " (the device is crw-rw---- root:dialout)"},
        ReasonCase{"SpecialBits", "/dev/ttyUSB0", EACCES, Device(07604, "root"),
                   "cannot open the ECU port /dev/ttyUSB0: " + kDenied +
                       " (the device is crwS--Sr-T root:root)"},
        ReasonCase{"PermissionWithoutAKnownOwner", "/nonexistent/tty", EACCES, std::nullopt,
                   "cannot open the ECU port /nonexistent/tty: " + kDenied},
        // The group is advice only for a refused access.
        ReasonCase{"GroupOfAnotherReasonIsNotTold", "/dev/ttyUSB0", ENOENT, kDialoutDevice,
                   "cannot open the ECU port /dev/ttyUSB0: " + std::string(std::strerror(ENOENT))},
        ReasonCase{"Busy", "/dev/ttyUSB0", EBUSY, std::nullopt,
                   "cannot open the ECU port /dev/ttyUSB0: " + std::string(std::strerror(EBUSY)) +
                       " (another program is using it)"},
        // A title sequence and a line break in the name reach the terminal escaped.
        ReasonCase{"ControlCharactersInTheName", "/tmp/car\n\x1b]0;owned\x07", ENOENT, std::nullopt,
                   "cannot open the ECU port /tmp/car\\n\\e]0;owned\\a: " +
                       std::string(std::strerror(ENOENT))},
        ReasonCase{"CyrillicName", "/dev/serial/by-id/адаптер", ENOENT, std::nullopt,
                   "cannot open the ECU port /dev/serial/by-id/адаптер: " +
                       std::string(std::strerror(ENOENT))},
        ReasonCase{"ControlCharactersInTheOwners", "/dev/ttyUSB0", EACCES,
                   platform::DeviceAccess{'c', 0600, "x\x1b[2J", "y\r", false},
                   "cannot open the ECU port /dev/ttyUSB0: " + kDenied +
                       " (the device is crw------- x\\e[2J:y\\r)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, DemoModeWithoutAPortOpensOnTheSecondPassAndEveryCycleIsGood) {
  line.FailNextOpen(1);
  reader->demoMode = true;
  reader->portName = "";
  reader->Resume();
  for (int i = 0; i < 20; ++i) {
    const Notice notice = Next();
    ASSERT_TRUE(notice.data);
    ASSERT_EQ(notice.status, kStatusGood);
  }
  EXPECT_EQ(line.OpenCalls(), 1);  // the second open succeeds without touching the device
  EXPECT_TRUE(line.Writes().empty());
  EXPECT_EQ(clock.Sleeps().front(), 100u);
  EXPECT_GT(view.liveData.totalCounter.hours, 0);
}

TEST_F(ReaderTest, NotificationsRunOnTheMainThreadWhileTheReaderWaits) {
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (queued == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(queued, 1);
  const size_t writes = line.Writes().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a reader that would run on
  EXPECT_EQ(line.Writes().size(), writes);
  EXPECT_EQ(queued, 1);
  EXPECT_FALSE(view.dataReady);  // nothing reached the view before the main thread drained
  ASSERT_TRUE(platform::CheckSynchronize());
  ++drained;
  EXPECT_TRUE(view.dataReady);
  EXPECT_EQ(view.linkStatus, kStatusGood);
  EXPECT_DOUBLE_EQ(view.liveData.sample.speedKmh, 72);
}

// Clears under mainLock race the reader's integrations. Every cycle adds the same increment,
// so a counter must always hold a whole number of cycles in each of its three fields; a clear
// that interleaved with an addition would leave the fields at different counts.
TEST_F(ReaderTest, ClearsUnderTheLockNeverSplitACycle) {
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  const TripCounter step = CycleIncrement(EngineSample{3000, 72, 4.096, 0, 0, 0, 0}, 50);
  auto cycles = [](double value, double perCycle) {
    const double n = value / perCycle;
    EXPECT_NEAR(n, std::round(n), 1e-6);
    return std::lround(n);
  };
  int clears = 0;
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(Next().data);
    const LiveData& d = view.liveData;
    const long trip = cycles(d.tripCounter.hours, step.hours);
    EXPECT_EQ(cycles(d.tripCounter.distanceKm, step.distanceKm), trip);
    EXPECT_EQ(cycles(d.tripCounter.injectorMs, step.injectorMs), trip);
    EXPECT_EQ(d.totalCounter.hours, d.tankCounter.hours);  // never cleared: identical sums
    EXPECT_EQ(d.totalCounter.distanceKm, d.currentCounter.distanceKm);
    if (i % 3 == 0) {
      lib::Locker lock(&mainLock);
      reader->liveData.tripCounter = {};
      ++clears;
    }
  }
  EXPECT_GT(clears, 0);
  EXPECT_LT(view.liveData.tripCounter.hours, view.liveData.totalCounter.hours);
}

TEST_F(ReaderTest, PausedThreadHoldsNoLockAndTheTimePausedCountsNowhere) {
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  ASSERT_TRUE(Next().data);
  ASSERT_TRUE(Next().data);
  reader->Suspend();
  reader->Suspend();
  ASSERT_TRUE(DrainUntil([&] { return reader->Parked(); }));
  ASSERT_TRUE(mainLock.lo_cs.try_lock());  // a parked reader never holds mainLock
  mainLock.lo_cs.unlock();
  const double tripHoursBefore = reader->liveData.tripCounter.hours;
  clock.Advance(3600000);  // an hour asleep
  {
    lib::Locker lock(&mainLock);
    reader->RestartCurrent(clock.TickMs());
  }
  reader->Resume();  // one resume after two pauses runs again
  ASSERT_TRUE(Next().data);
  ASSERT_TRUE(Next().data);
  const LiveData& d = view.liveData;
  EXPECT_LE(d.currentCounter.hours, 2 * 50 / 3600000.0 + 1e-12);
  EXPECT_LE(d.tripCounter.hours - tripHoursBefore, 2 * 50 / 3600000.0 + 1e-12);
}

TEST_F(ReaderTest, TerminatedWhilePausedTheThreadEnds) {
  ecu.Steady(EngineAt(3000, 72, 16));
  reader->Resume();
  ASSERT_TRUE(Next().data);
  reader->Suspend();
  ASSERT_TRUE(DrainUntil([&] { return reader->Parked(); }));
  HangGuard guard("WaitFor after Terminate on a paused reader");
  reader->Terminate();
  reader->WaitFor();
  EXPECT_TRUE(reader->Finished());
  EXPECT_TRUE(line.IsOpen());  // leaving the loop does not close the port
}

TEST_F(ReaderTest, StopsWithinItsPassOnASilentLine) {
  ecu.Silent(1000);
  reader->Resume();
  EXPECT_EQ(Next().status, kStatusNoReply);
  reader->Terminate();
  reader->WaitFor();  // runs the notification of the pass in progress
  EXPECT_TRUE(reader->Finished());
  reader.reset();
  EXPECT_FALSE(line.IsOpen());  // destroying the thread releases the port
}

}  // namespace
