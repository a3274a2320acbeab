#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

struct TThread::State {
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> parked{false};
  std::atomic<TThreadPriority> priority{tpNormal};

  std::mutex mutex;  // guards paused, started, thread, fatal and applying priority
  std::condition_variable pauseChanged;
  bool paused = false;
  bool started = false;
  std::thread thread;
  std::exception_ptr fatal;
};

namespace {

// One Synchronize call, owned by the waiting thread's stack frame.
struct PendingCall {
  const std::function<void()>* fn;
  std::exception_ptr error;
  bool done;
};

// The process-wide queue of calls for the main thread. Its condition variable also signals
// the end of a thread, so that WaitFor on the main thread can wait for either.
struct SyncQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<PendingCall*> calls;
  std::function<void()> wakeup;
};

// Never destroyed: a detached thread may still use it while the process exits.
SyncQueue& Queue() {
  static SyncQueue* const queue = new SyncQueue;
  return *queue;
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

void ApplyPriority(pthread_t thread, TThreadPriority priority) {
  if (priority == tpTimeCritical && TryTimeCritical(thread)) return;
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(thread, SCHED_OTHER, &param);
}

}  // namespace

TThread::TThread() : state_(std::make_shared<State>()) {}

TThread::~TThread() {
  Terminate();
  std::unique_lock lock(state_->mutex);
  if (!state_->thread.joinable()) return;
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    state_->thread.detach();
    return;
  }
  lock.unlock();
  WaitFor();
}

void TThread::Resume() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.paused = false;
  s.pauseChanged.notify_all();
  if (s.started) return;
  s.started = true;
  s.thread = std::thread(Run, this, state_);
}

void TThread::Suspend() {
  std::lock_guard lock(state_->mutex);
  state_->paused = true;
}

void TThread::Terminate() {
  state_->terminated = true;
  std::lock_guard lock(state_->mutex);
  state_->pauseChanged.notify_all();
}

bool TThread::Terminated() const { return state_->terminated; }

bool TThread::Suspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->paused || !state_->started;
}

bool TThread::Parked() const { return state_->parked; }

bool TThread::Finished() const { return state_->finished; }

std::exception_ptr TThread::FatalException() const {
  std::lock_guard lock(state_->mutex);
  return state_->fatal;
}

void TThread::WaitFor() {
  State& s = *state_;
  std::unique_lock own(s.mutex);
  if (!s.thread.joinable() || s.thread.get_id() == std::this_thread::get_id()) return;
  own.unlock();

  const bool drain = OnMainThread();
  SyncQueue& queue = Queue();
  std::unique_lock lock(queue.mutex);
  while (!s.finished) {
    queue.changed.wait(lock, [&] { return s.finished || (drain && !queue.calls.empty()); });
    if (drain && !queue.calls.empty()) {
      lock.unlock();
      CheckSynchronize();
      lock.lock();
    }
  }
  lock.unlock();

  own.lock();
  if (s.thread.joinable()) s.thread.join();
}

void TThread::SetPriority(TThreadPriority priority) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.priority = priority;
  if (s.thread.joinable() && !s.finished) ApplyPriority(s.thread.native_handle(), priority);
}

TThreadPriority TThread::Priority() const { return state_->priority; }

void TThread::PausePoint() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.paused || s.terminated) return;
  s.parked = true;
  s.pauseChanged.wait(lock, [&] { return !s.paused || s.terminated; });
  s.parked = false;
}

// After Execute returns, `self` may be gone (an object destroyed from its own thread); only
// the shared state is touched from then on.
void TThread::Run(TThread* self, std::shared_ptr<State> state) {
  {
    // Under the mutex, so that a SetPriority racing the start is not undone here.
    std::lock_guard lock(state->mutex);
    ApplyPriority(pthread_self(), state->priority);
  }
  std::exception_ptr fatal;
  try {
    self->Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  {
    std::lock_guard lock(state->mutex);
    state->fatal = std::move(fatal);
  }
  SyncQueue& queue = Queue();
  {
    std::lock_guard lock(queue.mutex);
    state->finished = true;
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
    call->error = std::move(error);  // this thread keeps no reference to it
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
