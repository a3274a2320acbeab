#pragma once
// The process's local time zone, as the C library knows it from TZ and /etc/localtime.

#include <cstdint>
#include <ctime>

namespace platform {

// How far local time is ahead of UTC at `time`, in seconds (negative west of Greenwich);
// 0 when the system cannot convert the time. Any thread may call it; a change of TZ is seen
// after tzset().
std::int32_t UtcOffsetSeconds(std::time_t time);

}  // namespace platform
