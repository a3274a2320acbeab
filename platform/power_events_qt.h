#pragma once
// The machine's sleep and wake-up as the window's power-broadcast event codes, from logind's
// org.freedesktop.login1.Manager.PrepareForSleep signal on the system bus (through Qt D-Bus).
// While the program polls it holds a logind "delay" sleep inhibitor, so the suspend waits until
// polling has stopped. Without a system bus or without logind there are no events, no inhibitor
// and no error. All calls and deliveries happen on the thread that owns the object.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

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

  // Events from the system bus.
  explicit PowerEvents(Handler deliver, StoppedProbe pollingStopped = {},
                       QObject* parent = nullptr);
  // Events from `bus` (tests use a private bus).
  PowerEvents(QDBusConnection bus, Handler deliver, StoppedProbe pollingStopped = {},
              QObject* parent = nullptr);
  ~PowerEvents() override;  // closes the inhibitor

  // Subscribes to PrepareForSleep and asks logind for the inhibitor (the answer arrives later,
  // from the event loop). False when the bus is not connected; that is not an error to report.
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
  void RequestInhibitor();
  void CloseInhibitor();
  void CheckStopped();

  QDBusConnection bus_;
  Handler deliver_;
  StoppedProbe pollingStopped_;
  QTimer stopCheck_;
  QElapsedTimer stopWait_;
  QDBusUnixFileDescriptor inhibitor_;
  bool wantInhibitor_ = false;  // false between a suspend and the next wake-up
  quint64 lastSerial_ = 0;
  quint64 pendingSerial_ = 0;  // the Inhibit call awaiting its reply, 0 when none
};

}  // namespace platform
