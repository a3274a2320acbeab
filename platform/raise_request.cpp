#include "platform/raise_request.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr char kAnswer[] = "ok\n";
constexpr int kBacklog = 8;

// 0 with `address` filled, or ENAMETOOLONG.
int AddressOf(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return 0;
}

// What is at the path: 0 for a socket of this user, ENOENT for nothing, else the errno that
// refuses it. Never follows a link.
int CheckSocketFile(const std::string& path, int notASocket) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISSOCK(st.st_mode)) return notASocket;
  if (st.st_uid != geteuid()) return EPERM;
  return 0;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class LineEnd { kWhole, kClosed, kTimedOut, kTooLong, kFailed };

// Reads from the non-blocking `fd` up to an LF, until `deadline`; `line` gets what came before
// it (or all that came, when it did not).
LineEnd ReadLine(int fd, std::chrono::steady_clock::time_point deadline, std::size_t maxBytes,
                 std::string& line) {
  line.clear();
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LineEnd::kFailed;
    if (ready == 0) return LineEnd::kTimedOut;
    char piece[512];
    const ssize_t count = RetryOnEintr([&] { return read(fd, piece, sizeof piece); });
    if (count == 0) return LineEnd::kClosed;
    if (count < 0) {
      if (errno == EAGAIN) continue;
      return errno == ECONNRESET ? LineEnd::kClosed : LineEnd::kFailed;
    }
    line.append(piece, static_cast<std::size_t>(count));
    if (const std::size_t end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      return LineEnd::kWhole;
    }
    if (line.size() >= maxBytes) return LineEnd::kTooLong;
  }
}

// Whether the peer of `fd` has closed its side: a client that gave up waiting.
bool PeerGone(int fd) {
  pollfd watched{fd, POLLRDHUP, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Waits until the listener answers or closes; 0 when it answered.
int AwaitAnswer(int fd, int deadlineMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    char answer[sizeof kAnswer] = {};
    const ssize_t count = RetryOnEintr([&] { return read(fd, answer, sizeof answer); });
    if (count > 0) return 0;
    if (count == 0) return ECONNRESET;
    if (errno != EAGAIN) return errno;
  }
}

// Connects to the listener at `socketPath`; `fd` is then the connected socket.
int Connect(const std::string& socketPath, UniqueFd& fd) {
  sockaddr_un address;
  if (const int error = AddressOf(socketPath, address); error != 0) return error;
  if (const int error = CheckSocketFile(socketPath, EINVAL); error != 0) return error;
  fd = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return errno;
  // A non-blocking Unix socket connects at once or fails at once (EAGAIN: the backlog is full).
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return errno;
  }
  return 0;
}

// The whole of `bytes`, which a fresh socket's buffer takes at once; a caller gone already is
// no error of the listener's.
int SendAll(int fd, std::string_view bytes) {
  const ssize_t sent =
      RetryOnEintr([&] { return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
  if (sent < 0) return errno;
  return static_cast<std::size_t>(sent) == bytes.size() ? 0 : EAGAIN;
}

}  // namespace

std::string RaiseSocketPathBeside(const std::string& lockPath) {
  constexpr std::string_view kLockEnding = ".lock";
  if (lockPath.ends_with(kLockEnding)) {
    return lockPath.substr(0, lockPath.size() - kLockEnding.size()) + ".sock";
  }
  return lockPath + ".sock";
}

RaiseListener::RaiseListener(std::string socketPath) : path_(std::move(socketPath)) {}

RaiseListener::~RaiseListener() {
  if (!socket_) return;
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

int RaiseListener::Listen() {
  if (socket_) return 0;
  sockaddr_un address;
  if (const int error = AddressOf(path_, address); error != 0) return error;
  const int found = CheckSocketFile(path_, EEXIST);
  if (found != 0 && found != ENOENT) return found;
  if (found == 0 && unlink(path_.c_str()) != 0) return errno;

  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return errno;
  // The mode of the socket's inode becomes the file's (less the umask): no moment in which
  // another user could connect.
  if (fchmod(fd.get(), 0600) != 0) return errno;
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return errno;
  }
  struct stat st {};
  if (lstat(path_.c_str(), &st) != 0) return errno;
  if (listen(fd.get(), kBacklog) != 0) {
    const int error = errno;
    unlink(path_.c_str());
    return error;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  socket_ = std::move(fd);
  return 0;
}

UniqueFd RaiseListener::AcceptNext() {
  for (;;) {
    UniqueFd client(RetryOnEintr(
        [&] { return accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }));
    // ECONNABORTED: that one gave up while waiting; the rest may still be there.
    if (client || errno != ECONNABORTED) return client;
  }
}

int RaiseListener::TakeRequests() {
  if (!socket_) return 0;
  int taken = 0;
  while (UniqueFd client = AcceptNext()) {
    ++taken;
    (void)SendAll(client.get(), std::string_view(kAnswer, sizeof kAnswer - 1));
  }
  return taken;
}

int RaiseListener::TakeRequests(const Answerer& answer) {
  if (!socket_) return 0;
  int taken = 0;
  while (UniqueFd client = AcceptNext()) {
    ++taken;
    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestLineMs);
    std::string reply;
    switch (ReadLine(client.get(), deadline, kMaxRequestBytes, line)) {
      case LineEnd::kWhole:
        // A client that gave up before its request was read is not served after all: it has
        // told its user that nothing was done.
        if (PeerGone(client.get())) continue;
        reply = answer(line);
        break;
      case LineEnd::kClosed:
      case LineEnd::kTimedOut:
        // Nothing written: a plain connect, which asks for a raise. Part of a line: no request.
        reply = line.empty() ? answer(std::string()) : "error";
        break;
      case LineEnd::kTooLong:
      case LineEnd::kFailed:
        reply = "error";
        break;
    }
    for (char& c : reply) {
      if (c == '\n') c = ' ';
    }
    (void)SendAll(client.get(), reply + "\n");
  }
  return taken;
}

int RequestRaise(const std::string& socketPath, int deadlineMs) {
  UniqueFd fd;
  if (const int error = Connect(socketPath, fd); error != 0) return error;
  // The line tells a listener that reads lines not to wait for one; one that does not read
  // them answers as it always did.
  if (const int error = SendAll(fd.get(), "raise\n"); error != 0) return error;
  return AwaitAnswer(fd.get(), deadlineMs);
}

int SendRequest(const std::string& socketPath, std::string_view line, int deadlineMs,
                std::string& answer) {
  answer.clear();
  if (line.find('\n') != std::string_view::npos) return EINVAL;
  if (line.size() + 1 > kMaxRequestBytes) return EMSGSIZE;
  UniqueFd fd;
  if (const int error = Connect(socketPath, fd); error != 0) return error;
  if (const int error = SendAll(fd.get(), std::string(line) + "\n"); error != 0) return error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  switch (ReadLine(fd.get(), deadline, kMaxRequestBytes, answer)) {
    case LineEnd::kWhole: return 0;
    case LineEnd::kTimedOut: return ETIMEDOUT;
    case LineEnd::kClosed: return ECONNRESET;
    case LineEnd::kTooLong: return EMSGSIZE;
    case LineEnd::kFailed: return errno != 0 ? errno : EIO;
  }
  return EIO;
}

}  // namespace platform
