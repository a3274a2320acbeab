#pragma once
// Text from the world (a port name, a path, a message of Qt's) made safe to show on a terminal
// or in a box: nothing in it can move the cursor, set a title, clear the screen or begin a
// line of its own. Valid UTF-8 (Cyrillic names) is kept as it is.

#include <string>
#include <string_view>

namespace platform {

// `text` with every control byte escaped: ESC as \e, BEL \a, BS \b, TAB \t, LF \n, VT \v,
// FF \f, CR \r, any other C0 byte, DEL, a C1 control (U+0080 to U+009F) and every byte that is
// not part of valid UTF-8 as \xNN (two lower-case hex digits per byte).
std::string Printable(std::string_view text);

// The same, except that line feeds are kept: for a message of several lines that is shown as
// its author wrote it.
std::string PrintableLines(std::string_view text);

}  // namespace platform
