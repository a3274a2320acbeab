#include "platform/folder_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr char kLockFileName[] = ".nivra.lock";

// Read-only opens: a flock needs no more, and so every user who may read a file can lock it.
// O_NONBLOCK so that a FIFO planted under either name cannot block the open.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;
constexpr int kLockFileFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
constexpr int kSettingsFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK;

}  // namespace

FolderLock::FolderLock(std::string folder, std::string settingsName)
    : folder_(std::move(folder)), settingsName_(std::move(settingsName)) {}

FolderLock::~FolderLock() = default;

FolderLock::Result FolderLock::TryAcquire() {
  if (!held_.empty()) return Result::Acquired;
  struct Candidate {
    std::string path;
    int flags;
  };
  const Candidate candidates[] = {{folder_, kFolderFlags},
                                  {folder_ + "/" + kLockFileName, kLockFileFlags},
                                  {folder_ + "/" + settingsName_, kSettingsFlags}};
  std::vector<FlockFile> held;
  int folderError = 0;
  for (const Candidate& candidate : candidates) {
    FlockFile file;
    int error = file.Open(candidate.path, candidate.flags, 0666);
    if (error == 0) error = file.TryExclusive();
    if (error == EWOULDBLOCK) {
      lastErrno_ = error;
      holderPid_ = file.Holder();
      return Result::Busy;  // the locks taken so far go with `held`
    }
    if (&candidate == &candidates[0]) folderError = error;
    if (error == 0) held.push_back(std::move(file));
  }
  holderPid_ = 0;
  if (held.empty()) {
    lastErrno_ = folderError;
    return Result::Error;
  }
  held_ = std::move(held);
  lastErrno_ = 0;
  return Result::Acquired;
}

}  // namespace platform
