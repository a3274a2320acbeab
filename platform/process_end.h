#pragma once
// Ends the process at once with `status`, after flushing the standard streams: without the
// exit's handlers and static destructors, for when one of them would wait for good (a library
// thread held by a peer that never answers). Whatever must be saved is saved before.

namespace platform {

[[noreturn]] void EndProcessNow(int status);

}  // namespace platform
