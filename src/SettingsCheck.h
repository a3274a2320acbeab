#pragma once
// What the load of the settings file takes otherwise than the person who typed it likely
// meant, as lines to tell the user. The load itself does not change: every value that does not
// parse still takes its key's default, and every other value is used as written.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_text.h"

// The lines for the settings file `fileName` holding `text`, in the order of the file, each
// beginning with `fileName` and ": ":
//   - a value of a known section that does not parse: "[Main] inj_vol=16O is not a number;
//     160 is used";
//   - a key a known section does not have: "[Main] COMM is no setting of this program (COM,
//     inj_vol, ...)";
//   - a section that is not read and whose name is within two edits of a known one
//     (case ignored): "section [Mian] is not read; did you mean [Main]?";
//   - tank, cyl, inj_vol or speed at 0 or below: "[Main] tank=-5 is not a tank volume; it is
//     used as written";
//   - what the load never reads: a key repeated in its section, a known section repeated, a key
//     before any section.
// Names match without regard to ASCII case, as the load matches them. Every byte that is not
// part of a printable UTF-8 character (controls, stray bytes) is shown as \xHH, in the file's
// name too; names and values are cut after 64 bytes. At most 20 lines, then one
// that counts the rest.
std::vector<std::string> CheckSettingsFile(std::string_view fileName,
                                           const platform::IniText& text);
