/*
 * Replaces the injector flow in the settings file and reports how that went as a SettingsWrite.
 * The steps run in a fixed order: check the file, lock its folder, load, remember the old value,
 * save, then call afterWrite. A step that fails returns at once, so the later ones don't run.
 */
#include "tools/nivra-history/settings_update.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/ini_file.h"

namespace history {
namespace {

// The outcome is not set here because SettingsWrite starts out as kFailed.
SettingsWrite Failed(std::string error) {
  SettingsWrite write;
  write.error = std::move(error);
  return write;
}

}  // namespace

// The holder is worded first and then put into the sentence as an argument; a holderPid of 0 gives
// "another process".
std::string InUseText(const std::string& settingsPath, pid_t holderPid, Language language) {
  const std::string holder = holderPid > 0
                                 ? Say(language, "process {}", {std::to_string(holderPid)})
                                 : Say(language, "another process");
  return Say(language, "{} is in use by {} (the trip computer is running); close it first",
             {settingsPath, holder});
}

SettingsWrite WriteInjectorFlow(
    const std::string& settingsPath, double injVolCm3PerMin, Language language,
    const std::function<std::optional<std::string>(double previousInjVol)>& afterWrite) {
  // With ec given, a failed status query returns false instead of throwing, so it too is reported
  // as "not found".
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settingsPath, ec)) {
    return Failed(Say(language, "settings file {} not found; nothing written", {settingsPath}));
  }
  std::string folder = std::filesystem::path(settingsPath).parent_path().string();
  // A bare name such as "settings.ini" has an empty parent path; its folder is the current one.
  if (folder.empty()) folder = ".";
  platform::FolderLock lock(folder);
  switch (lock.TryAcquire()) {
    case platform::FolderLock::Result::Acquired:
      break;
    case platform::FolderLock::Result::Busy: {
      SettingsWrite write;
      write.outcome = SettingsWrite::Outcome::kInUse;
      write.holderPid = lock.holderPid();
      write.error = InUseText(settingsPath, write.holderPid, language);
      return write;
    }
    case platform::FolderLock::Result::Error:
      return Failed(Say(language, "cannot lock the folder {}: {}",
                        {folder, std::strerror(lock.lastErrno())}));
  }
  platform::IniFile settings(settingsPath);
  if (settings.LoadError() != 0) {
    return Failed(Say(language, "cannot read {}: {}",
                      {settingsPath, std::strerror(settings.LoadError())}));
  }
  SettingsWrite write;
  // Read under the lock and before WriteFloat replaces the same key.
  write.previousInjVol = settings.ReadFloat("Main", "inj_vol", 0);
  settings.WriteFloat("Main", "inj_vol", injVolCm3PerMin);
  try {
    settings.UpdateFile();
  } catch (const platform::IniWriteError& e) {
    return Failed(std::string(e.what()) +
                  (e.error() ? std::string(": ") + std::strerror(e.error()) : ""));
  }
  // Set only once UpdateFile has returned without throwing; an error from afterWrite leaves it
  // kWritten.
  write.outcome = SettingsWrite::Outcome::kWritten;
  if (afterWrite) write.afterWriteError = afterWrite(write.previousInjVol);
  return write;
}

}  // namespace history
