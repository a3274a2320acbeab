#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/flock_holder.h"

namespace platform {
namespace {

// O_NONBLOCK so that a FIFO planted under the lock's name cannot block the open.
constexpr int kOpenFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

// 0 when the open file is a regular file of this user, else the errno to report.
int CheckLockFile(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_uid != geteuid()) return EPERM;
  return 0;
}

}  // namespace

SingleInstance::SingleInstance(std::string lockPath)
    : path_(lockPath.empty() ? DefaultLockPath() : std::move(lockPath)) {}

SingleInstance::~SingleInstance() { Release(); }

SingleInstance::Result SingleInstance::TryAcquire() {
  if (fd_ >= 0) return Result::Acquired;
  int fd;
  do {
    fd = open(path_.c_str(), kOpenFlags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    lastErrno_ = errno;
    return Result::Error;
  }
  if (const int err = CheckLockFile(fd); err != 0) {
    close(fd);
    lastErrno_ = err;
    return Result::Error;
  }
  if (const int error = TryExclusiveFlock(fd); error != 0) {
    lastErrno_ = error;
    holderPid_ = error == EWOULDBLOCK ? FlockHolder(fd) : 0;
    close(fd);
    return error == EWOULDBLOCK ? Result::Busy : Result::Error;
  }
  fd_ = fd;
  lastErrno_ = 0;
  return Result::Acquired;
}

void SingleInstance::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor of the open file drops the flock
  fd_ = -1;
}

std::string SingleInstance::DefaultLockPath() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && runtimeDir[0] == '/') return std::string(runtimeDir) + "/nivra.lock";
  return "/tmp/nivra-" + std::to_string(geteuid()) + ".lock";
}

}  // namespace platform
