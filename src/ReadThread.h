#pragma once
// The reader thread: polls the ECU, integrates every good reading into the five trip counters
// and tells the main window about each cycle.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/random.h"
#include "platform/serial_port.h"
#include "platform/thread.h"
#include "platform/tick.h"
#include "src/Hardware.h"
#include "src/LiveData.h"
#include "src/TellUser.h"
#include "src/lock_object.h"

// Guards the reader thread's five counters and its lastTick. Never held together with
// hardwareLock, and never across input, output, a sleep or a notification.
extern lib::lock_object mainLock;

// What the two notifications write, on the main thread. The main window derives from it.
struct TLinkView {
  bool dataReady = false;
  int32_t linkStatus = 0;
  LiveData liveData{};
};

// What one interval at the sample's values adds to a counter: distance at its speed, injector
// time at its pulse width and engine speed, and the elapsed hours.
TripCounter CycleIncrement(const EngineSample& sample, uint32_t intervalMs);

// Why the port `portName` would not open, for the user: its path, the system's reason for
// `error`, and what to do where that is clear. When access was refused (`access` as the port
// told it, nothing when it could not tell): the group to join where its members may read and
// write the device and the user is not one of them, else the device's mode and owners.
std::string OpenFailureText(const std::string& portName, int error,
                            const std::optional<platform::DeviceAccess>& access);

class TReadThread : public platform::TThread {
 public:
  // Created suspended with priority tpTimeCritical. The owner sets demoMode, liveData and
  // portName before the first Resume. `view` and the three references must outlive the thread.
  TReadThread(TLinkView* view, platform::SerialDevice& device, platform::Clock& clock,
              platform::RandomSource& random);
  // Stops the thread (see TThread::WaitFor) and closes the port.
  ~TReadThread() override;

  // One read cycle; after a good one the interval since the previous good cycle is added to
  // the counters under mainLock. Returns the cycle's status code. Reader thread only.
  int Integrate();

  // Main thread only, while the reader thread waits in Synchronize.
  void NotifyData();
  void NotifyStatus();

  // Main thread only, with mainLock held by the caller: zero currentCounter; lastTick :=
  // nowTick. It takes no lock itself.
  void RestartCurrent(uint32_t nowTick);
  // Main thread: the port to poll from now on (settings that could be read only late). The
  // reader closes the port it has and opens this one on its next pass.
  void ChangePort(const std::string& portName, bool demoMode);
  // Any thread: why the link is down, in the words of the reader's lines on stderr: the open's
  // failure, or the latest cycle's. Empty before the first failure and while data flows. The
  // window reads it on its tick, since a port that will not open sends no notification.
  std::string LinkDownReason() const;

  TNIVRA ecu;
  LiveData liveData{};
  int32_t lastStatus = 0;
  bool reconnect = false;
  bool demoMode = false;
  std::string portName;
  uint32_t lastTick = 0;  // tick of the previous good cycle; 0 = none yet
  // Told, on the reader thread, why the port will not open: the first time of each reason,
  // not on every retry; a reason that keeps changing back is told at most once a minute; and
  // once when a good cycle follows. Set before Resume.
  std::function<void(const std::string& text)> report = TellUser;
  // Called on the reader thread, with no lock held, once each time the link goes down after
  // good data: the port is given up after failed cycles in a row, or no longer opens. Nothing
  // is counted from then until data returns. Set before Resume.
  std::function<void()> onLinkDown;

 protected:
  void Execute() override;

 private:
  void Reconnect();
  bool OpenPort();
  void TellLinkWorks();
  void Rest(uint32_t ms);  // a sleep with a safe point on either side
  void TakePortChange();
  void TellLinkDown();
  void SetLinkDownReason(std::string reason);

  struct PortChange {
    std::string portName;
    bool demoMode = false;
  };

  TLinkView* view_;
  platform::Clock& clock_;
  void ForgetToldReasons();

  std::optional<std::string> toldReason_;  // the reason last told; none while the link works
  std::set<std::string> toldReasons_;      // every reason told since the link last worked
  uint32_t toldAtMs_ = 0;                  // when the last reason was told
  bool countedSinceLinkDown_ = false;  // a good cycle since the link last went down
  std::mutex portChangeMutex_;
  std::optional<PortChange> portChange_;  // guarded by portChangeMutex_
  mutable std::mutex linkDownReasonMutex_;
  std::string linkDownReason_;  // guarded by linkDownReasonMutex_
};
