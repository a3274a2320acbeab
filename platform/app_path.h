#pragma once
// Where the settings file lives: the folder of the running executable.

#include <optional>
#include <string>

namespace platform {

// The folder of /proc/self/exe, without a trailing '/' ("" for an executable in "/").
// Empty when the link cannot be read.
std::optional<std::string> ExecutableFolder();

// ExecutableFolder() + "/nivra.ini", computed anew on every call. When the executable's folder
// cannot be found, "nivra.ini" in the working folder.
std::string SettingsFilePath();

}  // namespace platform
