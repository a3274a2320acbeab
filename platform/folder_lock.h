#pragma once
// One running program per settings folder, whoever runs it: an exclusive flock on the folder
// itself. A per-user lock does not see a copy started by another login, sudo or cron, or with
// another runtime folder; this one does, for every process that can open the folder. The folder
// is locked rather than the file because a save replaces the file. The kernel drops the lock
// when the process ends. No Qt; not thread-safe (one thread owns the object).

#include <sys/types.h>

#include <string>

namespace platform {

class FolderLock {
 public:
  enum class Result {
    Acquired,  // this process now holds the lock
    Busy,      // another process holds it; holderPid() tells which, where the system says
    Error,     // the folder could not be opened or locked; lastErrno() tells why
  };

  explicit FolderLock(std::string folder);
  ~FolderLock();  // releases the lock
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Never blocks. Calling it while holding the lock returns Acquired.
  Result TryAcquire();

  // After Busy: the process that holds the lock, from /proc/locks; 0 when it cannot be told.
  pid_t holderPid() const { return holderPid_; }
  int lastErrno() const { return lastErrno_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  int fd_ = -1;
  int lastErrno_ = 0;
  pid_t holderPid_ = 0;
};

}  // namespace platform
