#pragma once
// The lock of the ECU link and its scope guard. Unnamed: an in-process mutex. Named: a robust
// process-shared mutex in a POSIX shared-memory object, so that a second process that gives
// the same name opens the existing mutex instead of creating another.

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace lib {

// Stops the program with a report naming the failed expression, also in release builds.
[[noreturn]] inline void assertion_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  std::abort();
}
#define LIB_ASSERT(expr) ((expr) ? (void)0 : ::lib::assertion_failed(#expr, "lock_object", __LINE__))

// The shared-memory layout of a named lock.
struct named_mutex_block {
  pthread_mutex_t mutex;
  uint32_t ready;  // set once the creator has initialised `mutex`
};

class lock_object {
 public:
  lock_object() : lo_kind(1) {}

  // `name` must be a valid POSIX shared-memory name without slashes, e.g. "nivra-lock".
  explicit lock_object(const std::string& name) : lo_kind(0) {
    lo_mutex = open_named(name);
    LIB_ASSERT(lo_mutex);
  }

  lock_object(const lock_object&) = delete;
  lock_object& operator=(const lock_object&) = delete;

  ~lock_object() {
    if (lo_kind == 0 && lo_mutex) munmap(lo_mutex, sizeof(named_mutex_block));
  }

  void lock() {
    if (lo_kind == 1) {
      lo_cs.lock();
      return;
    }
    // A holder that died leaves the mutex "owner dead": take it over and mark it usable.
    if (pthread_mutex_lock(&lo_mutex->mutex) == EOWNERDEAD) pthread_mutex_consistent(&lo_mutex->mutex);
  }

  void unlock() {
    if (lo_kind == 1)
      lo_cs.unlock();
    else
      pthread_mutex_unlock(&lo_mutex->mutex);
  }

  uint8_t lo_kind;  // 0 = named mutex, 1 = critical section
  named_mutex_block* lo_mutex = nullptr;
  std::mutex lo_cs;

 private:
  // Creates the named block, or opens the one another holder created first; null when neither.
  static named_mutex_block* open_named(const std::string& name) {
    const std::string shm_name = "/" + name;
    bool created = true;
    int fd = shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = shm_open(shm_name.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) return nullptr;
    if (created && ftruncate(fd, sizeof(named_mutex_block)) != 0) {
      close(fd);
      shm_unlink(shm_name.c_str());
      return nullptr;
    }
    void* mem = mmap(nullptr, sizeof(named_mutex_block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) return nullptr;
    auto* block = static_cast<named_mutex_block*>(mem);
    if (created) {
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
      pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&block->mutex, &attr);
      pthread_mutexattr_destroy(&attr);
      __atomic_store_n(&block->ready, 1u, __ATOMIC_RELEASE);
    } else {
      // The creator may still be initialising; it takes microseconds.
      for (int i = 0; i < 1000 && !__atomic_load_n(&block->ready, __ATOMIC_ACQUIRE); ++i) usleep(1000);
      if (!__atomic_load_n(&block->ready, __ATOMIC_ACQUIRE)) {
        munmap(mem, sizeof(named_mutex_block));
        return nullptr;
      }
    }
    return block;
  }
};

// Holds a lock_object for the enclosing block, also when the block is left by an exception.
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

}  // namespace lib
