// The read cycle's system calls on a real pseudo-terminal whose far end sends at line speed,
// byte by byte, as a plain UART at 4800 baud delivers: the request goes out in one write, and
// the reader wakes a few times a frame rather than once for every piece or byte. The calls on
// the port are counted by wrapping them (the test links with --wrap for each); sleeps are
// counted by the clock that the port and the cycle are given.

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "src/Hardware.h"
#include "tests/fakes/scripted_line.h"
#include "tests/pty_pair.h"

namespace {

std::atomic<int> gPortFd{-1};
std::atomic<int> gWrites{0};  // write and writev calls on the port
std::atomic<int> gReads{0};   // read and readv calls on the port
std::atomic<int> gPolls{0};   // poll calls that wait for the port

bool IsPort(int fd) { return fd >= 0 && fd == gPortFd.load(); }

}  // namespace

extern "C" {
ssize_t __real_read(int fd, void* buffer, size_t n);
ssize_t __real_readv(int fd, const iovec* iov, int count);
ssize_t __real_write(int fd, const void* buffer, size_t n);
ssize_t __real_writev(int fd, const iovec* iov, int count);
int __real_poll(pollfd* fds, nfds_t count, int timeoutMs);

ssize_t __wrap_read(int fd, void* buffer, size_t n) {
  if (IsPort(fd)) ++gReads;
  return __real_read(fd, buffer, n);
}
ssize_t __wrap_readv(int fd, const iovec* iov, int count) {
  if (IsPort(fd)) ++gReads;
  return __real_readv(fd, iov, count);
}
ssize_t __wrap_write(int fd, const void* buffer, size_t n) {
  if (IsPort(fd)) ++gWrites;
  return __real_write(fd, buffer, n);
}
ssize_t __wrap_writev(int fd, const iovec* iov, int count) {
  if (IsPort(fd)) ++gWrites;
  return __real_writev(fd, iov, count);
}
int __wrap_poll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (count == 1 && IsPort(fds[0].fd) && timeoutMs != 0) ++gPolls;
  return __real_poll(fds, count, timeoutMs);
}
}

namespace {

using Bytes = std::vector<uint8_t>;
using Steady = std::chrono::steady_clock;

// The system clock, counting the sleeps taken on it.
class CountingClock : public platform::Clock {
 public:
  uint32_t TickMs() override { return platform::SystemClock().TickMs(); }
  void SleepMs(uint32_t ms) override {
    ++sleeps;
    platform::SystemClock().SleepMs(ms);
  }
  std::atomic<int> sleeps{0};
};

// 10 bits a byte at 4800 baud.
constexpr auto kByteTime = std::chrono::microseconds(2083);

// Sends `bytes` one at a time, each when its turn on the line comes.
void SendPaced(test::PtyPair& pty, const Bytes& bytes) {
  Steady::time_point due = Steady::now();
  for (uint8_t b : bytes) {
    due += kByteTime;
    std::this_thread::sleep_until(due);
    pty.WriteMaster({b});
  }
}

const std::array<uint8_t, 8> kValues{0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64};

class ReaderWakeups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok()) << pty.error();
    ASSERT_TRUE(ecu.Open(false, pty.slavePath()));
    ASSERT_TRUE(ecu.Configure());
  }
  void TearDown() override {
    gPortFd = -1;
    ecu.Close();
  }

  // Runs `cycles` read cycles against a K-line ECU that echoes the request and then answers,
  // every byte at line speed; counts from the first request on. All must be good.
  void RunCycles(int cycles) {
    std::thread far([&] {
      for (int i = 0; i < cycles; ++i) {
        const Bytes request = pty.ReadMaster(31, 5000);
        if (request.size() != 31) return;
        SendPaced(pty, request);
        SendPaced(pty, fakes::EcuReply(kValues));
      }
    });
    gReads = gWrites = gPolls = 0;
    clock.sleeps = 0;
    gPortFd = ecu.handle;
    for (int i = 0; i < cycles; ++i) {
      EngineSample sample{};
      EXPECT_EQ(ecu.ReadSample(sample), -100) << "cycle " << i;
    }
    gPortFd = -1;
    far.join();
  }

  test::PtyPair pty;
  CountingClock clock;
  platform::PosixSerialDevice device{clock};
  platform::SystemRandom random;
  TNIVRA ecu{device, clock, random};
};

constexpr int kCycles = 5;

TEST_F(ReaderWakeups, RequestGoesOutInOneWrite) {
  RunCycles(kCycles);
  EXPECT_EQ(gWrites.load(), kCycles);
}

// Two frames of 31 and 14 bytes: each wakes the reader for its header and then about once for
// each part whose length is known (the three bytes after the header, then data and checksum).
// Bytes held up on a busy machine may cost an extra wake now and then, hence the margin.
TEST_F(ReaderWakeups, ReaderWakesAFewTimesAFrame) {
  RunCycles(kCycles);
  const double wakeupsPerCycle = double(gPolls.load() + clock.sleeps.load()) / kCycles;
  const double readsPerCycle = double(gReads.load()) / kCycles;
  RecordProperty("wakeups_per_cycle", std::to_string(wakeupsPerCycle));
  RecordProperty("reads_per_cycle", std::to_string(readsPerCycle));
  std::printf("per cycle: %.1f wake-ups (%d polls, %d sleeps in all), %.1f reads\n", wakeupsPerCycle,
              gPolls.load(), clock.sleeps.load(), readsPerCycle);
  EXPECT_LE(wakeupsPerCycle, 8.0);
  EXPECT_LE(readsPerCycle, 14.0);
}

}  // namespace
