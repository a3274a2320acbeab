#pragma once
// A scriptable serial line with a virtual clock: the far end of a SerialDevice for tests.
//
//   fakes::ManualClock clock;
//   fakes::ScriptedLine line(clock);
//   TNIVRA ecu(line, clock, random);             // the same clock for the line and its user
//   line.SetEcho(true);                          // a K-line: every written byte comes back
//   line.Feed(fakes::EcuReply({0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64}));
//   line.FeedAfter(600, bytes);                  // bytes that arrive later, in virtual time
//   line.SetResponder(fakes::AnswerEachRequest([] { return values; }));  // an ECU that answers
//   ecu.Open(false, "COM1"); ecu.Configure(); ecu.ReadSample(sample);
//   line.Writes();                               // every write call: bytes, count moved, time
//
// Time. A read takes virtual time exactly as the real port with the time-outs last given to
// SetTimeouts: it returns at once when n bytes are there; otherwise it advances the clock to
// the arrival of each further byte, or to the deadline (total time-out since the call began,
// or interval time-out after the last byte, whichever is first) and returns the count. So a
// read for 3 bytes with 2 queued returns 2 and moves the clock by 500 ms. A byte that arrives
// exactly at the deadline is too late. With no time-outs set a read waits for scripted bytes
// however late, and returns what it has when the script runs dry. Writes take no time.
//
// Faults. FailNextOpen (with the reason LastOpenError then gives), FailLineSettings, SetSilent
// (the far end stops answering), HangUp (now or at a virtual time: reads then return at once
// with what had arrived, writes move nothing), ShortWrite (one write call moves fewer bytes).
//
// Every call is guarded by one mutex, so a test thread may script the line while another
// thread reads it; the virtual clock only moves inside Read (and when the test moves it).

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "tests/fakes/manual_clock.h"

namespace fakes {

class ScriptedLine : public platform::SerialDevice {
 public:
  static constexpr int kHandle = 7;

  struct WriteCall {
    std::vector<uint8_t> bytes;  // as passed to Write
    int moved = 0;               // the count Write returned
    uint32_t atMs = 0;
  };

  // Given what one write call moved, the bytes the far end sends back at once.
  using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& moved)>;

  explicit ScriptedLine(ManualClock& clock) : clock_(clock) {}

  // --- the far end ---

  void Feed(const std::vector<uint8_t>& bytes) { FeedAt(clock_.TickMs(), bytes); }
  void FeedAfter(uint32_t delayMs, const std::vector<uint8_t>& bytes) { FeedAt(clock_.TickMs() + delayMs, bytes); }
  void FeedAt(uint32_t atMs, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    Queue(atMs, bytes);
  }

  void SetEcho(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    echo_ = on;
  }
  void SetResponder(Responder responder) {
    std::lock_guard<std::mutex> guard(mutex_);
    responder_ = std::move(responder);
  }
  // Silent: unread bytes are dropped, and echo and responder stay mute until switched back.
  // Bytes fed explicitly still arrive.
  void SetSilent(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    silent_ = on;
    if (on) pending_.clear();
  }
  // The far end hangs up at that time: bytes that arrived before it stay readable; after them
  // every read returns at once with what it got, and every write moves nothing. Bytes that
  // would arrive later never do.
  void HangUpAt(uint32_t atMs) {
    std::lock_guard<std::mutex> guard(mutex_);
    hangUpAtMs_ = atMs;
  }
  void HangUp() { HangUpAt(clock_.TickMs()); }
  void HangUpAfter(uint32_t delayMs) { HangUpAt(clock_.TickMs() + delayMs); }
  void Reconnect() {
    std::lock_guard<std::mutex> guard(mutex_);
    hangUpAtMs_.reset();
  }
  // The next `times` opens fail with `error` as their reason; after the failures already
  // scripted, when there are some.
  void FailNextOpen(int times = 1, int error = ENOENT) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (times > 0) failedOpens_.push_back({times, error});
  }
  void FailLineSettings(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    failLineSettings_ = on;
  }
  // The write call with this index (0 = the first over the line's life) moves at most
  // `bytesMoved` bytes.
  void ShortWrite(size_t callIndex, int bytesMoved) {
    std::lock_guard<std::mutex> guard(mutex_);
    writeCaps_[callIndex] = bytesMoved;
  }

  // --- what the program did ---

  std::vector<WriteCall> Writes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return writes_;
  }
  // Forgets the recorded write calls (a long run need not keep them all); call indexes for
  // ShortWrite keep counting.
  void ClearWrites() {
    std::lock_guard<std::mutex> guard(mutex_);
    writesBefore_ += writes_.size();
    writes_.clear();
  }
  // Every byte that went out, in order.
  std::vector<uint8_t> WrittenBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<uint8_t> all;
    for (const auto& w : writes_) all.insert(all.end(), w.bytes.begin(), w.bytes.begin() + w.moved);
    return all;
  }
  // Bytes fed or sent back that no read has taken yet, arrived or not.
  size_t PendingBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pending_.size();
  }
  bool IsOpen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
  }
  int OpenCalls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return openCalls_;
  }
  int CloseCalls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return closeCalls_;
  }
  int LineSettingsCalls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lineSettingsCalls_;
  }
  std::string LastOpenedName() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastOpenedName_;
  }
  std::optional<platform::SerialTimeouts> Timeouts() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return timeouts_;
  }

  // --- SerialDevice: one port, opened exclusively ---

  int Open(const std::string& name) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++openCalls_;
    lastOpenedName_ = name;
    if (!failedOpens_.empty()) {
      openError_ = failedOpens_.front().error;
      if (--failedOpens_.front().times == 0) failedOpens_.pop_front();
      return platform::kInvalidHandle;
    }
    if (open_) {
      openError_ = EBUSY;
      return platform::kInvalidHandle;
    }
    open_ = true;
    openError_ = 0;
    return kHandle;
  }

  int LastOpenError() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return openError_;
  }

  bool SetLine4800_8N1(int handle) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++lineSettingsCalls_;
    return Valid(handle) && !failLineSettings_;
  }

  bool SetTimeouts(int handle, const platform::SerialTimeouts& timeouts) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!Valid(handle)) return false;
    timeouts_ = timeouts;
    return true;
  }

  int Read(int handle, uint8_t* buffer, int n) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!Valid(handle)) return 0;
    const platform::SerialTimeouts t = timeouts_.value_or(platform::SerialTimeouts{});
    const uint32_t startMs = clock_.TickMs();
    const uint32_t totalMs = t.readTotalConstantMs + t.readTotalPerByteMs * uint32_t(n);
    uint32_t lastByteMs = startMs;
    int count = 0;
    while (count < n) {
      const uint32_t nowMs = clock_.TickMs();
      std::optional<uint32_t> endMs;  // the read gives up here
      if (totalMs > 0) endMs = startMs + totalMs;
      if (t.readIntervalMs > 0 && count > 0) endMs = Earlier(endMs, lastByteMs + t.readIntervalMs);
      if (hangUpAtMs_) endMs = Earlier(endMs, Before(nowMs, *hangUpAtMs_) ? *hangUpAtMs_ : nowMs);
      const bool comes = !pending_.empty() && (!hangUpAtMs_ || Before(pending_.front().atMs, *hangUpAtMs_));
      if (!comes) {
        if (endMs) clock_.Set(*endMs);
        return count;
      }
      const uint32_t arrivalMs = pending_.front().atMs;
      if (Before(nowMs, arrivalMs)) {
        if (endMs && !Before(arrivalMs, *endMs)) {
          clock_.Set(*endMs);
          return count;
        }
        clock_.Set(arrivalMs);
      }
      buffer[count++] = pending_.front().byte;
      pending_.pop_front();
      lastByteMs = clock_.TickMs();
    }
    return count;
  }

  int Write(int handle, const uint8_t* buffer, int n) override {
    std::lock_guard<std::mutex> guard(mutex_);
    WriteCall call{std::vector<uint8_t>(buffer, buffer + std::max(n, 0)), 0, clock_.TickMs()};
    const size_t index = writesBefore_ + writes_.size();
    if (Valid(handle) && !HungUp()) {
      call.moved = std::max(n, 0);
      if (auto cap = writeCaps_.find(index); cap != writeCaps_.end()) call.moved = std::min(call.moved, cap->second);
    }
    writes_.push_back(call);
    const std::vector<uint8_t> moved(call.bytes.begin(), call.bytes.begin() + call.moved);
    if (!silent_ && echo_) Queue(clock_.TickMs(), moved);
    if (!silent_ && responder_ && !moved.empty()) Queue(clock_.TickMs(), responder_(moved));
    return call.moved;
  }

  bool Close(int handle) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++closeCalls_;
    if (!Valid(handle)) return false;
    open_ = false;
    return true;
  }

 private:
  struct Pending {
    uint32_t atMs;
    uint8_t byte;
  };

  // Tick counts wrap at 2^32: compare by signed difference.
  static bool Before(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }
  static std::optional<uint32_t> Earlier(std::optional<uint32_t> a, uint32_t b) {
    return a && Before(*a, b) ? *a : b;
  }

  bool Valid(int handle) const { return open_ && handle == kHandle; }
  bool HungUp() const { return hangUpAtMs_ && !Before(clock_.TickMs(), *hangUpAtMs_); }

  // Keeps the queue in arrival order; bytes of equal time stay in the order they were given.
  void Queue(uint32_t atMs, const std::vector<uint8_t>& bytes) {
    auto pos = pending_.end();  // bytes mostly come in time order: search from the back
    while (pos != pending_.begin() && Before(atMs, std::prev(pos)->atMs)) --pos;
    for (uint8_t b : bytes) pos = std::next(pending_.insert(pos, Pending{atMs, b}));
  }

  ManualClock& clock_;
  mutable std::mutex mutex_;
  std::deque<Pending> pending_;
  std::vector<WriteCall> writes_;
  std::map<size_t, int> writeCaps_;
  size_t writesBefore_ = 0;
  Responder responder_;
  std::optional<platform::SerialTimeouts> timeouts_;
  std::optional<uint32_t> hangUpAtMs_;
  std::string lastOpenedName_;
  bool open_ = false;
  bool echo_ = false;
  bool silent_ = false;
  bool failLineSettings_ = false;
  struct FailedOpens {
    int times;
    int error;
  };
  std::deque<FailedOpens> failedOpens_;
  int openError_ = 0;
  int openCalls_ = 0;
  int closeCalls_ = 0;
  int lineSettingsCalls_ = 0;
};

// --- frames of the ECU's read-memory protocol, as bytes on the line ---

// Header, addresses, length, data, then the checksum (sum of all before it, modulo 256).
inline std::vector<uint8_t> LineFrame(uint8_t destination, uint8_t source, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f{0x80, destination, source, uint8_t(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : f) sum = uint8_t(sum + b);
  f.push_back(sum);
  return f;
}

// The ECU's answer to the read request: to this system (0xF0) from the ECU (0x10), the
// command's answer byte 0xE8, then the eight requested values in the request's order.
inline std::vector<uint8_t> EcuReply(const std::array<uint8_t, 8>& values) {
  std::vector<uint8_t> data{0xE8};
  data.insert(data.end(), values.begin(), values.end());
  return LineFrame(0xF0, 0x10, data);
}

// The fixed read request, all 31 bytes as they go out.
inline std::vector<uint8_t> EcuRequest() {
  return LineFrame(0x10, 0xF0, {0xA8, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x10, 0x00, 0x00,
                                0x20, 0x00, 0x00, 0x08, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x07, 0x00, 0x00, 0x2E});
}

// A responder that plays the ECU: once a whole frame has been written (in however many write
// calls), it answers with EcuReply(values()).
inline ScriptedLine::Responder AnswerEachRequest(std::function<std::array<uint8_t, 8>()> values) {
  auto received = std::make_shared<std::vector<uint8_t>>();
  return [received, values = std::move(values)](const std::vector<uint8_t>& moved) {
    received->insert(received->end(), moved.begin(), moved.end());
    std::vector<uint8_t> answer;
    while (received->size() >= 4 && received->size() >= size_t((*received)[3]) + 5) {
      received->erase(received->begin(), received->begin() + (*received)[3] + 5);
      const auto reply = EcuReply(values());
      answer.insert(answer.end(), reply.begin(), reply.end());
    }
    return answer;
  };
}

}  // namespace fakes
