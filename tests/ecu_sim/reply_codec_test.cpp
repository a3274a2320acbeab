// The reply bytes against the trip computer's decode table.

#include "tools/ecu-sim/reply_codec.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ecusim {
namespace {

// The decode table, written out here independently of the simulator.
EngineSample TableDecode(const ValueBytes& b) {
  EngineSample s;
  // Two bytes, high byte first, count quarter turns: 0x0B 0xB8 is 3000, so 750 rpm.
  s.rpm = (b[0] * 256.0 + b[1]) * 0.25;
  s.speedKmh = b[2];
  s.injMs = b[3] * 0.256;
  s.coolantC = b[4] - 40;
  s.batteryV = b[5] * 0.08;
  // The comparisons below are exact, so this grouping matters: dividing by 255 can differ in the
  // last bit from multiplying by 1.0 / 255.0.
  s.loadPct = (b[6] * 100.0) * (1.0 / 255.0);
  s.fuelLevel = b[7] * 0.02;
  return s;
}

// Compares with no tolerance, so DecodeValues has to give the very doubles that TableDecode
// computes, not just close ones.
void ExpectSame(const EngineSample& a, const EngineSample& b) {
  EXPECT_EQ(a.rpm, b.rpm);
  EXPECT_EQ(a.speedKmh, b.speedKmh);
  EXPECT_EQ(a.injMs, b.injMs);
  EXPECT_EQ(a.coolantC, b.coolantC);
  EXPECT_EQ(a.batteryV, b.batteryV);
  EXPECT_EQ(a.loadPct, b.loadPct);
  EXPECT_EQ(a.fuelLevel, b.fuelLevel);
}

// Every byte of every single-byte field, with the other bytes held at a mid value.
TEST(ReplyCodec, EverySingleByteValueRoundTripsThroughTheTable) {
  // Starts at 2 because bytes 0 and 1 together make the engine speed, which the next test covers
  // in full.
  for (size_t field = 2; field < 8; ++field) {
    for (int value = 0; value <= 255; ++value) {
      ValueBytes bytes;
      bytes.fill(0x5A);
      bytes[field] = static_cast<uint8_t>(value);
      const EngineSample decoded = TableDecode(bytes);
      ASSERT_EQ(EncodeValues(decoded), bytes) << "field " << field << " byte " << value;
      ExpectSame(DecodeValues(bytes), decoded);
    }
  }
}

TEST(ReplyCodec, EveryEngineSpeedRoundTripsThroughTheTable) {
  for (int quarters = 0; quarters <= 0xFFFF; ++quarters) {
    // Only the two engine speed bytes are listed; the other six are zero and must encode back to
    // zero as well, the coolant from -40.
    ValueBytes bytes{static_cast<uint8_t>(quarters >> 8), static_cast<uint8_t>(quarters & 0xFF)};
    const EngineSample decoded = TableDecode(bytes);
    ASSERT_EQ(EncodeValues(decoded), bytes) << quarters;
    ASSERT_EQ(DecodeValues(bytes).rpm, decoded.rpm);
  }
}

TEST(ReplyCodec, WorkedExampleDecodesToItsValues) {
  const EngineSample s = DecodeValues({0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64});
  EXPECT_EQ(s.rpm, 750);
  EXPECT_EQ(s.speedKmh, 60);
  EXPECT_DOUBLE_EQ(s.injMs, 2.56);
  EXPECT_EQ(s.coolantC, 90);
  EXPECT_DOUBLE_EQ(s.batteryV, 14.0);
  EXPECT_DOUBLE_EQ(s.loadPct, 20.0);
  EXPECT_DOUBLE_EQ(s.fuelLevel, 2.0);
}

struct EncodeCase {
  const char* name;
  EngineSample in;
  ValueBytes expected;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class ReplyEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ReplyEncode, TakesTheNearestByteWithinRange) {
  EXPECT_EQ(EncodeValues(GetParam().in), GetParam().expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// In BetweenSteps 13.99 V is 174.875 steps of 0.08 and gives 175, and 3.759 is 187.95 steps of
// 0.02 and gives 188. Outside the range a value sticks at the end byte instead of wrapping: 20000
// rpm would be 80000 quarters, past 0xFFFF. Not-a-number gives 0; the 40 in that row is the
// coolant, passed as 0 with its offset of 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyEncode,
    ::testing::Values(
        // 800.1 rpm is nearer 800 than 800.25; 2.5 ms is nearest 10 steps of 0.256.
        EncodeCase{"BetweenSteps",
                   {800.1, 59.6, 2.5, 90, 13.99, 20.1, 3.759},
                   {0x0C, 0x80, 60, 10, 130, 175, 51, 188}},
        EncodeCase{"BelowRange",
                   {-5, -1, -0.3, -60, -2, -10, -0.1},
                   {0, 0, 0, 0, 0, 0, 0, 0}},
        EncodeCase{"AboveRange",
                   {20000, 300, 70, 300, 25, 150, 6},
                   {0xFF, 0xFF, 255, 255, 255, 255, 255, 255}},
        EncodeCase{"NotANumber",
                   {kNaN, kNaN, kNaN, 0, kNaN, kNaN, kNaN},
                   {0, 0, 0, 0, 40, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyCodec, RequestIsTheFixed31BytesWithChecksumE8) {
  // The 30 bytes before the last add up to 744, and 744 - 2 * 256 = 232, which is 0xE8.
  const Bytes expected = {0x80, 0x10, 0xF0, 0x1A, 0xA8, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00,
                          0x0F, 0x00, 0x00, 0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x08, 0x00,
                          0x00, 0x1C, 0x00, 0x00, 0x07, 0x00, 0x00, 0x2E, 0xE8};
  EXPECT_EQ(ReadRequest(), expected);
}

TEST(ReplyCodec, ReplyCarriesTheValuesAfterHeaderAndReplyCode) {
  const ValueBytes values = {0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64};
  const Bytes reply = BuildReply(values);
  // Stops here on a wrong size, because the iterator offsets below could run past a shorter
  // buffer.
  ASSERT_EQ(reply.size(), kReplySize);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{0x80, 0xF0, 0x10, 0x09, 0xE8}));
  EXPECT_EQ(Bytes(reply.begin() + 5, reply.end() - 1), Bytes(values.begin(), values.end()));
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < reply.size(); ++i) sum += reply[i];
  EXPECT_EQ(reply.back(), sum % 256);
}

}  // namespace
}  // namespace ecusim
