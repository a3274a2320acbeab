#pragma once
// Ends the test program when the enclosing scope has not finished within a generous bound.
// For steps whose failure is a hang (a wait that never returns), so that a broken build fails
// in bounded time instead of stalling the suite.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class HangGuard {
 public:
  explicit HangGuard(const char* what, std::chrono::seconds bound = std::chrono::seconds(30))
      : watcher_([this, what, bound] {
          std::unique_lock lock(mutex_);
          if (done_changed_.wait_for(lock, bound, [this] { return done_; })) return;
          std::fprintf(stderr, "hung: %s\n", what);
          std::_Exit(1);
        }) {}

  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watcher_.join();
  }

  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the members above exist
};
