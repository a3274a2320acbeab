#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace platform {
namespace {

// The pid of the flock held on the file `st` describes, from /proc/locks, whose lines read
// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (device numbers in hex); waiters carry
// "->" after the number and are skipped. 0 when no line matches.
pid_t FlockHolder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;
    fields >> mode >> access >> pid >> file;
    if (file == id) return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
  }
  return 0;
}

}  // namespace

FolderLock::FolderLock(std::string folder) : folder_(std::move(folder)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

FolderLock::Result FolderLock::TryAcquire() {
  if (fd_ >= 0) return Result::Acquired;
  int fd;
  do {
    fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    lastErrno_ = errno;
    return Result::Error;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    lastErrno_ = errno;
    struct stat st {};
    holderPid_ = lastErrno_ == EWOULDBLOCK && fstat(fd, &st) == 0 ? FlockHolder(st) : 0;
    close(fd);
    return lastErrno_ == EWOULDBLOCK ? Result::Busy : Result::Error;
  }
  fd_ = fd;
  lastErrno_ = 0;
  return Result::Acquired;
}

}  // namespace platform
