#include "platform/named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// The layout of the shared-memory object; all zeros is kEmpty.
struct Block {
  enum : uint32_t { kEmpty, kMaking, kReady, kRemoved };
  pthread_mutex_t mutex;
  uint32_t state;
};

constexpr int kAttempts = 100;       // an object removed under us is made anew
constexpr int kMakingWaitMs = 1000;  // making the mutex takes microseconds

uint32_t LoadState(const Block& block) { return __atomic_load_n(&block.state, __ATOMIC_ACQUIRE); }

void StoreState(Block& block, uint32_t state) { __atomic_store_n(&block.state, state, __ATOMIC_RELEASE); }

// Whoever finds the block empty makes the mutex in it, so that a creator that died before
// this leaves nothing the next one cannot finish.
void MakeMutexIfEmpty(Block& block) {
  uint32_t expected = Block::kEmpty;
  if (!__atomic_compare_exchange_n(&block.state, &expected, Block::kMaking, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    return;
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&block.mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  StoreState(block, Block::kReady);
}

// The block of the object open as `fd`, sized first where it is smaller: an object left at
// size 0 would kill its user with SIGBUS. Null, with errno set, on failure.
Block* MapBlock(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return nullptr;
  if (st.st_size < off_t(sizeof(Block)) && ftruncate(fd, sizeof(Block)) != 0) return nullptr;
  void* mem = mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mem == MAP_FAILED ? nullptr : static_cast<Block*>(mem);
}

// The block's state once another opener that is making the mutex has finished, or kMaking
// when it never does.
uint32_t StateOnceMade(const Block& block) {
  uint32_t state = LoadState(block);
  for (int i = 0; i < kMakingWaitMs && state == Block::kMaking; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = LoadState(block);
  }
  return state;
}

}  // namespace

struct NamedMutex::Shared {
  UniqueFd fd;  // the shared-memory object, with a shared flock while open
  Block* block = nullptr;
  std::string shmName;  // "/" and the name, to remove it

  ~Shared() {
    if (block) munmap(block, sizeof(Block));
  }
};

NamedMutex::NamedMutex() = default;

NamedMutex::~NamedMutex() { Close(); }

int NamedMutex::Open(const std::string& name) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto shared = std::make_unique<Shared>();
    shared->shmName = "/" + name;
    shared->fd.reset(shm_open(shared->shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!shared->fd) return errno;
    if (RetryOnEintr([&] { return flock(shared->fd.get(), LOCK_SH); }) != 0) return errno;
    shared->block = MapBlock(shared->fd.get());
    if (!shared->block) return errno;
    MakeMutexIfEmpty(*shared->block);
    const uint32_t state = StateOnceMade(*shared->block);
    if (state == Block::kReady) {
      shared_ = std::move(shared);
      return 0;
    }
    if (state != Block::kRemoved) return ETIMEDOUT;  // its maker died making it
  }
  return EAGAIN;
}

bool NamedMutex::IsOpen() const { return shared_ != nullptr; }

void NamedMutex::Lock() {
  pthread_mutex_t* mutex = &shared_->block->mutex;
  if (pthread_mutex_lock(mutex) == EOWNERDEAD) pthread_mutex_consistent(mutex);
}

void NamedMutex::Unlock() { pthread_mutex_unlock(&shared_->block->mutex); }

// Every opener keeps a shared flock on the object; one that can take it exclusively is the
// last, and removes the name. Marked first, so that an opener that found the name just before
// sees that it must make a new one.
void NamedMutex::Close() {
  if (!shared_) return;
  if (RetryOnEintr([&] { return flock(shared_->fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
    StoreState(*shared_->block, Block::kRemoved);
    shm_unlink(shared_->shmName.c_str());
  }
  shared_.reset();
}

size_t NamedMutex::SharedBytes() { return sizeof(Block); }

}  // namespace platform
