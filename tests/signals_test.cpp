#include "platform/signals_qt.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <vector>

using platform::ShutdownSignals;

class ShutdownSignalsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "signals_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  // Runs the event loop until `count` signals arrived or a generous deadline passed.
  void ProcessUntil(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
  }

  std::vector<int> received;
  ShutdownSignals::Handler record = [this](int signalNumber) { received.push_back(signalNumber); };
  static std::unique_ptr<QCoreApplication> app_;
};

std::unique_ptr<QCoreApplication> ShutdownSignalsTest::app_;

// The signal is raised before the event loop looks: it must wait in the pipe, not get lost,
// and the process must survive the signals it would otherwise die of.
TEST_F(ShutdownSignalsTest, EachSignalReachesTheHandlerInTheEventLoop) {
  ShutdownSignals catcher(record);
  ASSERT_TRUE(catcher.Install());
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    received.clear();
    ASSERT_EQ(raise(signalNumber), 0);
    EXPECT_TRUE(received.empty()) << "the handler must not run inside the signal handler";
    ProcessUntil(1);
    EXPECT_EQ(received, std::vector<int>{signalNumber});
  }
}

// A burst larger than the pipe holds must not block inside the signal handler.
TEST_F(ShutdownSignalsTest, FloodOfSignalsNeverBlocksAndIsDelivered) {
  ShutdownSignals catcher(record);
  ASSERT_TRUE(catcher.Install());
  for (int i = 0; i < 100000; ++i) raise(SIGTERM);
  ProcessUntil(1);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front(), SIGTERM);
}

TEST_F(ShutdownSignalsTest, SecondInstallInTheSameProcessIsBusy) {
  ShutdownSignals first(record);
  ShutdownSignals second(record);
  ASSERT_TRUE(first.Install());
  const bool installed = second.Install();
  const int error = errno;
  EXPECT_FALSE(installed);
  EXPECT_EQ(error, EBUSY);
}

TEST_F(ShutdownSignalsTest, DestructionRestoresWhatWasThereAndFreesTheSlot) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &saved), 0);
  {
    ShutdownSignals catcher(record);
    ASSERT_TRUE(catcher.Install());
  }
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &saved, nullptr);

  ShutdownSignals again(record);
  EXPECT_TRUE(again.Install());
}
