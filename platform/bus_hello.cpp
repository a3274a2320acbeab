/*
 * Tries out a bus endpoint over a socket of its own: it connects, logs in with EXTERNAL, sends a
 * hand-built Hello call and reads the reply. One deadline, fixed in SayHello, is passed down
 * through all these steps. The connecting helpers return nullopt when the socket is ready, else
 * the outcome that ends the attempt. Sending, receiving and waiting return 0 or an errno, which
 * LogInAndSayHello translates by phase: a timeout is kNoLoginAnswer until the login is answered
 * and kNoHelloAnswer after it.
 */
#include "platform/bus_hello.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/unique_fd.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = BusHello::Outcome;

constexpr std::size_t kMaxLoginLine = 16384;  // libdbus's own limit on an auth line
// Twelve bytes of fixed header and the four-byte length of the field array.
constexpr std::size_t kHeaderBytes = 16;      // fixed part of a message, with the fields' length

BusHello Failed(const std::string& reason) { return {Outcome::kFailed, reason}; }
BusHello FailedBy(const std::string& step, int error) {
  return Failed(step + ": " + std::strerror(error));
}

// 0 when `fd` is ready for `events` before `deadline`, ETIMEDOUT after it, else poll's errno.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Computed anew each round, so a signal does not lengthen the wait. The cast cuts 3.7 ms to 3,
    // and the + 1 below makes poll wait 4 rather than wake early. With less than 1 ms left the
    // wait is over without a poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd watched{fd, events, 0};
    const int ready = poll(&watched, 1, int(left.count()) + 1);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

// ENOENT and ENOTDIR mean that the socket's path does not exist, ECONNREFUSED that no one accepts
// there.
bool NothingThere(int error) {
  return error == ENOENT || error == ECONNREFUSED || error == ENOTDIR || error == ECONNRESET;
}

// A connected socket in `fd`, or the outcome that stops the attempt.
std::optional<BusHello> Connect(int family, const sockaddr* peer, socklen_t size,
                                Clock::time_point deadline, UniqueFd& fd) {
  fd.reset(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return FailedBy("socket", errno);
  if (RetryOnEintr([&] { return ::connect(fd.get(), peer, size); }) == 0) return std::nullopt;
  int error = errno;
  if (error == EINPROGRESS) {
    error = WaitFor(fd.get(), POLLOUT, deadline);
    if (error == ETIMEDOUT) return BusHello{Outcome::kNoLoginAnswer, {}};
    // Writable only means that the connect has ended. SO_ERROR tells how, and overwrites `error`
    // with 0 when it succeeded.
    socklen_t length = sizeof error;
    if (error == 0 && getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      error = errno;
    }
    if (error == 0) return std::nullopt;
  }
  // A unix socket whose daemon has not taken the waiting connections yet.
  if (error == EAGAIN) return BusHello{Outcome::kNoLoginAnswer, {}};
  if (NothingThere(error)) return BusHello{Outcome::kNothingListens, {}};
  return FailedBy("connect", error);
}

std::optional<BusHello> ConnectUnix(const BusEndpoint& endpoint, Clock::time_point deadline,
                                    UniqueFd& fd) {
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  const bool abstract = endpoint.kind == BusEndpoint::Kind::kUnixAbstract;
  // An abstract name follows a zero byte and has no terminator.
  const std::size_t at = abstract ? 1 : 0;
  // With the 108 bytes of sun_path on Linux, a path may have 107, leaving room for its terminator,
  // and an abstract name 106 after its zero byte.
  if (endpoint.path.empty() || endpoint.path.size() + at >= sizeof peer.sun_path) {
    return Failed("the socket name is too long or empty");
  }
  std::memcpy(peer.sun_path + at, endpoint.path.data(), endpoint.path.size());
  // Every byte within the size belongs to an abstract name, trailing zeros included, so its size
  // must be exact: "bus" gives 2 + 1 + 3 = 6.
  const socklen_t size =
      abstract ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + endpoint.path.size())
               : socklen_t(sizeof peer);
  return Connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&peer), size, deadline, fd);
}

std::optional<BusHello> ConnectTcp(const BusEndpoint& endpoint, Clock::time_point deadline,
                                   UniqueFd& fd) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = endpoint.family == "ipv4"   ? AF_INET
                    : endpoint.family == "ipv6" ? AF_INET6
                                                : AF_UNSPEC;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found);
  if (lookup != 0) return Failed("host " + endpoint.host + ": " + gai_strerror(lookup));
  // Starting with an outcome lets the loop run. nullopt from Connect ends it with `fd` connected.
  std::optional<BusHello> outcome = BusHello{Outcome::kNothingListens, {}};
  for (const addrinfo* a = found; a != nullptr && outcome; a = a->ai_next) {
    outcome = Connect(a->ai_family, a->ai_addr, a->ai_addrlen, deadline, fd);
    if (outcome && outcome->outcome != Outcome::kNothingListens) break;
  }
  freeaddrinfo(found);
  return outcome;
}

// 0 once all of `bytes` went out, else ETIMEDOUT or the errno.
int SendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would by
    // default end the process.
    const ssize_t n = RetryOnEintr(
        [&] { return send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL); });
    if (n >= 0) {
      sent += std::size_t(n);
      continue;
    }
    // The socket does not block, so EAGAIN means its buffer is full: wait for room, then go on
    // from `sent`.
    if (errno != EAGAIN) return errno;
    if (const int error = WaitFor(fd, POLLOUT, deadline)) return error;
  }
  return 0;
}

// Reads into `received` until it holds at least `wanted` bytes (or a "\r\n" when `wanted` is
// 0): 0, ETIMEDOUT, ECONNRESET when the peer closed, or the errno.
int Receive(int fd, std::string& received, std::size_t wanted, Clock::time_point deadline) {
  // Bytes already in `received` count, so a second call with a larger `wanted` continues the same
  // message. It may end up holding more than was asked for.
  const auto done = [&] {
    return wanted == 0 ? received.find("\r\n") != std::string::npos : received.size() >= wanted;
  };
  while (!done()) {
    // Bounds a peer that keeps sending without ever ending its line.
    if (wanted == 0 && received.size() > kMaxLoginLine) return EPROTO;
    if (const int error = WaitFor(fd, POLLIN, deadline)) return error;
    char chunk[4096];
    const ssize_t n = RetryOnEintr([&] { return recv(fd, chunk, sizeof chunk, 0); });
    if (n == 0) return ECONNRESET;
    if (n < 0 && errno != EAGAIN) return errno;
    if (n > 0) received.append(chunk, std::size_t(n));
  }
  return 0;
}

// EXTERNAL logs in as the socket's peer; its argument is the user id in decimal, hex-encoded.
// The zero byte ahead of it carries the credentials on a unix socket.
std::string LoginLine() {
  static const char kHex[] = "0123456789abcdef";
  std::string uid;
  // User id 1000 is the text "1000" and goes out as "31303030".
  for (const char c : std::to_string(getuid())) {
    uid += kHex[(unsigned char)c >> 4];
    uid += kHex[c & 0xf];
  }
  return std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
}

// Positions count from the start of the string, so a message must be built in a string of its own.
// A size of 13 aligned to 8 becomes 16.
void Align(std::string& message, std::size_t to) {
  while (message.size() % to != 0) message += '\0';
}

void PutUint32(std::string& message, std::uint32_t value) {
  Align(message, 4);
  message.append(reinterpret_cast<const char*>(&value), 4);  // little-endian, as marked
}

// A header field holding a string ('s') or an object path ('o').
void PutField(std::string& message, char code, char type, const std::string& text) {
  // Each field starts on an 8-byte boundary: its code, a one-character signature with length and
  // terminator, then the text. The text's length leaves out its closing zero.
  Align(message, 8);
  message += code;
  message += '\1';
  message += type;
  message += '\0';
  PutUint32(message, std::uint32_t(text.size()));
  message += text;
  message += '\0';
}

// org.freedesktop.DBus.Hello as method call number 1, little-endian, without a body.
std::string HelloCall() {
  // Byte order mark, message type 1 (method call), no flags, protocol version 1.
  std::string message = {'l', '\1', '\0', '\1'};
  PutUint32(message, 0);  // body length
  PutUint32(message, 1);  // serial
  PutUint32(message, 0);  // the fields' length, set below
  const std::size_t fieldsFrom = message.size();
  PutField(message, 1, 'o', "/org/freedesktop/DBus");
  PutField(message, 2, 's', "org.freedesktop.DBus");
  PutField(message, 3, 's', "Hello");
  PutField(message, 6, 's', "org.freedesktop.DBus");
  // Taken before the final Align, because the length must not count the padding after the last
  // field. Here the fields end at byte 125, so it is 125 - 16 = 109, and the message is padded to
  // 128.
  const std::uint32_t fieldsLength = std::uint32_t(message.size() - fieldsFrom);
  std::memcpy(&message[12], &fieldsLength, 4);
  Align(message, 8);
  return message;
}

// `at` + 4 must not exceed the size of `bytes`. The top byte is widened before its shift, since
// 0x80 << 24 does not fit an int. Bytes 1, 2, 0, 0 read as 513 in little-endian order.
std::uint32_t Uint32At(const std::string& bytes, std::size_t at, bool littleEndian) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return littleEndian ? b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24
                      : b[3] | b[2] << 8 | b[1] << 16 | std::uint32_t(b[0]) << 24;
}

BusHello LogInAndSayHello(int fd, const BusEndpoint& endpoint, Clock::time_point deadline) {
  std::string opening;
  if (endpoint.kind == BusEndpoint::Kind::kNonceTcp) {
    UniqueFd nonce(open(endpoint.path.c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[16];
    // The nonce must be exactly 16 bytes; they go out ahead of the login line, in the same send.
    if (!nonce || RetryOnEintr([&] { return read(nonce.get(), bytes, sizeof bytes); }) != 16) {
      return Failed("the nonce file " + endpoint.path + " cannot be read");
    }
    opening.assign(bytes, sizeof bytes);
  }
  if (const int error = SendAll(fd, opening + LoginLine(), deadline)) {
    if (error == ETIMEDOUT) return {Outcome::kNoLoginAnswer, {}};
    return NothingThere(error) || error == EPIPE ? BusHello{Outcome::kNothingListens, {}}
                                                 : FailedBy("send", error);
  }
  std::string received;
  if (const int error = Receive(fd, received, 0, deadline)) {
    if (error == ETIMEDOUT) return {Outcome::kNoLoginAnswer, {}};
    // A close before the first byte counts as nobody listening; after a partial answer it is a
    // failure.
    if (error == ECONNRESET && received.empty()) return {Outcome::kNothingListens, {}};
    if (error == ECONNRESET) return Failed("it closed the connection during the login");
    return error == EPROTO ? Failed("its answer to the login is not D-Bus")
                           : FailedBy("receive", error);
  }
  if (received.rfind("REJECTED", 0) == 0) return {Outcome::kAnswered, {}};
  if (received.rfind("OK ", 0) != 0) return Failed("its answer to the login is not D-Bus");

  // BEGIN gets no answer of its own, so the Hello call can follow it in the same send.
  if (const int error = SendAll(fd, "BEGIN\r\n" + HelloCall(), deadline)) {
    if (error == ETIMEDOUT) return {Outcome::kNoHelloAnswer, {}};
    return FailedBy("send", error);
  }
  // Starts empty: the daemon sends no messages before BEGIN, so nothing of the reply can be in
  // `received`.
  std::string reply;
  int error = Receive(fd, reply, kHeaderBytes, deadline);
  if (error == 0 && reply[0] != 'l' && reply[0] != 'B') {
    return Failed("its answer to Hello is not D-Bus");
  }
  if (error == 0) {
    const bool little = reply[0] == 'l';
    // The field array's length is at byte 12 and the body's at byte 4. The header is padded to 8
    // bytes before the body: 61 bytes of fields make 77, rounded up to 80. Reading on to the end
    // of the body makes sure that the whole reply came.
    const std::size_t headerEnd = (kHeaderBytes + Uint32At(reply, 12, little) + 7) / 8 * 8;
    error = Receive(fd, reply, headerEnd + Uint32At(reply, 4, little), deadline);
  }
  if (error == ETIMEDOUT) return {Outcome::kNoHelloAnswer, {}};
  if (error == ECONNRESET) return Failed("it closed the connection after the login");
  if (error != 0) return FailedBy("receive", error);
  // Type 3 is an error reply, type 2 a method return.
  if (reply[1] == '\3') return Failed("it refuses Hello");
  if (reply[1] != '\2') return Failed("its answer to Hello is not D-Bus");
  return {Outcome::kAnswered, {}};
}

}  // namespace

// The deadline is fixed before connecting, so time spent there is taken from the login and Hello.
// The socket stays within this call; the caller gets only the outcome.
BusHello SayHello(const BusEndpoint& endpoint, int deadlineMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  UniqueFd fd;
  std::optional<BusHello> stopped;
  switch (endpoint.kind) {
    case BusEndpoint::Kind::kUnixPath:
    case BusEndpoint::Kind::kUnixAbstract:
      stopped = ConnectUnix(endpoint, deadline, fd);
      break;
    case BusEndpoint::Kind::kTcp:
    case BusEndpoint::Kind::kNonceTcp:
      stopped = ConnectTcp(endpoint, deadline, fd);
      break;
    case BusEndpoint::Kind::kOther:
      return Failed("\"" + endpoint.transport + ":\" is not a transport this program reaches");
  }
  if (stopped) return *stopped;
  return LogInAndSayHello(fd.get(), endpoint, deadline);
}

// An endpoint that cannot be judged, such as one with an overlong name, also counts as listening.
// An empty list gives true.
bool NothingListensAt(const std::vector<BusEndpoint>& endpoints) {
  for (const BusEndpoint& endpoint : endpoints) {
    if (endpoint.kind != BusEndpoint::Kind::kUnixPath &&
        endpoint.kind != BusEndpoint::Kind::kUnixAbstract) {
      return false;
    }
    UniqueFd fd;
    // A deadline of now makes any wait inside Connect end at once as kNoLoginAnswer, which counts
    // as listening.
    const std::optional<BusHello> stopped = ConnectUnix(endpoint, Clock::now(), fd);
    if (!stopped || stopped->outcome != BusHello::Outcome::kNothingListens) return false;
  }
  return true;
}

}  // namespace platform
