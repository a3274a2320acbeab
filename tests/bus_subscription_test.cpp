/*
 * Runs BusSubscription against a private bus and against a peer that stays silent. Begin reports
 * through a callback, so the tests pump the event loop until the outcome is there and only then
 * look at it. The fixture keeps that outcome and notes whether it came on the application's
 * thread. Busy asks one subscription about its attempt, while AnyUnfinished needs no object and so
 * still answers after the owner is gone.
 */
#include "platform/bus_subscription_qt.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "tests/hang_guard.h"
#include "tests/shell/private_bus.h"
#include "tests/support/pump_events.h"

using platform::BusSubscription;
using shell_test::FakeBus;
using shell_test::PrivateBus;
using support::PumpUntil;
using namespace std::chrono_literals;

namespace {

// The order is service, object path, interface, signal name. The signal carries one boolean: true
// before the machine sleeps, false after it wakes.
const BusSubscription::Signal kPrepareForSleep = {
    QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep")};

}  // namespace

class BusSubscriptionTest : public ::testing::Test {
 protected:
  // Qt allows one application object at a time, so the suite shares it. QCoreApplication keeps
  // references to argc and argv, which must outlive it; hence the statics.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "bus_subscription_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  // The callback writes into the fixture, and the thread it compares with is the one that made the
  // application, which also runs the tests.
  void Begin(BusSubscription& subscription, const std::string& address) {
    subscription.Begin(QString::fromStdString(address), [this](const BusSubscription::Result& r) {
      outcome = r;
      outcomeOnOwnersThread = QThread::currentThread() == app_->thread();
    });
  }

  // Empty means that no outcome has come yet, which is not the same as a failed attempt.
  std::optional<BusSubscription::Result> outcome;
  bool outcomeOnOwnersThread = false;
  static std::unique_ptr<QCoreApplication> app_;
};

std::unique_ptr<QCoreApplication> BusSubscriptionTest::app_;

TEST_F(BusSubscriptionTest, ConnectsAndDeliversTheSignalOnTheOwnersThread) {
  PrivateBus bus;
  std::string error;
  ASSERT_TRUE(bus.Start(true, &error)) << error;
  BusSubscription subscription(kPrepareForSleep);
  std::optional<bool> received;
  bool receivedOnOwnersThread = false;
  // A lambda connected without a context object runs directly in the emitting thread, so the
  // comparison shows where the signal was emitted.
  QObject::connect(&subscription, &BusSubscription::signalled, [&](bool value) {
    received = value;
    receivedOnOwnersThread = QThread::currentThread() == app_->thread();
  });

  Begin(subscription, bus.address());
  ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->connected) << outcome->error.toStdString();
  EXPECT_TRUE(outcomeOnOwnersThread);
  EXPECT_FALSE(subscription.Busy());
  EXPECT_TRUE(subscription.connection().isConnected());

  // Sent only once connected: a bus does not keep a signal for later subscribers.
  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  ASSERT_TRUE(PumpUntil([&] { return received.has_value(); }));
  EXPECT_TRUE(*received);
  EXPECT_TRUE(receivedOnOwnersThread);
}

// A peer that never answers Qt D-Bus's login: the attempt stays under way, the owner's loop
// runs on, and a second attempt is not started beside it. Once the peer goes, the attempt
// returns and says why it did not connect.
TEST_F(BusSubscriptionTest, PeerThatNeverAnswersLeavesTheAttemptUnderWayAndTheLoopRunning) {
  // If Begin or the loop blocked, the time limits of PumpUntil would not be reached, so the guard
  // watches from outside.
  HangGuard guard("the owner's thread waited for a connection", std::chrono::seconds(60));
  auto fake = std::make_unique<FakeBus>(FakeBus::Transport::kUnixPath, FakeBus::Script::kSilent);
  ASSERT_FALSE(fake->address().empty()) << "no listening socket";
  BusSubscription subscription(kPrepareForSleep);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // In the two seconds pumped below this gives about 40 ticks; asking for more than 20 leaves room
  // for a slow machine.
  ticker.start(50);

  Begin(subscription, fake->address());
  bool secondOutcome = false;
  subscription.Begin(QString::fromStdString(fake->address()),
                     [&](const BusSubscription::Result&) { secondOutcome = true; });
  // The condition is never true, so this pumps for the full time.
  PumpUntil([] { return false; }, 2s);
  EXPECT_GT(ticks, 20) << "the event loop was held up";
  EXPECT_FALSE(outcome.has_value());
  EXPECT_TRUE(subscription.Busy());
  EXPECT_TRUE(BusSubscription::AnyUnfinished());

  // The attempt can end only now, when its peer goes away.
  fake.reset();
  ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }, 40s))
      << "the attempt did not return once the peer went";
  EXPECT_FALSE(outcome->connected);
  EXPECT_FALSE(outcome->error.isEmpty());
  EXPECT_TRUE(outcomeOnOwnersThread);
  EXPECT_FALSE(subscription.Busy());
  EXPECT_FALSE(BusSubscription::AnyUnfinished());
  EXPECT_FALSE(secondOutcome) << "a second attempt was started beside the first";
}

// The owner may go while its attempt is under way: the attempt's late outcome goes nowhere.
TEST_F(BusSubscriptionTest, OwnerThatGoesWhileAnAttemptIsUnderWayGetsNoOutcome) {
  auto fake = std::make_unique<FakeBus>(FakeBus::Transport::kUnixPath, FakeBus::Script::kSilent);
  ASSERT_FALSE(fake->address().empty()) << "no listening socket";
  auto subscription = std::make_unique<BusSubscription>(kPrepareForSleep);
  Begin(*subscription, fake->address());
  PumpUntil([] { return false; }, 300ms);
  // Without an attempt under way the rest would prove nothing.
  ASSERT_TRUE(BusSubscription::AnyUnfinished());
  // The owner goes before the peer, so the attempt ends with nobody left to tell.
  subscription.reset();
  fake.reset();
  EXPECT_TRUE(PumpUntil([] { return !BusSubscription::AnyUnfinished(); }, 40s))
      << "the attempt did not return once the peer went";
  // Gives a callback that is still queued the chance to run, so that the empty outcome below means
  // something.
  PumpUntil([] { return false; }, 300ms);
  EXPECT_FALSE(outcome.has_value());
}
