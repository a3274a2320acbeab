// Finding frames in the bytes from the line.

#include "tools/ecu-sim/frame_parser.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ecusim {
namespace {

// Feeds byte streams to a FrameParser, with the times given by the tests, and compares the frames
// it hands back. A table runs each stream through two parsers, in one call and byte by byte,
// because a line may split a frame anywhere. Two further tests set a gap of 0.1 s and check when
// an incomplete frame is given up and how a new byte puts that off.
const Bytes kOther = {0x80, 0x10, 0xF0, 0x01, 0x81, 0x02};  // a short valid frame

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes BadChecksum(Bytes frame) {
  // Adding 1 modulo 256 changes the checksum whatever its value; 0xFF becomes 0x00.
  frame.back() = static_cast<uint8_t>(frame.back() + 1);
  return frame;
}

struct StreamCase {
  const char* name;
  Bytes stream;
  std::vector<Bytes> frames;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class FrameStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameStream, YieldsTheValidFramesWhetherFedAtOnceOrByteByByte) {
  const StreamCase& c = GetParam();
  FrameParser whole;
  EXPECT_EQ(whole.Feed(c.stream.data(), c.stream.size(), 0), c.frames);

  FrameParser bytewise;
  std::vector<Bytes> found;
  for (uint8_t byte : c.stream) {
    for (Bytes& frame : bytewise.Feed(&byte, 1, 0)) found.push_back(frame);
  }
  EXPECT_EQ(found, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameStream,
    ::testing::Values(
        StreamCase{"GarbageAhead", Join({{0x55, 0x00, 0xFF}, ReadRequest()}), {ReadRequest()}},
        StreamCase{"BackToBack", Join({ReadRequest(), kOther}), {ReadRequest(), kOther}},
        StreamCase{"BadChecksumThenGood", Join({BadChecksum(ReadRequest()), ReadRequest()}),
                   {ReadRequest()}},
        // A header byte inside garbage starts a frame that fails its checksum; the real
        // frame behind it is found by resuming after that header byte.
        StreamCase{"HeaderInGarbage", Join({{0x80, 0x01, 0x02, 0x03, 0x04}, kOther, kOther}),
                   {kOther, kOther}},
        StreamCase{"LengthZero", {0x80, 0x10, 0xF0, 0x00, 0x80}, {{0x80, 0x10, 0xF0, 0x00, 0x80}}},
        StreamCase{"TruncatedFrame", Bytes(ReadRequest().begin(), ReadRequest().end() - 1), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameParser, StrayHeaderWithLargeLengthIsGivenUpAfterTheGap) {
  FrameParser parser(0.1);
  const Bytes stream = Join({{0x80, 0x10, 0xF0, 0xFF}, ReadRequest()});
  EXPECT_TRUE(parser.Feed(stream.data(), stream.size(), 5.0).empty());
  // The length 0xFF asks for 4 + 255 + 1 = 260 bytes, so the request behind it is held back until
  // the gap ends, 0.1 s after the feed at 5.0.
  EXPECT_DOUBLE_EQ(parser.NextExpiryS(), 5.1);
  EXPECT_TRUE(parser.Expire(5.09).empty());
  EXPECT_EQ(parser.Expire(5.1), std::vector<Bytes>{ReadRequest()});
  EXPECT_TRUE(std::isinf(parser.NextExpiryS()));
}

TEST(FrameParser, ByteArrivingInTheGapKeepsTheFrameWaiting) {
  FrameParser parser(0.1);
  const Bytes& request = ReadRequest();
  parser.Feed(request.data(), 20, 1.0);
  // This byte group moves the expiry from 1.1 to 1.18, so the check at 1.15 and the feed at 1.16
  // both come before it.
  parser.Feed(request.data() + 20, 5, 1.08);
  EXPECT_TRUE(parser.Expire(1.15).empty());  // 70 ms after the latest byte
  EXPECT_EQ(parser.Feed(request.data() + 25, request.size() - 25, 1.16),
            std::vector<Bytes>{request});
}

}  // namespace
}  // namespace ecusim
