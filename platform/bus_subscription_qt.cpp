#include "platform/bus_subscription_qt.h"

#include <QDBusError>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

std::atomic<int> gUnfinished{0};
std::atomic<unsigned> gConnections{0};  // for a fresh connection name each time

}  // namespace

// The attempt's thread hands its outcome to the owner through here; the owner, when it goes,
// takes itself out first, so that a late outcome goes nowhere.
struct BusSubscription::Attempt {
  mutable std::mutex mutex;
  BusSubscription* owner = nullptr;
  bool finished = false;
};

struct BusSubscription::Made {
  QDBusConnection bus{QString()};
  QString name;
  BusSignalRelay* relay = nullptr;  // null when not subscribed
  QString error;
};

namespace {

// Undoes what an attempt made, from any thread: Qt D-Bus's calls are thread-safe, and the
// relay is deleted on its own thread.
void Discard(const QString& name, BusSignalRelay* relay) {
  if (relay != nullptr) relay->deleteLater();
  if (!name.isEmpty()) QDBusConnection::disconnectFromBus(name);
}

}  // namespace

BusSubscription::BusSubscription(Signal signal, QObject* parent)
    : QObject(parent), signal_(std::move(signal)), bus_(QString()) {}

BusSubscription::~BusSubscription() {
  if (attempt_) {
    std::lock_guard lock(attempt_->mutex);
    attempt_->owner = nullptr;
  }
  Close();
}

bool BusSubscription::Busy() const {
  if (!attempt_) return false;
  std::lock_guard lock(attempt_->mutex);
  return !attempt_->finished;
}

bool BusSubscription::AnyUnfinished() { return gUnfinished.load() > 0; }

void BusSubscription::KeepLibdbusChecksFromEndingTheProcess() {
  if (!qEnvironmentVariableIsSet("DBUS_FATAL_WARNINGS")) qputenv("DBUS_FATAL_WARNINGS", "0");
}

void BusSubscription::Begin(const QString& entry, Done done) {
  if (Busy()) return;
  Close();
  attempt_ = std::make_shared<Attempt>();
  attempt_->owner = this;
  done_ = std::move(done);
  const QString name = QStringLiteral("nivra-bus-subscription-%1").arg(++gConnections);
  ++gUnfinished;
  std::thread([attempt = attempt_, entry, name, signal = signal_, home = thread()] {
    Made made;
    made.bus = QDBusConnection::connectToBus(entry, name);
    made.name = name;
    if (made.bus.isConnected()) {
      // Made here, then handed to the owner's thread, where its deliveries go.
      auto* relay = new BusSignalRelay;
      relay->moveToThread(home);
      if (made.bus.connect(signal.service, signal.path, signal.interface, signal.name, relay,
                           SLOT(Deliver(bool)))) {
        made.relay = relay;
      } else {
        relay->deleteLater();
      }
    }
    if (made.relay == nullptr) {
      made.error = made.bus.lastError().message();
      Discard(made.name, nullptr);
      made.name.clear();
    }
    std::lock_guard lock(attempt->mutex);
    attempt->finished = true;
    --gUnfinished;
    BusSubscription* owner = attempt->owner;
    if (owner == nullptr) {
      Discard(made.name, made.relay);
      return;
    }
    // Posted while the owner exists; an event still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        owner, [owner, attempt, made] { owner->Take(attempt, made); }, Qt::QueuedConnection);
  }).detach();
}

void BusSubscription::Take(const std::shared_ptr<Attempt>& attempt, const Made& made) {
  if (attempt != attempt_) {  // superseded by a later attempt
    Discard(made.name, made.relay);
    return;
  }
  Result result;
  result.connected = made.relay != nullptr;
  result.error = made.error;
  if (result.connected) {
    bus_ = made.bus;
    name_ = made.name;
    relay_ = made.relay;
    connect(relay_, &BusSignalRelay::received, this, &BusSubscription::signalled);
  }
  Done done = std::move(done_);
  if (done) done(result);
}

// Qt D-Bus's lock is taken only where a connection was made: then no attempt holds it.
void BusSubscription::Close() {
  if (name_.isEmpty()) return;
  delete relay_;
  relay_ = nullptr;
  QDBusConnection::disconnectFromBus(name_);
  name_.clear();
  bus_ = QDBusConnection(QString());
}

}  // namespace platform
