#pragma once
// A worker thread in the shape the system's units expect: created suspended, paused and
// continued at safe points, stopped by a flag, and able to run a call on the main thread.
//
// "The main thread" is the process's initial thread (the one running main()). It drains the
// queue of Synchronize calls: from its event loop through CheckSynchronize, and while it waits
// in WaitFor.
//
// Destruction never deadlocks: the destructor sets the stop flag, which also releases a pause,
// and then waits for Execute to return, running queued Synchronize calls meanwhile when it is
// on the main thread. Destroyed from its own thread (from inside Execute, which must then return
// without touching the object), it only sets the flag and lets the thread run out detached.
// A derived class stops the thread in its own destructor (Terminate, then WaitFor): by the
// time this destructor runs the derived part is gone, and its Execute must not still be running.

#include <exception>
#include <functional>
#include <memory>

namespace platform {

enum TThreadPriority {
  tpNormal,        // the normal policy of the process
  tpTimeCritical,  // SCHED_FIFO at its highest priority where the process may use it, else normal
};

class TThread {
 public:
  // The thread is created suspended: Execute starts at the first Resume.
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Any thread. The first call starts Execute; later calls lift a pause. Pausing is a state,
  // not a count: one Resume undoes any number of Suspend calls.
  void Resume();

  // Any thread. Returns at once; the thread parks at its next PausePoint and stays there until
  // Resume or Terminate. A pause therefore never takes effect while the thread holds a lock.
  void Suspend();

  // Any thread. Sets the stop flag and releases a parked thread, which does not park again.
  void Terminate();

  // Any thread. The stop flag.
  bool Terminated() const;

  // Any thread. True while a pause is requested or the thread has not been started.
  bool Suspended() const;

  // Any thread. True while the thread waits at a PausePoint.
  bool Parked() const;

  // Any thread. True once Execute has returned.
  bool Finished() const;

  // Any thread but this one. Returns once Execute has returned, at once when the thread was
  // never started. On the main thread it runs queued Synchronize calls while it waits, so a
  // thread blocked in Synchronize can finish. It does not stop the thread: call Terminate
  // first for an Execute that loops until it is terminated; a terminated thread does not stay
  // parked, so a paused thread never holds up the wait. Called from the thread itself it
  // returns at once, as the thread cannot wait for its own end.
  void WaitFor();

  // Any thread. Applied when the thread starts, and at once while it runs. Never fails: where
  // the process may not use SCHED_FIFO the thread keeps the normal policy.
  void SetPriority(TThreadPriority priority);
  TThreadPriority Priority() const;

  // Runs fn on the main thread and returns once it has run there; an exception from fn is
  // rethrown here. Called on the main thread, it runs fn at once. Any thread may call it.
  static void Synchronize(const std::function<void()>& fn);

  // Any thread, after WaitFor: the exception that escaped Execute, or null.
  std::exception_ptr FatalException() const;

 protected:
  // The thread's body. It should test Terminated regularly and return once it is set.
  virtual void Execute() = 0;

  // This thread only: parks here while a pause is in force, unless the stop flag is set.
  // Call it only where the thread holds no lock.
  void PausePoint();

 private:
  struct State;  // shared with the running thread, so it outlives a self-destroyed object
  static void Run(TThread* self, std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

// Main thread only: runs every queued Synchronize call and returns whether there was any.
// On any other thread it does nothing and returns false.
bool CheckSynchronize();

// Any thread. fn is called on the queuing thread each time a Synchronize call is queued, so
// that an event loop can wake up and call CheckSynchronize. It must not block; an empty fn
// switches the wake-up off.
void SetSynchronizeWakeup(std::function<void()> fn);

}  // namespace platform
