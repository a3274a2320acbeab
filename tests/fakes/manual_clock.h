#pragma once
// A virtual clock for tests: time moves only when a sleep or the test advances it.

#include <atomic>
#include <cstdint>

#include "platform/tick.h"

namespace fakes {

class ManualClock : public platform::Clock {
 public:
  explicit ManualClock(uint32_t startMs = 1000) : now_(startMs) {}
  uint32_t TickMs() override { return now_.load(); }
  void SleepMs(uint32_t ms) override { now_ += ms; }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t ms) { now_ = ms; }

 private:
  std::atomic<uint32_t> now_;
};

}  // namespace fakes
