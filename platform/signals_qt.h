#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a call on the Qt main thread, so that the program can
// close its main window the normal way and run its exit path. The signal handler only writes the
// signal number into a pipe (async-signal-safe); a QSocketNotifier reads it in the event loop.

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace platform {

class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  // Receives the signal number, on the thread that owns this object, from its event loop.
  using Handler = std::function<void(int signalNumber)>;

  explicit ShutdownSignals(Handler onSignal, QObject* parent = nullptr);
  // Restores the dispositions found by Install.
  ~ShutdownSignals() override;

  // Catches the three signals from now on. False, with errno set, when the pipe or a handler
  // could not be set up (then nothing is caught), or EBUSY when another ShutdownSignals of this
  // process is installed. A signal that arrives before the event loop runs is delivered once
  // the loop runs. Call it on the thread that owns this object.
  bool Install();

 private:
  void Drain();
  void Uninstall();

  Handler onSignal_;
  int readFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
