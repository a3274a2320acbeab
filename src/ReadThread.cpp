#include "src/ReadThread.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/printable_text.h"

lib::lock_object mainLock;

namespace {

constexpr int kFailuresBeforeReconnect = 5;
constexpr double kTrafficBelowKmh = 7;
constexpr uint32_t kRestAfterGoodMs = 50;
constexpr uint32_t kRestAfterFailedMs = 200;
constexpr uint32_t kRestClosedMs = 100;
constexpr uint32_t kReconnectPauseMs = 100;

// A reason the user was told already comes back at most this often while the port flips
// between reasons (unplugged, then refused, then unplugged again).
constexpr uint32_t kRetellReasonAfterMs = 60000;

std::string PortLabel(const std::string& portName) {
  const std::string path = platform::SerialPathForName(portName);
  const std::string label = path == portName ? path : portName + " (" + path + ")";
  return platform::Printable(label);
}

// The mode as ls shows it ("crw-rw----").
std::string ModeText(char type, unsigned permissions) {
  std::string text(1, type);
  const char* const letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (permissions & (0400u >> bit)) ? letters[bit] : '-';
  const struct { unsigned flag; size_t at; char withX, withoutX; } special[] = {
      {04000, 3, 's', 'S'}, {02000, 6, 's', 'S'}, {01000, 9, 't', 'T'}};
  for (const auto& s : special) {
    if (permissions & s.flag) text[s.at] = text[s.at] == 'x' ? s.withX : s.withoutX;
  }
  return text;
}

// Joining the group helps only where its members may read and write the device.
std::string AccessAdvice(const platform::DeviceAccess& access) {
  constexpr unsigned kGroupReadWrite = 0060;
  const std::string group = platform::Printable(access.group);
  if ((access.permissions & kGroupReadWrite) == kGroupReadWrite && !access.userInGroup) {
    return " (the device belongs to group " + group + "; add this user to it and log in again)";
  }
  return " (the device is " + ModeText(access.type, access.permissions) + " " +
         platform::Printable(access.owner) + ":" + group + ")";
}

// Why a read cycle failed, for the user.
std::string CycleFailureText(int status) {
  if (status == kStatusNotSent) return "the request was not sent completely";
  if (status == kStatusNoReply) return "no valid reply from the ECU";
  return "read cycle failed with status " + std::to_string(status);
}

}  // namespace

std::string OpenFailureText(const std::string& portName, int error,
                            const std::optional<platform::DeviceAccess>& access) {
  std::string text = "cannot open the ECU port " + PortLabel(portName) + ": " +
                     (error != 0 ? std::strerror(error) : "unknown error");
  if (error == EACCES && access) {
    text += AccessAdvice(*access);
  } else if (error == EWOULDBLOCK || error == EBUSY) {
    text += " (another program is using it)";
  }
  return text;
}

TripCounter CycleIncrement(const EngineSample& sample, uint32_t intervalMs) {
  const double hours = intervalMs * 0.001 * (1.0 / 60) * (1.0 / 60);
  return {sample.speedKmh * hours, sample.injMs * 60 * sample.rpm * hours, hours};
}

TReadThread::TReadThread(TLinkView* view, platform::SerialDevice& device, platform::Clock& clock,
                         platform::RandomSource& random)
    : ecu(device, clock, random), view_(view), clock_(clock) {
  SetPriority(platform::tpTimeCritical);
}

TReadThread::~TReadThread() {
  Terminate();
  WaitFor();
  ecu.Close();
}

void TReadThread::Execute() {
  bool opened = false;  // the latest open result; kept while the port stays closed
  int failures = 0;
  for (;;) {
    PausePoint();
    if (Terminated()) return;
    TakePortChange();
    if (!ecu.IsOpen()) {
      opened = OpenPort();
      if (opened) ecu.Configure();
    } else {
      opened = true;  // also when a reconnect reopened the port after this step's open failed
    }
    if (reconnect) Reconnect();
    if (!opened) {
      TellLinkDown();
      Rest(kRestClosedMs);
      continue;
    }
    const int status = Integrate();
    if (status == kStatusGood) {
      failures = 0;
      countedSinceLinkDown_ = true;
      SetLinkDownReason({});
      TellLinkWorks();
      Synchronize([this] { NotifyData(); });
      Rest(kRestAfterGoodMs);
    } else {
      lastStatus = status;
      // On a port a failed reopen left closed, the open's failure is the reason.
      if (ecu.IsOpen()) SetLinkDownReason(CycleFailureText(status));
      Synchronize([this] { NotifyStatus(); });
      if (++failures > kFailuresBeforeReconnect) {
        reconnect = true;
        TellLinkDown();
      }
      Rest(kRestAfterFailedMs);
    }
  }
}

// The results are not used: a failed reopen shows as a failed cycle on this pass, and the
// next pass finds the port closed.
void TReadThread::Reconnect() {
  reconnect = false;
  ecu.Close();
  Rest(kReconnectPauseMs);
  OpenPort();
  ecu.Configure();
}

// The open, and the user told why it failed when the reason is new, or has changed and the
// last line is a minute old. Not in demo mode, which needs no port.
bool TReadThread::OpenPort() {
  const bool opened = ecu.Open(demoMode, portName);
  if (opened || ecu.demoMode) return opened;
  const std::string reason =
      OpenFailureText(portName, ecu.LastOpenError(), ecu.LastOpenDeviceAccess());
  SetLinkDownReason(reason);
  if (reason == toldReason_) return false;
  const uint32_t nowMs = clock_.TickMs();
  if (toldReasons_.count(reason) != 0 && nowMs - toldAtMs_ < kRetellReasonAfterMs) return false;
  report(reason);
  toldReason_ = reason;
  toldReasons_.insert(reason);
  toldAtMs_ = nowMs;
  return false;
}

void TReadThread::TellLinkWorks() {
  if (!toldReason_) return;
  ForgetToldReasons();
  report("the ECU port " + PortLabel(portName) + " works again");
}

void TReadThread::ForgetToldReasons() {
  toldReason_.reset();
  toldReasons_.clear();
}

int TReadThread::Integrate() {
  const int status = ecu.ReadSample(liveData.sample);
  if (status != kStatusGood) return status;
  const uint32_t nowMs = clock_.TickMs();
  lib::Locker lock(&mainLock);
  if (lastTick != 0) {
    const EngineSample& sample = liveData.sample;
    const TripCounter increment = CycleIncrement(sample, nowMs - lastTick);  // wraps like the tick
    AddCounter(liveData.currentCounter, increment);
    AddCounter(liveData.tripCounter, increment);
    AddCounter(liveData.totalCounter, increment);
    AddCounter(liveData.tankCounter, increment);
    if (sample.speedKmh < kTrafficBelowKmh) AddCounter(liveData.trafficCounter, increment);
  }
  lastTick = nowMs;
  return kStatusGood;
}

void TReadThread::NotifyData() {
  view_->dataReady = true;
  view_->linkStatus = kStatusGood;
  view_->liveData = liveData;
}

void TReadThread::NotifyStatus() { view_->linkStatus = lastStatus; }

void TReadThread::RestartCurrent(uint32_t nowTick) {
  liveData.currentCounter = {};
  lastTick = nowTick;
}

void TReadThread::ChangePort(const std::string& portName, bool demoMode) {
  std::lock_guard<std::mutex> guard(portChangeMutex_);
  portChange_ = PortChange{portName, demoMode};
}

std::string TReadThread::LinkDownReason() const {
  std::lock_guard<std::mutex> guard(linkDownReasonMutex_);
  return linkDownReason_;
}

void TReadThread::SetLinkDownReason(std::string reason) {
  std::lock_guard<std::mutex> guard(linkDownReasonMutex_);
  linkDownReason_ = std::move(reason);
}

void TReadThread::TakePortChange() {
  std::optional<PortChange> change;
  {
    std::lock_guard<std::mutex> guard(portChangeMutex_);
    change = std::exchange(portChange_, std::nullopt);
  }
  if (!change || (change->portName == portName && change->demoMode == demoMode)) return;
  ecu.Close();
  portName = change->portName;
  demoMode = change->demoMode;
  ForgetToldReasons();
}

// The failures in a row that give the port up are a few seconds of silence: a bad frame now
// and then on a noisy line does not count as the link going down.
void TReadThread::TellLinkDown() {
  if (!countedSinceLinkDown_) return;
  countedSinceLinkDown_ = false;
  if (onLinkDown) onLinkDown();
}

void TReadThread::Rest(uint32_t ms) {
  PausePoint();
  clock_.SleepMs(ms);
  PausePoint();
}
