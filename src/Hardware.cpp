#include "src/Hardware.h"

#include <algorithm>

lib::lock_object hardwareLock;

namespace {

// Read timeouts 500/0/500, write 0/500: every call gives up after half a second.
constexpr platform::SerialTimeouts kLineTimeouts{500, 0, 500, 0, 500};

constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kEcuAddress = 0x10;
constexpr uint8_t kOwnAddress = 0xF0;

}  // namespace

TComPort::TComPort(platform::SerialDevice& device) : device(device) {}

TComPort::~TComPort() {
  if (IsOpen()) Close();
}

bool TComPort::IsOpen() const { return handle != platform::kInvalidHandle; }

bool TComPort::Open(bool demo, const std::string& name) {
  if (demoMode) return true;
  portName = name;
  demoMode = demo;
  if (IsOpen()) return false;
  handle = device.Open(name);
  return IsOpen();
}

bool TComPort::Configure() {
  if (demoMode || !IsOpen()) return true;
  if (!device.SetLine4800_8N1(handle)) return false;
  return device.SetTimeouts(handle, kLineTimeouts);
}

bool TComPort::Close() {
  if (!IsOpen()) return false;
  device.Close(handle);
  handle = platform::kInvalidHandle;
  return true;
}

int TComPort::ReadBytes(uint8_t* buffer, int n) { return device.Read(handle, buffer, n); }

int TComPort::ReadBytesExpectingMore(uint8_t* buffer, int n, int moreBytes) {
  return device.ReadExpectingMore(handle, buffer, n, moreBytes);
}

int TComPort::WriteBytes(const uint8_t* buffer, int n) { return device.Write(handle, buffer, n); }

int TComPort::ReadPieces(std::span<const platform::ReadPiece> pieces) {
  return device.ReadPieces(handle, pieces);
}

int TComPort::WritePieces(std::span<const platform::WritePiece> pieces) {
  return device.WritePieces(handle, pieces);
}

TNIVRA::TNIVRA(platform::SerialDevice& device, platform::Clock& clock, platform::RandomSource& random)
    : TComPort(device), clock_(clock), random_(random) {}

int TNIVRA::FrameBytes(const Frame& frame) { return 4 + frame[3] + 1; }

uint8_t TNIVRA::Checksum(const Frame& frame) {
  const int end = 4 + frame[3];
  uint8_t sum = 0;
  for (int i = 0; i < end; ++i) sum = uint8_t(sum + frame[i]);
  return sum;
}

bool TNIVRA::WriteFrame(Frame& frame) {
  if (demoMode) return true;
  frame[kChecksumSlot] = Checksum(frame);
  const int length = 4 + frame[3];
  // Header and data, then the checksum: two writes of their own, which the port may send
  // together.
  const platform::WritePiece pieces[] = {{frame.data(), length}, {&frame[kChecksumSlot], 1}};
  return WritePieces(pieces) == length + 1;
}

bool TNIVRA::ReadFrame(Frame& frame, int expectedBytes) {
  frame[0] = 0;
  const uint32_t huntStartMs = clock_.TickMs();
  int discarded = 0;
  while (frame[0] != kHeader) {
    if (ReadBytes(&frame[0], 1) < 1) return false;
    if (frame[0] == kHeader) break;
    if (++discarded >= kMaxDiscardedBytes || clock_.TickMs() - huntStartMs >= kMaxHuntMs) return false;
  }
  // The rest of the frame is on its way behind these three bytes; its length is only known
  // from them.
  const int expectedRest = std::max(expectedBytes - 4, 0);
  if (ReadBytesExpectingMore(&frame[1], 3, expectedRest) < 3) return false;
  // The data and the checksum: two reads of their own, which the port may wait for and take
  // together now that the length is known.
  const platform::ReadPiece rest[] = {{&frame[4], frame[3]}, {&frame[kChecksumSlot], 1}};
  if (ReadPieces(rest) != frame[3] + 1) return false;
  return Checksum(frame) == frame[kChecksumSlot];
}

// Where the last good cycle had an echo, the reply is expected right behind it: the port may
// then wait once for both.
bool TNIVRA::ReadReply(Frame& frame) {
  replyFrameBytes_ = {};
  if (!ReadFrame(frame, expectedFrameBytes_[0] + expectedFrameBytes_[1])) return false;
  replyFrameBytes_[0] = FrameBytes(frame);
  const bool isEcho = frame[1] == kEcuAddress && frame[2] == kOwnAddress;
  if (!isEcho) return true;
  if (!ReadFrame(frame, expectedFrameBytes_[1])) return false;
  replyFrameBytes_[1] = FrameBytes(frame);
  return true;
}

int TNIVRA::ReadSample(EngineSample& sample) {
  Frame request = BuildRequest();
  if (!WriteFrame(request)) return kStatusNotSent;
  if (demoMode) {
    for (int i = 4; i <= 12; ++i) frameBuffer[i] = random_.NextByte();
  } else if (!ReadReply(frameBuffer) || frameBuffer[3] < kReplyDataBytes) {
    expectedFrameBytes_ = {};  // a line that fails is waited for as if nothing were known
    return kStatusNoReply;
  } else {
    expectedFrameBytes_ = replyFrameBytes_;
  }
  Decode(sample);
  return kStatusGood;
}

Frame TNIVRA::BuildRequest() {
  Frame f{};
  const uint8_t head[] = {kHeader, kEcuAddress, kOwnAddress, 0x1A, 0xA8, 0x00};
  const uint8_t addresses[] = {0x0E, 0x0F, 0x10, 0x20, 0x08, 0x1C, 0x07, 0x2E};
  int i = 0;
  for (uint8_t b : head) f[i++] = b;
  for (uint8_t a : addresses) {
    f[i++] = 0x00;
    f[i++] = 0x00;
    f[i++] = a;
  }
  return f;
}

void TNIVRA::Decode(EngineSample& sample) const {
  const Frame& b = frameBuffer;
  lib::Locker lock(&hardwareLock);
  sample.rpm = (b[5] * 256 + b[6]) * 0.25;
  sample.speedKmh = b[7];
  sample.injMs = b[8] * 0.256;
  sample.coolantC = int32_t(b[9]) - 40;
  sample.batteryV = b[10] * 0.08;
  sample.loadPct = (b[11] * 100) * (1.0 / 255);
  sample.fuelLevel = b[12] * 0.02;
}
