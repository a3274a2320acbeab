#pragma once
// An append to a file that is on disk when it says so, and never leaves half of itself behind.
// The caller sees the file's end first and decides from it what to keep and what to write, so
// a file format can cut away what an earlier, interrupted append left. Any thread may call it;
// two calls on one file at the same time must be kept apart by the caller. Nothing prints.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct AppendPlan {
  std::uint64_t keepBytes = 0;  // the file's first bytes to keep; what follows them is cut away
  std::string bytes;            // written after them
};

// Decides the append from the file as found: its size and its last bytes (all of them when
// the file is no longer than the tail asked for).
using AppendPlanner = std::function<AppendPlan(std::uint64_t sizeBytes, std::string_view tail)>;

struct AppendResult {
  int error = 0;     // 0, or the errno of the call that failed
  bool cut = false;  // bytes past keepBytes were cut away; they stay cut, whatever error says
};

// Opens `path` for appending (creating it with mode 0666 less the umask), reads its last
// `tailBytes`, asks `plan`, cuts the file to plan.keepBytes when it is longer, writes
// plan.bytes, fsyncs and closes.
// error 0: the cut and the bytes are on disk (nothing is synced when nothing changed).
// error set before the cut (open, fstat, pread, ftruncate): the file is as it was, except that
// a missing file has been created empty when the open got that far.
// error set by the write or the fsync: the file is cut back to keepBytes, so none of
// plan.bytes stays in it; a power cut before that cut-back reaches the disk can leave part of
// them at the end, which the next append's plan sees in its tail. A close that fails after a
// good fsync does not count: the bytes are on disk.
AppendResult DurableAppend(const std::string& path, std::size_t tailBytes,
                           const AppendPlanner& plan);

}  // namespace platform
