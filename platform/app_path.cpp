#include "platform/app_path.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::optional<std::string> ExecutableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  const std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return path.substr(0, slash);
}

std::string SettingsFilePath() {
  const std::optional<std::string> folder = ExecutableFolder();
  return folder ? *folder + "/nivra.ini" : "nivra.ini";
}

}  // namespace platform
