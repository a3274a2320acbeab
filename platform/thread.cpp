#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

namespace platform {
namespace {

// One Synchronize call, owned by the waiting thread's stack frame.
struct PendingCall {
  const std::function<void()>* fn;
  std::exception_ptr error;
  bool done = false;
};

// The process-wide queue of calls for the main thread. Its condition variable also signals
// the end of a thread, so that WaitFor on the main thread can wait for either.
struct SyncQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<PendingCall*> calls;
  std::function<void()> wakeup;
};

SyncQueue& Queue() {
  static SyncQueue queue;
  return queue;
}

bool OnMainThread() { return gettid() == getpid(); }

bool TrySchedFifo(pthread_t thread, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(thread, SCHED_FIFO, &param) == 0;
}

// Without CAP_SYS_NICE the soft RLIMIT_RTPRIO is the highest real-time priority allowed.
bool TryTimeCritical(pthread_t thread) {
  const int highest = sched_get_priority_max(SCHED_FIFO);
  if (TrySchedFifo(thread, highest)) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
  const int allowed = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, rlim_t(highest)));
  return TrySchedFifo(thread, allowed);
}

void SetNormalPolicy(pthread_t thread) {
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(thread, SCHED_OTHER, &param);
}

}  // namespace

TThread::TThread() = default;

TThread::~TThread() {
  Terminate();
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  lock.unlock();
  WaitFor();
}

void TThread::Resume() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  pauseChanged_.notify_all();
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Suspend() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void TThread::Terminate() {
  terminated_ = true;
  std::lock_guard lock(mutex_);
  pauseChanged_.notify_all();
}

bool TThread::Terminated() const { return terminated_; }

bool TThread::Suspended() const {
  std::lock_guard lock(mutex_);
  return paused_ || !started_;
}

bool TThread::Parked() const { return parked_; }

bool TThread::Finished() const { return finished_; }

void TThread::WaitFor() {
  std::unique_lock own(mutex_);
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  own.unlock();

  const bool drain = OnMainThread();
  SyncQueue& queue = Queue();
  std::unique_lock lock(queue.mutex);
  while (!finished_) {
    queue.changed.wait(lock, [&] { return finished_ || (drain && !queue.calls.empty()); });
    if (drain && !queue.calls.empty()) {
      lock.unlock();
      CheckSynchronize();
      lock.lock();
    }
  }
  lock.unlock();

  own.lock();
  if (thread_.joinable()) thread_.join();
}

void TThread::SetPriority(TThreadPriority priority) {
  priority_ = priority;
  std::lock_guard lock(mutex_);
  if (thread_.joinable() && !finished_) ApplyPriority();
}

TThreadPriority TThread::Priority() const { return priority_; }

void TThread::ApplyPriority() {
  const pthread_t handle = thread_.native_handle();
  if (priority_ == tpTimeCritical && TryTimeCritical(handle)) return;
  SetNormalPolicy(handle);
}

void TThread::PausePoint() {
  std::unique_lock lock(mutex_);
  if (!paused_ || terminated_) return;
  parked_ = true;
  pauseChanged_.wait(lock, [this] { return !paused_ || terminated_; });
  parked_ = false;
}

void TThread::Run() {
  {
    // Resume holds the mutex until thread_ is assigned, so the handle is valid here.
    std::lock_guard lock(mutex_);
    ApplyPriority();
  }
  try {
    Execute();
  } catch (...) {
    FatalException = std::current_exception();
  }
  SyncQueue& queue = Queue();
  {
    std::lock_guard lock(queue.mutex);
    finished_ = true;
  }
  queue.changed.notify_all();
}

void TThread::Synchronize(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return;
  }
  SyncQueue& queue = Queue();
  PendingCall call{&fn, nullptr, false};
  std::function<void()> wakeup;
  {
    std::lock_guard lock(queue.mutex);
    queue.calls.push_back(&call);
    wakeup = queue.wakeup;
  }
  queue.changed.notify_all();
  if (wakeup) wakeup();
  std::unique_lock lock(queue.mutex);
  queue.changed.wait(lock, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

bool CheckSynchronize() {
  if (!OnMainThread()) return false;
  SyncQueue& queue = Queue();
  std::deque<PendingCall*> batch;
  {
    std::lock_guard lock(queue.mutex);
    batch.swap(queue.calls);
  }
  for (PendingCall* call : batch) {
    std::exception_ptr error;
    try {
      (*call->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(queue.mutex);
    call->error = error;
    call->done = true;  // from here on the caller may return and free *call
    queue.changed.notify_all();
  }
  return !batch.empty();
}

void SetSynchronizeWakeup(std::function<void()> fn) {
  SyncQueue& queue = Queue();
  std::lock_guard lock(queue.mutex);
  queue.wakeup = std::move(fn);
}

}  // namespace platform
