// Drawing and applying the injected faults.

#include "tools/ecu-sim/fault_plan.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace ecusim {
namespace {

// Checks the faults from two sides: those drawn at random for each reply, and the timed windows of
// silence, flooding and hang-up. The drawing tests build a plan from three rates and a seed,
// collect a run of draws and check its bounds, its frequency or its match with another run.
// Applying faults is tested on hand-made ones, so those checks depend on no draw.
SimOptions Rates(double noise, double badChecksum, double shortFrame, uint64_t seed = 1) {
  SimOptions o;
  o.noiseRate = noise;
  o.badChecksumRate = badChecksum;
  o.shortFrameRate = shortFrame;
  o.seed = seed;
  return o;
}

// Takes the plan by value and draws from that one plan throughout, so two runs compare only if
// both start from freshly built plans.
std::vector<ReplyFaults> Draws(FaultPlan plan, int count) {
  std::vector<ReplyFaults> draws;
  for (int i = 0; i < count; ++i) draws.push_back(plan.DrawReplyFaults());
  return draws;
}

bool Same(const ReplyFaults& a, const ReplyFaults& b) {
  return a.noise == b.noise && a.badChecksum == b.badChecksum && a.cutToBytes == b.cutToBytes;
}

TEST(FaultPlan, RateZeroNeverInjects) {
  for (const ReplyFaults& f : Draws(FaultPlan(Rates(0, 0, 0)), 1000)) {
    ASSERT_TRUE(f.noise.empty());
    ASSERT_FALSE(f.badChecksum);
    ASSERT_EQ(f.cutToBytes, 0u);
  }
}

TEST(FaultPlan, RateOneAlwaysInjectsWithinBounds) {
  for (const ReplyFaults& f : Draws(FaultPlan(Rates(1, 0, 1)), 1000)) {
    ASSERT_GE(f.noise.size(), 1u);
    ASSERT_LE(f.noise.size(), 8u);
    ASSERT_EQ(std::count(f.noise.begin(), f.noise.end(), kHeader), 0);
    // Zero stands for no cut, so a drawn cut must keep at least one byte yet stay short of a full
    // reply.
    ASSERT_GE(f.cutToBytes, 1u);
    ASSERT_LT(f.cutToBytes, kReplySize);
  }
  for (const ReplyFaults& f : Draws(FaultPlan(Rates(0, 1, 0)), 100)) ASSERT_TRUE(f.badChecksum);
}

TEST(FaultPlan, RateHalfInjectsAboutHalfTheTime) {
  const auto draws = Draws(FaultPlan(Rates(0, 0.5, 0)), 2000);
  const auto bad = std::count_if(draws.begin(), draws.end(), [](auto& f) { return f.badChecksum; });
  // The expected count is 2000 * 0.5 = 1000 with a standard deviation of about 22, so 150 leaves
  // more than six deviations.
  EXPECT_NEAR(static_cast<double>(bad), 1000, 150);
}

TEST(FaultPlan, SameSeedRepeatsAndAnotherSeedDiffers) {
  const auto a = Draws(FaultPlan(Rates(0.5, 0.5, 0.5, 9)), 200);
  const auto b = Draws(FaultPlan(Rates(0.5, 0.5, 0.5, 9)), 200);
  const auto c = Draws(FaultPlan(Rates(0.5, 0.5, 0.5, 10)), 200);
  // This form of std::equal takes no end for the second run, so the runs must be equally long.
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), Same));
  EXPECT_FALSE(std::equal(a.begin(), a.end(), c.begin(), Same));
}

// Switching on short frames must not change which replies get noise.
TEST(FaultPlan, KindsDrawIndependently) {
  const auto alone = Draws(FaultPlan(Rates(0.3, 0, 0)), 200);
  const auto mixed = Draws(FaultPlan(Rates(0.3, 0, 0.6)), 200);
  for (size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(alone[i].noise, mixed[i].noise) << i;
}

TEST(FaultPlan, ApplyPutsNoiseFirstAndSpoilsOrCutsTheReply) {
  const Bytes reply = BuildReply({1, 2, 3, 4, 5, 6, 7, 8});
  ReplyFaults faults;
  faults.noise = {0x11, 0x22};
  faults.badChecksum = true;
  const Bytes spoilt = FaultPlan::Apply(faults, reply);
  ASSERT_EQ(spoilt.size(), reply.size() + 2);
  EXPECT_EQ(Bytes(spoilt.begin(), spoilt.begin() + 2), faults.noise);
  EXPECT_EQ(Bytes(spoilt.begin() + 2, spoilt.end() - 1), Bytes(reply.begin(), reply.end() - 1));
  // The cast keeps the sum in one byte: a checksum of 0xFF is expected to become 0x00.
  EXPECT_EQ(spoilt.back(), static_cast<uint8_t>(reply.back() + 1));

  ReplyFaults cut;
  cut.cutToBytes = 5;
  EXPECT_EQ(FaultPlan::Apply(cut, reply), Bytes(reply.begin(), reply.begin() + 5));
  EXPECT_EQ(FaultPlan::Apply(ReplyFaults{}, reply), reply);
}

TEST(FaultPlan, WindowsHoldFromTheirStartUntilTheirEnd) {
  SimOptions o;
  // Each pair is a start and a length in seconds: {10, 2} holds from 10 up to, but not including,
  // 12.
  o.silences = {{10, 2}};
  o.floods = {{20, 1}};
  o.hangups = {{30, 5}, {40, 1}};
  const FaultPlan plan(o);
  EXPECT_FALSE(plan.Silent(9.99));
  EXPECT_TRUE(plan.Silent(10));
  EXPECT_TRUE(plan.Silent(11.99));
  EXPECT_FALSE(plan.Silent(12));
  EXPECT_TRUE(plan.Flooding(20.5));
  EXPECT_FALSE(plan.Flooding(10.5));
  EXPECT_TRUE(plan.HungUp(40.5));
  EXPECT_FALSE(plan.HungUp(36));
  EXPECT_EQ(plan.NextChangeS(0), 10);
  EXPECT_EQ(plan.NextChangeS(10), 12);
  // The first hang-up ends at 30 + 5 = 35; asking at that very moment gives the next later change,
  // 40.
  EXPECT_EQ(plan.NextChangeS(35), 40);
  EXPECT_TRUE(std::isinf(plan.NextChangeS(41)));
}

TEST(FaultPlan, GarbageNeverHoldsTheHeaderByte) {
  FaultPlan plan(SimOptions{});
  const Bytes garbage = plan.Garbage(20000);
  EXPECT_EQ(std::count(garbage.begin(), garbage.end(), kHeader), 0);
  // Every other value does occur.
  EXPECT_EQ(std::count(garbage.begin(), garbage.end(), 0x7F) > 0 &&
                std::count(garbage.begin(), garbage.end(), 0x81) > 0 &&
                std::count(garbage.begin(), garbage.end(), 0xFF) > 0,
            true);
}

}  // namespace
}  // namespace ecusim
