#pragma once
// Reading the history file the trip computer appends to on each refuel ("tank") and trip reset
// ("trip"); the rows and their parse are the program's own (src/History.h). The reader returns
// what it found or the first fault with its line; it never prints or exits. No Qt.

#include <string>

#include "src/History.h"

namespace history {

// Reads the whole file (ParseHistory). A missing, unreadable or empty file, a wrong header
// and the first damaged row are errors; a last line that is part of a row is left out.
HistoryReadResult ReadHistoryFile(const std::string& path);

}  // namespace history
