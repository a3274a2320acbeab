/*
 * Turns SIGTERM, SIGINT and SIGHUP into ordinary calls on the Qt event loop. The handler only
 * writes the signal's number as one byte into a pipe; a notifier on the read end runs Drain, which
 * hands each byte to the callback outside signal context. The write end and the saved actions are
 * process-wide, so one object at a time can be installed.
 */
#include "platform/signals_qt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler's only state: the pipe's write end, -1 while no ShutdownSignals is installed.
std::atomic<int> gWriteFd{-1};
std::array<struct sigaction, kSignals.size()> gPrevious{};

void OnSignal(int signalNumber) {
  // write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  const int fd = gWriteFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t ignored = write(fd, &byte, 1);  // a full pipe already holds a pending signal
    (void)ignored;
  }
  errno = savedErrno;
}

bool InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (sigaction(kSignals[i], &action, &gPrevious[i]) != 0) {
      const int err = errno;
      // Undoes a partial install: if the third signal fails, i is 2 and the first two get their
      // old actions back.
      for (std::size_t j = 0; j < i; ++j) sigaction(kSignals[j], &gPrevious[j], nullptr);
      errno = err;
      return false;
    }
  }
  return true;
}

}  // namespace

ShutdownSignals::ShutdownSignals(Handler onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {}

ShutdownSignals::~ShutdownSignals() { Uninstall(); }

bool ShutdownSignals::Install() {
  if (readFd_ >= 0) return true;
  if (gWriteFd.load() >= 0) {
    errno = EBUSY;
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Set before the handlers go in, so that a signal arriving at once finds the pipe.
  gWriteFd.store(fds[1]);
  if (!InstallHandlers()) {
    const int err = errno;
    gWriteFd.store(-1);
    close(fds[0]);
    close(fds[1]);
    errno = err;
    return false;
  }
  readFd_ = fds[0];
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &ShutdownSignals::Drain);
  return true;
}

void ShutdownSignals::Drain() {
  unsigned char buffer[64];
  ssize_t count;
  // The read end is non-blocking, so an empty pipe ends the loop with EAGAIN; after EINTR count is
  // -1, the inner loop is skipped and the read repeated.
  while ((count = read(readFd_, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < count; ++i) {
      if (onSignal_) onSignal_(buffer[i]);
    }
  }
}

void ShutdownSignals::Uninstall() {
  if (readFd_ < 0) return;
  // The old actions return before the pipe closes, so later signals no longer reach it.
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  notifier_.reset();
  const int writeFd = gWriteFd.exchange(-1);
  close(writeFd);
  close(readFd_);
  readFd_ = -1;
}

}  // namespace platform
