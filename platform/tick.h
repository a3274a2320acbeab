#pragma once
// Millisecond tick count and sleep. The reader thread, the serial read deadlines and the power
// resume all read one Clock, so tests can inject a virtual one and run minutes in milliseconds.

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock that stands still while the machine sleeps; wraps at 2^32.
  // Any thread may call it.
  virtual uint32_t TickMs() = 0;
  // Blocks the calling thread for about `ms` milliseconds.
  virtual void SleepMs(uint32_t ms) = 0;
  // The same for `us` microseconds, for waits shorter than the tick can say well (a few bytes
  // on the serial line). A clock that knows only milliseconds sleeps them, rounded up.
  virtual void SleepUs(uint32_t us) { SleepMs((us + 999) / 1000); }
};

// CLOCK_MONOTONIC; one instance for the whole process, never destroyed, so that any thread
// may use it until the process has ended.
Clock& SystemClock();

}  // namespace platform
