#include "platform/bus_probe_qt.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace platform {
namespace {

// "%2f" and the like in a D-Bus address value.
std::optional<std::string> Unescaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const std::string hex = value.substr(i + 1, 2);
    char* end = nullptr;
    const long byte = std::strtol(hex.c_str(), &end, 16);
    if (end != hex.c_str() + 2) return std::nullopt;
    out += char(byte);
    i += 2;
  }
  return out;
}

// The socket path of an address that is a single "unix:path=...[,key=value...]" entry.
std::optional<std::string> SocketPath(const QString& address) {
  std::string entry = address.toStdString();
  if (!entry.empty() && entry.back() == ';') entry.pop_back();
  const std::string transport = "unix:";
  if (entry.compare(0, transport.size(), transport) != 0) return std::nullopt;
  if (entry.find(';') != std::string::npos) return std::nullopt;
  std::optional<std::string> path;
  std::size_t from = transport.size();
  while (from <= entry.size()) {
    std::size_t comma = entry.find(',', from);
    if (comma == std::string::npos) comma = entry.size();
    const std::string pair = entry.substr(from, comma - from);
    if (pair.compare(0, 5, "path=") == 0) path = Unescaped(pair.substr(5));
    from = comma + 1;
  }
  return path;
}

// EXTERNAL authenticates as the socket's peer; its argument is the user id in decimal,
// hex-encoded.
std::string AuthOpening() {
  static const char kHex[] = "0123456789abcdef";
  std::string uid;
  for (const char c : std::to_string(getuid())) {
    uid += kHex[(unsigned char)c >> 4];
    uid += kHex[c & 0xf];
  }
  return std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
}

}  // namespace

BusProbe::BusProbe(QObject* parent) : QObject(parent) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { Finish(Outcome::kSilent); });
}

BusProbe::~BusProbe() { Close(); }

std::optional<BusProbe::Outcome> BusProbe::Begin(const QString& address, int deadlineMs,
                                                 Done done) {
  Close();
  const std::optional<std::string> path = SocketPath(address);
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  if (!path || path->empty() || path->size() >= sizeof peer.sun_path) return Outcome::kNotProbed;
  std::memcpy(peer.sun_path, path->c_str(), path->size() + 1);

  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return Outcome::kNotProbed;  // no socket for us: Qt fares no worse
  // A unix socket connects at once or fails; EAGAIN means the daemon's queue of connections
  // it has not taken yet is full.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    const int error = errno;
    Close();
    return error == EAGAIN ? Outcome::kSilent : Outcome::kNothingListens;
  }
  const std::string opening = AuthOpening();
  // A fresh connection's buffer takes these few bytes whole.
  if (send(fd_, opening.data(), opening.size(), MSG_NOSIGNAL) != ssize_t(opening.size())) {
    Close();
    return Outcome::kNothingListens;
  }
  done_ = std::move(done);
  readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &BusProbe::OnReadable);
  deadline_.start(deadlineMs);
  return std::nullopt;
}

void BusProbe::OnReadable() {
  char chunk[256];
  const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) return Finish(Outcome::kNothingListens);
  received_.append(chunk, n);
  if (received_.contains('\n')) Finish(Outcome::kAnswered);
}

void BusProbe::Finish(Outcome outcome) {
  Done done = std::move(done_);
  Close();
  if (done) done(outcome);
}

void BusProbe::Close() {
  deadline_.stop();
  if (readable_ != nullptr) {
    readable_->setEnabled(false);
    readable_->deleteLater();
    readable_ = nullptr;
  }
  received_.clear();
  done_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
