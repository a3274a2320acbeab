#include "platform/power_events_qt.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "tests/hang_guard.h"
#include "tests/shell/private_bus.h"

using platform::PowerEvents;
using shell_test::FakeBus;
using shell_test::Inhibitor;
using shell_test::PrivateBus;

namespace {

std::vector<QString> gQtMessages;

void RecordQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  gQtMessages.push_back(text);
}

// Runs the event loop until `done` holds or a generous deadline passed; returns `done()`.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Runs the event loop for a while, for tests that check that nothing happens.
void SpinFor(int ms) {
  SpinUntil([] { return false; }, ms);
}

}  // namespace

class PowerEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "power_events_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  void SetUp() override { gQtMessages.clear(); }

  void StartBus(bool withLogind) {
    std::string error;
    ASSERT_TRUE(bus.Start(withLogind, &error)) << error;
  }

  // `bus`: a connection, or the address of a bus to reach as the system bus is reached.
  template <typename Bus>
  std::unique_ptr<PowerEvents> MakeEvents(Bus bus, PowerEvents::StoppedProbe stopped = {}) {
    auto events = std::make_unique<PowerEvents>(
        bus,
        [this](int code) {
          delivered.push_back(code);
          heldAtDelivery.push_back(current->holdsInhibitor());
        },
        std::move(stopped));
    events->SetReporter([this](const std::string& line) { reported.push_back(line); });
    current = events.get();
    return events;
  }

  std::vector<Inhibitor> OurInhibitors() {
    std::vector<Inhibitor> ours;
    const auto all = bus.ListInhibitors();
    EXPECT_TRUE(all.has_value()) << "the mock logind did not answer";
    for (const Inhibitor& i : all.value_or(std::vector<Inhibitor>{})) {
      if (i.who == "Marlek trip computer") ours.push_back(i);
    }
    return ours;
  }

  PrivateBus bus;
  std::vector<int> delivered;
  std::vector<bool> heldAtDelivery;
  std::vector<std::string> reported;
  PowerEvents* current = nullptr;
  static std::unique_ptr<QCoreApplication> app_;
};

std::unique_ptr<QCoreApplication> PowerEventsTest::app_;

TEST_F(PowerEventsTest, StartTakesADelaySleepInhibitor) {
  StartBus(true);
  auto events = MakeEvents(bus.Connect());
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));
  const std::vector<Inhibitor> ours = OurInhibitors();
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].what, "sleep");
  EXPECT_EQ(ours[0].mode, "delay");
  EXPECT_FALSE(ours[0].why.isEmpty());
  EXPECT_TRUE(delivered.empty());
}

// The suspend code is delivered while the inhibitor still holds the sleep back; it is let go
// only afterwards, and taken again on the way back.
TEST_F(PowerEventsTest, SleepAndWakeDeliverCodesAndMoveTheInhibitor) {
  StartBus(true);
  auto events = MakeEvents(bus.Connect());
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));

  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 1; }));
  EXPECT_EQ(delivered[0], PowerEvents::kQuerySuspend);
  EXPECT_TRUE(heldAtDelivery[0]);
  EXPECT_FALSE(events->holdsInhibitor());
  EXPECT_TRUE(SpinUntil([&] { return OurInhibitors().empty(); }))
      << "logind still sees the inhibitor after the suspend code";

  ASSERT_TRUE(bus.EmitPrepareForSleep(false));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered[1], PowerEvents::kResumeSuspend);
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));
  EXPECT_EQ(OurInhibitors().size(), 1u);
}

// Every event is passed on (the window keeps the state); the inhibitor is never doubled.
TEST_F(PowerEventsTest, RepeatedEventsAreAllDeliveredAndHoldAtMostOneInhibitor) {
  StartBus(true);
  auto events = MakeEvents(bus.Connect());
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));

  for (bool sleeping : {false, true, true, false, false}) {
    ASSERT_TRUE(bus.EmitPrepareForSleep(sleeping));
  }
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 5; }));
  EXPECT_EQ(delivered, (std::vector<int>{7, 0, 0, 7, 7}));
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));
  SpinFor(300);
  EXPECT_EQ(OurInhibitors().size(), 1u);
}

// Only logind speaks for the machine: the same signal from any other peer is ignored.
TEST_F(PowerEventsTest, PrepareForSleepFromAnotherSenderIsIgnored) {
  StartBus(true);
  auto events = MakeEvents(bus.Connect());
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));

  QDBusConnection impostor = QDBusConnection::connectToBus(
      QString::fromStdString(bus.address()), QStringLiteral("impostor"));
  QDBusMessage fake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                 QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("PrepareForSleep"));
  fake << true;
  ASSERT_TRUE(impostor.send(fake));
  SpinFor(500);
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(events->holdsInhibitor());
  QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

// The reader thread may still be in a read cycle when the suspend code has been handled: the
// sleep waits until it has come to rest.
TEST_F(PowerEventsTest, SleepIsHeldBackUntilPollingHasStopped) {
  StartBus(true);
  bool stopped = false;
  auto events = MakeEvents(bus.Connect(), [&] { return stopped; });
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));

  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 1; }));
  SpinFor(300);
  EXPECT_TRUE(events->holdsInhibitor()) << "released while polling was still under way";
  stopped = true;
  EXPECT_TRUE(SpinUntil([&] { return !events->holdsInhibitor(); }, 5000));
  EXPECT_TRUE(SpinUntil([&] { return OurInhibitors().empty(); }));
}

// Polling that never comes to rest must not keep the machine awake.
TEST_F(PowerEventsTest, SleepIsHeldBackNoLongerThanTheLimit) {
  StartBus(true);
  auto events = MakeEvents(bus.Connect(), [] { return false; });
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));

  const auto emitted = std::chrono::steady_clock::now();
  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  ASSERT_TRUE(SpinUntil([&] { return !events->holdsInhibitor(); }, 20000));
  const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - emitted).count();
  EXPECT_GE(heldMs, PowerEvents::kMaxStopWaitMs);
}

// A wake-up while the sleep is still held back ends the wait; the inhibitor simply stays.
TEST_F(PowerEventsTest, WakeWhileWaitingForPollingKeepsTheInhibitor) {
  StartBus(true);
  auto events = MakeEvents(bus.Connect(), [] { return false; });
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));

  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  ASSERT_TRUE(bus.EmitPrepareForSleep(false));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered, (std::vector<int>{0, 7}));
  SpinFor(PowerEvents::kMaxStopWaitMs + 500);
  EXPECT_TRUE(events->holdsInhibitor());
  EXPECT_EQ(OurInhibitors().size(), 1u);
}

TEST_F(PowerEventsTest, ClosingTheObjectReleasesTheInhibitor) {
  StartBus(true);
  auto events = MakeEvents(bus.Connect());
  ASSERT_TRUE(events->Start());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }));
  events.reset();
  EXPECT_TRUE(SpinUntil([&] { return OurInhibitors().empty(); }));
}

TEST_F(PowerEventsTest, BusWithoutLogindGivesNoEventsAndPrintsNothing) {
  StartBus(false);
  qInstallMessageHandler(RecordQtMessage);
  auto events = MakeEvents(bus.Connect());
  EXPECT_TRUE(events->Start());
  SpinFor(1000);
  qInstallMessageHandler(nullptr);
  EXPECT_FALSE(events->holdsInhibitor());
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(gQtMessages.empty()) << gQtMessages.front().toStdString();
}

TEST_F(PowerEventsTest, NoBusAtAllIsSilentlyNoEvents) {
  qInstallMessageHandler(RecordQtMessage);
  {
    auto events = MakeEvents(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/nivra-test-bus"), QStringLiteral("nobus")));
    EXPECT_FALSE(events->Start());
    SpinFor(300);
    EXPECT_FALSE(events->holdsInhibitor());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
  qInstallMessageHandler(nullptr);
  EXPECT_TRUE(gQtMessages.empty()) << gQtMessages.front().toStdString();
}

// The system bus is reached by its address; with nothing listening there it stays as quiet as
// a connection that failed.
TEST_F(PowerEventsTest, NothingListeningAtTheAddressIsSilentlyNoEvents) {
  qInstallMessageHandler(RecordQtMessage);
  auto events = MakeEvents(QStringLiteral("unix:path=/nonexistent/nivra-test-bus"));
  EXPECT_FALSE(events->Start());
  SpinFor(300);
  qInstallMessageHandler(nullptr);
  EXPECT_FALSE(events->holdsInhibitor());
  EXPECT_TRUE(reported.empty()) << reported.front();
  EXPECT_TRUE(gQtMessages.empty()) << gQtMessages.front().toStdString();
}

// A hung bus daemon: the program goes on without power events, says so once however often it
// tries again, and takes them up when the daemon comes back.
TEST_F(PowerEventsTest, StoppedBusLeavesTheLoopRunningAndEventsComeOnceItAnswers) {
  StartBus(true);
  ASSERT_TRUE(bus.Stop());
  auto events = MakeEvents(QString::fromStdString(bus.address()));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(events->Start());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  // Long enough for a second attempt to time out; a 50 ms timer would tick about 200 times.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  SpinFor(PowerEvents::kAnswerDeadlineMs * 2 + PowerEvents::kRetryMs + 2000);
  EXPECT_GT(ticks, 50) << "the event loop was held up";
  EXPECT_FALSE(events->holdsInhibitor());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(bus.address()), std::string::npos) << reported[0];

  ASSERT_TRUE(bus.Continue());
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); }, 30000))
      << "no inhibitor after the bus came back";
  EXPECT_EQ(OurInhibitors().size(), 1u);
  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 1; }));
  EXPECT_EQ(delivered[0], PowerEvents::kQuerySuspend);
  EXPECT_EQ(reported.size(), 1u);
}

// A broken daemon at the system bus's address, in each address form: the event loop keeps
// running, one line names the address and the stage it stopped at, however often it is tried.
struct StallCase {
  const char* name;
  FakeBus::Transport transport;
  FakeBus::Script script;
  const char* before;  // entries ahead of the fake one in the address list
  const char* says;
};
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StallingBus : public PowerEventsTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallingBus, LoopRunsOnAndOneLineIsSaid) {
  HangGuard guard("the event loop was held by a stalling bus", std::chrono::seconds(90));
  FakeBus fake(GetParam().transport, GetParam().script);
  ASSERT_FALSE(fake.address().empty()) << "no listening socket";
  const std::string address = GetParam().before + fake.address();
  auto events = MakeEvents(QString::fromStdString(address));

  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  const auto started = std::chrono::steady_clock::now();
  events->Start();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // Two attempts; a 50 ms timer would tick well over 200 times meanwhile.
  SpinFor(PowerEvents::kAnswerDeadlineMs * 2 + PowerEvents::kRetryMs + 2000);
  EXPECT_GT(ticks, 50) << "the event loop was held up";
  EXPECT_FALSE(events->holdsInhibitor());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(address), std::string::npos) << reported[0];
  EXPECT_NE(reported[0].find(GetParam().says), std::string::npos) << reported[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StallingBus,
    ::testing::Values(
        StallCase{"LoginThenNoHello", FakeBus::Transport::kUnixPath,
                  FakeBus::Script::kLoginThenStall, "", "does not answer Hello"},
        StallCase{"AbstractLoginThenNoHello", FakeBus::Transport::kUnixAbstract,
                  FakeBus::Script::kLoginThenStall, "", "does not answer Hello"},
        StallCase{"SilentTcp", FakeBus::Transport::kTcp, FakeBus::Script::kSilent, "",
                  "does not answer the login"},
        StallCase{"OkWithoutLineEnd", FakeBus::Transport::kUnixPath,
                  FakeBus::Script::kOkWithoutLineEnd, "", "does not answer the login"},
        // libdbus takes the first entry that connects; here the live one is second.
        StallCase{"SilentTcpAfterADeadEntry", FakeBus::Transport::kTcp, FakeBus::Script::kSilent,
                  "unix:path=/nonexistent/nivra-test-bus;", "does not answer the login"}),
    [](const auto& info) { return std::string(info.param.name); });

// No daemon yet at the system bus's socket (it starts after the program): nothing is said,
// and the power events come once it listens there.
TEST_F(PowerEventsTest, BusThatComesUpLaterAtTheSamePathGivesEvents) {
  shell_test::TempDir dir;
  const std::string address = "unix:path=" + (dir / "system_bus_socket");
  auto events = MakeEvents(QString::fromStdString(address));
  EXPECT_FALSE(events->Start());
  SpinFor(500);

  std::string error;
  ASSERT_TRUE(bus.Start(true, &error, address)) << error;
  ASSERT_EQ(bus.address().rfind(address, 0), 0u) << bus.address();
  ASSERT_TRUE(SpinUntil([&] { return events->holdsInhibitor(); },
                        PowerEvents::kRetryMs + 20000))
      << "no inhibitor after the bus came up";
  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 1; }));
  EXPECT_EQ(delivered[0], PowerEvents::kQuerySuspend);
  EXPECT_TRUE(reported.empty()) << reported.front();
}

// A daemon that answers the probe's login and Hello, then only the login of Qt D-Bus's own
// connection: that connection never comes. The event loop runs on, and one line is said
// however often it is tried.
TEST_F(PowerEventsTest, BusThatStallsQtsOwnConnectionLeavesTheLoopRunning) {
  HangGuard guard("the event loop was held by Qt D-Bus's connection", std::chrono::seconds(90));
  FakeBus fake(FakeBus::Transport::kUnixPath, FakeBus::Script::kHelloOnceThenStall);
  ASSERT_FALSE(fake.address().empty()) << "no listening socket";
  auto events = MakeEvents(QString::fromStdString(fake.address()));

  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  EXPECT_TRUE(events->Start());
  // The connection's deadline and two retries; a 50 ms timer would tick about 400 times.
  SpinFor(PowerEvents::kAnswerDeadlineMs * 2 + PowerEvents::kRetryMs * 2 + 2000);
  EXPECT_GT(ticks, 100) << "the event loop was held up";
  EXPECT_FALSE(events->holdsInhibitor());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(fake.address()), std::string::npos) << reported[0];
  EXPECT_NE(reported[0].find("does not answer Hello"), std::string::npos) << reported[0];
}
