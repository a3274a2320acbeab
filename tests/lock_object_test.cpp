#include "src/lock_object.h"

#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/hang_guard.h"

namespace {

// A shared-memory name of its own per test, removed afterwards.
class NamedLock : public ::testing::Test {
 protected:
  void TearDown() override { shm_unlink(("/" + name).c_str()); }
  std::string name = Unslashed("nivra-test-" + std::to_string(getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());

 private:
  static std::string Unslashed(std::string s) {  // a parameterised test's name has one
    for (char& c : s)
      if (c == '/') c = '-';
    return s;
  }
};

// The platform's mutex says why a name would not open, for the caller to tell.
TEST(NamedMutex, NameWithSlashesIsRefusedWithItsReason) {
  platform::NamedMutex mutex;
  EXPECT_EQ(mutex.Open("no/such/dir"), EINVAL);
  EXPECT_FALSE(mutex.IsOpen());
}

bool NameExists(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

bool TryLockFromOtherThread(lib::lock_object& lock) {
  bool got = false;
  std::thread([&] {
    got = lock.lo_cs.try_lock();
    if (got) lock.lo_cs.unlock();
  }).join();
  return got;
}

TEST(Locker, ReleasesAtTheEndOfItsBlock) {
  lib::lock_object lock;
  {
    lib::Locker guard(&lock);
    EXPECT_FALSE(TryLockFromOtherThread(lock));
  }
  EXPECT_TRUE(TryLockFromOtherThread(lock));
}

TEST(Locker, ReleasesWhenAnExceptionLeavesTheBlock) {
  lib::lock_object lock;
  try {
    lib::Locker guard(&lock);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(TryLockFromOtherThread(lock));
}

TEST(Locker, TwoThreadsNeverInterleaveTheirUpdates) {
  // Each update writes two fields that must stay equal; a torn pair means interleaving.
  lib::lock_object lock;
  double a = 0, b = 0;
  std::atomic<bool> torn{false};
  auto work = [&] {
    for (int i = 0; i < 200000; ++i) {
      lib::Locker guard(&lock);
      if (a != b) torn = true;
      a += 1;
      b += 1;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(a, 400000);
  EXPECT_EQ(b, 400000);
}

TEST(LockerDeathTest, NullObjectStopsWithAnAssertionReport) {
  EXPECT_DEATH({ lib::Locker guard(nullptr); }, "Assertion failed: obj, file lock_object, line 106\n");
}

TEST(LockObject, UnnamedIsACriticalSection) {
  lib::lock_object lock;
  EXPECT_EQ(lock.lo_kind, 1);
  EXPECT_EQ(lock.lo_mutex, nullptr);
}

TEST_F(NamedLock, SecondProcessOpensTheExistingMutex) {
  // The parent holds the lock; a child that gives the same name must wait for it.
  lib::lock_object lock(name);
  ASSERT_EQ(lock.lo_kind, 0);
  lock.lock();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    lib::lock_object same(name);
    same.lock();
    char c = 'x';
    (void)!write(fds[1], &c, 1);
    same.unlock();
    _exit(0);
  }
  // Not reached by the child while the parent holds the lock.
  pollfd p{fds[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "the child got a lock of its own";
  lock.unlock();
  EXPECT_EQ(poll(&p, 1, 10000), 1) << "the child never got the lock";
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(NamedLock, HolderThatDiedDoesNotBlockTheNext) {
  lib::lock_object lock(name);
  const pid_t child = fork();
  if (child == 0) {
    lib::lock_object same(name);
    same.lock();
    _exit(0);  // dies holding it
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Without the robust mutex this lock would wait for ever.
  std::atomic<bool> got{false};
  std::thread taker([&] {
    lock.lock();
    got = true;
    lock.unlock();
  });
  for (int i = 0; i < 1000 && !got; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(got) << "the lock of the dead holder was never taken over";
  taker.join();
}

// After the takeover the mutex is consistent again: it must go on excluding, not merely open.
TEST_F(NamedLock, TakenOverFromAKilledHolderStillExcludesASecondThread) {
  lib::lock_object lock(name);
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  const pid_t child = fork();
  if (child == 0) {
    lib::lock_object same(name);
    same.lock();
    (void)!write(locked[1], "l", 1);
    for (;;) pause();
  }
  char c;
  ASSERT_EQ(read(locked[0], &c, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  HangGuard guard("the killed holder's lock was never taken over");
  lock.lock();  // thread A: the takeover
  std::atomic<bool> aReleased{false}, bGot{false}, bSawARelease{false};
  std::thread b([&] {
    lock.lock();
    bSawARelease = aReleased.load();
    bGot = true;
    lock.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(bGot) << "a second thread got the lock while the first held it";
  aReleased = true;
  lock.unlock();
  b.join();
  EXPECT_TRUE(bGot);
  EXPECT_TRUE(bSawARelease);
  close(locked[0]);
  close(locked[1]);
}

// Opening and closing one name over and over makes and removes its object all the time; the
// makers, removers and holders racing must still share one mutex and never fail to open.
TEST_F(NamedLock, SixProcessesOpeningAndClosingOneNameCountExactly) {
  constexpr int kProcesses = 6;
  constexpr int kRounds = 3000;
  void* mem = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  volatile int* counter = static_cast<int*>(mem);
  *counter = 0;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      for (int i = 0; i < kRounds; ++i) {
        lib::lock_object lock(name);
        lock.lock();
        const int seen = *counter;  // a read and a later write, so that overlap loses counts
        sched_yield();
        *counter = seen + 1;
        lock.unlock();
      }
      _exit(0);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  HangGuard guard("the processes never finished", std::chrono::seconds(120));
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_EQ(*counter, kProcesses * kRounds);
  EXPECT_FALSE(NameExists(name));
  munmap(mem, sizeof(int));
}

TEST_F(NamedLock, NameThatCannotBeCreatedStopsWithAnAssertionReport) {
  EXPECT_DEATH({ lib::lock_object bad("no/such/dir"); }, "Assertion failed: lo_mutex, file lock_object, line 42\n");
}

// The exit status of `body` run in a child, or -1 when it was killed (SIGBUS, abort).
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(NamedLock, DestroyingTheLastHolderReleasesTheName) {
  { lib::lock_object lock(name); }
  EXPECT_FALSE(NameExists(name));
}

// A holder in another process keeps the name, and the mutex, for everyone who comes after.
TEST_F(NamedLock, TheNameStaysWhileAnotherProcessHoldsIt) {
  auto first = std::make_unique<lib::lock_object>(name);
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    {
      lib::lock_object same(name);
      same.lock();
      (void)!write(ready[1], "r", 1);
      char c;
      (void)!read(go[0], &c, 1);
      same.unlock();
    }
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  first.reset();
  EXPECT_TRUE(NameExists(name));
  std::atomic<bool> got{false};
  std::thread third([&] {
    lib::lock_object again(name);  // must be the child's mutex, which it holds
    again.lock();
    got = true;
    again.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(got) << "a second mutex under the same name";
  (void)!write(go[1], "g", 1);
  third.join();
  EXPECT_TRUE(got);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(NameExists(name));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// A creator that died between creating the object and making the mutex in it: the next
// opener must neither die of SIGBUS on the empty object nor give up on the missing mutex.
struct DeadCreatorCase {
  const char* name;
  off_t sizeLeft;
};
void PrintTo(const DeadCreatorCase& c, std::ostream* os) { *os << c.name; }

class DeadCreator : public NamedLock, public ::testing::WithParamInterface<DeadCreatorCase> {};

TEST_P(DeadCreator, NextOpenerMakesTheLockAndUsesIt) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, GetParam().sizeLeft), 0);
  close(fd);
  EXPECT_EQ(InChild([&] {
              lib::lock_object lock(name);
              lock.lock();
              lock.unlock();
              return 0;
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DeadCreator,
    ::testing::Values(DeadCreatorCase{"LeftAtSizeZero", 0},
                      DeadCreatorCase{"LeftSizedWithoutItsMutex", off_t(platform::NamedMutex::SharedBytes())}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
