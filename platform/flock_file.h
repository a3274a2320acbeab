#pragma once
// A file held open for an exclusive, non-blocking flock on it: the piece the program's
// single-copy locks are made of. The lock lasts while the object holds the file open, or the
// process lives: the kernel drops it when the last descriptor of the open file closes. No Qt;
// not thread-safe (one thread owns the object).

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace platform {

class FlockFile {
 public:
  // Opens `path` with `flags` (O_CLOEXEC is added; `mode` for a file that O_CREAT makes),
  // closing any file held before: 0, or the errno of the open.
  int Open(const std::string& path, int flags, mode_t mode = 0);

  // Takes the exclusive flock without waiting: 0 when this object holds it, EWOULDBLOCK when
  // another open file holds it (Holder() then tells who), another errno when it cannot be
  // taken (EBADF: nothing open).
  int TryExclusive();

  // The process holding a flock on the open file, from /proc/locks; 0 when it cannot be told
  // (no such lock, /proc not readable, a process outside this one's view).
  pid_t Holder() const;

  // Closes the file, and so drops the lock. Harmless when nothing is open.
  void Close() { fd_.reset(); }

  bool isOpen() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

}  // namespace platform
