#include "tools/nivra-history/settings_update.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/ini_file.h"

namespace history {

std::optional<std::string> WriteInjectorFlow(const std::string& settingsPath,
                                             double injVolCm3PerMin) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settingsPath, ec)) {
    return "settings file " + settingsPath + " not found; nothing written";
  }
  std::string folder = std::filesystem::path(settingsPath).parent_path().string();
  if (folder.empty()) folder = ".";
  platform::FolderLock lock(folder);
  switch (lock.TryAcquire()) {
    case platform::FolderLock::Result::Acquired:
      break;
    case platform::FolderLock::Result::Busy: {
      const std::string holder = lock.holderPid() > 0
                                     ? "process " + std::to_string(lock.holderPid())
                                     : "another process";
      return settingsPath + " is in use by " + holder +
             " (the trip computer is running); close it first";
    }
    case platform::FolderLock::Result::Error:
      return "cannot lock the folder " + folder + ": " + std::strerror(lock.lastErrno());
  }
  platform::IniFile settings(settingsPath);
  if (settings.LoadError() != 0) {
    return "cannot read " + settingsPath + ": " + std::strerror(settings.LoadError());
  }
  settings.WriteFloat("Main", "inj_vol", injVolCm3PerMin);
  try {
    settings.UpdateFile();
  } catch (const platform::IniWriteError& e) {
    return std::string(e.what()) + (e.error() ? std::string(": ") + std::strerror(e.error()) : "");
  }
  return std::nullopt;
}

}  // namespace history
