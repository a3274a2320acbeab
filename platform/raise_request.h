#pragma once
// A second start asks the running copy to bring its window to the front, over a Unix stream
// socket beside the per-user lock. Connecting is the request; the listener answers "ok\n" and
// closes. A client may write one request line first (SendRequest: a raise writes "raise"); a
// listener that takes lines (TakeRequests with an answerer) answers it with one line of its
// own. A plain connect without a line still means raise. No Qt: the listener's descriptor is
// watched by the caller's event loop. Not thread-safe (one thread owns a listener).

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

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

  // Takes every request waiting, answers each "ok", and returns how many there were. Never
  // blocks; reads no request line.
  int TakeRequests();

  // Gets a request's line (without its LF; empty for a plain connect, which is a raise) and
  // gives the answer line (without LF; an LF in it is sent as a space).
  using Answerer = std::function<std::string(const std::string& line)>;
  // Takes every request waiting: reads its line, waiting at most kRequestLineMs for each
  // client that has not written it yet (one that closes, or writes nothing in that time, made
  // a plain connect), and sends what `answer` says. A line longer than kMaxRequestBytes, or
  // cut off, is answered "error" without asking; a whole line whose client has closed its
  // side already (it gave up waiting) is dropped without asking. Returns how many requests
  // there were.
  int TakeRequests(const Answerer& answer);

  // The descriptor to watch for readability; -1 until Listen succeeded.
  int fd() const { return socket_.get(); }
  const std::string& path() const { return path_; }

 private:
  // The next client waiting; none when no one is left (or accepting failed).
  UniqueFd AcceptNext();

  std::string path_;
  UniqueFd socket_;
  dev_t device_ = 0;  // identify the file Listen made, so that only it is removed
  ino_t inode_ = 0;
};

// How long a listener waits for a client's request line, and how long a line may be.
inline constexpr int kRequestLineMs = 250;
inline constexpr std::size_t kMaxRequestBytes = 8192;

// Asks the copy listening at `socketPath` to bring its window to the front, and waits at most
// `deadlineMs` for its answer. Returns 0 when it answered; ENOENT or ECONNREFUSED when no copy
// listens there; EAGAIN when it has too many requests waiting; ETIMEDOUT when it did not answer
// in time; ELOOP, EINVAL or EPERM for a link, a non-socket or another user's socket at the path
// (not connected to); else the errno of the failing call.
int RequestRaise(const std::string& socketPath, int deadlineMs);

// Writes `line` (no LF in it; at most kMaxRequestBytes - 1 bytes, else EMSGSIZE) to the copy
// listening at `socketPath` and waits at most `deadlineMs` for its whole answer line, which
// goes into `answer` without its LF. The returns of RequestRaise, and ECONNRESET when the
// listener closed before a whole line (a copy that answers only raises sends "ok"). A caller
// that gives up at its deadline closes the socket, and a listener that reads the line only
// then does not act on it.
int SendRequest(const std::string& socketPath, std::string_view line, int deadlineMs,
                std::string& answer);

}  // namespace platform
