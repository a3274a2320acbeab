#include "platform/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>

#include "platform/app_path.h"
#include "platform/file_reader.h"
#include "platform/number_format.h"
#include "platform/save_reserve.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace platform {
namespace {

constexpr std::string_view kLineBreaks("\r\n\0", 3);

UniqueFd OpenRetrying(const std::string& path, int flags) {
  return UniqueFd(RetryOnEintr([&] { return open(path.c_str(), flags); }));
}

UniqueFd OpenFolder(const std::string& folder) {
  return OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Links Linux follows in one path lookup before it gives ELOOP.
constexpr int kMaxLinks = 40;

// Sets `target` to the file a save writes: `path` with each symbolic link at its end replaced
// by the link's target (a relative target is read from the link's folder), down to a file or
// to nothing at all. 0, or ELOOP for a chain that does not end, or the errno of readlink.
int ResolveLinks(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    // Anything lstat cannot see is left to the read and the write to report.
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == link.size()) return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    target = link.front() == '/' || slash == std::string::npos
                 ? link
                 : target.substr(0, slash + 1) + link;
  }
}

std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  return {FolderOf(path), path.substr(path.rfind('/') + 1)};  // npos + 1: the whole path
}

// Temporary files are named "." + name + ".tmp-<pid>-<run>-<n>": the process, a random number
// drawn once per process (a process that gets the pid of an earlier one, as after a reboot,
// tells that one's leftovers apart), and a count of the process's saves.
std::string TempPrefix(const std::string& name) { return "." + name + ".tmp-"; }

const std::string& RunTag() {
  static const std::string tag = [] {
    std::random_device random;
    const uint64_t value = (uint64_t{random()} << 32) | random();
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
    return std::string(buf);
  }();
  return tag;
}

std::string TempName(const std::string& name) {
  static std::atomic<unsigned> sequence{0};
  return TempPrefix(name) + std::to_string(getpid()) + "-" + RunTag() + "-" +
         std::to_string(sequence++);
}

// A temporary file no running save can own: its process has ended, or it is this process's pid
// from an earlier run.
bool IsStaleTemp(std::string_view tail) {
  char* end = nullptr;
  const std::string text(tail);
  const long pid = std::strtol(text.c_str(), &end, 10);
  if (pid <= 0 || *end != '-') return false;
  if (pid == getpid()) return !std::string_view(end + 1).starts_with(RunTag() + "-");
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the leftovers of saves that were killed midway. The reserve, named otherwise, stays.
void RemoveStaleTemps(int folderFd, const std::string& name) {
  UniqueFd listFd(dup(folderFd));
  if (!listFd) return;
  DIR* dir = fdopendir(listFd.get());
  if (!dir) return;
  listFd.release();  // the stream owns it now
  const std::string prefix = TempPrefix(name);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entryName(entry->d_name);
    if (entryName.starts_with(prefix) && IsStaleTemp(entryName.substr(prefix.size()))) {
      unlinkat(folderFd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

// The errno of the step that failed, kept across the clean-up calls that follow it.
int FailedWith(int error) { return error != 0 ? error : EIO; }

// Writes `bytes` over the file's old text, cuts the file to their length and flushes it to
// disk. Not atomic: only for a folder that cannot take a temporary file. 0, or the errno of the
// failed step.
int WriteInPlace(const std::string& target, std::string_view bytes) {
  UniqueFd fd = OpenRetrying(target, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (!fd) return FailedWith(errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return FailedWith(errno);
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (!WriteAll(fd.get(), bytes) ||
      RetryOnEintr([&] { return ftruncate(fd.get(), static_cast<off_t>(bytes.size())); }) != 0 ||
      fsync(fd.get()) != 0) {
    return FailedWith(errno);
  }
  return fd.Close();
}

// What one try at the atomic replacement came to.
struct Replacement {
  int error = 0;         // 0: the new text was renamed into place; else the failed step's errno
  bool tempMade = true;  // false: the folder would not take the temporary file
};

// Writes `bytes` to a new temporary file in the folder, flushes and closes it, and renames it
// over `name`. Without `mode` the file keeps 0666 less the umask. A failed try leaves nothing.
Replacement ReplaceThroughTemp(int folderFd, const std::string& name, std::string_view bytes,
                               std::optional<mode_t> mode) {
  const std::string temp = TempName(name);
  UniqueFd fd(RetryOnEintr([&] {
    return openat(folderFd, temp.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  }));
  if (!fd) return {FailedWith(errno), false};
  int error = 0;
  if ((mode && fchmod(fd.get(), *mode) != 0) || !WriteAll(fd.get(), bytes) ||
      fsync(fd.get()) != 0) {
    error = FailedWith(errno);
  }
  if (const int closeError = fd.Close(); error == 0) error = closeError;
  if (error == 0 && renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) {
    error = FailedWith(errno);
  }
  if (error != 0) unlinkat(folderFd, temp.c_str(), 0);
  return {error};
}

bool IsOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// Puts `bytes` in place of the file `target`, whose mode is `mode` when it exists. 0 once the
// new text is the file, with `flushError` the errno of a flush of the folder that failed after
// (else 0); or the errno of the step that refused the save.
int ReplaceFile(const std::string& target, std::string_view bytes, std::optional<mode_t> mode,
                int& flushError) {
  const auto [folder, name] = SplitFolder(target);
  const UniqueFd folderFd = OpenFolder(folder);
  if (!folderFd) return FailedWith(errno);
  RemoveStaleTemps(folderFd.get(), name);
  Replacement replacement = ReplaceThroughTemp(folderFd.get(), name, bytes, mode);
  // A disk that has filled up: the reserve's blocks take the new text.
  if (IsOutOfSpace(replacement.error) && SpendReserve(folderFd.get(), name)) {
    replacement = ReplaceThroughTemp(folderFd.get(), name, bytes, mode);
  }
  // A folder this user may not write to still lets an existing, writable file be written.
  const bool tempRefused = !replacement.tempMade &&
                           (replacement.error == EACCES || replacement.error == EPERM);
  if (tempRefused && mode) return WriteInPlace(target, bytes);
  if (replacement.error != 0) return replacement.error;
  // The rename lasts a power cut only once the folder is on disk. EINVAL: a file system that
  // cannot flush folders, where the rename is as durable as it gets.
  flushError = fsync(folderFd.get()) == 0 || errno == EINVAL ? 0 : FailedWith(errno);
  // The old file's blocks are free now: they make the reserve whole again.
  KeepReserve(folderFd.get(), name, bytes.size());
  return 0;
}

// A name must read back as itself: reads trim blanks, so a name may not begin or end with one.
void CheckName(std::string_view name, std::string_view forbidden, const char* what) {
  constexpr std::string_view kBlanks = " \t";
  if (name.empty() || kBlanks.find(name.front()) != std::string_view::npos ||
      kBlanks.find(name.back()) != std::string_view::npos ||
      name.find_first_of(kLineBreaks) != std::string_view::npos ||
      name.find_first_of(forbidden) != std::string_view::npos) {
    throw std::invalid_argument(std::string("IniFile: invalid ") + what);
  }
}

void CheckWrite(std::string_view section, std::string_view key, std::string_view value) {
  CheckName(section, "]", "section name");
  CheckName(key, "=", "key name");
  if (key.front() == '[' || key.front() == ';') throw std::invalid_argument("IniFile: invalid key name");
  if (value.find_first_of(kLineBreaks) != std::string_view::npos) {
    throw std::invalid_argument("IniFile: line break or NUL in a value");
  }
}

}  // namespace

IniWriteError::IniWriteError(const std::string& path, int error)
    : std::runtime_error("Unable to write to " + path), error_(error) {}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::string content;
  loadError_ = platform::ReadRegularFile(path_, content);
  if (loadError_ == 0) {
    text_ = IniText(content);
  } else if (struct stat st {}; loadError_ == ENOENT && lstat(path_.c_str(), &st) != 0) {
    loadError_ = 0;  // nothing there: the first start, not a failure
  }
}

std::optional<std::string> IniFile::ReadText(std::string_view section,
                                             std::string_view key) const {
  const auto text = text_.Find(section, key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  return std::string(text_.Find(section, key).value_or(def));
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const auto text = text_.Find(section, key);
  return text ? ParseInteger(*text).value_or(def) : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  const auto text = text_.Find(section, key);
  return text ? ParseFloat(*text).value_or(def) : def;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  CheckWrite(section, key, value);
  text_.Set(section, key, value);
  pending_.push_back({std::string(section), std::string(key), std::string(value)});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FloatToIniText(value));
}

int IniFile::UpdateFile() {
  std::string target;
  if (const int error = ResolveLinks(path_, target); error != 0) throw IniWriteError(path_, error);
  std::string current;
  const int readError = platform::ReadRegularFile(target, current);
  // Replacing a file that exists but cannot be read would lose its lines.
  if (readError != 0 && readError != ENOENT) throw IniWriteError(path_, readError);
  // Nor is a file replaced that this user may not write: the kernel's own check, which also
  // knows access lists, read-only mounts and immutable files.
  if (readError == 0 && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    throw IniWriteError(path_, FailedWith(errno));
  }
  IniText updated(current);
  for (const PendingWrite& w : pending_) updated.Set(w.section, w.key, w.value);
  std::optional<mode_t> mode;
  if (struct stat st {}; readError == 0 && stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  int flushError = 0;
  if (const int error = ReplaceFile(target, updated.ToString(), mode, flushError); error != 0) {
    throw IniWriteError(path_, error);
  }
  text_ = std::move(updated);
  pending_.clear();
  return flushError;
}

void KeepSaveReserve(const std::string& settingsPath) {
  std::string target;
  if (ResolveLinks(settingsPath, target) != 0) return;
  const auto [folder, name] = SplitFolder(target);
  const UniqueFd folderFd = OpenFolder(folder);
  if (!folderFd) return;
  struct stat st {};
  const bool exists = fstatat(folderFd.get(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
  KeepReserve(folderFd.get(), name, exists ? static_cast<std::size_t>(st.st_size) : 0);
}

}  // namespace platform
