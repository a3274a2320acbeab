#pragma once
// The serial port to the ECU and the read cycle of its read-memory protocol.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/random.h"
#include "platform/serial_port.h"
#include "platform/tick.h"
#include "src/LiveData.h"
#include "src/lock_object.h"

// Guards the writing of the decoded sample in a read cycle.
extern lib::lock_object hardwareLock;

class TComPort {
 public:
  // `device` must outlive the port.
  explicit TComPort(platform::SerialDevice& device);
  // Closes a port that is still open.
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  bool IsOpen() const;
  // True when the port is open or demo mode is in force. The first call stores the demo
  // switch before it tries the port, so a first call with the switch on still opens the port.
  bool Open(bool demo, const std::string& name);
  bool Configure();
  bool Close();
  // Why the port last failed to open, as an errno value; 0 after a good open.
  int LastOpenError() const { return device.LastOpenError(); }
  // Who may use the port when the last open was refused access; else nothing.
  std::optional<platform::DeviceAccess> LastOpenDeviceAccess() const {
    return device.LastOpenDeviceAccess();
  }

  int handle = platform::kInvalidHandle;
  std::string portName;
  bool demoMode = false;

 protected:
  // The two byte primitives: counts moved, honouring the port's 500 ms time-outs.
  int ReadBytes(uint8_t* buffer, int n);
  int WriteBytes(const uint8_t* buffer, int n);
  // ReadBytes, where `moreBytes` are expected to follow at once (see SerialDevice).
  int ReadBytesExpectingMore(uint8_t* buffer, int n, int moreBytes);
  // The same for pieces moved back to back, each as one call of its own (see SerialDevice).
  int ReadPieces(std::span<const platform::ReadPiece> pieces);
  int WritePieces(std::span<const platform::WritePiece> pieces);

  platform::SerialDevice& device;
};

using Frame = std::array<uint8_t, 260>;
constexpr int kChecksumSlot = 259;

class TNIVRA : public TComPort {
 public:
  // The hunt for a frame's 0x80 header gives up after this many other bytes, or once it has
  // gone on this long, so that a babbling line cannot hold the reader thread.
  static constexpr int kMaxDiscardedBytes = 1000;
  static constexpr uint32_t kMaxHuntMs = 1000;
  // The request asks for this many data bytes: the command echo and eight values.
  static constexpr int kReplyDataBytes = 9;

  TNIVRA(platform::SerialDevice& device, platform::Clock& clock, platform::RandomSource& random);

  // One whole cycle: request, reply, decode. Returns kStatusGood, kStatusNotSent or
  // kStatusNoReply; writes `sample` only on success. A reply with fewer than
  // kReplyDataBytes data bytes is no valid reply.
  int ReadSample(EngineSample& sample);

  static uint8_t Checksum(const Frame& frame);
  // A frame's length in all, from its header to its checksum.
  static int FrameBytes(const Frame& frame);
  bool WriteFrame(Frame& frame);
  // Reads one frame; `expectedBytes` is how long it is expected to be in all, header to
  // checksum (0 when nothing is known), which only lets the port wait for it with fewer
  // wake-ups: the bytes read are the same.
  bool ReadFrame(Frame& frame, int expectedBytes = 0);
  bool ReadReply(Frame& frame);

  Frame frameBuffer{};

 private:
  static Frame BuildRequest();
  void Decode(EngineSample& sample) const;

  platform::Clock& clock_;
  platform::RandomSource& random_;
  // The whole length of each frame that ReadReply read last, in turn (0 where it read none):
  // the echo and the reply, or the reply alone on a line without echo. Those of the last
  // cycle, if it was good, are what the next cycle's frames are expected to be.
  std::array<int, 2> replyFrameBytes_{};
  std::array<int, 2> expectedFrameBytes_{};
};
