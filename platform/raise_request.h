#pragma once
// A second start asks the running copy to bring its window to the front, over a Unix stream
// socket beside the per-user lock. Connecting is the request; the listener answers "ok\n" and
// closes. No Qt: the listener's descriptor is watched by the caller's event loop. Not
// thread-safe (one thread owns a listener).

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace platform {

// The socket's path for a lock file: "…/nivra.lock" gives "…/nivra.sock"; a name without the
// ".lock" ending gets ".sock" added.
std::string RaiseSocketPathBeside(const std::string& lockPath);

class RaiseListener {
 public:
  explicit RaiseListener(std::string socketPath);
  // Closes the socket and removes its file, if the path still names the socket it made.
  ~RaiseListener();
  RaiseListener(const RaiseListener&) = delete;
  RaiseListener& operator=(const RaiseListener&) = delete;

  // Makes the socket (mode 0600) and listens. Call it only while holding the single-instance
  // lock: a socket of this user already at the path is then a crashed copy's, and is replaced.
  // Returns 0, or the errno: ELOOP for a symbolic link at the path, EEXIST for anything else
  // that is not a socket, EPERM for another user's socket (none of these is touched),
  // ENAMETOOLONG for a path a socket address cannot hold, or what socket, bind or listen said.
  int Listen();

  // Takes every request waiting, answers each, and returns how many there were. Never blocks.
  int TakeRequests();

  // The descriptor to watch for readability; -1 until Listen succeeded.
  int fd() const { return socket_.get(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  UniqueFd socket_;
  dev_t device_ = 0;  // identify the file Listen made, so that only it is removed
  ino_t inode_ = 0;
};

// Asks the copy listening at `socketPath` to bring its window to the front, and waits at most
// `deadlineMs` for its answer. Returns 0 when it answered; ENOENT or ECONNREFUSED when no copy
// listens there; EAGAIN when it has too many requests waiting; ETIMEDOUT when it did not answer
// in time; ELOOP, EINVAL or EPERM for a link, a non-socket or another user's socket at the path
// (not connected to); else the errno of the failing call.
int RequestRaise(const std::string& socketPath, int deadlineMs);

}  // namespace platform
