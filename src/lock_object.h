#pragma once
// The lock of the ECU link and its scope guard. Unnamed: an in-process mutex. Named: a mutex
// that processes share by name (platform/named_mutex.h), so that a second process that gives
// the same name opens the existing mutex; the last holder to go removes the name. The two
// assertion reports name lines 42 and 106 of this file: keep the assertions there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/named_mutex.h"

namespace lib {

// Stops the program with a report naming the failed expression, also in release builds.
[[noreturn]] inline void assertion_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  std::abort();
}
#define LIB_ASSERT(expr) ((expr) ? (void)0 : ::lib::assertion_failed(#expr, "lock_object", __LINE__))

// A lock object is either of two kinds for its whole life:
//
//   lib::lock_object inProcess;             // a critical section
//   lib::lock_object shared("nivra-lock");  // a named mutex, shared with other processes
//
// Both are locked and unlocked the same way, best through a Locker. Destruction gives the
// named mutex up, and the name goes with its last holder in any process.
class lock_object {
 public:
  // Unnamed: a critical section.
  lock_object() : lo_kind(1) {}
  // Named: `name` must be a valid POSIX shared-memory name without slashes, e.g. "nivra-lock".
  // A name that can neither be made nor opened stops the program with an assertion report,
  // which names the expression, not the system's reason.
  explicit lock_object(const std::string& name) : lo_kind(0) {
    auto mutex = std::make_unique<platform::NamedMutex>();
    if (mutex->Open(name) == 0) lo_mutex = std::move(mutex);
    LIB_ASSERT(lo_mutex);
  }

  lock_object(const lock_object&) = delete;
  lock_object& operator=(const lock_object&) = delete;

  // Waits without a time limit; a named mutex whose holder died is taken over. Not
  // recursive: the thread that holds the lock must not take it again.
  void lock();

  // Only by the thread that holds the lock.
  void unlock();

  // Only the member that belongs to lo_kind is in use.
  uint8_t lo_kind;  // 0 = named mutex, 1 = critical section
  std::unique_ptr<platform::NamedMutex> lo_mutex;  // null in the unnamed kind
  std::mutex lo_cs;
};

inline void lock_object::lock() {
  if (lo_kind == 1)
    lo_cs.lock();
  else
    lo_mutex->Lock();
}

inline void lock_object::unlock() {
  if (lo_kind == 1)
    lo_cs.unlock();
  else
    lo_mutex->Unlock();
}

// Holds a lock_object for the enclosing block, also when the block is left by an exception:
//
//   {
//     lib::Locker lock(&mainLock);
//     readThread->RestartCurrent(nowMs);
//   }  // released here
//
// The guard does not own the lock object, which must outlive it; a guard given none stops the
// program with an assertion report.
//
// How the program holds its two locks, mainLock (the reader thread's counters and its last
// tick) and hardwareLock (the writing of a decoded sample):
// - always through a local guard, for a few arithmetic steps, never across input or output,
//   a sleep, or a notification to the main thread;
// - never both: the read cycle lets hardwareLock go before the reader thread takes mainLock
//   to count, and the tick count is read before mainLock is taken;
// - the window's refresh tick takes neither: it reads the window's own copy of the data.
// Both lock objects are made before the window and the reader thread, and outlive them.
class Locker {
 public:
  // Stores `o` in obj and locks it.
  explicit Locker(lock_object* o);
  // Unlocks obj.
  ~Locker();
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;

  lock_object* obj;
};

inline Locker::Locker(lock_object* o) : obj(o) {
  LIB_ASSERT(obj);
  obj->lock();
}

inline Locker::~Locker() {
  if (obj) obj->unlock();
}

}  // namespace lib
