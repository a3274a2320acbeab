#pragma once
// Finds out, without blocking, whether the D-Bus daemon at an address answers: connects to its
// unix socket, sends the opening of the authentication ("\0AUTH EXTERNAL <uid>") and waits on
// the event loop for the daemon's reply line. Qt D-Bus connects in a thread of its own and the
// asking thread waits for it, with no time limit while a daemon takes the connection and never
// answers; so a bus is handed to Qt only once it has answered here. All calls and the outcome
// happen on the thread that owns the object.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace platform {

class BusProbe : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    kAnswered,        // a reply line came: Qt may connect
    kNotProbed,       // not a plain "unix:path=" address (abstract, tcp, a list): let Qt connect
    kNothingListens,  // no socket, refused, or closed without a reply: no bus there
    kSilent,          // no reply within the deadline, or the daemon accepts no connections
  };
  using Done = std::function<void(Outcome)>;

  explicit BusProbe(QObject* parent = nullptr);
  ~BusProbe() override;  // an attempt under way ends without an outcome

  // Starts an attempt (ending one under way without its outcome). An outcome known at once is
  // returned and `done` is not called; otherwise `done` gets it later from the event loop, at
  // the latest `deadlineMs` after this call.
  std::optional<Outcome> Begin(const QString& address, int deadlineMs, Done done);

 private:
  void OnReadable();
  void Finish(Outcome outcome);
  void Close();

  int fd_ = -1;
  QSocketNotifier* readable_ = nullptr;  // a child; may end inside its own signal
  QTimer deadline_;
  QByteArray received_;
  Done done_;
};

}  // namespace platform
