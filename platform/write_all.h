#pragma once
// A write that goes on until every byte is written: write() may take fewer, or be interrupted.

#include <string_view>

namespace platform {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes. False, with errno set
// (EIO when the system took nothing and said no more), when it refused; part of `bytes` may
// then have been written.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace platform
