#pragma once
// The user's XDG autostart folder, and a small text file put into it whole or taken out.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $XDG_CONFIG_HOME/autostart where XDG_CONFIG_HOME is an absolute path (the XDG rule: a
// relative one is ignored), else $HOME/.config/autostart. nullopt when neither is set.
std::optional<std::string> AutostartFolder();

// Puts `text` into `folder`/`name` whole: a temporary file in the folder, written, flushed to
// disk and renamed over the name, so a reader never sees part of it. Missing folders on the
// way are made (mode 0700, as XDG asks of the configuration folder). 0, or the errno of the
// step that failed; the temporary file does not stay behind.
int WriteFileWhole(const std::string& folder, const std::string& name, std::string_view text);

// 0 when the file was removed, ENOENT when there was none, else the errno of unlink.
int RemoveFile(const std::string& path);

}  // namespace platform
