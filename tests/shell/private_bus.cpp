#include "tests/shell/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace shell_test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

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

PrivateBus::~PrivateBus() {
  Continue();  // a test that failed half way leaves no stopped daemon behind
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

bool PrivateBus::Start(bool withLogind, std::string* error) {
  if (!daemon_.Start({NIVRA_DBUS_DAEMON, "--session", "--nofork", "--print-address=1"}, {}, {},
                     dir_ / "dbus-daemon.log")) {
    *error = "dbus-daemon did not start";
    return false;
  }
  const std::optional<std::string> address = daemon_.ReadLine(20000);
  if (!address || address->empty()) {
    *error = "dbus-daemon printed no address";
    return false;
  }
  address_ = *address;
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
  return QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName_);
}

bool PrivateBus::EmitPrepareForSleep(bool sleeping) const {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("EmitSignal"));
  call << kManager << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
       << QVariantList{QVariant::fromValue(QDBusVariant(sleeping))};
  const QDBusMessage reply = Connect().call(call, QDBus::Block, 10000);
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
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd_, 64) != 0) {
    return;
  }
  address_ = "unix:path=" + path;
}

SilentBus::~SilentBus() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace shell_test
