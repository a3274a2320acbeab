#pragma once
// The exclusive, non-blocking flock that the program's single-writer locks are made of, and
// who holds one. No Qt.

#include <sys/types.h>

namespace platform {

// flock(fd, LOCK_EX | LOCK_NB), retried on EINTR: 0, or the errno (EWOULDBLOCK: another open
// file description holds it).
int TryExclusiveFlock(int fd);

// The process holding a flock on the file open as `fd`, from /proc/locks; 0 when it cannot be
// told (no such lock, or /proc not readable).
pid_t FlockHolder(int fd);

}  // namespace platform
