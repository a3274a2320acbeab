#pragma once
// A private dbus-daemon standing in for the system bus, optionally with python-dbusmock's logind
// on it, for tests of the power events, and a socket that stands in for a hung bus. Needs a
// QCoreApplication. Processes end with the object.

#include <QDBusConnection>
#include <QString>

#include <optional>
#include <string>
#include <thread>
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
  // org.freedesktop.login1. The daemon listens at `listenAddress` ("unix:path=..."), or at an
  // address of its choosing when empty. False with `error` filled when a part did not come up.
  bool Start(bool withLogind, std::string* error, const std::string& listenAddress = {});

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

// A broken bus daemon on a real socket: it accepts every connection and answers as its script
// says, keeping each connection open until the object ends. Served from a thread of its own.
class FakeBus {
 public:
  enum class Transport { kUnixPath, kUnixAbstract, kTcp };  // tcp: on 127.0.0.1
  enum class Script {
    kSilent,            // writes nothing
    kLoginThenStall,    // answers the login ("OK <guid>"), then nothing: Hello goes unanswered
    kOkWithoutLineEnd,  // answers the login with "OK" and no line end, then nothing
    // answers the login and Hello on the first connection that says Hello, only the login on
    // every other: a daemon that lets a probe through and then stalls the real connection
    kHelloOnceThenStall,
    // as kHelloOnceThenStall, but every other connection gets the whole login (descriptor
    // passing agreed) and then no answer to its Hello
    kHelloOnceThenNoHello,
  };

  FakeBus(Transport transport, Script script);  // address() is empty when it could not listen
  ~FakeBus();
  FakeBus(const FakeBus&) = delete;
  FakeBus& operator=(const FakeBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  bool Listen(Transport transport);
  void Serve();

  Script script_;
  bool helloAnswered_ = false;  // kHelloOnceThenStall; on the serving thread only
  TempDir dir_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string address_;
  std::thread server_;
};

}  // namespace shell_test
