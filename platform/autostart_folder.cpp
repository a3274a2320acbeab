/*
 * Finds the autostart folder from the environment and replaces or removes files by path. A write
 * makes the folders, fills a temporary file, renames it and then syncs the folder, in that order.
 * Failures travel as errno values, with 0 for success.
 */
#include "platform/autostart_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace platform {
namespace {

// Makes `folder` and every missing folder above it.
int MakeFolders(const std::string& folder) {
  // Starting at 1 skips the leading '/'. "/a/b" makes "/a" first, then the whole path once find
  // returns npos.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  // mkdir also reports EEXIST for a plain file, so only this check proves that the path ends in a
  // folder.
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int SyncFolder(const std::string& folder) {
  UniqueFd fd(RetryOnEintr([&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd) return errno;
  if (fsync(fd.get()) != 0) return errno;
  return fd.Close();
}

}  // namespace

std::optional<std::string> AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config/autostart";
  return std::nullopt;
}

int WriteFileWhole(const std::string& folder, const std::string& name, std::string_view text) {
  if (const int error = MakeFolders(folder)) return error;
  // The rename needs both names on one filesystem, hence the same folder. mkostemp writes the
  // final name over the X's in this string.
  std::string temporary = folder + "/." + name + ".XXXXXX";
  UniqueFd fd(RetryOnEintr([&] { return mkostemp(temporary.data(), O_CLOEXEC); }));
  if (!fd) return errno;
  int error = 0;
  // mkostemp creates the file with mode 0600; fchmod sets 0644 whatever the umask.
  if (fchmod(fd.get(), 0644) != 0 || !WriteAll(fd.get(), text) ||
      RetryOnEintr([&] { return fsync(fd.get()); }) != 0) {
    error = errno;
  }
  if (const int closed = fd.Close(); error == 0) error = closed;
  if (error == 0 && rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  // The rename survives a crash only once the folder is synced. An error from here leaves the new
  // file in place.
  return SyncFolder(folder);
}

int RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

}  // namespace platform
