// Polling rate of the reader thread against ecu-sim over the real serial adapter and clock.
// The line allows one cycle per 143.75 ms: 45 bytes (31 request with its echo, 14 reply) of
// 10 bits at 4800 baud, plus the 50 ms rest after a good cycle. The figure reported is good
// cycles per second as a share of that limit. It is measured twice: on the line as it is,
// and behind a USB serial adapter whose latency timer holds received bytes back (the
// simulator's --adapter-latency-ms; FTDI chips default to 16 ms), which costs up to one timer
// period a cycle while the program waits for the reply's last byte.
//
//   poll_rate_bench [SECONDS] [LATENCY_MS] [ADAPTER_LATENCY_MS]
//
// SECONDS of measurement (default 30) for each run, after its first good cycle; LATENCY_MS is
// the simulator's reply latency (default 0, so that only the line and the reader count);
// ADAPTER_LATENCY_MS the adapter's timer for the second run (default 16).
//
// Each run also reports the reader's wake-ups per good cycle: the voluntary context switches
// of the process's threads other than the main one (the reader is the only other thread; the
// simulator is a process of its own), counted over the measured interval. They include the
// rest after each cycle and the wait for the main thread to take the notification. The
// reader's CPU time, user and kernel, is counted the same way.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/random.h"
#include "platform/serial_port.h"
#include "platform/thread.h"
#include "platform/tick.h"
#include "src/ReadThread.h"
#include "tests/support/ecu_sim_runner.h"

namespace {

constexpr double kLineLimitMs = 45 * 10 * 1000.0 / 4800 + 50;

using Steady = std::chrono::steady_clock;

// The main thread's side: sleeps until the reader queues a notification, then runs it.
class Drain {
 public:
  Drain() {
    platform::SetSynchronizeWakeup([this] {
      std::lock_guard lock(mutex_);
      pending_ = true;
      wake_.notify_one();
    });
  }
  ~Drain() { platform::SetSynchronizeWakeup({}); }

  // True when a notification ran within `timeout`.
  bool RunNext(std::chrono::milliseconds timeout) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, timeout, [this] { return pending_; });
      pending_ = false;
    }
    return platform::CheckSynchronize();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
};

// Calls `each` with the /proc/self/task/TID folder of every thread of this process but the
// main one; false when the threads cannot be listed.
bool ForOtherThreads(const std::function<void(const std::string& taskDir)>& each) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  const std::string mainTid = std::to_string(getpid());
  while (const dirent* entry = readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == ".." || tid == mainTid) continue;
    each("/proc/self/task/" + tid);
  }
  closedir(tasks);
  return true;
}

// The voluntary context switches of every thread of this process but the main one.
long OtherThreadsWakeUps() {
  long total = 0;
  const bool listed = ForOtherThreads([&](const std::string& taskDir) {
    std::ifstream status(taskDir + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" && status >> value) total += value;
    }
  });
  return listed ? total : -1;
}

// The time on a CPU, user and kernel, of every thread of this process but the main one, in
// nanoseconds (the first figure of each thread's schedstat).
long long OtherThreadsCpuNs() {
  long long total = 0;
  const bool listed = ForOtherThreads([&](const std::string& taskDir) {
    std::ifstream schedstat(taskDir + "/schedstat");
    long long onCpuNs = 0;
    if (schedstat >> onCpuNs) total += onCpuNs;
  });
  return listed ? total : -1;
}

struct Tally {
  long good = 0;
  long failed = 0;
};

// Runs notifications until `until`; counts good and failed cycles.
Tally Count(Drain& drain, TLinkView& view, Steady::time_point until) {
  Tally tally;
  while (Steady::now() < until) {
    if (!drain.RunNext(std::chrono::milliseconds(100))) continue;
    if (view.dataReady) {
      ++tally.good;
      view.dataReady = false;
    } else {
      ++tally.failed;
    }
  }
  return tally;
}

// One run against a fresh simulator; prints its figures. False when it could not measure.
bool Measure(int seconds, const std::string& latencyMs, const std::string& adapterLatencyMs) {
  EcuSimRunner sim({"--speed", "60", "--latency-ms", latencyMs, "--adapter-latency-ms",
                    adapterLatencyMs});
  if (!sim.Start()) {
    std::fprintf(stderr, "ecu-sim did not start: %s\n", sim.Error().c_str());
    return false;
  }

  platform::Clock& clock = platform::SystemClock();
  platform::PosixSerialDevice device(clock);
  platform::SystemRandom random;
  TLinkView view;
  Drain drain;
  auto reader = std::make_unique<TReadThread>(&view, device, clock, random);
  reader->portName = sim.LinkPath();
  reader->Resume();

  // Warm-up: up to 10 s for the first good cycle; the count starts there.
  const Steady::time_point warmUpEnd = Steady::now() + std::chrono::seconds(10);
  while (!view.dataReady && Steady::now() < warmUpEnd) drain.RunNext(std::chrono::milliseconds(100));
  if (!view.dataReady) {
    std::fprintf(stderr, "no good cycle within 10 s (status %d)\n", view.linkStatus);
    return false;
  }
  view.dataReady = false;

  const long wakeUpsBefore = OtherThreadsWakeUps();
  const long long cpuNsBefore = OtherThreadsCpuNs();
  const Steady::time_point start = Steady::now();
  const Tally tally = Count(drain, view, start + std::chrono::seconds(seconds));
  const double elapsedS = std::chrono::duration<double>(Steady::now() - start).count();
  const long wakeUps = OtherThreadsWakeUps() - wakeUpsBefore;
  const long long cpuNs = OtherThreadsCpuNs() - cpuNsBefore;
  reader.reset();
  sim.Stop();

  const double perSecond = tally.good / elapsedS;
  const double limitPerSecond = 1000 / kLineLimitMs;
  const double ratio = perSecond / limitPerSecond;
  std::printf("reply latency of the simulator: %s ms\n", latencyMs.c_str());
  std::printf("adapter latency timer: %s ms%s\n", adapterLatencyMs.c_str(),
              adapterLatencyMs == "0" ? " (no adapter)" : "");
  std::printf("measured: %.1f s, %ld good cycles, %ld failed\n", elapsedS, tally.good, tally.failed);
  std::printf("good cycles per second: %.3f (line limit %.3f, %.2f ms a cycle)\n", perSecond,
              limitPerSecond, kLineLimitMs);
  std::printf("mean cycle: %.2f ms\n", tally.good ? elapsedS * 1000 / tally.good : 0.0);
  std::printf("reader wake-ups per good cycle: %.2f\n", tally.good ? double(wakeUps) / tally.good : 0.0);
  std::printf("reader CPU per good cycle: %.1f us (%.3f %% of one core)\n",
              tally.good ? cpuNs / 1000.0 / tally.good : 0.0, cpuNs / 1e7 / elapsedS);
  std::printf("ratio to the line limit: %.4f (goal >= 0.97: %s)\n", ratio,
              ratio >= 0.97 ? "met" : "missed");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::string latencyMs = argc > 2 ? argv[2] : "0";
  const std::string adapterLatencyMs = argc > 3 ? argv[3] : "16";
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: poll_rate_bench [SECONDS] [LATENCY_MS] [ADAPTER_LATENCY_MS]\n");
    return 2;
  }
  if (!Measure(seconds, latencyMs, "0")) return 1;
  std::printf("\n");
  return Measure(seconds, latencyMs, adapterLatencyMs) ? 0 : 1;
}
