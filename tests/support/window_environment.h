#pragma once
// What a window test opens its form with: the real tick with every rest cut short, and an
// environment whose exit errors fail the test and whose report lines are kept.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/Main_unit.h"

namespace support {

// The real tick, with every rest cut to a millisecond so that the reader cycles often.
class ShortRestClock : public platform::Clock {
 public:
  uint32_t TickMs() override { return platform::SystemClock().TickMs(); }
  void SleepMs(uint32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

// The form's environment on `device` and `clock`, its settings in `settingsPath`: an exit error
// fails the test, and each reported line is added to `reports`.
inline TMainFormEnvironment TestEnvironment(platform::SerialDevice& device,
                                            platform::Clock& clock,
                                            platform::RandomSource& random,
                                            const std::string& settingsPath,
                                            std::vector<std::string>& reports) {
  TMainFormEnvironment environment;
  environment.device = &device;
  environment.clock = &clock;
  environment.random = &random;
  environment.settingsPath = settingsPath;
  environment.showExitError = [](const std::string& message) { ADD_FAILURE() << message; };
  environment.report = [&reports](const std::string& line) { reports.push_back(line); };
  return environment;
}

}  // namespace support
