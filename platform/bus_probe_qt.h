#pragma once
// Finds, without blocking the owner's thread, the entry of a D-Bus address whose daemon
// answers the login and Hello within a deadline (platform/bus_hello.h), trying the entries in
// order. Qt D-Bus connects in a thread of its own that the asking thread waits for, and libdbus
// waits on a daemon with no limit we set; so a bus is handed to Qt only once it has answered
// here, and only the entry that answered. Each attempt runs on a detached thread of its own,
// which a stalling peer holds at most for the deadline per entry (a tcp host's name lookup
// excepted); nothing ever waits for it, so ending the program never waits on the bus. The
// outcome is delivered on the owner's thread from its event loop.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "platform/bus_hello.h"

namespace platform {

class BusProbe : public QObject {
  Q_OBJECT

 public:
  struct Result {
    BusHello::Outcome outcome = BusHello::Outcome::kNothingListens;
    QString entry;       // kAnswered: the entry to connect to
    std::string reason;  // kFailed: what went wrong
  };
  using Done = std::function<void(const Result&)>;

  explicit BusProbe(QObject* parent = nullptr);
  ~BusProbe() override;  // an attempt under way ends without an outcome

  // Starts an attempt, ending one under way without its outcome; `done` gets the outcome later
  // from the event loop: the first entry that answered, else the first entry's outcome that is
  // not kNothingListens, else kNothingListens. An address that is no D-Bus address is kFailed.
  void Begin(const QString& address, int deadlineMs, Done done);

  // Whether nothing listens at the address now (see NothingListensAt); never waits.
  static bool NothingListens(const QString& address);

 private:
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;  // shared with the attempt under way
  Done done_;
};

}  // namespace platform
