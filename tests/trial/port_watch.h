#pragma once
// Watches from outside whether a process holds a pseudo-terminal open: every 10 ms it reads
// where the simulator's link points and looks for that device among the process's open files
// (/proc/PID/fd). A reconnect closes the port for 100 ms before it opens it again, so each one
// shows as a run of about ten looks that found it closed.

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trial {

class PortWatch {
 public:
  // Starts watching at once, on a thread of its own, until destroyed.
  PortWatch(pid_t pid, std::string linkPath);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  // The times (s since construction) at which the link existed but the process held no file
  // open on its target.
  std::vector<double> ClosedAtS() const;

 private:
  void Run();
  bool HoldsOpen(const std::string& device) const;

  const pid_t pid_;
  const std::string linkPath_;
  const double startMs_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<double> closedAtS_;
  std::thread thread_;
};

}  // namespace trial
