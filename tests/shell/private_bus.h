#pragma once
// A private dbus-daemon standing in for the system bus, optionally with python-dbusmock's logind
// on it, for tests of the power events, and a socket that stands in for a hung bus. Needs a
// QCoreApplication. Processes end with the object.

#include <QDBusConnection>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "tests/shell/child_process.h"

namespace shell_test {

struct Inhibitor {
  QString what, who, why, mode;
};

class PrivateBus {
 public:
  PrivateBus() = default;
  ~PrivateBus();

  // Starts the daemon and, with `withLogind`, the mock logind, waiting until it owns
  // org.freedesktop.login1. False with `error` filled when a part did not come up.
  bool Start(bool withLogind, std::string* error);

  // "unix:..." for DBUS_SYSTEM_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // A new connection of this process to the bus, under a unique name.
  QDBusConnection Connect() const;

  // The mock logind sends PrepareForSleep(sleeping) as logind would.
  bool EmitPrepareForSleep(bool sleeping) const;
  // The inhibitors the mock logind holds now; nullopt when it could not be asked.
  std::optional<std::vector<Inhibitor>> ListInhibitors() const;

  // Stops the daemon (SIGSTOP) as a hung one: it accepts connections and answers nothing until
  // Continue(). Nothing here may talk to the bus in between: it would wait for the daemon.
  bool Stop();
  bool Continue();

 private:
  TempDir dir_;
  ChildProcess daemon_;
  ChildProcess logind_;
  std::string address_;
  QString connectionName_;
  bool stopped_ = false;
};

// A unix socket that listens and never accepts nor answers: a bus whose daemon hangs.
class SilentBus {
 public:
  SilentBus();  // address() is empty when the socket could not be made
  ~SilentBus();
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  int fd_ = -1;
  std::string address_;
};

}  // namespace shell_test
