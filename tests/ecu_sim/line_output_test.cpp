// The paced output on a pipe, with the times given by the test.

#include "tools/ecu-sim/line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <limits>

#include <gtest/gtest.h>

namespace ecusim {
namespace {

class LineOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  Bytes Drain() {
    Bytes got;
    uint8_t buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) got.insert(got.end(), buffer, buffer + n);
    return got;
  }

  int WriteEnd() const { return fds_[1]; }
  int fds_[2] = {-1, -1};
};

constexpr double kB = kByteTimeS;

TEST_F(LineOutputTest, PacedBytesLeaveOneByteTimeApart) {
  LineOutput out(true);
  double doneAt = -1;
  out.Queue({1, 2, 3}, 1.0, [&](double t) { doneAt = t; });
  EXPECT_DOUBLE_EQ(out.NextDueS(), 1.0 + kB);
  EXPECT_DOUBLE_EQ(out.EndS(0), 1.0 + 3 * kB);
  out.Pump(WriteEnd(), 1.0 + 0.5 * kB);
  EXPECT_TRUE(Drain().empty());
  out.Pump(WriteEnd(), 1.0 + 2.1 * kB);
  EXPECT_EQ(Drain(), (Bytes{1, 2}));
  EXPECT_EQ(doneAt, -1);
  EXPECT_DOUBLE_EQ(out.NextDueS(), 1.0 + 3 * kB);
  out.Pump(WriteEnd(), out.NextDueS());
  EXPECT_EQ(Drain(), (Bytes{3}));
  EXPECT_DOUBLE_EQ(doneAt, 1.0 + 3 * kB);
  EXPECT_TRUE(out.Idle());
}

// A late pump sends what fell due at once, so the line keeps its nominal rate on average.
TEST_F(LineOutputTest, LatePumpCatchesUpWithTheSchedule) {
  LineOutput out(true);
  out.Queue(Bytes(10, 7), 0);
  out.Pump(WriteEnd(), 5.5 * kB);
  EXPECT_EQ(Drain().size(), 5u);
  EXPECT_DOUBLE_EQ(out.NextDueS(), 6 * kB);
}

TEST_F(LineOutputTest, NextPieceWaitsForTheLineAndItsOwnStart) {
  LineOutput out(true);
  out.Queue(Bytes(4, 1), 0);
  out.Queue(Bytes(2, 2), 1 * kB);   // the line is still busy then
  out.Queue(Bytes(1, 3), 100 * kB);  // the line is free long before
  EXPECT_DOUBLE_EQ(out.EndS(0), 101 * kB);
  out.Pump(WriteEnd(), 6.5 * kB);
  EXPECT_EQ(Drain(), (Bytes{1, 1, 1, 1, 2, 2}));
  EXPECT_DOUBLE_EQ(out.NextDueS(), 101 * kB);
}

TEST_F(LineOutputTest, UnpacedPieceGoesOutWholeOnceDue) {
  LineOutput out(false);
  out.Queue({1, 2, 3, 4}, 2.0);
  EXPECT_DOUBLE_EQ(out.EndS(0), 2.0);
  out.Pump(WriteEnd(), 1.99);
  EXPECT_TRUE(Drain().empty());
  out.Pump(WriteEnd(), 2.0);
  EXPECT_EQ(Drain(), (Bytes{1, 2, 3, 4}));
}

TEST_F(LineOutputTest, PacedPieceOnAnUnpacedLineStaysPaced) {
  LineOutput out(false);
  out.QueuePaced({9, 9, 9}, 0);
  out.Pump(WriteEnd(), 1.5 * kB);
  EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(LineOutputTest, FullLineWaitsAndResumesWhereItStopped) {
  LineOutput out(false);
  const int capacity = fcntl(WriteEnd(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  Bytes big(static_cast<size_t>(capacity) + 100);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  out.Queue(big, 0);
  EXPECT_EQ(out.Pump(WriteEnd(), 0), LineOutput::Result::kWouldBlock);
  Bytes got = Drain();
  EXPECT_EQ(out.Pump(WriteEnd(), 0), LineOutput::Result::kOk);
  const Bytes rest = Drain();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, big);
}

TEST_F(LineOutputTest, ClosedFarEndIsAFailureAndClearEmptiesTheQueue) {
  LineOutput out(false);
  close(fds_[0]);
  fds_[0] = -1;
  out.Queue({1, 2}, 0);
  EXPECT_EQ(out.Pump(WriteEnd(), 0), LineOutput::Result::kFailed);
  EXPECT_FALSE(out.Idle());
  out.Clear();
  EXPECT_TRUE(out.Idle());
}

// An FTDI-style adapter with a 16 ms latency timer behind the line.
constexpr double kAdapterS = 0.016;

TEST_F(LineOutputTest, AdapterHoldsTheBytesUntilItsTimerExpires) {
  LineOutput out(true, kAdapterS);
  double doneAt = -1;
  out.Queue({1, 2, 3}, 0, [&](double t) { doneAt = t; });
  out.Pump(WriteEnd(), 3.5 * kB);  // all three are off the line, none at the program
  EXPECT_TRUE(Drain().empty());
  EXPECT_TRUE(out.Idle());
  EXPECT_EQ(doneAt, -1);
  EXPECT_DOUBLE_EQ(out.NextDueS(), kAdapterS);
  out.Pump(WriteEnd(), kAdapterS);
  EXPECT_EQ(Drain(), (Bytes{1, 2, 3}));
  EXPECT_DOUBLE_EQ(doneAt, kAdapterS);  // a reply counts from when the program can have it
}

// The timer does not start with the first byte: a piece goes out at the expiries that follow
// its bytes, split where one falls.
TEST_F(LineOutputTest, AdapterTimerRunsFreelyAndSplitsAPieceAtAnExpiry) {
  LineOutput out(true, kAdapterS);
  out.Queue({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.010);  // on the line from 12.1 to 30.8 ms
  out.Pump(WriteEnd(), 0.0161);
  EXPECT_EQ(Drain(), (Bytes{1, 2}));
  out.Pump(WriteEnd(), 0.0319);
  EXPECT_TRUE(Drain().empty());
  out.Pump(WriteEnd(), 2 * kAdapterS);
  EXPECT_EQ(Drain(), (Bytes{3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(LineOutputTest, AdapterSendsAFullPacketAtOnceAndRestartsItsTimer) {
  LineOutput out(false, kAdapterS);
  Bytes bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  out.Queue(bytes, 0.005);
  out.Pump(WriteEnd(), 0.005);
  Bytes got = Drain();
  EXPECT_EQ(got.size(), kAdapterPacketBytes);
  EXPECT_DOUBLE_EQ(out.NextDueS(), 0.005 + kAdapterS);
  out.Pump(WriteEnd(), 0.0165);  // the expiry the timer would have had without the restart
  EXPECT_TRUE(Drain().empty());
  out.Pump(WriteEnd(), out.NextDueS());
  const Bytes rest = Drain();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, bytes);
}

TEST_F(LineOutputTest, FullLineBehindTheAdapterResumesWhereItStopped) {
  LineOutput out(false, kAdapterS);
  const int capacity = fcntl(WriteEnd(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  Bytes big(static_cast<size_t>(capacity) + 100);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  out.Queue(big, 0);
  EXPECT_EQ(out.Pump(WriteEnd(), 1.0), LineOutput::Result::kWouldBlock);
  Bytes got = Drain();
  EXPECT_EQ(out.Pump(WriteEnd(), 2.0), LineOutput::Result::kOk);  // past the last expiry
  const Bytes rest = Drain();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, big);
}

TEST_F(LineOutputTest, ClearDropsWhatTheAdapterHolds) {
  LineOutput out(true, kAdapterS);
  bool done = false;
  out.Queue({1, 2}, 0, [&](double) { done = true; });
  out.Pump(WriteEnd(), 3 * kB);
  out.Clear();
  EXPECT_EQ(out.NextDueS(), std::numeric_limits<double>::infinity());
  out.Pump(WriteEnd(), 1.0);
  EXPECT_TRUE(Drain().empty());
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace ecusim
