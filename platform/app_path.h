#pragma once
// Where the settings file lives: the folder of the running executable.

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// The folder of /proc/self/exe, without a trailing '/' ("" for an executable in "/").
// Empty when the link cannot be read.
std::optional<std::string> ExecutableFolder();

// ExecutableFolder() + "/nivra.ini", computed anew on every call. When the executable's folder
// cannot be found, "nivra.ini" in the working folder.
std::string SettingsFilePath();

// The folder a file's path names: up to its last '/' ("/" for "/x", "." for a bare name).
std::string FolderOf(const std::string& path);

// The settings file of another running copy: the folder of /proc/<pid>/exe + "/nivra.ini".
// Empty when that process's executable cannot be read (gone, or another user's).
std::optional<std::string> SettingsFilePathOf(pid_t pid);

}  // namespace platform
