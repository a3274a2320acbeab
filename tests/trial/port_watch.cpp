#include "tests/trial/port_watch.h"

#include <chrono>
#include <filesystem>

#include "tests/trial/program_run.h"

namespace trial {

PortWatch::PortWatch(pid_t pid, std::string linkPath)
    : pid_(pid), linkPath_(std::move(linkPath)), startMs_(NowMs()), thread_([this] { Run(); }) {}

PortWatch::~PortWatch() {
  stop_ = true;
  thread_.join();
}

std::vector<double> PortWatch::ClosedAtS() const {
  std::lock_guard lock(mutex_);
  return closedAtS_;
}

void PortWatch::Run() {
  while (!stop_) {
    std::error_code missing;
    const std::filesystem::path device = std::filesystem::read_symlink(linkPath_, missing);
    if (!missing && !HoldsOpen(device.string())) {
      std::lock_guard lock(mutex_);
      closedAtS_.push_back((NowMs() - startMs_) / 1000);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A listing that cannot be read counts as held: only a look that saw every open file and not
// the device is a closed port.
bool PortWatch::HoldsOpen(const std::string& device) const {
  std::error_code unreadable;
  const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
  std::filesystem::directory_iterator fd(fds, unreadable);
  if (unreadable) return true;
  for (; fd != std::filesystem::directory_iterator(); fd.increment(unreadable)) {
    std::error_code closed;
    if (std::filesystem::read_symlink(fd->path(), closed).string() == device) return true;
  }
  return bool(unreadable);
}

}  // namespace trial
