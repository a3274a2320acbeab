/*
 * Gives tests a real dbus-daemon they can freeze, and two broken buses made of bare sockets.
 * PrivateBus runs the daemon as a child, reads its address from the child's stdout and then talks
 * to it and to the mock logind through Connect(), so Start must succeed first. SilentBus leaves
 * its connections to the kernel. FakeBus opens its listener in the constructor and hands it to a
 * thread running Serve, which tracks how far each client's login has come until a byte in
 * stopPipe_ ends it.
 */
#include "tests/shell/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace shell_test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// Asks about every 50 ms; an invalid reply counts as not there yet.
bool WaitForService(QDBusConnection bus, const QString& service, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(service);
    if (reply.isValid() && reply.value()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// After this body the members go in reverse order: logind_ is killed before daemon_, and dir_ with
// its logs and sockets goes last.
PrivateBus::~PrivateBus() {
  Continue();  // a test that failed half way leaves no stopped daemon behind
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

bool PrivateBus::Start(bool withLogind, std::string* error, const std::string& listenAddress) {
  // --nofork keeps the daemon a direct child, so the signals of Stop and Continue and the final
  // kill reach it.
  std::vector<std::string> command = {NIVRA_DBUS_DAEMON, "--session", "--nofork",
                                      "--print-address=1"};
  if (!listenAddress.empty()) command.push_back("--address=" + listenAddress);
  if (!daemon_.Start(command, {}, {}, dir_ / "dbus-daemon.log")) {
    *error = "dbus-daemon did not start";
    return false;
  }
  const std::optional<std::string> address = daemon_.ReadLine(20000);
  if (!address || address->empty()) {
    *error = "dbus-daemon printed no address";
    return false;
  }
  address_ = *address;
  // Qt keeps connections by name for the whole process; the random id keeps two PrivateBus objects
  // apart.
  connectionName_ = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128);
  if (!withLogind) return true;
  // The logind template sits on the system bus, which here is the private daemon.
  if (!logind_.Start({NIVRA_SYSTEM_PYTHON, "-m", "dbusmock", "--template", "logind"},
                     {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}, {}, dir_ / "logind.log")) {
    *error = "python3 -m dbusmock did not start";
    return false;
  }
  if (!WaitForService(Connect(), kService, 30000)) {
    *error = "mock logind did not appear on the bus: " + ReadFile(dir_ / "logind.log");
    return false;
  }
  return true;
}

QDBusConnection PrivateBus::Connect() const {
  // Qt returns the connection already open under this name, so calls after the first share it
  // until the destructor drops it.
  return QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName_);
}

bool PrivateBus::EmitPrepareForSleep(bool sleeping) const {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("EmitSignal"));
  call << kManager << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
       << QVariantList{QVariant::fromValue(QDBusVariant(sleeping))};
  const QDBusMessage reply = Connect().call(call, QDBus::Block, 10000);
  // True means the mock accepted the call, not that a listener has handled the signal.
  return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<std::vector<Inhibitor>> PrivateBus::ListInhibitors() const {
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("ListInhibitors"));
  const QDBusMessage reply = Connect().call(call, QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
  // No inhibitors gives an empty vector, unlike the nullopt above. uid and pid are read only to go
  // through the whole structure; Inhibitor does not keep them.
  std::vector<Inhibitor> result;
  list.beginArray();
  while (!list.atEnd()) {
    Inhibitor entry;
    uint uid = 0, pid = 0;
    list.beginStructure();
    list >> entry.what >> entry.who >> entry.why >> entry.mode >> uid >> pid;
    list.endStructure();
    result.push_back(entry);
  }
  list.endArray();
  return result;
}

bool PrivateBus::Stop() {
  stopped_ = daemon_.Signal(SIGSTOP);
  return stopped_;
}

bool PrivateBus::Continue() {
  // stopped_ is true only while a delivered SIGSTOP awaits its SIGCONT, so an extra Continue()
  // does nothing and a failed one can be tried again.
  if (!stopped_) return true;
  stopped_ = !daemon_.Signal(SIGCONT);
  return !stopped_;
}

SilentBus::SilentBus() {
  const std::string path = dir_ / "silent-bus";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // The kernel completes connections up to the backlog without accept, so a client connects and
  // then waits for bytes that never come.
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd_, 64) != 0) {
    return;
  }
  address_ = "unix:path=" + path;
}

SilentBus::~SilentBus() {
  if (fd_ >= 0) close(fd_);
}

FakeBus::FakeBus(Transport transport, Script script) : script_(script) {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0 || !Listen(transport)) return;
  server_ = std::thread([this] { Serve(); });
}

FakeBus::~FakeBus() {
  // Serve polls without a time-out, so this byte is what wakes it. The join must precede the
  // closes, as the thread still uses these descriptors.
  if (server_.joinable()) {
    (void)!write(stopPipe_[1], "x", 1);
    server_.join();
  }
  for (int fd : {listener_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

bool FakeBus::Listen(Transport transport) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (transport == Transport::kTcp) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *in;
  } else {
    auto* un = reinterpret_cast<sockaddr_un*>(&storage);
    un->sun_family = AF_UNIX;
    std::string path = dir_ / "fake-bus";
    if (transport == Transport::kUnixAbstract) {
      path = "nivra-fake-bus-" + std::to_string(getpid()) + "-" +
             std::to_string(std::random_device{}());
    }
    if (path.size() + 1 >= sizeof un->sun_path) return false;
    // An abstract name starts with a zero byte and is not terminated.
    const std::size_t at = transport == Transport::kUnixAbstract ? 1 : 0;
    std::memcpy(un->sun_path + at, path.c_str(), path.size() + 1 - at);
    // Every byte within the length belongs to an abstract name, so trailing zeros would change it:
    // "nivra-fake-bus-42-7" has 19 characters and gives 2 + 1 + 19 = 22 on Linux.
    length = transport == Transport::kUnixAbstract
                 ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())
                 : socklen_t(sizeof *un);
    address_ = (at ? "unix:abstract=" : "unix:path=") + path;
  }
  listener_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      listen(listener_, 64) != 0) {
    address_.clear();
    return false;
  }
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reveals after
  // bind.
  if (transport == Transport::kTcp) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
    address_ = "tcp:host=127.0.0.1,port=" + std::to_string(ntohs(bound.sin_port));
  }
  return true;
}

namespace {

// The serial of the first message after the login's BEGIN, once its fixed header is in; a
// little-endian message is assumed (as libdbus and the program's probe send on this machine).
std::optional<std::uint32_t> HelloSerial(const std::string& received) {
  const std::size_t begin = received.find("BEGIN\r\n");
  if (begin == std::string::npos) return std::nullopt;
  // Skips the 7 bytes of "BEGIN\r\n". With BEGIN at 40 the message starts at 47, its 16 header
  // bytes are complete at size 63, and the serial lies at 55 to 58.
  const std::size_t at = begin + 7;
  if (received.size() < at + 16 || received[at] != 'l') return std::nullopt;
  std::uint32_t serial = 0;
  std::memcpy(&serial, received.data() + at + 8, 4);
  return serial;
}

// Pads to a multiple of `size`, counted from the start of `out`: 5 bytes before a 4-byte value get
// 3 zeros. Body and fields can be built apart because both land on multiples of 8 in the message.
void PutAligned(std::string& out, const void* bytes, std::size_t size) {
  while (out.size() % size != 0) out += '\0';
  out.append(static_cast<const char*>(bytes), size);
}

// The daemon's answer to Hello: a method return giving the unique name ":1.1".
std::string HelloReply(std::uint32_t replySerial) {
  const std::string name = ":1.1";
  std::string body;
  const std::uint32_t nameLength = std::uint32_t(name.size());
  PutAligned(body, &nameLength, 4);
  body += name;
  body += '\0';
  std::string fields;
  fields += {5, 1, 'u', 0};  // REPLY_SERIAL
  PutAligned(fields, &replySerial, 4);
  while (fields.size() % 8 != 0) fields += '\0';
  fields += {8, 1, 'g', 0, 1, 's', 0};  // SIGNATURE "s"
  // The fixed header takes 16 bytes. The fields take 8 for the reply serial and 7 for the
  // signature, so fieldsLength is 15 and leaves out the padding that brings the message from 31 to
  // 32; the 9-byte body follows.
  std::string message = {'l', 2, 0, 1};
  const std::uint32_t bodyLength = std::uint32_t(body.size());
  const std::uint32_t serial = 1;
  const std::uint32_t fieldsLength = std::uint32_t(fields.size());
  PutAligned(message, &bodyLength, 4);
  PutAligned(message, &serial, 4);
  PutAligned(message, &fieldsLength, 4);
  message += fields;
  while (message.size() % 8 != 0) message += '\0';
  return message + body;
}

}  // namespace

void FakeBus::Serve() {
  struct Client {
    int fd;
    std::string received;
    bool answered;
    bool agreed = false;  // to pass descriptors
  };
  std::vector<Client> clients;
  for (;;) {
    // Rebuilt each round so that fds[i] belongs to clients[i - 2]. A client accepted below has no
    // entry until the next round, and those that left are erased only after the loop, which keeps
    // the indexes in step.
    std::vector<pollfd> fds = {{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients.push_back({fd, {}, false, false});
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Client& c = clients[i - 2];
      char chunk[512];
      const ssize_t n = read(c.fd, chunk, sizeof chunk);
      if (n <= 0) {  // the peer left
        close(c.fd);
        c.fd = -1;
        continue;
      }
      // Input piles up for the life of the connection, as a line or a header may come split over
      // several reads.
      c.received.append(chunk, n);
      const bool helloOnce =
          script_ == Script::kHelloOnceThenStall || script_ == Script::kHelloOnceThenNoHello;
      if (c.answered && script_ == Script::kHelloOnceThenNoHello && !c.agreed &&
          c.received.find("NEGOTIATE_UNIX_FD\r\n") != std::string::npos) {
        c.agreed = true;
        const std::string reply = "AGREE_UNIX_FD\r\n";
        (void)!write(c.fd, reply.data(), reply.size());
      }
      // helloAnswered_ is shared by all clients, so once one Hello is answered the others meet
      // silence.
      if (c.answered && helloOnce && !helloAnswered_) {
        if (const auto serial = HelloSerial(c.received)) {
          helloAnswered_ = true;
          const std::string reply = HelloReply(*serial);
          (void)!write(c.fd, reply.data(), reply.size());
        }
      }
      // The first line end counts as the login request, whatever the line says. This step comes
      // last, so the steps above that need `answered` wait for a later read.
      if (c.answered || script_ == Script::kSilent || c.received.find("\r\n") == std::string::npos)
        continue;
      c.answered = true;
      const std::string reply = script_ == Script::kOkWithoutLineEnd
                                    ? "OK"
                                    : "OK 0123456789abcdef0123456789abcdef\r\n";
      (void)!write(c.fd, reply.data(), reply.size());
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
  for (const Client& c : clients) close(c.fd);
}

}  // namespace shell_test
