#pragma once
// The trip computer's end of the simulator's line for the simulator's own tests: opens the
// link raw at 4800 8N1 and moves bytes with deadlines.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class LineClient {
 public:
  using Bytes = std::vector<uint8_t>;
  using Clock = std::chrono::steady_clock;

  LineClient() = default;
  ~LineClient() { Close(); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B4800);
    cfsetospeed(&tio, B4800);
    return tcsetattr(fd_, TCSANOW, &tio) == 0;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Write(const Bytes& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until `count` bytes arrived or `timeoutMs` passed; returns what arrived. When
  // `lastByteAt` is given it receives the arrival time of the last byte read.
  Bytes Read(size_t count, int timeoutMs, Clock::time_point* lastByteAt = nullptr) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes got;
    while (got.size() < count && Wait(deadline)) {
      uint8_t buffer[256];
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
      if (lastByteAt) *lastByteAt = Clock::now();
    }
    return got;
  }

  // Waits up to `timeoutMs` for input and returns what one read takes (up to 4096 bytes):
  // the bytes that had arrived together by then.
  Bytes ReadSome(int timeoutMs) {
    Bytes got(4096);
    const ssize_t n =
        Wait(Clock::now() + std::chrono::milliseconds(timeoutMs)) ? ::read(fd_, got.data(), got.size()) : 0;
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  }

  // Reads whatever arrives until the line has been quiet for `quietMs`.
  Bytes ReadUntilQuiet(int quietMs) {
    Bytes got;
    for (;;) {
      Bytes more = Read(4096, quietMs);
      if (more.empty()) return got;
      got.insert(got.end(), more.begin(), more.end());
    }
  }

  // True when the far end hung up within `timeoutMs`.
  bool WaitForHangup(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
      if (p.revents & (POLLHUP | POLLERR)) return true;
      uint8_t buffer[256];
      if (::read(fd_, buffer, sizeof buffer) <= 0) return true;
    }
  }

 private:
  static int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  bool Wait(Clock::time_point deadline) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, RemainingMs(deadline)) > 0 && (p.revents & POLLIN);
  }

  int fd_ = -1;
};
