// The main window together with its reader thread's master counters: what the reader starts
// from, what the driver's commands do to it while it integrates, and what the exit save takes
// from it. The reader reads a scripted line that answers every request.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "src/Main_unit.h"
#include "tests/fakes/manual_clock.h"
#include "tests/fakes/no_port.h"
#include "tests/fakes/scripted_line.h"
#include "tests/support/pump_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_environment.h"

struct TNIVRA_MainFormInspector {
  static TReadThread& Thread(TNIVRA_MainForm& form) { return *form.readThread; }
};

namespace {

using namespace std::chrono_literals;

// 750 rpm, 60 km/h, 2.56 ms: an engine that gives every interval a non-zero increment.
constexpr std::array<uint8_t, 8> kCruising = {0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64};

// A K-line to an ECU that answers every request with kCruising. Once it has answered
// `holdAtRequest` requests (0: never) every read waits in real time until LetGo, so a test can
// catch the reader in the middle of a cycle.
class EcuLine : public fakes::ScriptedLine {
 public:
  explicit EcuLine(fakes::ManualClock& clock, int holdAtRequest = 0)
      : ScriptedLine(clock), holdAtRequest_(holdAtRequest) {
    SetEcho(true);
    SetResponder([this, answer = fakes::AnswerEachRequest([] { return kCruising; })](
                     const std::vector<uint8_t>& moved) {
      std::vector<uint8_t> reply = answer(moved);
      if (!reply.empty() && ++answered_ == holdAtRequest_) {
        std::lock_guard lock(holdMutex_);
        held_ = true;
      }
      return reply;
    });
  }

  int Answered() const { return answered_.load(); }
  bool ReaderWaits() const { return readerWaits_.load(); }
  void LetGo() {
    std::lock_guard lock(holdMutex_);
    held_ = false;
    letGo_.notify_all();
  }

  int Read(int handle, uint8_t* buffer, int n) override {
    {
      std::unique_lock lock(holdMutex_);
      if (held_) readerWaits_ = true;
      letGo_.wait(lock, [this] { return !held_; });
    }
    return ScriptedLine::Read(handle, buffer, n);
  }

 private:
  const int holdAtRequest_;
  std::atomic<int> answered_{0};
  std::atomic<bool> readerWaits_{false};
  std::mutex holdMutex_;
  std::condition_variable letGo_;
  bool held_ = false;
};

struct StoredCounter {
  const char* section;
  TripCounter LiveData::*counter;
};
const std::vector<StoredCounter> kStoredCounters = {{"Total", &LiveData::totalCounter},
                                                    {"Trip", &LiveData::tripCounter},
                                                    {"Traffic", &LiveData::trafficCounter},
                                                    {"Tank", &LiveData::tankCounter}};

// Each stored counter with figures of its own, as the settings file holds them.
constexpr const char* kCountersFile =
    "[Main]\nCOM=/dev/ttyECU\n"
    "[Total]\ninj=15000000\ntrip=1000.5\ntime=20.25\n"
    "[Trip]\ninj=150000\ntrip=10.5\ntime=0.25\n"
    "[Traffic]\ninj=60000\ntrip=2.5\ntime=0.5\n"
    "[Tank]\ninj=1875000\ntrip=125.5\ntime=2.75\n";

TripCounter FileCounter(const std::string& path, const char* section) {
  const platform::IniFile file(path);
  return {file.ReadFloat(section, "trip", -1), file.ReadFloat(section, "inj", -1),
          file.ReadFloat(section, "time", -1)};
}

class WindowReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { saveTickCount = 0; }
  void TearDown() override {
    if (line) line->LetGo();  // a test that stopped early may have left the reader held
    form.reset();
  }

  void Open(platform::SerialDevice& device, platform::Clock& clock) {
    form = std::make_unique<TNIVRA_MainForm>(
        nullptr, support::TestEnvironment(device, clock, random, settingsPath, reports));
  }
  void WriteSettings(const std::string& text) {
    std::ofstream(settingsPath, std::ios::binary) << text;
  }
  TReadThread& Thread() { return TNIVRA_MainFormInspector::Thread(*form); }

  support::TempDir folder{"window"};
  std::string settingsPath = folder / "nivra.ini";
  fakes::ManualClock lineClock;
  support::ShortRestClock shortRests;
  platform::SystemRandom random;
  fakes::NoPort noPort;
  std::unique_ptr<EcuLine> line;
  std::vector<std::string> reports;
  std::unique_ptr<TNIVRA_MainForm> form;  // last: the reader goes before what it uses
};

// The reader starts from the counters in the file, or its first good cycle would write over
// them: no notification has come yet, so the window's copy cannot have handed them over.
TEST_F(WindowReaderTest, Start_ReaderHoldsTheCountersOfTheFile) {
  WriteSettings(kCountersFile);
  Open(noPort, shortRests);
  lib::Locker lock(&mainLock);
  const LiveData& master = Thread().liveData;
  for (const StoredCounter& c : kStoredCounters) {
    SCOPED_TRACE(c.section);
    const TripCounter expected = FileCounter(settingsPath, c.section);
    EXPECT_EQ((master.*c.counter).distanceKm, expected.distanceKm);
    EXPECT_EQ((master.*c.counter).injectorMs, expected.injectorMs);
    EXPECT_EQ((master.*c.counter).hours, expected.hours);
  }
  EXPECT_FALSE(form->dataReady);
}

// The commands and the reader's good cycles meet on the master counters; a command without
// mainLock shows as a data race in the ThreadSanitizer build.
TEST_F(WindowReaderTest, CommandsWhileTheReaderIntegrates_ShareTheMasterCounters) {
  constexpr int kCycles = 200;
  const std::vector<std::pair<const char*, void (TNIVRA_MainForm::*)()>> commands = {
      {"reset", &TNIVRA_MainForm::Button1Click},
      {"refuel", &TNIVRA_MainForm::Button2Click},
      {"resume", &TNIVRA_MainForm::Button4Click},
  };
  for (const auto& [name, click] : commands) {
    SCOPED_TRACE(name);
    line = std::make_unique<EcuLine>(lineClock);
    Open(*line, shortRests);
    EXPECT_TRUE(support::PumpUntil([&, click = click] {
      (form.get()->*click)();
      return line->Answered() >= kCycles;
    }));
    {
      lib::Locker lock(&mainLock);
      EXPECT_GT(Thread().liveData.totalCounter.hours, 0.0) << "the reader integrated";
    }
    form.reset();
  }
}

// The reader is held inside its second cycle when the window closes; that cycle ends after the
// close began, and the exit save still holds its increment.
TEST_F(WindowReaderTest, ExitDuringACycle_SaveHoldsThatCycle) {
  WriteSettings(kCountersFile);
  line = std::make_unique<EcuLine>(lineClock, 2);
  Open(*line, lineClock);  // the rest between the two cycles is the interval: 50 ms, virtual
  ASSERT_TRUE(support::PumpUntil([&] { return line->ReaderWaits(); }));
  const EngineSample sample = form->liveData.sample;  // from the first cycle's notification
  ASSERT_EQ(sample.speedKmh, 60);
  TReadThread& reader = Thread();
  std::thread release([&] {
    while (!reader.Terminated()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);  // ample time for a save that does not wait
    line->LetGo();
  });
  form.reset();
  release.join();
  const TripCounter increment = CycleIncrement(sample, 50);
  ASSERT_GT(increment.distanceKm, 0.0);
  const std::vector<std::pair<const char*, TripCounter>> expected = {
      {"Total", {1000.5 + increment.distanceKm, 15000000 + increment.injectorMs, 20.25 + increment.hours}},
      {"Trip", {10.5 + increment.distanceKm, 150000 + increment.injectorMs, 0.25 + increment.hours}},
      {"Traffic", {2.5, 60000, 0.5}},  // 60 km/h is no traffic
      {"Tank", {125.5 + increment.distanceKm, 1875000 + increment.injectorMs, 2.75 + increment.hours}},
  };
  for (const auto& [section, counter] : expected) {
    SCOPED_TRACE(section);
    const TripCounter saved = FileCounter(settingsPath, section);
    EXPECT_NEAR(saved.distanceKm, counter.distanceKm, 1e-9);
    EXPECT_NEAR(saved.injectorMs, counter.injectorMs, 1e-6);
    EXPECT_NEAR(saved.hours, counter.hours, 1e-12);
  }
}

}  // namespace
