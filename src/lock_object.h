#pragma once
// The lock of the ECU link and its scope guard. Unnamed: an in-process mutex. Named: a robust
// process-shared mutex in a POSIX shared-memory object, so that a second process that gives
// the same name opens the existing mutex; the last holder to go removes the name. The two
// assertion reports name lines 42 and 106 of this file: keep the assertions there.

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace lib {

// Stops the program with a report naming the failed expression, also in release builds.
[[noreturn]] inline void assertion_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  std::abort();
}
#define LIB_ASSERT(expr) ((expr) ? (void)0 : ::lib::assertion_failed(#expr, "lock_object", __LINE__))

struct named_mutex_block {  // the shared-memory layout of a named lock; all zeros is kEmpty
  enum : uint32_t { kEmpty, kMaking, kReady, kRemoved };
  pthread_mutex_t mutex;
  uint32_t state;
};

class lock_object {
 public:
  lock_object() : lo_kind(1) {}
  // `name` must be a valid POSIX shared-memory name without slashes, e.g. "nivra-lock".
  explicit lock_object(const std::string& name) : lo_kind(0), lo_name("/" + name) {
    lo_mutex = open_named(lo_name, lo_fd);
    LIB_ASSERT(lo_mutex);
  }

  lock_object(const lock_object&) = delete;
  lock_object& operator=(const lock_object&) = delete;

  // Every holder keeps a shared flock on the object; one that can take it exclusively is the
  // last, and removes the name. Marked first, so an opener that found the name just before
  // sees that it must make a new one. A process that ends without this leaves the name to
  // the next run, which opens it again.
  ~lock_object() {
    if (lo_kind != 0 || !lo_mutex) return;
    if (flock(lo_fd, LOCK_EX | LOCK_NB) == 0) {
      __atomic_store_n(&lo_mutex->state, named_mutex_block::kRemoved, __ATOMIC_RELEASE);
      shm_unlink(lo_name.c_str());
    }
    munmap(lo_mutex, sizeof(named_mutex_block));
    close(lo_fd);
  }

  // Waits without a time limit. Not recursive: the thread that holds the lock must not take
  // it again.
  void lock() {
    if (lo_kind == 1) {
      lo_cs.lock();
      return;
    }
    // A holder that died leaves the mutex "owner dead": take it over and mark it usable.
    if (pthread_mutex_lock(&lo_mutex->mutex) == EOWNERDEAD) pthread_mutex_consistent(&lo_mutex->mutex);
  }

  // Only by the thread that holds the lock.
  void unlock() {
    if (lo_kind == 1)
      lo_cs.unlock();
    else
      pthread_mutex_unlock(&lo_mutex->mutex);
  }

  // Only the member that belongs to lo_kind is in use.
  uint8_t lo_kind;  // 0 = named mutex, 1 = critical section
  named_mutex_block* lo_mutex = nullptr;
  std::mutex lo_cs;

 private:
  int lo_fd = -1;        // the shared-memory object, with a shared flock while held
  std::string lo_name;   // "/" and the name, to remove it

  // The block of `shm_name`, made if need be, its descriptor in `fd_out`; null on failure.
  static named_mutex_block* open_named(const std::string& shm_name, int& fd_out);
};

// Holds a lock_object for the enclosing block, also when the block is left by an exception:
//
//   {
//     lib::Locker lock(&mainLock);
//     readThread->ClearTripCounter();
//   }  // released here
//
// The guard does not own the lock object, which must outlive it; a guard given none stops the
// program with an assertion report.
class Locker {
 public:
  explicit Locker(lock_object* o) : obj(o) {
    LIB_ASSERT(obj);
    obj->lock();
  }
  ~Locker() {
    if (obj) obj->unlock();
  }
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;

  lock_object* obj;
};

// Opens the named block, making it when nobody has: whoever finds it empty sizes it (an
// object left at size 0 would kill its user with SIGBUS) and makes the mutex in it, so a
// creator that died half way leaves nothing the next one cannot finish. Null on failure.
inline named_mutex_block* lock_object::open_named(const std::string& shm_name, int& fd_out) {
  constexpr int kAttempts = 100;        // an object removed under us is made anew
  constexpr int kMakingWaitMs = 1000;   // making the mutex takes microseconds
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    int r;
    do r = flock(fd, LOCK_SH);
    while (r != 0 && errno == EINTR);
    struct stat st {};
    void* mem = MAP_FAILED;
    if (r == 0 && fstat(fd, &st) == 0 &&
        (st.st_size >= off_t(sizeof(named_mutex_block)) || ftruncate(fd, sizeof(named_mutex_block)) == 0))
      mem = mmap(nullptr, sizeof(named_mutex_block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
      close(fd);
      return nullptr;
    }
    auto* block = static_cast<named_mutex_block*>(mem);
    uint32_t expected = named_mutex_block::kEmpty;
    if (__atomic_compare_exchange_n(&block->state, &expected, named_mutex_block::kMaking, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
      pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&block->mutex, &attr);
      pthread_mutexattr_destroy(&attr);
      __atomic_store_n(&block->state, named_mutex_block::kReady, __ATOMIC_RELEASE);
    }
    uint32_t state = __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
    for (int i = 0; i < kMakingWaitMs && state == named_mutex_block::kMaking; ++i) {
      usleep(1000);
      state = __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
    }
    if (state == named_mutex_block::kReady) {
      fd_out = fd;
      return block;
    }
    munmap(mem, sizeof(named_mutex_block));
    close(fd);
    if (state != named_mutex_block::kRemoved) return nullptr;  // its maker died making it
  }
  return nullptr;
}

}  // namespace lib
