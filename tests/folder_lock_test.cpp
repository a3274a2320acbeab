// One copy of the program per settings folder, for every user that can run it there: copies
// run as real processes under other users, since permission checks do not bind the super-user.

#include "platform/folder_lock.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::FolderLock;
using platform::UniqueFd;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;

const char* NameOf(FolderLock::Result result) {
  switch (result) {
    case FolderLock::Result::Acquired: return "Acquired";
    case FolderLock::Result::Busy: return "Busy";
    case FolderLock::Result::Error: return "Error";
  }
  return "?";
}

// What a copy of the program found when it tried the lock.
struct Attempt {
  std::string result;  // "Acquired", "Busy", "Error", or "failed" when the child did not report
  long holderPid = 0;
  int lastErrno = 0;
};

// A process of user `uid` that tries the folder's lock and reports; with `hold`, it keeps the
// lock until Release() or its end.
class LockCopy {
 public:
  LockCopy(const std::string& folder, uid_t uid, bool hold) {
    int report[2];
    int release[2];
    if (pipe(report) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(release[1]);
      Run(folder, uid, hold, report[1], release[0]);
    }
    close(report[1]);
    close(release[0]);
    UniqueFd reportFd(report[0]);
    release_ = UniqueFd(release[1]);
    if (pid_ < 0) return;
    char text[128] = {};
    const ssize_t n =
        platform::RetryOnEintr([&] { return read(reportFd.get(), text, sizeof text - 1); });
    char result[16] = {};
    if (n > 0 && std::sscanf(text, "%15s %ld %d", result, &attempt_.holderPid,
                             &attempt_.lastErrno) == 3) {
      attempt_.result = result;
    }
  }
  ~LockCopy() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LockCopy(const LockCopy&) = delete;
  LockCopy& operator=(const LockCopy&) = delete;

  const Attempt& attempt() const { return attempt_; }
  pid_t pid() const { return pid_; }
  // Lets the holder drop the lock and end; waits for its end.
  void Release() {
    release_.reset();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  [[noreturn]] static void Run(const std::string& folder, uid_t uid, bool hold, int reportFd,
                               int releaseFd) {
    if (uid != kRoot && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
      _exit(1);
    }
    FolderLock lock(folder);
    const FolderLock::Result result = lock.TryAcquire();
    char text[128];
    const int length = std::snprintf(text, sizeof text, "%s %ld %d", NameOf(result),
                                     static_cast<long>(lock.holderPid()), lock.lastErrno());
    if (write(reportFd, text, static_cast<size_t>(length)) != length) _exit(1);
    char byte;
    if (hold) platform::RetryOnEintr([&] { return read(releaseFd, &byte, 1); });
    _exit(0);
  }

  pid_t pid_ = -1;
  UniqueFd release_;
  Attempt attempt_{"failed"};
};

struct LockCase {
  const char* name;
  mode_t folderMode;                  // of a folder owned by root
  std::optional<mode_t> settingsMode; // a nivra.ini owned by root, when set
  uid_t first;
  uid_t second;
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class FolderLockAcrossCopies : public testing::TestWithParam<LockCase> {};

TEST_P(FolderLockAcrossCopies, SecondCopyIsBusyNamingTheFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the copies as another user";
  support::TempDir dir("folder_lock_test");
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);  // other users may pass through
  const std::string folder = dir / "settings";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  if (GetParam().settingsMode) {
    support::PutFile(folder + "/nivra.ini", "[Main]\ncyl=4\n");
    ASSERT_EQ(chmod((folder + "/nivra.ini").c_str(), *GetParam().settingsMode), 0);
  }
  ASSERT_EQ(chmod(folder.c_str(), GetParam().folderMode), 0);

  LockCopy first(folder, GetParam().first, true);
  ASSERT_EQ(first.attempt().result, "Acquired") << std::strerror(first.attempt().lastErrno);
  {
    LockCopy second(folder, GetParam().second, false);
    EXPECT_EQ(second.attempt().result, "Busy") << std::strerror(second.attempt().lastErrno);
    EXPECT_EQ(second.attempt().holderPid, first.pid());
  }
  first.Release();
  LockCopy next(folder, GetParam().second, false);
  EXPECT_EQ(next.attempt().result, "Acquired") << std::strerror(next.attempt().lastErrno);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderLockAcrossCopies,
    testing::Values(
        LockCase{"ReadableFolder", 0755, std::nullopt, kNobody, kNobody},
        LockCase{"WritableFolderNoOneCanRead", 0333, std::nullopt, kNobody, kNobody},
        LockCase{"FolderNoOneCanReadOrWrite", 0311, 0666, kNobody, kNobody},
        // Copies with other rights still meet on one lock, whichever comes first.
        LockCase{"RootFirstWhereNobodyCannotRead", 0311, 0666, kRoot, kNobody},
        LockCase{"NobodyFirstThenRoot", 0311, 0666, kNobody, kRoot}),
    [](const testing::TestParamInfo<LockCase>& info) { return info.param.name; });

}  // namespace
