/*
 * Opening, locking and holder lookup share one descriptor, so Open must succeed first.
 */
#include "platform/flock_file.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/flock_holder.h"

namespace platform {

int FlockFile::Open(const std::string& path, int flags, mode_t mode) {
  // A failed open also replaces the old descriptor, ending its hold.
  fd_.reset(RetryOnEintr([&] { return open(path.c_str(), flags | O_CLOEXEC, mode); }));
  return fd_ ? 0 : errno;
}

int FlockFile::TryExclusive() { return fd_ ? TryExclusiveFlock(fd_.get()) : EBADF; }

pid_t FlockFile::Holder() const { return fd_ ? FlockHolder(fd_.get()) : 0; }

}  // namespace platform
