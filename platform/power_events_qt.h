#pragma once
// The machine's sleep and wake-up as the window's power-broadcast event codes, from logind's
// org.freedesktop.login1.Manager.PrepareForSleep signal on the system bus (through Qt D-Bus).
// While the program polls it holds a logind "delay" sleep inhibitor, so the suspend waits until
// polling has stopped. Without a system bus or without logind there are no events, no inhibitor
// and no error. A bus reached by its address is handed to Qt D-Bus only once its daemon has
// answered the login and Hello on a thread of the probe's (platform/bus_probe_qt.h), and Qt
// D-Bus connects and subscribes on a thread of its own (platform/bus_subscription_qt.h): a
// daemon that takes the connection and stalls at any step never holds up the owning thread.
// All calls and deliveries happen on the thread that owns the object.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "platform/bus_probe_qt.h"
#include "platform/bus_subscription_qt.h"

#include <functional>
#include <string>

namespace platform {

class PowerEvents : public QObject {
  Q_OBJECT

 public:
  static constexpr int kQuerySuspend = 0;   // PrepareForSleep(true): about to sleep
  static constexpr int kResumeSuspend = 7;  // PrepareForSleep(false): woken up
  using Handler = std::function<void(int eventCode)>;
  // True once polling has come to rest (no read cycle under way).
  using StoppedProbe = std::function<bool()>;
  // The longest the sleep is held back for polling to come to rest.
  static constexpr int kMaxStopWaitMs = 3000;

  // The longest each entry of the bus's address is given to answer the login and Hello (and
  // Qt D-Bus's connection, once an entry answered), and the rest between attempts while no
  // entry answers. A connection that has not come by its deadline is still taken when it
  // comes; no other is tried meanwhile.
  static constexpr int kAnswerDeadlineMs = 3000;
  static constexpr int kRetryMs = 10000;
  // Told, as one line without an ending, why the bus cannot be used; once per change of
  // reason, not per attempt. Nothing listening is no reason: a machine without a system bus.
  using Reporter = std::function<void(const std::string& line)>;

  // Events from the system bus: DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
  explicit PowerEvents(Handler deliver, StoppedProbe pollingStopped = {},
                       QObject* parent = nullptr);
  // Events from the bus at `busAddress`, reached as the system bus is (tests use a private one).
  PowerEvents(const QString& busAddress, Handler deliver, StoppedProbe pollingStopped = {},
              QObject* parent = nullptr);
  // Events from `bus`, already connected.
  PowerEvents(QDBusConnection bus, Handler deliver, StoppedProbe pollingStopped = {},
              QObject* parent = nullptr);
  ~PowerEvents() override;  // closes the inhibitor; the connection made closes with it

  // Before Start().
  void SetReporter(Reporter report) { report_ = std::move(report); }

  // Subscribes to PrepareForSleep and asks logind for the inhibitor (the answer arrives later,
  // from the event loop). False when there is no bus: nothing listens at its address now, or
  // the given connection is not connected; that is not an error to report. A bus reached by
  // its address is asked without blocking whether it answers, and asked again every kRetryMs
  // until it does (also when nothing listened: a daemon may start later); the subscription and
  // the inhibitor follow once it answers. When it does not, the reporter is told why.
  //
  // On PrepareForSleep(true) the handler gets kQuerySuspend; the inhibitor is closed once
  // `pollingStopped` returns true, asked right after the handler returned and then every 10 ms
  // from the event loop (so a reader thread waiting on the main thread can get to rest), or
  // after kMaxStopWaitMs at the latest. Without a probe it is closed as soon as the handler
  // returns. On PrepareForSleep(false) the wait ends, the inhibitor is taken again (if it was
  // closed) and the handler gets kResumeSuspend.
  bool Start();

  bool holdsInhibitor() const { return inhibitor_.isValid(); }

 signals:
  // The inhibitor was taken or closed (for tests and diagnostics).
  void inhibitorChanged(bool held);

 private slots:
  void OnPrepareForSleep(bool sleeping);

 private:
  void Probe();
  void OnProbed(const BusProbe::Result& result);
  void OnSubscribed(const BusSubscription::Result& result);
  void OnConnectionLate();
  void Tell(const std::string& reason);
  bool Subscribe();
  void RequestInhibitor();
  void CloseInhibitor();
  void CheckStopped();

  QDBusConnection bus_;
  QString address_;  // empty when given a connection
  BusProbe probe_;
  BusSubscription subscription_;
  QTimer connectionDeadline_;
  QTimer retry_;
  std::string toldReason_;  // the last reason the reporter was told
  Handler deliver_;
  Reporter report_;
  StoppedProbe pollingStopped_;
  QTimer stopCheck_;
  QElapsedTimer stopWait_;
  QDBusUnixFileDescriptor inhibitor_;
  bool wantInhibitor_ = false;  // false between a suspend and the next wake-up
  quint64 lastSerial_ = 0;
  quint64 pendingSerial_ = 0;  // the Inhibit call awaiting its reply, 0 when none
};

}  // namespace platform
