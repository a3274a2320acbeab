#include "tools/nivra-history/settings_update.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/ini_file.h"

namespace history {

std::optional<std::string> WriteInjectorFlow(const std::string& settingsPath,
                                             double injVolCm3PerMin, Language language) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settingsPath, ec)) {
    return Say(language, "settings file {} not found; nothing written", {settingsPath});
  }
  std::string folder = std::filesystem::path(settingsPath).parent_path().string();
  if (folder.empty()) folder = ".";
  platform::FolderLock lock(folder);
  switch (lock.TryAcquire()) {
    case platform::FolderLock::Result::Acquired:
      break;
    case platform::FolderLock::Result::Busy: {
      const std::string holder =
          lock.holderPid() > 0
              ? Say(language, "process {}", {std::to_string(lock.holderPid())})
              : Say(language, "another process");
      return Say(language, "{} is in use by {} (the trip computer is running); close it first",
                 {settingsPath, holder});
    }
    case platform::FolderLock::Result::Error:
      return Say(language, "cannot lock the folder {}: {}",
                 {folder, std::strerror(lock.lastErrno())});
  }
  platform::IniFile settings(settingsPath);
  if (settings.LoadError() != 0) {
    return Say(language, "cannot read {}: {}",
               {settingsPath, std::strerror(settings.LoadError())});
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
