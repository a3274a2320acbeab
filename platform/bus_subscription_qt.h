#pragma once
// Connects Qt D-Bus to one entry of a bus address and subscribes to one signal there, on a
// detached thread of its own. Qt D-Bus logs in again for its connection, on its own thread,
// and the asking thread waits for it with no limit we set, as it waits for the subscription's
// AddMatch and GetNameOwner: a daemon that answered the probe (platform/bus_probe_qt.h) may
// still stall any of these. Nothing waits for the attempt's thread. The outcome, and then the
// signal's deliveries, come on the owner's thread from its event loop. An attempt that never
// returns stays under way for good: the owner starts no other meanwhile, and the program's
// end must not wait for Qt D-Bus's thread, which it holds (AnyUnfinished).

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// The signal's receiver, on the owner's thread; it outlives an owner that goes while its
// attempt is under way.
class BusSignalRelay : public QObject {
  Q_OBJECT

 signals:
  void received(bool value);

 public slots:
  void Deliver(bool value) { emit received(value); }
};

class BusSubscription : public QObject {
  Q_OBJECT

 public:
  // A signal with one boolean argument, from the owner of `service` only.
  struct Signal {
    QString service;
    QString path;
    QString interface;
    QString name;
  };
  struct Result {
    bool connected = false;  // connected and subscribed
    QString error;           // else why not, from Qt D-Bus
  };
  using Done = std::function<void(const Result&)>;

  explicit BusSubscription(Signal signal, QObject* parent = nullptr);
  // Closes the connection made. An attempt under way closes its own when it returns.
  ~BusSubscription() override;

  // Starts an attempt at `entry`, when none is under way (Busy), closing a connection made
  // before; `done` gets its outcome later, from the event loop.
  void Begin(const QString& entry, Done done);
  // An attempt has not returned yet; it may never.
  bool Busy() const;
  // After an outcome that connected; otherwise not connected.
  QDBusConnection connection() const { return bus_; }

  // Some attempt in the process has not returned: Qt D-Bus's thread may be held for good.
  static bool AnyUnfinished();

  // libdbus ends the process when one of its checks fails, and Qt D-Bus fails one where a
  // connection's Hello goes unanswered for libdbus's 25 s (it drops the connection unclosed);
  // after this the attempt fails instead, with libdbus's warning on stderr. libdbus reads
  // DBUS_FATAL_WARNINGS at its first warning; a value the user set is kept. Call it before
  // other threads run.
  static void KeepLibdbusChecksFromEndingTheProcess();

 signals:
  void signalled(bool value);

 private:
  struct Attempt;
  struct Made;
  void Take(const std::shared_ptr<Attempt>& attempt, const Made& made);
  void Close();

  Signal signal_;
  std::shared_ptr<Attempt> attempt_;  // shared with the attempt's thread
  Done done_;
  QDBusConnection bus_;
  QString name_;                      // of the connection made, empty when none
  BusSignalRelay* relay_ = nullptr;  // of the connection made
};

}  // namespace platform
