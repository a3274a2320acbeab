#pragma once
// The machine's sleep and wake-up as the window's power-broadcast event codes, from logind's
// org.freedesktop.login1.Manager.PrepareForSleep signal on the system bus (through Qt D-Bus).
// While the program polls it holds a logind "delay" sleep inhibitor, so the suspend waits until
// polling has stopped. Without a system bus or without logind there are no events, no inhibitor
// and no error. All calls and deliveries happen on the thread that owns the object.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace platform {

class PowerEvents : public QObject {
  Q_OBJECT

 public:
  static constexpr int kQuerySuspend = 0;   // PrepareForSleep(true): about to sleep
  static constexpr int kResumeSuspend = 7;  // PrepareForSleep(false): woken up
  using Handler = std::function<void(int eventCode)>;

  // Events from the system bus.
  explicit PowerEvents(Handler deliver, QObject* parent = nullptr);
  // Events from `bus` (tests use a private bus).
  PowerEvents(QDBusConnection bus, Handler deliver, QObject* parent = nullptr);
  ~PowerEvents() override;  // closes the inhibitor

  // Subscribes to PrepareForSleep and asks logind for the inhibitor (the answer arrives later,
  // from the event loop). False when the bus is not connected; that is not an error to report.
  //
  // On PrepareForSleep(true) the handler gets kQuerySuspend and, once it has returned, the
  // inhibitor is closed: the handler must have stopped polling by then. On
  // PrepareForSleep(false) the inhibitor is taken again and the handler gets kResumeSuspend.
  bool Start();

  bool holdsInhibitor() const { return inhibitor_.isValid(); }

 signals:
  // The inhibitor was taken or closed (for tests and diagnostics).
  void inhibitorChanged(bool held);

 private slots:
  void OnPrepareForSleep(bool sleeping);

 private:
  void RequestInhibitor();
  void CloseInhibitor();

  QDBusConnection bus_;
  Handler deliver_;
  QDBusUnixFileDescriptor inhibitor_;
  bool wantInhibitor_ = false;  // false between a suspend and the next wake-up
  quint64 lastSerial_ = 0;
  quint64 pendingSerial_ = 0;  // the Inhibit call awaiting its reply, 0 when none
};

}  // namespace platform
