/*
 * Exercises platform::TThread through two small subclasses, one repeating a body until terminated
 * and one running it once. Threads start suspended, run after Resume, and stop or park only where
 * they reach a safe point. Calls passed to Synchronize by a worker wait until the main thread runs
 * them, in CheckSynchronize or inside WaitFor. Tests therefore first wait for a visible sign, such
 * as a pass count, Parked() or the wakeup hook, and only then check the state.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/hang_guard.h"

namespace {

using platform::CheckSynchronize;
using platform::TThread;

// Polls `done` until it holds or a generous bound runs out; the bound only stops a broken
// build from hanging the suite.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Runs passes until terminated; each pass starts at a safe point and runs `body`.
class LoopThread : public TThread {
 public:
  explicit LoopThread(std::function<void()> body = [] {}) : body_(std::move(body)) {}
  // The thread is joined here and not left to the base class: by the time a base destructor runs,
  // body_ and passes are gone while Execute could still be using them.
  ~LoopThread() override {
    HangGuard guard("stopping a looping thread");
    Terminate();
    WaitFor();
  }
  // Atomic because tests read it while the thread counts.
  std::atomic<int> passes{0};

 protected:
  void Execute() override {
    for (;;) {
      // The pause comes before the stop check, so a parked thread released by Terminate leaves
      // without running the body again.
      PausePoint();
      if (Terminated()) return;
      body_();
      // Counted after the body, so passes > 0 means that one whole pass is done.
      ++passes;
    }
  }

 private:
  std::function<void()> body_;
};

// Runs `body` once.
class OnceThread : public TThread {
 public:
  explicit OnceThread(std::function<void()> body) : body_(std::move(body)) {}
  ~OnceThread() override {
    HangGuard guard("waiting for a thread's end");
    // The body does not look at the stop flag, so a body already running is waited for until it
    // returns.
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override { body_(); }

 private:
  std::function<void()> body_;
};

class ThreadTest : public ::testing::Test {
 protected:
  // The installed hooks capture locals of their test by reference, so none may stay behind for the
  // next test.
  void TearDown() override { platform::SetSynchronizeWakeup({}); }
};

TEST_F(ThreadTest, NeverResumedThreadNeverRunsAndWaitForReturns) {
  std::atomic<bool> ran{false};
  {
    // The inner scope destroys the thread before `ran` is checked, which shows that destruction
    // does not start the body either.
    OnceThread thread([&] { ran = true; });
    EXPECT_TRUE(thread.Suspended());
    thread.WaitFor();
    EXPECT_FALSE(thread.Finished());
  }
  EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, ResumeRunsExecuteAndWaitForReturnsAfterIt) {
  // A default-constructed id belongs to no thread, so a changed value proves that the body ran.
  std::atomic<std::thread::id> runner{};
  OnceThread thread([&] { runner = std::this_thread::get_id(); });
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(thread.Suspended());
  EXPECT_NE(runner.load(), std::thread::id{});
  EXPECT_NE(runner.load(), std::this_thread::get_id());
}

TEST_F(ThreadTest, TwoSuspendsThenOneResumeRunsAgain) {
  LoopThread thread;
  thread.Resume();
  ASSERT_TRUE(WaitUntil([&] { return thread.passes > 0; }));
  thread.Suspend();
  // Suspends do not add up: the single Resume below must undo both.
  thread.Suspend();
  ASSERT_TRUE(WaitUntil([&] { return thread.Parked(); }));
  // Read only once the thread is parked, when no pass is under way and the count stands still.
  const int frozen = thread.passes;
  EXPECT_TRUE(thread.Suspended());
  thread.Resume();
  // More than ten further passes show that the loop really goes on, not just that one pass was
  // finished.
  EXPECT_TRUE(WaitUntil([&] { return thread.passes > frozen + 10; }));
  EXPECT_FALSE(thread.Parked());
}

TEST_F(ThreadTest, SuspendReturnsAtOnceAndTakesEffectAtTheNextSafePoint) {
  // The thread sits inside a pass holding `held`; Suspend must neither wait for it nor stop
  // it there.
  std::mutex held;
  // Declared before the thread, as `held` is, so that they outlive it: its destructor joins the
  // thread that uses them.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  LoopThread thread([&] {
    std::lock_guard lock(held);
    inside = true;
    while (!release) std::this_thread::yield();
    inside = false;
  });
  thread.Resume();
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  thread.Suspend();
  // Certain, not a matter of timing: the body spins until `release` is set and cannot reach the
  // safe point before that.
  EXPECT_FALSE(thread.Parked());
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return thread.Parked(); }));
  EXPECT_TRUE(held.try_lock());  // parked outside the pass: the lock is free
  held.unlock();
}

TEST_F(ThreadTest, TerminateReleasesAParkedThreadAndWaitForReturns) {
  LoopThread thread;
  thread.Suspend();
  thread.Resume();
  // Whether this comes before or after the first pass, the thread parks at its next PausePoint.
  thread.Suspend();
  ASSERT_TRUE(WaitUntil([&] { return thread.Parked(); }));
  HangGuard guard("WaitFor after Terminate on a parked thread");
  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

TEST_F(ThreadTest, SuspendedBeforeTheFirstResumeStillStartsOnResume) {
  LoopThread thread;
  thread.Suspend();
  thread.Resume();
  EXPECT_TRUE(WaitUntil([&] { return thread.passes > 0; }));
}

// The hook serves as the sign that the call is queued. From then until CheckSynchronize nothing
// runs it, so the checks in between cannot race with it.
TEST_F(ThreadTest, SynchronizeRunsOnTheDrainingThreadWhileTheCallerWaits) {
  std::atomic<int> wakeups{0};
  platform::SetSynchronizeWakeup([&] { ++wakeups; });
  std::atomic<std::thread::id> ranOn{};
  std::atomic<bool> returned{false};
  OnceThread thread([&] {
    TThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  thread.Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakeups > 0; }));
  EXPECT_FALSE(returned);  // blocked until the main thread drains
  EXPECT_EQ(ranOn.load(), std::thread::id{});
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(ranOn.load(), std::this_thread::get_id());
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  // The queue is empty again, so there is nothing to run and the result is false.
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_EQ(wakeups, 1);
}

TEST_F(ThreadTest, WaitForRunsPendingSynchronizeCalls) {
  int ranOnMain = 0;  // touched only on the main thread
  const auto mainId = std::this_thread::get_id();
  OnceThread thread([&] {
    // Each call adds 1 if it runs on the main thread and 0 otherwise, so a total of 5 means that
    // all five ran there.
    for (int i = 0; i < 5; ++i)
      TThread::Synchronize([&] { ranOnMain += std::this_thread::get_id() == mainId; });
  });
  HangGuard guard("WaitFor with Synchronize calls pending");
  thread.Resume();
  // The test does not call CheckSynchronize, so WaitFor has to run the calls itself; otherwise
  // both threads would wait for each other.
  thread.WaitFor();
  EXPECT_EQ(ranOnMain, 5);
}

TEST_F(ThreadTest, CheckSynchronizeOffTheMainThreadRunsNothing) {
  std::atomic<int> wakeups{0};
  platform::SetSynchronizeWakeup([&] { ++wakeups; });
  std::atomic<bool> ran{false};
  OnceThread caller([&] { TThread::Synchronize([&] { ran = true; }); });
  caller.Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakeups > 0; }));
  // Starts as true so that the false expected below must come from the call.
  bool otherDrained = true;
  std::thread other([&] { otherDrained = CheckSynchronize(); });
  other.join();
  EXPECT_FALSE(otherDrained);
  EXPECT_FALSE(ran);
  // The refused drain left the call pending, and waiting on the main thread now runs it.
  caller.WaitFor();
  EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, SynchronizeOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  // False shows that the call was made directly and left nothing in the queue.
  EXPECT_FALSE(CheckSynchronize());
}

TEST_F(ThreadTest, ExceptionInASynchronizedCallReachesTheCaller) {
  // A plain string is enough: the worker writes it and the test reads it only after WaitFor.
  std::string caught;
  OnceThread thread([&] {
    try {
      TThread::Synchronize([] { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(caught, "refused");
}

TEST_F(ThreadTest, ExceptionEscapingExecuteIsKeptAndTheThreadEnds) {
  OnceThread thread([] { throw std::runtime_error("boom"); });
  thread.Resume();
  thread.WaitFor();
  // The exception must not end the process; it is kept with the thread, and the test rethrows it
  // to check its type.
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST_F(ThreadTest, DestroyingAPausedThreadDoesNotHang) {
  auto thread = std::make_unique<LoopThread>();
  thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return thread->passes > 0; }));
  thread->Suspend();
  ASSERT_TRUE(WaitUntil([&] { return thread->Parked(); }));
  HangGuard guard("destroying a parked thread");
  thread.reset();
}

TEST_F(ThreadTest, DestroyingAThreadBlockedInSynchronizeDoesNotHang) {
  std::atomic<int> wakeups{0};
  platform::SetSynchronizeWakeup([&] { ++wakeups; });
  // Every pass blocks in Synchronize, so the destructor's WaitFor must run the pending call before
  // the loop can reach its stop check.
  auto thread = std::make_unique<LoopThread>([] { TThread::Synchronize([] {}); });
  thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakeups > 0; }));
  HangGuard guard("destroying a thread blocked in Synchronize");
  thread.reset();  // runs the pending call while it waits
}

TEST_F(ThreadTest, DestroyedFromItsOwnThreadTheThreadRunsOut) {
  std::atomic<bool> ranOn{false};
  class SelfDeleting : public TThread {
   public:
    explicit SelfDeleting(std::atomic<bool>& ranOn) : ranOn_(ranOn) {}

   protected:
    void Execute() override {
      // The reference is copied to the stack first, because the member ranOn_ is gone after the
      // delete while the flag it refers to lives in the test.
      std::atomic<bool>& ranOn = ranOn_;
      delete this;  // sets the stop flag and detaches; nothing of *this is touched after
      ranOn = true;
    }

   private:
    std::atomic<bool>& ranOn_;
  };
  (new SelfDeleting(ranOn))->Resume();
  EXPECT_TRUE(WaitUntil([&] { return ranOn.load(); }));
}

// The policy and priority the thread itself sees.
struct SchedulingSeen {
  int policy = -1;
  int priority = -1;
};

SchedulingSeen CurrentScheduling() {
  SchedulingSeen seen;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &seen.policy, &param);
  seen.priority = param.sched_priority;
  return seen;
}

// Whether this process may put a thread on SCHED_FIFO at its highest priority, found on a
// scratch thread.
bool MayUseHighestFifo() {
  // The probe thread changes only its own scheduling, so the main thread keeps its policy. The
  // join makes `allowed` safe to read.
  bool allowed = false;
  std::thread probe([&] {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return allowed;
}

TEST_F(ThreadTest, TimeCriticalIsHighestFifoWherePermittedElseNormal) {
  SchedulingSeen seen;
  OnceThread thread([&] { seen = CurrentScheduling(); });
  // Set before the thread runs, so the priority has to be remembered and applied by the time
  // Execute starts.
  thread.SetPriority(platform::tpTimeCritical);
  thread.Resume();
  thread.WaitFor();
  ASSERT_FALSE(thread.FatalException());
  // Real-time scheduling depends on the process's privileges, so the expected result is found at
  // run time. Without permission for the highest priority, either policy is accepted.
  if (MayUseHighestFifo()) {
    EXPECT_EQ(seen.policy, SCHED_FIFO);
    EXPECT_EQ(seen.priority, sched_get_priority_max(SCHED_FIFO));
  } else {
    EXPECT_TRUE(seen.policy == SCHED_OTHER || seen.policy == SCHED_FIFO) << seen.policy;
  }
}

TEST_F(ThreadTest, PriorityChangedWhileRunningAppliesAtOnce) {
  std::atomic<bool> check{false};
  std::atomic<bool> checked{false};
  SchedulingSeen seen;
  // The body holds back until `check` is set, so it reads its scheduling only after the second
  // SetPriority has returned.
  OnceThread thread([&] {
    while (!check) std::this_thread::yield();
    seen = CurrentScheduling();
    checked = true;
  });
  thread.SetPriority(platform::tpTimeCritical);
  thread.Resume();
  thread.SetPriority(platform::tpNormal);
  EXPECT_EQ(thread.Priority(), platform::tpNormal);
  check = true;
  thread.WaitFor();
  ASSERT_TRUE(checked);
  // Holds with or without real-time permission, since the last priority set is the normal one.
  EXPECT_EQ(seen.policy, SCHED_OTHER);
}

}  // namespace
