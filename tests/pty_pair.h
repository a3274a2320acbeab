#pragma once
// A pseudo-terminal pair for tests of the real serial port: the slave is the port under test
// (opened by path), the master is the far end that the test drives. Each pair is new, so
// tests running in parallel never share one.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test {

class PtyPair {
 public:
  PtyPair() {
    char name[128];
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
      Fail("posix_openpt");
    else if (grantpt(master_) != 0)
      Fail("grantpt");
    else if (unlockpt(master_) != 0)
      Fail("unlockpt");
    else if (ptsname_r(master_, name, sizeof name) != 0)
      Fail("ptsname_r");
    else
      slavePath_ = name;
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& slavePath() const { return slavePath_; }
  int masterFd() const { return master_; }

  bool WriteMaster(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t r = write(master_, bytes.data() + done, bytes.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += size_t(r);
    }
    return true;
  }

  // Up to n bytes from the far end, waiting at most `timeoutMs` in all.
  std::vector<uint8_t> ReadMaster(size_t n, int timeoutMs) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, int(left.count())) <= 0) continue;
      uint8_t buf[256];
      const ssize_t r = read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.insert(got.end(), buf, buf + r);
      if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    return got;
  }

  // Hangs up the line: the slave's reads then end.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  void Fail(const char* what) { error_ = std::string(what) + ": " + std::strerror(errno); }

  int master_ = -1;
  std::string slavePath_;
  std::string error_;
};

}  // namespace test
