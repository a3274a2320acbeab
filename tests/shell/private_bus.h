#pragma once
// A private dbus-daemon standing in for the system bus, optionally with python-dbusmock's logind
// on it, for tests of the power events. Needs a QCoreApplication. Processes end with the object.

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

 private:
  TempDir dir_;
  ChildProcess daemon_;
  ChildProcess logind_;
  std::string address_;
  QString connectionName_;
};

}  // namespace shell_test
