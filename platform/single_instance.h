#pragma once
// One running program per user: an exclusive flock on a per-user lock file. The lock lives as
// long as the object holds it, or the process: the kernel drops it when the process ends, so a
// crash never leaves a stale lock behind. No Qt; not thread-safe (one thread owns the object).

#include <sys/types.h>

#include <string>

#include "platform/flock_file.h"

namespace platform {

class SingleInstance {
 public:
  enum class Result {
    Acquired,  // this process now holds the lock
    Busy,      // another process (or another SingleInstance) of this user holds it
    Error,     // the lock file could not be opened or locked; lastErrno() tells why
  };

  // `lockPath` empty: DefaultLockPath().
  explicit SingleInstance(std::string lockPath = {});
  ~SingleInstance();  // releases the lock
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Never blocks. Creates the file (mode 0600) when it is missing and never writes to it.
  // Refuses, with Error, a symbolic link, anything but a regular file, and a file owned by
  // another user (ELOOP, EINVAL, EPERM). Calling it while holding the lock returns Acquired.
  Result TryAcquire();

  // Drops the lock; the file stays. Harmless when not held.
  void Release();

  bool held() const { return file_.isOpen(); }
  // After Busy: the process that holds the lock, where the system tells; else 0.
  pid_t holderPid() const { return holderPid_; }
  int lastErrno() const { return lastErrno_; }
  const std::string& path() const { return path_; }

  // "$XDG_RUNTIME_DIR/nivra.lock" when that variable holds an absolute path, else
  // "/tmp/nivra-<uid>.lock".
  static std::string DefaultLockPath();

 private:
  std::string path_;
  FlockFile file_;  // open only while the lock is held
  int lastErrno_ = 0;
  pid_t holderPid_ = 0;
};

}  // namespace platform
