#pragma once
// The serial line to the ECU. TComPort and TNIVRA reach the port only through SerialDevice,
// so that the frame logic can run against a scripted line as well as a real port.
// Only the reader thread calls these.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/tick.h"

namespace platform {

constexpr int kInvalidHandle = -1;

// The five time-outs of the line, in milliseconds (0 = not used).
struct SerialTimeouts {
  uint32_t readIntervalMs = 0;
  uint32_t readTotalPerByteMs = 0;
  uint32_t readTotalConstantMs = 0;
  uint32_t writeTotalPerByteMs = 0;
  uint32_t writeTotalConstantMs = 0;
};

// What a port honours before it is given time-outs: the line's own, so that no read or write
// waits without a deadline.
constexpr SerialTimeouts kDefaultTimeouts{500, 0, 500, 0, 500};

// Who may use a device, as its mode and owners say, and whether this process's user is in its
// group.
struct DeviceAccess {
  char type = '?';           // as ls shows it: 'c' a character device, '-' a file, 'd' a folder
  unsigned permissions = 0;  // the mode's permission bits, 07777 at most
  std::string owner;         // the owning user's name, its number where it has none
  std::string group;         // the owning group's name, its number where it has none
  bool userInGroup = false;  // the group is this process's own or one of its supplementary ones
};

// One piece of a frame for ReadPieces (where its bytes go) or WritePieces (where they come
// from); n bytes, 0 for none.
struct ReadPiece {
  uint8_t* buffer = nullptr;
  int n = 0;
};
struct WritePiece {
  const uint8_t* buffer = nullptr;
  int n = 0;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Opens an existing port by name for exclusive reading and writing. "COMn" means the n-th
  // serial port; any other name is a path. Returns a handle, or kInvalidHandle; a port that
  // another program holds is refused.
  virtual int Open(const std::string& name) = 0;

  // Why the last Open failed, as an errno value (EWOULDBLOCK: another program holds the
  // port); 0 when it succeeded or none was made.
  virtual int LastOpenError() const = 0;

  // When the last Open was refused access (EACCES): who may use the device, for the user to
  // be told what to do. Nothing after any other outcome, or when the device cannot be looked
  // at (a folder on its path closed to this user); a device that knows nothing of owners
  // always returns nothing.
  virtual std::optional<DeviceAccess> LastOpenDeviceAccess() const { return std::nullopt; }

  // Sets 4800 baud, 8 data bits, no parity, one stop bit and a binary-transparent line,
  // keeping every other setting the port had, and asks the driver for low latency where it
  // offers that (a USB adapter would otherwise hold bytes back for milliseconds); Close gives
  // that flag back where this call turned it on. False when the line settings could not be
  // read or applied; the latency request never fails it.
  virtual bool SetLine4800_8N1(int handle) = 0;

  // Stores the time-outs that Read and Write honour; until then they honour
  // kDefaultTimeouts. False when the handle is not open.
  virtual bool SetTimeouts(int handle, const SerialTimeouts& timeouts) = 0;

  // Reads up to n bytes. Returns when n bytes arrived, when the total time-out ran out since
  // the call began, or when the line stayed silent for the interval time-out after a byte;
  // the result is the count that arrived (0 to n). An error or hang-up returns what arrived.
  virtual int Read(int handle, uint8_t* buffer, int n) = 0;

  // Reads as Read does, where `moreBytes` further bytes are expected to follow these at once
  // (the rest of a frame whose length is guessed from the last); this call reads none of
  // them. A port that sleeps while bytes are on their way may sleep until those are due too,
  // within the time-outs, so that the read after it finds them in; this one reads with Read.
  virtual int ReadExpectingMore(int handle, uint8_t* buffer, int n, int moreBytes) {
    (void)moreBytes;
    return Read(handle, buffer, n);
  }

  // Writes n bytes within the write time-out; returns the count written (0 to n).
  virtual int Write(int handle, const uint8_t* buffer, int n) = 0;

  // Reads the pieces in turn, each as one Read of it would (its own time-outs, the total one
  // from when the piece before it was complete), and stops after a piece that came short.
  // Returns the count of all pieces together. A port may wait for the bytes of all the pieces
  // at once and take them with fewer system calls; this one reads each piece with Read.
  virtual int ReadPieces(int handle, std::span<const ReadPiece> pieces) {
    int count = 0;
    for (const ReadPiece& piece : pieces) {
      if (piece.n <= 0) continue;
      const int got = Read(handle, piece.buffer, piece.n);
      count += got;
      if (got < piece.n) break;
    }
    return count;
  }

  // Writes the pieces in turn, each as one Write of it would, and stops after a piece that
  // moved short. Returns the count of all pieces together. A port may send them with one
  // system call; this one writes each piece with Write.
  virtual int WritePieces(int handle, std::span<const WritePiece> pieces) {
    int count = 0;
    for (const WritePiece& piece : pieces) {
      if (piece.n <= 0) continue;
      const int moved = Write(handle, piece.buffer, piece.n);
      count += moved;
      if (moved < piece.n) break;
    }
    return count;
  }

  // Releases the port. Where SetLine4800_8N1 turned the driver's low latency on, it is turned
  // off first, so the port is left as it was found. False when the handle was not open.
  virtual bool Close(int handle) = 0;
};

// The device path for a port name: "COMn" (n from 1) is /dev/ttyS<n-1>; any other name is
// already a path and comes back unchanged.
std::string SerialPathForName(const std::string& name);

// The real port on POSIX termios, deadlines from `clock`. Handles are file descriptors.
class PosixSerialDevice : public SerialDevice {
 public:
  explicit PosixSerialDevice(Clock& clock = SystemClock());
  // Takes the port with TIOCEXCL and with flock(LOCK_EX | LOCK_NB), the lock that serial
  // programs respect, so that they see it busy as well.
  int Open(const std::string& name) override;
  int LastOpenError() const override { return openError_; }
  std::optional<DeviceAccess> LastOpenDeviceAccess() const override { return openDeviceAccess_; }
  bool SetLine4800_8N1(int handle) override;
  bool SetTimeouts(int handle, const SerialTimeouts& timeouts) override;
  int Read(int handle, uint8_t* buffer, int n) override;
  int ReadExpectingMore(int handle, uint8_t* buffer, int n, int moreBytes) override;
  int Write(int handle, const uint8_t* buffer, int n) override;
  // One readv for all the pieces' bytes; on a line that delivers them one by one it sleeps
  // until they are all due rather than waking for each.
  int ReadPieces(int handle, std::span<const ReadPiece> pieces) override;
  // One writev for all the pieces, more only when the port takes them in parts.
  int WritePieces(int handle, std::span<const WritePiece> pieces) override;
  bool Close(int handle) override;

 private:
  // ReadPieces, where `moreBytes` are expected after the pieces (see ReadExpectingMore).
  int ReadPiecesExpecting(int handle, std::span<const ReadPiece> pieces, int moreBytes);
  bool InStream(int handle);

  Clock& clock_;
  SerialTimeouts timeouts_ = kDefaultTimeouts;
  int openError_ = 0;
  std::optional<DeviceAccess> openDeviceAccess_;
  int lowLatencySetOn_ = kInvalidHandle;  // where SetLine4800_8N1 turned low latency on
  int streamHandle_ = -1;     // the handle on which bytes were last read
  uint32_t bytesReadMs_ = 0;  // when they were
};

}  // namespace platform
