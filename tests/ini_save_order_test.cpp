// The order of a save's system calls, which is what makes it last a power cut: the new text
// is written and flushed before the file is closed and renamed over the old one, and the
// folder is flushed after the rename. A test cannot cut the power, so it records the calls.
//
// The seam is the linker's: this test is linked with --wrap for each call below (see
// tests/data.cmake), so the settings-file code in nivra_platform reaches __wrap_<call>, which
// records it and calls the real one. Only calls on the save's folder, its temporary file and
// the file opened for writing are recorded, each under its role.

#include <fcntl.h>
#include <grp.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int dirfd, const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* buf, size_t count);
ssize_t __real_pwrite(int fd, const void* buf, size_t count, off_t offset);
int __real_ftruncate(int fd, off_t length);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_close(int fd);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
}

namespace {

constexpr std::string_view kName = "nivra.ini";
constexpr std::string_view kTempPrefix = ".nivra.ini.tmp-";

struct Recorder {
  bool on = false;
  std::string folder;                // the save's folder, as opened
  std::map<int, std::string> roles;  // open descriptor → "folder", "temp" or "file"
  std::vector<std::string> calls;    // "<call> <role>"
  int folderFsyncError = 0;          // when set, the folder's fsync fails with it
};
Recorder recorder;

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The role of a file opened by name; "" for one the test does not follow (such as a read).
std::string RoleOf(std::string_view path, int flags) {
  if (flags & O_DIRECTORY) return path == recorder.folder ? "folder" : "";
  if ((flags & O_ACCMODE) == O_RDONLY) return "";
  if (BaseName(path).starts_with(kTempPrefix)) return "temp";
  return BaseName(path) == kName ? "file" : "";
}

int Opened(int fd, std::string_view path, int flags) {
  if (recorder.on && fd >= 0) {
    if (const std::string role = RoleOf(path, flags); !role.empty()) recorder.roles[fd] = role;
  }
  return fd;
}

void Record(const char* call, int fd) {
  if (!recorder.on) return;
  if (const auto it = recorder.roles.find(fd); it != recorder.roles.end()) {
    recorder.calls.push_back(std::string(call) + " " + it->second);
  }
}

// A run of writes to one file counts as one.
void RecordWrite(int fd) {
  const std::size_t before = recorder.calls.size();
  Record("write", fd);
  if (recorder.calls.size() > 1 && recorder.calls.size() > before &&
      recorder.calls.back() == recorder.calls[recorder.calls.size() - 2]) {
    recorder.calls.pop_back();
  }
}

void RecordRename(std::string_view from, std::string_view to) {
  if (recorder.on && BaseName(from).starts_with(kTempPrefix)) {
    recorder.calls.push_back("rename temp " + std::string(BaseName(to)));
  }
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {
int __wrap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Opened(__real_open(path, flags, mode), path, flags);
}
int __wrap_openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Opened(__real_openat(dirfd, path, flags, mode), path, flags);
}
ssize_t __wrap_write(int fd, const void* buf, size_t count) {
  RecordWrite(fd);
  return __real_write(fd, buf, count);
}
ssize_t __wrap_pwrite(int fd, const void* buf, size_t count, off_t offset) {
  RecordWrite(fd);
  return __real_pwrite(fd, buf, count, offset);
}
int __wrap_ftruncate(int fd, off_t length) {
  Record("ftruncate", fd);
  return __real_ftruncate(fd, length);
}
// fdatasync flushes what a save needs as well as fsync does: both count as "fsync".
int __wrap_fsync(int fd) {
  Record("fsync", fd);
  if (recorder.on && recorder.folderFsyncError != 0 && recorder.roles.contains(fd) &&
      recorder.roles.at(fd) == "folder") {
    errno = recorder.folderFsyncError;
    return -1;
  }
  return __real_fsync(fd);
}
int __wrap_fdatasync(int fd) {
  Record("fsync", fd);
  return __real_fdatasync(fd);
}
int __wrap_close(int fd) {
  if (recorder.on) {
    // The folder stays open only to be flushed; when it is closed does not matter.
    if (recorder.roles.contains(fd) && recorder.roles[fd] != "folder") Record("close", fd);
    recorder.roles.erase(fd);
  }
  return __real_close(fd);
}
int __wrap_rename(const char* from, const char* to) {
  RecordRename(from, to);
  return __real_rename(from, to);
}
int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
  RecordRename(from, to);
  return __real_renameat(fromDir, from, toDir, to);
}
}

namespace {

using support::GetFile;
using support::PutFile;

// Runs one save of Main/cyl=4 to `path` in a child; as root, the child becomes "nobody" (uid
// 65534, owner of the folder and the file), since permission checks do not bind the
// super-user. The calls it recorded, one per line; "failed" when the save did not go through.
std::string RecordedSave(const support::TempDir& dir, const std::string& path) {
  constexpr uid_t kNobody = 65534;
  if (geteuid() == 0 &&
      (chown(dir.path().c_str(), kNobody, kNobody) != 0 ||
       chown(path.c_str(), kNobody, kNobody) != 0)) {
    return "failed";
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "failed";
  const pid_t child = fork();
  if (child == 0) {
    __real_close(pipeFds[0]);
    bool ok = geteuid() != 0 ||
              (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
    std::string calls;
    if (ok) {
      platform::IniFile file(path);
      file.WriteString("Main", "cyl", "4");
      recorder.folder = dir.path();
      recorder.on = true;
      try {
        file.UpdateFile();
      } catch (const platform::IniWriteError&) {
        ok = false;
      }
      recorder.on = false;
      for (const std::string& call : recorder.calls) calls += call + "\n";
    }
    if (!ok) calls = "failed";
    const bool sent = __real_write(pipeFds[1], calls.data(), calls.size()) ==
                      static_cast<ssize_t>(calls.size());
    _exit(sent ? 0 : 1);
  }
  __real_close(pipeFds[1]);
  std::string calls;
  char buf[4096];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) calls.append(buf, static_cast<std::size_t>(n));
  __real_close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "failed";
  }
  return calls;
}

struct OrderCase {
  const char* name;
  mode_t folderMode;
  const char* calls;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class SaveOrderTable : public testing::TestWithParam<OrderCase> {};

TEST_P(SaveOrderTable, FlushesBeforeItCommitsAndAfter) {
  support::TempDir dir("ini_save_order_test");
  const std::string path = dir / std::string(kName);
  PutFile(path, "[Main]\ncyl=12345678\n");
  chmod(dir.path().c_str(), GetParam().folderMode);
  EXPECT_EQ(RecordedSave(dir, path), GetParam().calls);
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(GetFile(path), "[Main]\ncyl=4\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveOrderTable,
    testing::Values(
        // The new text is on disk before the rename makes it the file, and the rename is on
        // disk once the folder is flushed.
        OrderCase{"Replacement", 0700,
                  "write temp\nfsync temp\nclose temp\nrename temp nivra.ini\nfsync folder\n"},
        // No temporary file possible: the file itself is written, cut to the new length, and
        // flushed before it is closed; nothing is renamed.
        OrderCase{"InPlace", 0500, "write file\nftruncate file\nfsync file\nclose file\n"}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// A folder flush that fails (EIO) after the rename: the new text is the file, so the save has
// landed. It is told, not thrown, and its writes are done: a later save must not apply them
// again over what has changed since.
TEST(FolderFlushFailure, SaveCountsAsLandedAndTellsTheError) {
  support::TempDir dir("ini_save_order_test");
  const std::string path = dir / std::string(kName);
  PutFile(path, "[Main]\ncyl=12345678\n");
  platform::IniFile file(path);
  file.WriteString("Main", "cyl", "4");
  recorder.folder = dir.path();
  recorder.folderFsyncError = EIO;
  recorder.on = true;
  int result = -1;
  EXPECT_NO_THROW(result = file.UpdateFile());
  recorder.on = false;
  recorder.folderFsyncError = 0;
  EXPECT_EQ(result, EIO);
  EXPECT_EQ(GetFile(path), "[Main]\ncyl=4\n");
  EXPECT_EQ(recorder.calls.back(), "fsync folder");
  recorder = Recorder{};

  PutFile(path, "[Main]\ncyl=7\n");  // another writer's value since
  EXPECT_EQ(file.UpdateFile(), 0);
  EXPECT_EQ(GetFile(path), "[Main]\ncyl=7\n");
}

}  // namespace
