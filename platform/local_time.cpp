/*
 * Breaks the time down with localtime_r and reads tm_gmtoff, daylight saving included.
 */
#include "platform/local_time.h"

#include <time.h>

namespace platform {

std::int32_t UtcOffsetSeconds(std::time_t time) {
  std::tm local{};
  if (!localtime_r(&time, &local)) return 0;
  return std::int32_t(local.tm_gmtoff);
}

}  // namespace platform
