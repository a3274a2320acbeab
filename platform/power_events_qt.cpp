/*
 * Turns logind's sleep signal into event codes for the handler and holds a delay inhibitor while
 * the machine is awake. With an address, Start leads through Probe, OnProbed and OnSubscribed, and
 * retry_ begins the round again after a failure; with a ready connection, Subscribe does the work
 * directly. Both paths end in RequestInhibitor, whose reply arrives later from the event loop.
 * Before sleep, CheckStopped waits for polling to rest and then calls CloseInhibitor.
 * wantInhibitor_ and pendingSerial_ decide whether a late reply is kept.
 */
#include "platform/power_events_qt.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>
#include <utility>

#include "platform/printable_text.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

QDBusMessage InhibitCall() {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("Inhibit"));
  // Inhibit takes what, who, why and mode in this order; in delay mode logind waits only up to its
  // own time limit.
  call << QStringLiteral("sleep") << QStringLiteral("Marlek trip computer")
       << QStringLiteral("Stops polling the engine control unit before sleep")
       << QStringLiteral("delay");
  return call;
}

constexpr int kStopCheckMs = 10;

std::string NoHelloAnswer(const std::string& address) {
  return "the system bus at " + address + " takes the login but does not answer Hello";
}

QString SystemBusAddress() {
  const QByteArray set = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // A variable that is set but empty counts as unset.
  if (set.isEmpty()) return QStringLiteral("unix:path=/run/dbus/system_bus_socket");
  return QString::fromLocal8Bit(set);
}

}  // namespace

PowerEvents::PowerEvents(Handler deliver, StoppedProbe pollingStopped, QObject* parent)
    : PowerEvents(SystemBusAddress(), std::move(deliver), std::move(pollingStopped), parent) {}

// The connection comes later, once the bus has answered.
PowerEvents::PowerEvents(const QString& busAddress, Handler deliver, StoppedProbe pollingStopped,
                         QObject* parent)
    : PowerEvents(QDBusConnection(QString()), std::move(deliver), std::move(pollingStopped),
                  parent) {
  // Only this constructor sets address_; left empty, it makes Start use bus_ as given.
  address_ = busAddress;
}

PowerEvents::PowerEvents(QDBusConnection bus, Handler deliver, StoppedProbe pollingStopped,
                         QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      subscription_({kService, kPath, kInterface, QStringLiteral("PrepareForSleep")}),
      deliver_(std::move(deliver)),
      pollingStopped_(std::move(pollingStopped)) {
  stopCheck_.setInterval(kStopCheckMs);
  connect(&stopCheck_, &QTimer::timeout, this, &PowerEvents::CheckStopped);
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &PowerEvents::Probe);
  connectionDeadline_.setSingleShot(true);
  connectionDeadline_.setInterval(kAnswerDeadlineMs);
  connect(&connectionDeadline_, &QTimer::timeout, this, &PowerEvents::OnConnectionLate);
  connect(&subscription_, &BusSubscription::signalled, this, &PowerEvents::OnPrepareForSleep);
}

// The inhibitor's descriptor closes with inhibitor_, the connection with subscription_.
PowerEvents::~PowerEvents() = default;

bool PowerEvents::Start() {
  if (address_.isEmpty()) return Subscribe();
  if (BusProbe::NothingListens(address_)) {
    retry_.start();
    return false;
  }
  Probe();
  return true;
}

void PowerEvents::Probe() {
  // A connection still under way may yet come; a second would wait on the same stall.
  if (subscription_.Busy()) {
    retry_.start();
    return;
  }
  probe_.Begin(address_, kAnswerDeadlineMs,
               [this](const BusProbe::Result& result) { OnProbed(result); });
}

void PowerEvents::OnProbed(const BusProbe::Result& result) {
  using Outcome = BusHello::Outcome;
  // From the environment: shown escaped, as every outside text in a line.
  const std::string address = Printable(address_.toStdString());
  std::string reason;
  switch (result.outcome) {
    case Outcome::kAnswered:
      subscription_.Begin(result.entry,
                          [this](const BusSubscription::Result& made) { OnSubscribed(made); });
      connectionDeadline_.start();
      return;
    // The reason stays empty here, so Tell is silent and only the retry follows.
    case Outcome::kNothingListens:
      break;
    case Outcome::kNoLoginAnswer:
      reason = "the system bus at " + address + " does not answer the login";
      break;
    case Outcome::kNoHelloAnswer:
      reason = NoHelloAnswer(address);
      break;
    case Outcome::kFailed:
      reason = "the system bus at " + address + " cannot be used: " + result.reason;
      break;
  }
  Tell(reason);
  retry_.start();
}

void PowerEvents::OnSubscribed(const BusSubscription::Result& result) {
  connectionDeadline_.stop();
  if (result.connected) {
    // A connection that comes after its deadline finds retry_ running; stopping it prevents
    // another probe.
    retry_.stop();
    bus_ = subscription_.connection();
    wantInhibitor_ = true;
    RequestInhibitor();
    return;
  }
  Tell("the system bus at " + Printable(address_.toStdString()) +
       " answers, but Qt D-Bus could not connect (" + Printable(result.error.toStdString()) +
       ")");
  // OnConnectionLate may have started retry_ already, and a second start would begin its interval
  // anew.
  if (!retry_.isActive()) retry_.start();
}

// Qt D-Bus's connection stalled where the probe's got through: said as the probe's stall.
void PowerEvents::OnConnectionLate() {
  Tell(NoHelloAnswer(Printable(address_.toStdString())));
  retry_.start();
}

void PowerEvents::Tell(const std::string& reason) {
  // A reason already told is repeated only after a different one has come between.
  if (reason.empty() || reason == toldReason_) return;
  if (report_) report_(reason + "; running without power events until it answers");
  toldReason_ = reason;
}

bool PowerEvents::Subscribe() {
  if (!bus_.isConnected()) return false;
  // Qt finds the slot by its name and signature at run time, so it must remain a declared slot
  // taking a bool.
  if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                    SLOT(OnPrepareForSleep(bool)))) {
    return false;
  }
  wantInhibitor_ = true;
  RequestInhibitor();
  return true;
}

void PowerEvents::OnPrepareForSleep(bool sleeping) {
  if (sleeping) {
    if (deliver_) deliver_(kQuerySuspend);
    // A reply that arrives while this is false is dropped instead of holding up the sleep.
    wantInhibitor_ = false;
    // Restarting stopWait_ on a repeated signal would stretch the limit on the wait.
    if (stopCheck_.isActive()) return;  // already waiting for this sleep
    stopWait_.start();
    CheckStopped();
    // CheckStopped may just have closed the inhibitor; the timer is needed only while it is still
    // held.
    if (inhibitor_.isValid()) stopCheck_.start();
  } else {
    stopCheck_.stop();
    wantInhibitor_ = true;
    RequestInhibitor();
    if (deliver_) deliver_(kResumeSuspend);
  }
}

void PowerEvents::RequestInhibitor() {
  // Keeps to one inhibitor and one call at a time; a call still pending at wake-up serves the new
  // wish too.
  if (inhibitor_.isValid() || pendingSerial_ != 0) return;
  // If call 1 is pending when CloseInhibitor runs, pendingSerial_ becomes 0 and the wake-up sends
  // call 2; reply 1 then fails the comparison and reply 2 is kept.
  const quint64 serial = ++lastSerial_;
  pendingSerial_ = serial;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(InhibitCall()), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, serial](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (serial != pendingSerial_) return;  // superseded by a suspend
            // Cleared before the reply is judged, so that a refused call does not block later
            // requests.
            pendingSerial_ = 0;
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            // No logind, or it refused: go on without an inhibitor, silently.
            if (!wantInhibitor_ || reply.isError() || !reply.value().isValid()) return;
            inhibitor_ = reply.value();
            emit inhibitorChanged(true);
          });
}

void PowerEvents::CheckStopped() {
  // Waiting goes on only with a probe that says false and below the limit: at 2990 ms it
  // continues, at 3000 ms the inhibitor is closed regardless.
  if (pollingStopped_ && !pollingStopped_() && stopWait_.elapsed() < kMaxStopWaitMs) return;
  stopCheck_.stop();
  CloseInhibitor();
}

void PowerEvents::CloseInhibitor() {
  pendingSerial_ = 0;  // a reply still on its way is dropped
  if (!inhibitor_.isValid()) return;
  // Dropping the descriptor is what releases the delay at logind.
  inhibitor_ = QDBusUnixFileDescriptor();
  emit inhibitorChanged(false);
}

}  // namespace platform
