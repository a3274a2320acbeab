#include "platform/folder_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/flock_holder.h"

namespace platform {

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

}  // namespace platform
