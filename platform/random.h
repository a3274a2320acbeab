#pragma once
// Random bytes of demo mode.

#include <cstdint>
#include <random>

namespace platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A value drawn uniformly from 0 to 254 (never 255).
  virtual uint8_t NextByte() = 0;
};

// std::mt19937 seeded from std::random_device.
class SystemRandom : public RandomSource {
 public:
  SystemRandom() : engine_(std::random_device{}()), dist_(0, 254) {}
  uint8_t NextByte() override { return static_cast<uint8_t>(dist_(engine_)); }

 private:
  std::mt19937 engine_;
  std::uniform_int_distribution<int> dist_;
};

}  // namespace platform
