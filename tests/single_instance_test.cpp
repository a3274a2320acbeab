/*
 * Checks the lock that admits one running instance, using real files in a fresh folder for each
 * lock test. Contention is shown with two SingleInstance objects on one path and with a forked
 * child that is killed while holding the lock. Unusable paths must give Error with a definite
 * errno, which keeps them apart from Busy. The last group touches no lock and checks how
 * DefaultLockPath reads XDG_RUNTIME_DIR.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "tests/shell/child_process.h"

using platform::SingleInstance;
using Result = SingleInstance::Result;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Declared before lockPath, whose initializer uses it.
  shell_test::TempDir dir;
  std::string lockPath = dir / "nivra.lock";
};

TEST_F(SingleInstanceTest, SecondAcquireWhileFirstHoldsIsBusy) {
  // Classic fcntl record locks belong to the process and would let both objects in; this test
  // needs a lock held per object.
  SingleInstance first(lockPath);
  SingleInstance second(lockPath);
  ASSERT_EQ(first.TryAcquire(), Result::Acquired);
  EXPECT_EQ(second.TryAcquire(), Result::Busy);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(first.TryAcquire(), Result::Acquired);  // the holder asking again keeps it
}

TEST_F(SingleInstanceTest, ReleaseAndDestructionLetTheNextOneIn) {
  // Outlives the inner block, so the last TryAcquire runs after the destructor of `first`, which
  // was holding the lock again.
  SingleInstance next(lockPath);
  {
    SingleInstance first(lockPath);
    ASSERT_EQ(first.TryAcquire(), Result::Acquired);
    first.Release();
    EXPECT_FALSE(first.held());
    ASSERT_EQ(next.TryAcquire(), Result::Acquired);
    next.Release();
    ASSERT_EQ(first.TryAcquire(), Result::Acquired);
  }
  EXPECT_EQ(next.TryAcquire(), Result::Acquired);
}

// The kernel drops the lock with the process, however it ends: no stale lock after a crash.
TEST_F(SingleInstanceTest, LockOfAKilledProcessIsFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Made after the fork, so the lock is the child's own and the parent has no descriptor for it.
    SingleInstance holder(lockPath);
    const char status = holder.TryAcquire() == Result::Acquired ? 'y' : 'n';
    if (write(ready[1], &status, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  // With its own write end closed, the parent's read returns 0 if the child dies early, instead of
  // waiting for ever.
  close(ready[1]);
  char status = 0;
  // The byte says that the attempt is over, so Busy below does not depend on timing.
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  close(ready[0]);
  ASSERT_EQ(status, 'y');

  SingleInstance mine(lockPath);
  EXPECT_EQ(mine.TryAcquire(), Result::Busy);
  kill(child, SIGKILL);
  int exitStatus = 0;
  // kill returns before the child is gone; once waitpid has reaped it, its descriptors are closed
  // and the lock with them.
  ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
  EXPECT_EQ(mine.TryAcquire(), Result::Acquired);
}

TEST_F(SingleInstanceTest, MissingFileIsCreatedPrivateAndExistingContentIsKept) {
  SingleInstance instance(lockPath);
  ASSERT_EQ(instance.TryAcquire(), Result::Acquired);
  struct stat st {};
  ASSERT_EQ(stat(lockPath.c_str(), &st), 0);
  // The mask drops the file type: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  instance.Release();

  ASSERT_TRUE(shell_test::WriteFile(lockPath, "someone's text"));
  ASSERT_EQ(instance.TryAcquire(), Result::Acquired);
  // Opening the lock file with truncation would have lost this text.
  EXPECT_EQ(shell_test::ReadFile(lockPath), "someone's text");
}

struct UnsafeCase {
  const char* name;
  void (*plant)(const std::string& lockPath, const std::string& dir);
  int expectedErrno;
};

// GoogleTest finds this by argument type and prints the name instead of the struct's raw bytes.
void PrintTo(const UnsafeCase& c, std::ostream* out) { *out << c.name; }

class SingleInstanceUnsafeFile : public SingleInstanceTest,
                                 public ::testing::WithParamInterface<UnsafeCase> {};

// Another user may plant anything under the lock's name in /tmp: the lock must neither follow
// it, nor hang on it, nor lock someone else's file.
TEST_P(SingleInstanceUnsafeFile, IsRefusedWithError) {
  GetParam().plant(lockPath, dir.path());
  SingleInstance instance(lockPath);
  EXPECT_EQ(instance.TryAcquire(), Result::Error);
  EXPECT_EQ(instance.lastErrno(), GetParam().expectedErrno);
  EXPECT_FALSE(instance.held());
  struct stat st {};
  // Creating the lock through the dangling link would leave this file behind; the other plants
  // make no target.
  EXPECT_NE(stat((dir / "target").c_str(), &st), 0) << "a symlink's target was created";
}

// ELOOP is what open gives for a symlink under O_NOFOLLOW, and EISDIR for a folder opened for
// writing.
INSTANTIATE_TEST_SUITE_P(
    Plants, SingleInstanceUnsafeFile,
    ::testing::Values(
        UnsafeCase{"DanglingSymlink",
                   [](const std::string& lock, const std::string& dir) {
                     ASSERT_EQ(symlink((dir + "/target").c_str(), lock.c_str()), 0);
                   },
                   ELOOP},
        UnsafeCase{"Fifo",
                   [](const std::string& lock, const std::string&) {
                     ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0);
                   },
                   EINVAL},
        UnsafeCase{"Directory",
                   [](const std::string& lock, const std::string&) {
                     ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
                   },
                   EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, FileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  ASSERT_TRUE(shell_test::WriteFile(lockPath, ""));
  // Root gets past permission bits, so they cannot be the reason for the refusal expected below.
  ASSERT_EQ(chown(lockPath.c_str(), 12345, 12345), 0);
  SingleInstance instance(lockPath);
  EXPECT_EQ(instance.TryAcquire(), Result::Error);
  EXPECT_EQ(instance.lastErrno(), EPERM);
}

TEST_F(SingleInstanceTest, MissingFolderIsAnErrorNotBusy) {
  SingleInstance instance(dir / "no-such-folder/nivra.lock");
  EXPECT_EQ(instance.TryAcquire(), Result::Error);
  EXPECT_EQ(instance.lastErrno(), ENOENT);
}

struct PathCase {
  const char* name;
  // nullopt means unset, an empty string means set but empty; both must lead to /tmp.
  std::optional<std::string> runtimeDir;
  std::string expected;  // "<uid>" stands for the user id
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class DefaultLockPath : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because setenv in the test may invalidate the pointer from getenv.
    if (saved != nullptr) saved_ = saved;
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::optional<std::string> saved_;
};

TEST_P(DefaultLockPath, FollowsTheRuntimeFolderElseTmpWithUserId) {
  if (GetParam().runtimeDir) {
    setenv("XDG_RUNTIME_DIR", GetParam().runtimeDir->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::string expected = GetParam().expected;
  if (const auto at = expected.find("<uid>"); at != std::string::npos) {
    // 5 is the length of "<uid>": for effective user 1000 the result is "/tmp/nivra-1000.lock".
    expected.replace(at, 5, std::to_string(geteuid()));
  }
  EXPECT_EQ(SingleInstance::DefaultLockPath(), expected);
}

// A relative value counts as none: it would tie the lock to the folder the program starts in, and
// two instances could miss each other.
INSTANTIATE_TEST_SUITE_P(
    Environments, DefaultLockPath,
    ::testing::Values(PathCase{"Absolute", "/run/user/1000", "/run/user/1000/nivra.lock"},
                      PathCase{"Unset", std::nullopt, "/tmp/nivra-<uid>.lock"},
                      PathCase{"Empty", "", "/tmp/nivra-<uid>.lock"},
                      PathCase{"Relative", "relative/dir", "/tmp/nivra-<uid>.lock"}),
    [](const auto& info) { return std::string(info.param.name); });
