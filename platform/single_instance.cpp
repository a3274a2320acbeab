#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

// O_NONBLOCK so that a FIFO planted under the lock's name cannot block the open.
constexpr int kOpenFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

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

SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::TryAcquire() {
  if (held()) return Result::Acquired;
  FlockFile file;
  int error = file.Open(path_, kOpenFlags, 0600);
  if (error == 0) error = CheckLockFile(file.fd());
  if (error == 0) error = file.TryExclusive();
  lastErrno_ = error;
  if (error == EWOULDBLOCK) {
    holderPid_ = file.Holder();
    return Result::Busy;
  }
  holderPid_ = 0;
  if (error != 0) return Result::Error;
  file_ = std::move(file);
  return Result::Acquired;
}

void SingleInstance::Release() { file_.Close(); }

std::string SingleInstance::DefaultLockPath() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && runtimeDir[0] == '/') return std::string(runtimeDir) + "/nivra.lock";
  return "/tmp/nivra-" + std::to_string(geteuid()) + ".lock";
}

}  // namespace platform
