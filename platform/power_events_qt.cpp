#include "platform/power_events_qt.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

QDBusMessage InhibitCall() {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Marlek trip computer")
       << QStringLiteral("Stops polling the engine control unit before sleep")
       << QStringLiteral("delay");
  return call;
}

constexpr int kStopCheckMs = 10;

}  // namespace

PowerEvents::PowerEvents(Handler deliver, StoppedProbe pollingStopped, QObject* parent)
    : PowerEvents(QDBusConnection::systemBus(), std::move(deliver), std::move(pollingStopped),
                  parent) {}

PowerEvents::PowerEvents(QDBusConnection bus, Handler deliver, StoppedProbe pollingStopped,
                         QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      deliver_(std::move(deliver)),
      pollingStopped_(std::move(pollingStopped)) {
  stopCheck_.setInterval(kStopCheckMs);
  connect(&stopCheck_, &QTimer::timeout, this, &PowerEvents::CheckStopped);
}

PowerEvents::~PowerEvents() = default;  // the descriptor closes with inhibitor_

bool PowerEvents::Start() {
  if (!bus_.isConnected()) return false;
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
    wantInhibitor_ = false;
    if (stopCheck_.isActive()) return;  // already waiting for this sleep
    stopWait_.start();
    CheckStopped();
    if (inhibitor_.isValid()) stopCheck_.start();
  } else {
    stopCheck_.stop();
    wantInhibitor_ = true;
    RequestInhibitor();
    if (deliver_) deliver_(kResumeSuspend);
  }
}

void PowerEvents::RequestInhibitor() {
  if (inhibitor_.isValid() || pendingSerial_ != 0) return;
  const quint64 serial = ++lastSerial_;
  pendingSerial_ = serial;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(InhibitCall()), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, serial](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (serial != pendingSerial_) return;  // superseded by a suspend
            pendingSerial_ = 0;
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            // No logind, or it refused: go on without an inhibitor, silently.
            if (!wantInhibitor_ || reply.isError() || !reply.value().isValid()) return;
            inhibitor_ = reply.value();
            emit inhibitorChanged(true);
          });
}

void PowerEvents::CheckStopped() {
  if (pollingStopped_ && !pollingStopped_() && stopWait_.elapsed() < kMaxStopWaitMs) return;
  stopCheck_.stop();
  CloseInhibitor();
}

void PowerEvents::CloseInhibitor() {
  pendingSerial_ = 0;  // a reply still on its way is dropped
  if (!inhibitor_.isValid()) return;
  inhibitor_ = QDBusUnixFileDescriptor();
  emit inhibitorChanged(false);
}

}  // namespace platform
