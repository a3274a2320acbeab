/*
 * Cuts paths at their last '/' and builds the settings file's path from the folder an executable's
 * /proc link points into.
 */
#include "platform/app_path.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace platform {

namespace {

std::optional<std::string> FolderOfLink(const std::string& exeLink) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(exeLink.c_str(), buf, sizeof buf);
  // readlink adds no terminator and cuts a long target silently, so a result that fills the whole
  // buffer is refused as possibly incomplete.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  const std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // "/x" gives "" here, so appending "/nivra.ini" still makes "/nivra.ini"; FolderOf returns "/"
  // for the same path.
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> ExecutableFolder() { return FolderOfLink("/proc/self/exe"); }

std::string SettingsFilePath() {
  const std::optional<std::string> folder = ExecutableFolder();
  return folder ? *folder + "/nivra.ini" : "nivra.ini";
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> SettingsFilePathOf(pid_t pid) {
  const std::optional<std::string> folder = FolderOfLink("/proc/" + std::to_string(pid) + "/exe");
  if (!folder) return std::nullopt;
  return *folder + "/nivra.ini";
}

}  // namespace platform
