/*
 * Makes control bytes visible before text is printed.
 */
#include "tools/nivra-history/terminal_text.h"

#include <cstdio>

namespace history {

std::string TerminalText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass the < 0x20 test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{byte});
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace history
