#include "platform/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/flock_holder.h"
#include "platform/piece_cursor.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// A point in time on `clock`, `timeoutMs` after the moment it was (re)started. Survives the
// 32-bit wrap of the tick count, since only differences of ticks are used.
class Deadline {
 public:
  Deadline(Clock& clock, uint32_t timeoutMs) : clock_(clock), startMs_(clock.TickMs()), timeoutMs_(timeoutMs) {}

  void Restart() { startMs_ = clock_.TickMs(); }

  // Milliseconds left, 0 once it has passed.
  int RemainingMs() const {
    const uint32_t elapsedMs = clock_.TickMs() - startMs_;
    return elapsedMs >= timeoutMs_ ? 0 : static_cast<int>(timeoutMs_ - elapsedMs);
  }

 private:
  Clock& clock_;
  uint32_t startMs_;
  uint32_t timeoutMs_;
};

// The poll time-out for the nearer of two optional deadlines; -1 waits without limit.
int PollTimeoutMs(const std::optional<Deadline>& a, const std::optional<Deadline>& b) {
  int waitMs = -1;
  for (const auto* d : {&a, &b}) {
    if (!d->has_value()) continue;
    const int leftMs = (*d)->RemainingMs();
    if (waitMs < 0 || leftMs < waitMs) waitMs = leftMs;
  }
  return waitMs;
}

// Waits for `events` on `fd`; the returned revents, 0 on time-out, or POLLERR when poll fails.
short WaitFor(int fd, short events, int timeoutMs) {
  pollfd pfd{fd, events, 0};
  const int r = RetryOnEintr([&] { return poll(&pfd, 1, timeoutMs); });
  if (r < 0) return POLLERR;
  return r == 0 ? 0 : pfd.revents;
}

bool GetAttr(int fd, termios& tio) {
  return RetryOnEintr([&] { return tcgetattr(fd, &tio); }) == 0;
}

bool SetAttr(int fd, const termios& tio) {
  return RetryOnEintr([&] { return tcsetattr(fd, TCSANOW, &tio); }) == 0;
}

// One byte on the line at 4800 baud, 10 bits a byte, in microseconds (rounded up).
constexpr uint32_t kByteTimeUs = 2084;

// The time that `bytes` more bytes take to arrive at line speed: in microseconds, and in
// milliseconds rounded up.
uint32_t LineTimeUs(int bytes) { return uint32_t(bytes) * kByteTimeUs; }
int LineTimeMs(int bytes) { return static_cast<int>((LineTimeUs(bytes) + 999) / 1000); }

// A USB serial adapter's driver holds received bytes for up to 16 ms before it passes them on
// unless asked for low latency. Pseudo-terminals and some built-in ports know no such request
// (or refuse it to this user); the line works without it, so a refusal is no failure.
// True when it turned the flag on.
bool AskLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY)) return false;
  serial.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

// Turns the flag off again, leaving the driver's other settings as they are now. An adapter
// that was pulled out cannot be told, and its driver starts afresh when it comes back.
void GiveBackLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || !(serial.flags & ASYNC_LOW_LATENCY)) return;
  serial.flags &= ~ASYNC_LOW_LATENCY;
  (void)ioctl(fd, TIOCSSERIAL, &serial);
}

constexpr size_t kNameBufferBytes = 16384;

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(kNameBufferBytes);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(gid);
  }
  return found->gr_name;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(kNameBufferBytes);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(uid);
  }
  return found->pw_name;
}

// The process's own group or one of its supplementary groups; membership that the group
// database grants after the user logged in does not count until the next login.
bool ProcessIsInGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

char TypeLetter(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFCHR: return 'c';
    case S_IFBLK: return 'b';
    case S_IFDIR: return 'd';
    case S_IFREG: return '-';
    case S_IFIFO: return 'p';
    case S_IFSOCK: return 's';
    case S_IFLNK: return 'l';
    default: return '?';
  }
}

// Who may use the device at `path`; nothing when it cannot be looked at.
std::optional<DeviceAccess> DeviceAccessOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  DeviceAccess access;
  access.type = TypeLetter(st.st_mode);
  access.permissions = st.st_mode & 07777;
  access.owner = UserName(st.st_uid);
  access.group = GroupName(st.st_gid);
  access.userInGroup = ProcessIsInGroup(st.st_gid);
  return access;
}

bool IsOpenDescriptor(int handle) { return handle >= 0 && fcntl(handle, F_GETFD) != -1; }

}  // namespace

std::string SerialPathForName(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return name;
  unsigned number = 0;
  const char* first = name.data() + 3;
  const char* last = name.data() + name.size();
  const auto [end, ec] = std::from_chars(first, last, number);
  if (ec != std::errc() || end != last || number == 0 || *first == '0') return name;
  return "/dev/ttyS" + std::to_string(number - 1);
}

PosixSerialDevice::PosixSerialDevice(Clock& clock) : clock_(clock) {}

int PosixSerialDevice::Open(const std::string& name) {
  const std::string path = SerialPathForName(name);
  UniqueFd fd(RetryOnEintr([&] { return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  openDeviceAccess_.reset();
  if (!fd) {
    openError_ = errno;
    if (openError_ == EACCES) openDeviceAccess_ = DeviceAccessOf(path);
    return kInvalidHandle;
  }
  // TIOCEXCL only stops later opens: a program that has the port open already would share
  // its bytes. The flock comes first, so a refused port is never left exclusive.
  int error = TryExclusiveFlock(fd.get());
  if (error == 0 && ioctl(fd.get(), TIOCEXCL) != 0) error = errno;
  if (error != 0) {
    openError_ = error;
    return kInvalidHandle;
  }
  openError_ = 0;
  return fd.release();
}

bool PosixSerialDevice::SetLine4800_8N1(int handle) {
  termios tio{};
  if (!GetAttr(handle, tio)) return false;
  if (cfsetispeed(&tio, B4800) != 0 || cfsetospeed(&tio, B4800) != 0) return false;
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8;
  // Binary-transparent: nothing may add, drop or change a data byte. PARMRK would double
  // every 0xFF and IUCLC would change letters, so they go too.
  tio.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | PARMRK | IUCLC);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  // Reads never block (O_NONBLOCK); poll wakes at the first byte that arrives.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (!SetAttr(handle, tio)) return false;
  if (AskLowLatency(handle)) lowLatencySetOn_ = handle;
  return true;
}

bool PosixSerialDevice::SetTimeouts(int handle, const SerialTimeouts& timeouts) {
  if (!IsOpenDescriptor(handle)) return false;
  timeouts_ = timeouts;
  return true;
}

int PosixSerialDevice::Read(int handle, uint8_t* buffer, int n) {
  const ReadPiece piece{buffer, n};
  return ReadPieces(handle, {&piece, 1});
}

int PosixSerialDevice::ReadExpectingMore(int handle, uint8_t* buffer, int n, int moreBytes) {
  const ReadPiece piece{buffer, n};
  return ReadPiecesExpecting(handle, {&piece, 1}, std::max(moreBytes, 0));
}

int PosixSerialDevice::ReadPieces(int handle, std::span<const ReadPiece> pieces) {
  return ReadPiecesExpecting(handle, pieces, 0);
}

int PosixSerialDevice::ReadPiecesExpecting(int handle, std::span<const ReadPiece> pieces,
                                           int moreBytes) {
  PieceCursor<ReadPiece> cursor(pieces);
  // The time-outs of the piece being read, as a Read of it alone would have them: the total
  // from when the piece before it was complete, the interval from its latest byte.
  std::optional<Deadline> total;
  std::optional<Deadline> interval;
  auto startPiece = [&] {
    total.reset();
    interval.reset();
    if (cursor.Done()) return;
    const uint32_t totalMs =
        timeouts_.readTotalConstantMs + timeouts_.readTotalPerByteMs * uint32_t(cursor.Current().n);
    if (totalMs > 0) total.emplace(clock_, totalMs);
  };
  startPiece();
  bool hungUp = false;
  bool sleptSinceBytes = false;
  while (!cursor.Done()) {
    const std::vector<iovec> rest = cursor.Rest();
    const ssize_t r = readv(handle, rest.data(), int(rest.size()));
    if (r > 0) {
      if (cursor.Advance(int(r)) > 0) startPiece();
      if (!cursor.Done() && cursor.CurrentMoved() > 0 && timeouts_.readIntervalMs > 0) {
        if (!interval) interval.emplace(clock_, timeouts_.readIntervalMs);
        interval->Restart();
      }
      streamHandle_ = handle;
      bytesReadMs_ = clock_.TickMs();
      sleptSinceBytes = false;
      // The read took all that had arrived: wait for more, unless the line is gone.
      if (cursor.Done() || hungUp) continue;
    } else if (r == 0) {
      break;  // end of file: the line was hung up
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN || hungUp) {
      break;
    }
    const int waitMs = PollTimeoutMs(total, interval);
    if (waitMs == 0) break;
    // Bytes that follow bytes just read are on their way at line speed: sleep until they are
    // all due instead of waking for each, once, so that a line that went quiet is then waited
    // for by poll. A single byte is met best by poll, which wakes the moment it comes and also
    // when the line stays quiet, as after the end of a frame. The bytes expected after the
    // pieces are slept for as well, so that the read that wants them need not wake again.
    const int remaining = cursor.Remaining() + moreBytes;
    if (!sleptSinceBytes && remaining >= 2 && InStream(handle)) {
      sleptSinceBytes = true;
      // To the microsecond: a whole millisecond more on each of a frame's waits would cost
      // the poll rate a few per cent.
      const uint32_t lineUs = LineTimeUs(remaining);
      clock_.SleepUs(waitMs < 0 ? lineUs : std::min(lineUs, uint32_t(waitMs) * 1000u));
      continue;
    }
    const short revents = WaitFor(handle, POLLIN, waitMs);
    // After an error or hang-up one more read collects what is still queued.
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) hungUp = true;
  }
  return cursor.Moved();
}

// True when bytes were read from `handle` no longer ago than one byte takes on the line.
bool PosixSerialDevice::InStream(int handle) {
  return handle == streamHandle_ && clock_.TickMs() - bytesReadMs_ <= uint32_t(LineTimeMs(1));
}

int PosixSerialDevice::Write(int handle, const uint8_t* buffer, int n) {
  const WritePiece piece{buffer, n};
  return WritePieces(handle, {&piece, 1});
}

int PosixSerialDevice::WritePieces(int handle, std::span<const WritePiece> pieces) {
  PieceCursor<WritePiece> cursor(pieces);
  // The write time-out of the piece being written, from when the piece before it was out.
  std::optional<Deadline> total;
  auto startPiece = [&] {
    total.reset();
    if (cursor.Done()) return;
    const uint32_t totalMs =
        timeouts_.writeTotalConstantMs + timeouts_.writeTotalPerByteMs * uint32_t(cursor.Current().n);
    if (totalMs > 0) total.emplace(clock_, totalMs);
  };
  startPiece();
  while (!cursor.Done()) {
    const std::vector<iovec> rest = cursor.Rest();
    const ssize_t w = writev(handle, rest.data(), int(rest.size()));
    if (w > 0) {
      if (cursor.Advance(int(w)) > 0) startPiece();
      continue;
    }
    if (w == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) break;
    const int waitMs = PollTimeoutMs(total, std::nullopt);
    if (waitMs == 0) break;
    const short revents = WaitFor(handle, POLLOUT, waitMs);
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) break;
  }
  return cursor.Moved();
}

bool PosixSerialDevice::Close(int handle) {
  const bool lowLatencyIsOurs = handle == lowLatencySetOn_;
  if (lowLatencyIsOurs) lowLatencySetOn_ = kInvalidHandle;
  if (!IsOpenDescriptor(handle)) return false;
  if (lowLatencyIsOurs) GiveBackLowLatency(handle);
  // A pseudo-terminal keeps the exclusive flag after the last close while its master is
  // open, so the port would refuse the next open; give it up first.
  ioctl(handle, TIOCNXCL);
  close(handle);  // not retried on EINTR: Linux has released the descriptor either way
  return true;
}

}  // namespace platform
