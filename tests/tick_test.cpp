#include "platform/tick.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

// ThreadSanitizer waits a second in every exit for late reports; 300 children need none.
extern "C" const char* __tsan_default_options() { return "atexit_sleep_ms=0"; }

namespace {

// Qt ends the process with exit(1) when the display connection breaks, and exit() destroys
// static objects while the reader thread may still read the clock. Many runs, since one run
// hits the moment of destruction only now and then. No thread in this process before the
// forks: a child of a threaded process may not start threads under ThreadSanitizer.
TEST(SystemClock, ThreadReadingItWhileTheProcessExitsEndsCleanly) {
  constexpr int kRuns = 300;
  int failed = 0;
  int lastStatus = 0;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = fork();
    if (child == 0) {
      alarm(60);  // a child that hangs in exit() dies and counts as failed
      std::atomic<bool> ticking{false};
      std::thread([&ticking] {
        platform::Clock& clock = platform::SystemClock();
        for (;;) {
          clock.TickMs();
          ticking = true;
          clock.SleepMs(0);
        }
      }).detach();
      while (!ticking) std::this_thread::yield();
      std::exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
      lastStatus = status;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kRuns << " runs; the last wait status " << lastStatus;
}

}  // namespace
