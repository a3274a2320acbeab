/*
 * Switches the start at login by writing or removing one desktop entry in the user's autostart
 * folder. SetAutostart finds the folder first, then takes one of the two paths, and each outcome
 * ends in one printed line and an exit status.
 */
#include "src/Autostart.h"

#include <cerrno>
#include <cstring>

#include "platform/autostart_folder.h"
#include "platform/printable_text.h"

namespace {

constexpr const char* kEntryName = "nivra.desktop";

}  // namespace

std::string AutostartEntryText() {
  // The option in Exec has to stay the exact word that AsksForFullScreen compares with.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Marlek trip computer\n"
         "Comment=Starts the trip computer full screen at login\n"
         "Exec=nivra --fullscreen\n"
         "Icon=nivra\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

int SetAutostart(bool on, std::FILE* out, std::FILE* err) {
  const std::optional<std::string> folder = platform::AutostartFolder();
  if (!folder) {
    std::fprintf(err, "nivra: no autostart folder: neither XDG_CONFIG_HOME nor HOME is set\n");
    return 1;
  }
  // This escaped form is for the messages only; the file calls get the folder as it is.
  const std::string path = platform::Printable(*folder + "/" + kEntryName);
  if (on) {
    if (const int error = platform::WriteFileWhole(*folder, kEntryName, AutostartEntryText())) {
      std::fprintf(err, "nivra: cannot write the autostart entry %s: %s\n", path.c_str(),
                   std::strerror(error));
      return 1;
    }
    std::fprintf(out, "autostart on: %s starts nivra full screen at login\n", path.c_str());
    return 0;
  }
  const int error = platform::RemoveFile(*folder + "/" + kEntryName);
  // An entry that is already absent is the state asked for, so it counts as done.
  if (error == ENOENT) {
    std::fprintf(out, "autostart off: there was no %s\n", path.c_str());
    return 0;
  }
  if (error != 0) {
    std::fprintf(err, "nivra: cannot remove the autostart entry %s: %s\n", path.c_str(),
                 std::strerror(error));
    return 1;
  }
  std::fprintf(out, "autostart off: removed %s\n", path.c_str());
  return 0;
}
