#pragma once
// Text that is safe to print on a terminal. No Qt.

#include <string>
#include <string_view>

namespace history {

// `text` with each control byte (below 0x20, and DEL) as \xNN, so
// that a damaged line or a file name cannot move the cursor, set a title or forge a line.
// Other bytes (UTF-8 names) are kept.
std::string TerminalText(std::string_view text);

}  // namespace history
