#pragma once
// One running program per settings folder, whoever runs it. A per-user lock does not see a
// copy started by another login, sudo or cron, or with another runtime folder; this one does.
// The lock is an exclusive flock on each of these that this process can open:
//   - the folder itself, where it may read it;
//   - the lock file ".nivra.lock" in the folder, created (empty, mode 0666 less the umask)
//     where it may write the folder; a folder that cannot be read still lets it be opened;
//   - the settings file, which saves write in place where the folder cannot be written, so
//     that there its file stays the same file.
// So copies with different rights on the folder still meet on at least one of them, whichever
// comes first (the lock file must be readable to all of them: a umask of 077 keeps others out).
// The folder is locked rather than only the file because a save replaces the file.
// The kernel drops the locks when the process ends. No Qt; not thread-safe (one thread owns
// the object).

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/flock_file.h"

namespace platform {

class FolderLock {
 public:
  enum class Result {
    Acquired,  // this process now holds the lock
    Busy,      // another process holds it; holderPid() tells which, where the system says
    Error,     // none of the folder, the lock file or the settings file could be opened or
               // locked; lastErrno() tells why the folder could not
  };

  // `settingsName`: the settings file's name in the folder.
  explicit FolderLock(std::string folder, std::string settingsName = "nivra.ini");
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
  std::string settingsName_;
  std::vector<FlockFile> held_;  // empty while the lock is not held
  int lastErrno_ = 0;
  pid_t holderPid_ = 0;
};

}  // namespace platform
