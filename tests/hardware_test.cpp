/*
 * Exercises the engine reader TNIVRA, from the bytes on the line to the scaled values in an
 * EngineSample, and the opening, configuring and closing of the port beneath it. Most tests put
 * the far end's bytes, with their arrival times, on a ScriptedLine first and then call ReadSample
 * once, with time kept by a ManualClock. They check the returned status together with the sample,
 * which must stay untouched when a cycle fails. Demo mode and the port's state have fixtures of
 * their own, since they need a different opening sequence. One last test repeats a good cycle over
 * a pseudo-terminal with the system clock.
 */
#include "src/Hardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/fakes/manual_clock.h"
#include "tests/fakes/scripted_line.h"
#include "tests/pty_pair.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The worked example: 750 rpm, 60 km/h, 2.56 ms, 90 °C, 14.0 V, 20 %, 2.0 V.
const std::array<uint8_t, 8> kExample{0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64};

using Fields = std::tuple<double, double, double, int32_t, double, double, double>;
// Turns a sample into a tuple so that a whole sample compares exactly. Exact equality suits the
// failure tests: a sample nobody wrote has no rounding to forgive.
Fields FieldsOf(const EngineSample& s) {
  return {s.rpm, s.speedKmh, s.injMs, s.coolantC, s.batteryV, s.loadPct, s.fuelLevel};
}

// Every field is non-zero and differs from the worked example, so a partial decode, a cleared
// sample and a full decode all show up against it.
EngineSample Sentinel() { return EngineSample{1.5, 2.5, 3.5, 4, 5.5, 6.5, 7.5}; }

// Decoded values come out of floating-point scaling, so they are compared to within a few units in
// the last place. The coolant temperature is an integer and must match exactly.
void ExpectNear(const EngineSample& s, const Fields& want) {
  EXPECT_DOUBLE_EQ(s.rpm, std::get<0>(want));
  EXPECT_DOUBLE_EQ(s.speedKmh, std::get<1>(want));
  EXPECT_DOUBLE_EQ(s.injMs, std::get<2>(want));
  EXPECT_EQ(s.coolantC, std::get<3>(want));
  EXPECT_DOUBLE_EQ(s.batteryV, std::get<4>(want));
  EXPECT_DOUBLE_EQ(s.loadPct, std::get<5>(want));
  EXPECT_DOUBLE_EQ(s.fuelLevel, std::get<6>(want));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Hands out the given bytes in turn.
class SequenceRandom : public platform::RandomSource {
 public:
  // The sequence starts over after its last byte. It must not be empty, because NextByte takes the
  // index modulo its size.
  explicit SequenceRandom(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint8_t NextByte() override { return bytes_[next_++ % bytes_.size()]; }

 private:
  Bytes bytes_;
  size_t next_ = 0;
};

class ReadCycle : public ::testing::Test {
 protected:
  // Open has to come first: Configure on a closed port returns true without setting anything, so
  // the reverse order would pass here and leave the line without timeouts.
  void SetUp() override {
    ASSERT_TRUE(ecu.Open(false, "COM1"));
    ASSERT_TRUE(ecu.Configure());
  }

  fakes::ManualClock clock;
  fakes::ScriptedLine line{clock};
  platform::SystemRandom random;
  // Declared after the line, clock and random source it is built from, so it is constructed after
  // them and destroyed before them.
  TNIVRA ecu{line, clock, random};
  EngineSample sample = Sentinel();
};

// ---- one cycle against a scripted far end -------------------------------------------------

struct LineCase {
  const char* name;
  bool echo;                                // the line echoes what is written
  // Runs once, before ReadSample, so it must schedule everything the far end will do during the
  // cycle, late bytes included.
  std::function<void(fakes::ScriptedLine&)> script;
  // -100 when a reply was decoded, -95 when no usable reply was read, -96 when the request could
  // not be sent whole.
  int status;
  std::optional<Fields> decoded;            // none: the sample must keep its values
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }


class ReadCycleCases : public ReadCycle, public ::testing::WithParamInterface<LineCase> {};

// 0x55 is not 0x80, the byte a frame starts with, so none of these bytes can be taken for the
// start of a header.
Bytes Garbage(size_t count) { return Bytes(count, 0x55); }
Bytes ExampleReply() { return fakes::EcuReply(kExample); }
const Fields kExampleFields{750, 60, 2.56, 90, 14.0, 20.0, 2.0};

TEST_P(ReadCycleCases, StatusAndSample) {
  const LineCase& c = GetParam();
  line.SetEcho(c.echo);
  c.script(line);
  EXPECT_EQ(ecu.ReadSample(sample), c.status);
  if (c.decoded)
    ExpectNear(sample, *c.decoded);
  else
    EXPECT_EQ(FieldsOf(sample), FieldsOf(Sentinel()));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadCycleCases,
    ::testing::Values(
        LineCase{"ReplyOnLineWithoutEcho", false, [](auto& l) { l.Feed(ExampleReply()); }, -100, kExampleFields},
        LineCase{"EchoThenReply", true, [](auto& l) { l.Feed(ExampleReply()); }, -100, kExampleFields},
        LineCase{"GarbageAheadOfHeaderIsSkipped", false,
                 [](auto& l) { l.Feed(Concat({{0x55, 0x00, 0xFF, 0x7F}, ExampleReply()})); }, -100, kExampleFields},
        LineCase{"GarbageBetweenEchoAndReplyIsSkipped", true,
                 [](auto& l) { l.Feed(Concat({Garbage(10), ExampleReply()})); }, -100, kExampleFields},
        // Extra data bytes are carried along; the values still sit in bytes 5 to 12.
        LineCase{"LongerReplyDecodes", false,
                 [](auto& l) {
                   // Ten data bytes instead of nine: 0xE8, the eight values, then 0x99. The
                   // checksum moves one place back, so the reader has to find it by the length
                   // byte.
                   l.Feed(fakes::LineFrame(0xF0, 0x10, {0xE8, 0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64, 0x99}));
                 },
                 -100, kExampleFields},
        LineCase{"ReplyWithinTimeoutIsTaken", true, [](auto& l) { l.FeedAfter(499, ExampleReply()); }, -100,
                 kExampleFields},
        LineCase{"SilentLineFails", false, [](auto&) {}, -95, std::nullopt},
        LineCase{"EchoThenSilenceFails", true, [](auto&) {}, -95, std::nullopt},
        LineCase{"ReplyAfterTimeoutFails", true, [](auto& l) { l.FeedAfter(500, ExampleReply()); }, -95,
                 std::nullopt},
        LineCase{"ChecksumOffByOneFails", true,
                 [](auto& l) {
                   Bytes reply = ExampleReply();
                   reply.back() = uint8_t(reply.back() + 1);
                   l.Feed(reply);
                 },
                 -95, std::nullopt},
        LineCase{"ShortHeaderFails", false, [](auto& l) { l.Feed({0x80, 0xF0, 0x10}); }, -95, std::nullopt},
        LineCase{"ShortDataFails", false, [](auto& l) { l.Feed({0x80, 0xF0, 0x10, 0x09, 0xE8, 0x0B, 0xB8}); },
                 -95, std::nullopt},
        LineCase{"MissingChecksumFails", false,
                 [](auto& l) {
                   Bytes reply = ExampleReply();
                   reply.pop_back();
                   l.Feed(reply);
                 },
                 -95, std::nullopt},
        LineCase{"HangUpMidFrameFails", false,
                 [](auto& l) {
                   // The header promises nine data bytes and only the first arrives before the
                   // line drops, so the failure falls inside the data.
                   l.Feed({0x80, 0xF0, 0x10, 0x09, 0xE8});
                   l.HangUpAfter(1);
                 },
                 -95, std::nullopt},
        LineCase{"HungUpLineCannotSend", false, [](auto& l) { l.HangUp(); }, -96, std::nullopt},
        // An echo that does not read whole makes the reply fail, even when a reply follows.
        LineCase{"BrokenEchoFails", false,
                 [](auto& l) {
                   // The scripted line's own echo is off here, so the damaged one is fed by hand.
                   // Flipping the lowest bit turns its checksum from 0xE8 into 0xE9.
                   Bytes echo = fakes::EcuRequest();
                   echo.back() ^= 0x01;
                   l.Feed(Concat({echo, ExampleReply()}));
                 },
                 -95, std::nullopt},
        // The frame reads, but it carries none of the values: nothing may be decoded from
        // what an earlier frame left in the buffer.
        LineCase{"LengthZeroReplyIsRejected", true, [](auto& l) { l.Feed(fakes::LineFrame(0xF0, 0x10, {})); },
                 -95, std::nullopt},
        LineCase{"ReplyMissingLastValueIsRejected", true,
                 [](auto& l) { l.Feed(fakes::LineFrame(0xF0, 0x10, {0xE8, 0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33})); },
                 -95, std::nullopt},
        LineCase{"HuntSkipsUpTo999Bytes", false, [](auto& l) { l.Feed(Concat({Garbage(999), ExampleReply()})); },
                 -100, kExampleFields},
        LineCase{"HuntGivesUpAfter1000Bytes", false,
                 [](auto& l) { l.Feed(Concat({Garbage(1000), ExampleReply()})); }, -95, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the hunt for the header is bounded ----------------------------------------------------

// A line that keeps babbling slower than 1000 bytes a second must not hold the reader for as
// long as it babbles.
TEST_F(ReadCycle, BabblingLineIsGivenUpAfterAboutOneSecond) {
  const uint32_t startMs = clock.TickMs();
  // One byte every 10 ms is 500 bytes in 5 s, too few for the 1000-byte limit, and each gap is far
  // below the 500 ms read timeout. That leaves the time bound as the only thing that can end the
  // hunt early. The 10 ms of slack allowed below is one such gap.
  for (uint32_t ms = 10; ms <= 5000; ms += 10) line.FeedAt(startMs + ms, {0x55});
  EXPECT_EQ(ecu.ReadSample(sample), -95);
  const uint32_t elapsedMs = clock.TickMs() - startMs;
  EXPECT_GE(elapsedMs, TNIVRA::kMaxHuntMs);
  EXPECT_LE(elapsedMs, TNIVRA::kMaxHuntMs + 10);
  EXPECT_EQ(FieldsOf(sample), FieldsOf(Sentinel()));
}

// Each frame has a hunt of its own: a slow echo does not use up the reply's allowance.
TEST_F(ReadCycle, HuntBoundIsPerFrame) {
  // The echo is scheduled by hand so that it can come late. It arrives at 900 ms and the reply at
  // 1900 ms, so a single bound of about one second shared by both frames would run out before the
  // reply. The 100 ms gaps keep the read timeout from firing.
  line.SetEcho(false);
  const uint32_t startMs = clock.TickMs();
  for (uint32_t ms = 0; ms < 900; ms += 100) line.FeedAt(startMs + ms, {0x55});
  line.FeedAt(startMs + 900, fakes::EcuRequest());
  for (uint32_t ms = 1000; ms < 1900; ms += 100) line.FeedAt(startMs + ms, {0x55});
  line.FeedAt(startMs + 1900, ExampleReply());
  EXPECT_EQ(ecu.ReadSample(sample), -100);
  ExpectNear(sample, kExampleFields);
}

// ---- the request -------------------------------------------------------------------------

TEST_F(ReadCycle, RequestIs31FixedBytesInTwoWrites) {
  ecu.ReadSample(sample);
  // Four header bytes and 26 data bytes, 26 being the 0x1A in the fourth byte. They add up to 744,
  // and 744 modulo 256 is 232, the 0xE8 sent alone in the second write. Nothing answers here, so
  // the status is ignored.
  const Bytes head{0x80, 0x10, 0xF0, 0x1A, 0xA8, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x10,
                   0x00, 0x00, 0x20, 0x00, 0x00, 0x08, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x07, 0x00, 0x00, 0x2E};
  const auto writes = line.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, head);
  EXPECT_EQ(writes[1].bytes, Bytes{0xE8});
}

TEST(Checksum, SumsHeaderAndDataModulo256) {
  Frame f{};
  f[0] = 0x80;
  f[1] = 0xF0;
  f[2] = 0x10;
  f[3] = 2;
  f[4] = 0xFF;
  f[5] = 0x01;
  f[6] = 0x77;  // beyond the data: not summed
  f[kChecksumSlot] = 0x33;
  // The sum is 642, which leaves 130 (0x82) modulo 256. The 0x33 in the checksum's own slot must
  // not count. With the length set to 0 below, the old data bytes stay in the frame but drop out
  // of the sum.
  EXPECT_EQ(TNIVRA::Checksum(f), uint8_t(0x80 + 0xF0 + 0x10 + 2 + 0xFF + 0x01));
  f[3] = 0;
  EXPECT_EQ(TNIVRA::Checksum(f), uint8_t(0x80 + 0xF0 + 0x10));
}

// A write that moves fewer bytes than asked ends the cycle before anything is read.
struct ShortWriteCase {
  const char* name;
  // Counts writes from 0: the 30 bytes of header and data are write 0, the checksum is write 1.
  size_t callIndex;
  int bytesMoved;
};
void PrintTo(const ShortWriteCase& c, std::ostream* os) { *os << c.name; }


class ShortWrites : public ReadCycle, public ::testing::WithParamInterface<ShortWriteCase> {};

// A good reply is already waiting, so an unchanged count of pending bytes shows that the cycle
// stopped before its first read and did not merely fail on what it read.
TEST_P(ShortWrites, CycleFailsWithoutReading) {
  line.Feed(ExampleReply());
  const size_t pending = line.PendingBytes();
  line.ShortWrite(GetParam().callIndex, GetParam().bytesMoved);
  EXPECT_EQ(ecu.ReadSample(sample), -96);
  EXPECT_EQ(line.PendingBytes(), pending);
  EXPECT_EQ(FieldsOf(sample), FieldsOf(Sentinel()));
}

INSTANTIATE_TEST_SUITE_P(Requests, ShortWrites,
                         ::testing::Values(ShortWriteCase{"FrameOneByteShort", 0, 29},
                                           ShortWriteCase{"FrameNotSentAtAll", 0, 0},
                                           ShortWriteCase{"ChecksumNotSent", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadCycle, ShortFrameWriteSkipsChecksumWrite) {
  line.ShortWrite(0, 10);
  ecu.ReadSample(sample);
  // The short write is itself recorded, so a count of one means that the checksum write never
  // followed.
  EXPECT_EQ(line.Writes().size(), 1u);
}

// ---- decoding ----------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::array<uint8_t, 8> values;
  Fields fields;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }


class Decoding : public ReadCycle, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Decoding, ValuesAreScaled) {
  line.Feed(fakes::EcuReply(GetParam().values));
  ASSERT_EQ(ecu.ReadSample(sample), -100);
  ExpectNear(sample, GetParam().fields);
}

// The scales can be checked on the worked example: 0x0BB8 is 3000, a quarter of it 750 rpm; 10 *
// 0.256 is 2.56 ms; 130 - 40 is 90 °C; 175 * 0.08 is 14.0 V; 51 * 100 / 255 is 20 %; 100 * 0.02 is
// 2.0 V. Speed is the byte itself. The bytes of 0x80 would turn negative if they were read as
// signed.
INSTANTIATE_TEST_SUITE_P(
    Replies, Decoding,
    ::testing::Values(DecodeCase{"WorkedExample", kExample, kExampleFields},
                      DecodeCase{"AllZero", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, -40, 0, 0, 0}},
                      DecodeCase{"AllFull",
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                 {16383.75, 255, 65.28, 215, 20.4, 100, 5.1}},
                      // High byte counts 256 quarter revolutions; low byte alone is a quarter each.
                      DecodeCase{"RpmBytesAreHighThenLow", {0x01, 0x02, 0, 0, 40, 0, 0, 0}, {64.5, 0, 0, 0, 0, 0, 0}},
                      DecodeCase{"ByteValuesAboveSignedRange", {0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
                                 {8192, 128, 32.768, 88, 10.24, 12800.0 / 255, 2.56}}),
    [](const auto& info) { return std::string(info.param.name); });

// The input is never flushed: what comes too late for one cycle is the next cycle's reply.
TEST_F(ReadCycle, LateReplyIsTakenByNextCycle) {
  line.SetEcho(true);
  line.FeedAfter(700, ExampleReply());
  EXPECT_EQ(ecu.ReadSample(sample), -95);
  clock.Advance(1000);
  line.SetEcho(false);
  // This all-zero reply queues behind the late one. Were it taken instead, the sample would show 0
  // rpm and -40 °C, so the example's values prove that the oldest bytes are read first.
  line.Feed(fakes::EcuReply({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ecu.ReadSample(sample), -100);
  ExpectNear(sample, kExampleFields);
}

// A reply shorter than asked for must not decode the bytes an earlier frame left behind.
TEST_F(ReadCycle, ShortReplyAfterGoodReplyKeepsSample) {
  line.Feed(ExampleReply());
  ASSERT_EQ(ecu.ReadSample(sample), -100);
  // Holds only the two rpm bytes, both zero. A decode that went ahead would change rpm from 750 to
  // 0 and take the other values from the previous reply.
  line.Feed(fakes::LineFrame(0xF0, 0x10, {0xE8, 0x00, 0x00}));
  EXPECT_EQ(ecu.ReadSample(sample), -95);
  ExpectNear(sample, kExampleFields);
}

// The decode writes the sample under hardwareLock, so a holder of the lock keeps it out.
TEST_F(ReadCycle, DecodeWaitsForHardwareLock) {
  line.Feed(ExampleReply());
  std::atomic<bool> done{false};
  int status = 0;
  // Declared outside the block so that it is joined after the lock is released; joining while
  // holding the lock would deadlock.
  std::thread reader;
  {
    lib::Locker hold(&hardwareLock);
    reader = std::thread([&] {
      status = ecu.ReadSample(sample);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // EXPECT rather than ASSERT: an early return would destroy a thread that is still joinable,
    // which terminates the program. A slow start of the thread cannot cause a false failure, since
    // done is then still false.
    EXPECT_FALSE(done.load());
  }
  reader.join();
  EXPECT_EQ(status, -100);
  ExpectNear(sample, kExampleFields);
}

// ---- demo mode ---------------------------------------------------------------------------

class DemoCycle : public ::testing::Test {
 protected:
  // Leaves the reader in demo mode with no port open. The reply fed last is bait: a demo cycle
  // that read the line would lower the pending count.
  void SetUp() override {
    line.FailNextOpen();
    ASSERT_FALSE(ecu.Open(true, "COM1"));  // the first call still tries the port
    ASSERT_TRUE(ecu.Open(true, "COM1"));
    line.Feed(ExampleReply());
  }

  fakes::ManualClock clock;
  fakes::ScriptedLine line{clock};
  platform::SystemRandom random;
  TNIVRA ecu{line, clock, random};
};

TEST_F(DemoCycle, NeverTouchesTheLineAndNeverDrawsByte255) {
  const size_t pending = line.PendingBytes();
  // 3000 cycles fill 27000 bytes, and an even draw over 256 values would give 255 about 105 times.
  // With 254 as the largest byte, speed ends at 254 and rpm at 0xFEFE / 4 = 16319.5.
  for (int i = 0; i < 3000; ++i) {
    EngineSample s;
    ASSERT_EQ(ecu.ReadSample(s), -100);
    for (int b = 4; b <= 12; ++b) ASSERT_NE(ecu.frameBuffer[b], 0xFF);
    ASSERT_LE(s.speedKmh, 254);
    ASSERT_LE(s.rpm, 16319.5);
  }
  EXPECT_TRUE(line.Writes().empty());
  EXPECT_EQ(line.PendingBytes(), pending);
}

// The random bytes fill frame bytes 4 to 12 in order and decode like a reply.
TEST(DemoBytes, FillFrameBytes4To12InOrder) {
  fakes::ManualClock clock;
  fakes::ScriptedLine line{clock};
  // Nine bytes, one for each of frame bytes 4 to 12. One draw too many or too few before the
  // values would shift them all and spoil the decode.
  SequenceRandom random({0xE8, 0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64});
  TNIVRA ecu{line, clock, random};
  line.FailNextOpen();
  ecu.Open(true, "COM1");
  EngineSample s;
  ASSERT_EQ(ecu.ReadSample(s), -100);
  EXPECT_EQ(ecu.frameBuffer[4], 0xE8);
  EXPECT_EQ(ecu.frameBuffer[12], 0x64);
  ExpectNear(s, kExampleFields);
  EXPECT_TRUE(line.Writes().empty());
}

// ---- the port's state ---------------------------------------------------------------------

class Port : public ::testing::Test {
 protected:
  fakes::ManualClock clock;
  fakes::ScriptedLine line{clock};
  platform::SystemRandom random;
  TNIVRA ecu{line, clock, random};
};

TEST_F(Port, StartsClosedWithoutDemo) {
  EXPECT_FALSE(ecu.IsOpen());
  EXPECT_EQ(ecu.handle, platform::kInvalidHandle);
  EXPECT_EQ(ecu.portName, "");
  EXPECT_FALSE(ecu.demoMode);
  EXPECT_EQ(ecu.frameBuffer, Frame{});
}

// Afterwards portName says COM2 while the handle still belongs to COM1, so the name does not tell
// which port is open.
TEST_F(Port, OpenWhenOpenFailsAndLeavesPortAlone) {
  ASSERT_TRUE(ecu.Open(false, "COM1"));
  const int handle = ecu.handle;
  EXPECT_FALSE(ecu.Open(false, "COM2"));
  EXPECT_EQ(ecu.handle, handle);
  EXPECT_EQ(line.OpenCalls(), 1);
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(ecu.portName, "COM2");  // the name is stored before the open test
}

TEST_F(Port, FailedOpenLeavesPortClosed) {
  line.FailNextOpen();
  EXPECT_FALSE(ecu.Open(false, "COM3"));
  EXPECT_FALSE(ecu.IsOpen());
  EXPECT_EQ(line.LastOpenedName(), "COM3");
  EXPECT_TRUE(ecu.Open(false, "COM3"));  // the next attempt may succeed
}

// Once demo mode is on, Open returns true before it stores the name or calls the device, which is
// why COM9 leaves no trace.
TEST_F(Port, FirstDemoOpenOfMissingPortFailsOnceThenDemoNeedsNoPort) {
  line.FailNextOpen();
  EXPECT_FALSE(ecu.Open(true, "COM1"));
  EXPECT_TRUE(ecu.demoMode);
  EXPECT_TRUE(ecu.Open(false, "COM9"));  // demo mode stays on for good
  EXPECT_TRUE(ecu.demoMode);
  EXPECT_EQ(ecu.portName, "COM1");
  EXPECT_EQ(line.OpenCalls(), 1);
  EXPECT_FALSE(ecu.IsOpen());
}

TEST_F(Port, FirstDemoOpenOfExistingPortHoldsItUntilClose) {
  EXPECT_TRUE(ecu.Open(true, "COM1"));
  EXPECT_TRUE(ecu.IsOpen());
  EXPECT_TRUE(ecu.Configure());
  EXPECT_EQ(line.LineSettingsCalls(), 0);  // demo mode: the line is not configured
  EXPECT_TRUE(ecu.Close());
  EXPECT_FALSE(line.IsOpen());
  EXPECT_TRUE(ecu.Open(true, "COM1"));
  EXPECT_FALSE(ecu.IsOpen());
  EXPECT_EQ(line.OpenCalls(), 1);
}

// A true result therefore does not prove that the line was configured.
TEST_F(Port, ConfigureClosedPortDoesNothing) {
  EXPECT_TRUE(ecu.Configure());
  EXPECT_EQ(line.LineSettingsCalls(), 0);
  EXPECT_FALSE(line.Timeouts().has_value());
}

// With nothing added per byte, the total allowance for a read or a write stays 500 ms whatever its
// length. The 499 ms and 500 ms reply cases above sit on either side of this limit.
TEST_F(Port, ConfigureSetsLineAndFiveTimeouts) {
  ASSERT_TRUE(ecu.Open(false, "COM1"));
  EXPECT_TRUE(ecu.Configure());
  EXPECT_EQ(line.LineSettingsCalls(), 1);
  const auto t = line.Timeouts();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->readIntervalMs, 500u);
  EXPECT_EQ(t->readTotalPerByteMs, 0u);
  EXPECT_EQ(t->readTotalConstantMs, 500u);
  EXPECT_EQ(t->writeTotalPerByteMs, 0u);
  EXPECT_EQ(t->writeTotalConstantMs, 500u);
}

// The line settings come before the timeouts, so a failure there leaves the timeouts unset. The
// port stays open, and closing it is left to the caller.
TEST_F(Port, ConfigureFailsWhenLineSettingsFailAndKeepsPortOpen) {
  ASSERT_TRUE(ecu.Open(false, "COM1"));
  line.FailLineSettings(true);
  EXPECT_FALSE(ecu.Configure());
  EXPECT_FALSE(line.Timeouts().has_value());
  EXPECT_TRUE(ecu.IsOpen());
}

// Close returns false when nothing is open and does not reach the device: three calls here make
// one device close.
TEST_F(Port, CloseThenReopen) {
  EXPECT_FALSE(ecu.Close());
  ASSERT_TRUE(ecu.Open(false, "COM1"));
  EXPECT_TRUE(ecu.Close());
  EXPECT_FALSE(ecu.IsOpen());
  EXPECT_FALSE(ecu.Close());
  EXPECT_EQ(line.CloseCalls(), 1);
  EXPECT_TRUE(ecu.Open(false, "COM1"));
  EXPECT_TRUE(ecu.IsOpen());
}

TEST(PortLifetime, DestroyingAnOpenPortClosesIt) {
  fakes::ManualClock clock;
  fakes::ScriptedLine line{clock};
  {
    // The inner scope ends the port's life while the line still exists to be asked about it.
    TComPort port{line};
    ASSERT_TRUE(port.Open(false, "COM1"));
  }
  EXPECT_FALSE(line.IsOpen());
}

// ---- once over a real pseudo-terminal -----------------------------------------------------

// A thread plays the ECU on the master side of a K-line: it echoes the request, then answers.
TEST(ReadCycleOverPty, EchoThenReplyIsDecoded) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  platform::PosixSerialDevice device;
  platform::SystemRandom random;
  TNIVRA ecu{device, platform::SystemClock(), random};
  ASSERT_TRUE(ecu.Open(false, pty.slavePath()));
  ASSERT_TRUE(ecu.Configure());

  Bytes request;
  // The checks that may return early all stand before this thread starts, because leaving the test
  // with it unjoined would terminate the program. The thread writes request, so the test looks at
  // it only after the join.
  std::thread far([&] {
    request = pty.ReadMaster(31, 5000);
    pty.WriteMaster(request);
    pty.WriteMaster(ExampleReply());
  });
  EngineSample s = Sentinel();
  const int status = ecu.ReadSample(s);
  far.join();
  EXPECT_EQ(request, fakes::EcuRequest());
  EXPECT_EQ(status, -100);
  ExpectNear(s, kExampleFields);
  EXPECT_TRUE(ecu.Close());
}

}  // namespace
