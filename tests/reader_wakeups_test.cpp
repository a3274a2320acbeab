// The read cycle's system calls on a real pseudo-terminal whose far end sends at line speed,
// byte by byte, as a plain UART at 4800 baud delivers: the request goes out in one write, and
// the reader wakes a few times a frame rather than once for every piece or byte. The calls on
// the port are counted by wrapping them (the test links with --wrap for each); sleeps are
// counted by the clock that the port and the cycle are given.

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "src/Hardware.h"
#include "tests/pty_pair.h"
#include "tests/support/sleep_counting_clock.h"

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

// The ECU's reply of the worked example (750 rpm, 60 km/h, ...), 14 bytes with its checksum.
const Bytes kReply{0x80, 0xF0, 0x10, 0x09, 0xE8, 0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64, 0x42};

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
  // every byte at line speed, after `warmUp` cycles of the same that are not counted; counts
  // from the first counted request on. All must be good.
  void RunCycles(int cycles, int warmUp = 0) {
    std::thread far([&] {
      for (int i = 0; i < warmUp + cycles; ++i) {
        const Bytes request = pty.ReadMaster(31, 5000);
        if (request.size() != 31) return;
        SendPaced(pty, request);
        SendPaced(pty, kReply);
      }
    });
    for (int i = 0; i < warmUp; ++i) {
      EngineSample sample{};
      EXPECT_EQ(ecu.ReadSample(sample), -100) << "warm-up cycle " << i;
    }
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

  struct PerCycle {
    double wakeups = 0;
    double reads = 0;
  };

  // Three rounds of RunCycles(kCycles, warmUp), each printed. Bytes held up on a busy machine
  // only add wake-ups, so the quietest round counts.
  PerCycle QuietestOfThreeRounds(int warmUp) {
    PerCycle quietest;
    for (int round = 0; round < 3; ++round) {
      RunCycles(kCycles, warmUp);
      const PerCycle measured{double(gPolls.load() + clock.sleeps.load()) / kCycles,
                              double(gReads.load()) / kCycles};
      std::printf("per cycle: %.1f wake-ups (%d polls, %d sleeps in all), %.1f reads\n",
                  measured.wakeups, gPolls.load(), clock.sleeps.load(), measured.reads);
      if (round == 0 || measured.wakeups < quietest.wakeups) quietest = measured;
    }
    return quietest;
  }

  static constexpr int kCycles = 5;
  test::PtyPair pty;
  support::SleepCountingClock clock;
  platform::PosixSerialDevice device{clock};
  platform::SystemRandom random;
  TNIVRA ecu{device, clock, random};
};

TEST_F(ReaderWakeups, RequestGoesOutInOneWrite) {
  RunCycles(kCycles);
  EXPECT_EQ(gWrites.load(), kCycles);
}

// Two frames of 31 and 14 bytes: each wakes the reader for its header and then about once for
// each part whose length is known (the three bytes after the header, then data and checksum).
TEST_F(ReaderWakeups, ReaderWakesAFewTimesAFrame) {
  const PerCycle quietest = QuietestOfThreeRounds(0);
  EXPECT_LE(quietest.wakeups, 8.0);
  EXPECT_LE(quietest.reads, 14.0);
}

// Once a cycle has been good, each frame of the next is expected to be as long as the same
// frame then: the reader wakes for its header and once more when all of it is due.
TEST_F(ReaderWakeups, ReaderWakesTwiceAFrameAfterAGoodCycle) {
  const PerCycle quietest = QuietestOfThreeRounds(1);
  EXPECT_LE(quietest.wakeups, 5.0);  // two polls and two sleeps; a late last byte adds a poll
  EXPECT_LE(quietest.reads, 14.0);
}

// On a line that echoed last cycle, the reply is expected right behind the echo: after the
// echo's header, one sleep covers both frames.
TEST_F(ReaderWakeups, EchoAndReplyAreWaitedForTogetherAfterAGoodCycle) {
  const PerCycle quietest = QuietestOfThreeRounds(1);
  EXPECT_LE(quietest.wakeups, 3.0);  // a poll for the echo's header and one sleep; a late byte adds a poll
}

// Fewer wake-ups never mean waiting for bytes that do not come: a reply without the echo ends
// the cycle when its last byte is in, a reply cut short ends it the interval time-out after
// its last byte.
struct ShortCase {
  const char* name;
  size_t replyBytes;  // of the 14 that the reply has
  int status;
  int64_t minMs, maxMs;  // from the last byte sent to the end of the cycle
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortFrames : public ReaderWakeups, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortFrames, EndAsSoonAsTheirBytesAllow) {
  const ShortCase& c = GetParam();
  Steady::time_point lastSent;
  std::thread far([&] {
    if (pty.ReadMaster(31, 5000).size() != 31) return;
    SendPaced(pty, Bytes(kReply.begin(), kReply.begin() + long(c.replyBytes)));
    lastSent = Steady::now();
  });
  EngineSample sample{};
  const int status = ecu.ReadSample(sample);
  const Steady::time_point end = Steady::now();
  far.join();
  EXPECT_EQ(status, c.status);
  const auto afterLastMs = std::chrono::duration_cast<std::chrono::milliseconds>(end - lastSent).count();
  std::printf("%s: the cycle ended %lld ms after the last byte\n", c.name,
              static_cast<long long>(afterLastMs));
  EXPECT_GE(afterLastMs, c.minMs);
  EXPECT_LT(afterLastMs, c.maxMs);
}

// A line that stops echoing after a good cycle: the first reply without the echo is waited
// for as long as the echo was expected to take, once; the next ends as soon as a reply
// without the echo always did.
TEST_F(ReaderWakeups, LineThatStopsEchoingIsWaitedForLongerOnce) {
  constexpr int kWithoutEcho = 2;
  Steady::time_point lastSent[kWithoutEcho];
  std::thread far([&] {
    const Bytes request = pty.ReadMaster(31, 5000);
    if (request.size() != 31) return;
    SendPaced(pty, request);
    SendPaced(pty, kReply);
    for (int i = 0; i < kWithoutEcho; ++i) {
      if (pty.ReadMaster(31, 5000).size() != 31) return;
      SendPaced(pty, kReply);
      lastSent[i] = Steady::now();
    }
  });
  EngineSample sample{};
  EXPECT_EQ(ecu.ReadSample(sample), -100);
  Steady::time_point end[kWithoutEcho];
  for (int i = 0; i < kWithoutEcho; ++i) {
    EXPECT_EQ(ecu.ReadSample(sample), -100) << "cycle " << i << " without the echo";
    end[i] = Steady::now();
  }
  far.join();
  int64_t afterLastMs[kWithoutEcho];
  for (int i = 0; i < kWithoutEcho; ++i) {
    afterLastMs[i] = std::chrono::duration_cast<std::chrono::milliseconds>(end[i] - lastSent[i]).count();
    std::printf("cycle %d without the echo ended %lld ms after its last byte\n", i,
                static_cast<long long>(afterLastMs[i]));
  }
  EXPECT_LT(afterLastMs[0], 100);  // the echo's 17 bytes more than the reply: 35 ms
  EXPECT_LT(afterLastMs[1], 20);
}

INSTANTIATE_TEST_SUITE_P(Replies, ShortFrames,
                         ::testing::Values(ShortCase{"WithoutEcho", 14, -100, 0, 100},
                                           ShortCase{"CutShort", 8, -95, 490, 700}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
