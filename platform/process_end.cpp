/*
 * Flushes stdio first, because _exit itself would drop buffered output.
 */
#include "platform/process_end.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void EndProcessNow(int status) {
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace platform
