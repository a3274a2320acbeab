#pragma once
// Which faults the simulator injects and when. The random ones are drawn per reply from
// generators seeded by --seed, one per kind, so a run repeats exactly and enabling one kind
// does not change the draws of another.

#include <cstdint>
#include <random>

#include "tools/ecu-sim/reply_codec.h"
#include "tools/ecu-sim/sim_options.h"

namespace ecusim {

struct ReplyFaults {
  Bytes noise;            // sent ahead of the reply; never holds 0x80
  bool badChecksum = false;
  size_t cutToBytes = 0;  // 0: the reply goes out whole
};

class FaultPlan {
 public:
  explicit FaultPlan(const SimOptions& options);

  ReplyFaults DrawReplyFaults();
  // Applies the faults to a whole reply and returns the bytes to send, noise first.
  static Bytes Apply(const ReplyFaults& faults, Bytes reply);

  bool Silent(double timeS) const { return Within(options_.silences, timeS); }
  bool Flooding(double timeS) const { return Within(options_.floods, timeS); }
  bool HungUp(double timeS) const { return Within(options_.hangups, timeS); }
  // The next time after `timeS` at which Silent, Flooding or HungUp may change.
  double NextChangeS(double timeS) const;

  Bytes Garbage(size_t count);  // random bytes, never 0x80

 private:
  static bool Within(const std::vector<TimeWindow>& windows, double timeS);
  bool Draw(std::mt19937_64& engine, double probability);
  uint8_t NonHeaderByte(std::mt19937_64& engine);

  SimOptions options_;
  std::mt19937_64 noise_;
  std::mt19937_64 checksum_;
  std::mt19937_64 short_;
  std::mt19937_64 flood_;
};

}  // namespace ecusim
