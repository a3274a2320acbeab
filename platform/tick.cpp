#include "platform/tick.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

class MonotonicClock : public Clock {
 public:
  uint32_t TickMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // wraps like a 32-bit tick count
  }

  void SleepMs(uint32_t ms) override { Sleep({time_t(ms / 1000), long(ms % 1000) * 1000000L}); }
  void SleepUs(uint32_t us) override { Sleep({time_t(us / 1000000), long(us % 1000000) * 1000L}); }

 private:
  static void Sleep(timespec left) {
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

// Never destroyed: a process that ends through exit() (as Qt ends it when the display
// connection breaks) destroys its static objects while the reader thread may still be
// reading the clock, and a destroyed clock calls a pure virtual function.
Clock& SystemClock() {
  static Clock& clock = *new MonotonicClock;
  return clock;
}

}  // namespace platform
