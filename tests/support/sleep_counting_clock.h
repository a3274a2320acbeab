#pragma once
// The system clock, counting the sleeps taken on it: each is one wake-up of the thread.

#include <atomic>
#include <cstdint>

#include "platform/tick.h"

namespace support {

class SleepCountingClock : public platform::Clock {
 public:
  uint32_t TickMs() override { return platform::SystemClock().TickMs(); }
  void SleepMs(uint32_t ms) override {
    ++sleeps;
    platform::SystemClock().SleepMs(ms);
  }
  void SleepUs(uint32_t us) override {
    ++sleeps;
    platform::SystemClock().SleepUs(us);
  }
  std::atomic<int> sleeps{0};
};

}  // namespace support
