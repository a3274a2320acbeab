#include "platform/durable_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace platform {
namespace {

// The last `count` bytes of the `size` bytes of `fd` into `tail`. 0, or the errno of the read
// (EIO when the file ended early).
int ReadTail(int fd, std::uint64_t size, std::size_t count, std::string& tail) {
  const std::uint64_t from = size > count ? size - count : 0;
  tail.assign(std::size_t(size - from), '\0');
  std::size_t done = 0;
  while (done < tail.size()) {
    const ssize_t n = RetryOnEintr([&] {
      return ::pread(fd, tail.data() + done, tail.size() - done, off_t(from + done));
    });
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += std::size_t(n);
  }
  return 0;
}

// Takes a failed write back to `keepBytes`, as well as the system lets it, and syncs that.
void TakeBack(int fd, off_t keepBytes) {
  const int saved = errno;
  if (RetryOnEintr([&] { return ::ftruncate(fd, keepBytes); }) == 0) {
    RetryOnEintr([&] { return ::fsync(fd); });
  }
  errno = saved;
}

}  // namespace

AppendResult DurableAppend(const std::string& path, std::size_t tailBytes,
                           const AppendPlanner& plan) {
  AppendResult result;
  UniqueFd fd(RetryOnEintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666); }));
  if (!fd) return {errno, false};
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return {errno, false};
  const std::uint64_t size = std::uint64_t(status.st_size);
  std::string tail;
  if (const int error = ReadTail(fd.get(), size, tailBytes, tail)) return {error, false};

  const AppendPlan wanted = plan(size, tail);
  const off_t keepBytes = off_t(std::min(wanted.keepBytes, size));
  if (std::uint64_t(keepBytes) < size) {
    if (RetryOnEintr([&] { return ::ftruncate(fd.get(), keepBytes); }) != 0) {
      return {errno, false};
    }
    result.cut = true;
  }
  if (wanted.bytes.empty() && !result.cut) return result;
  // O_APPEND: the bytes go after the kept ones. Only bytes that reached the disk whole count;
  // anything less is taken back, so that the caller may write them again.
  if (!WriteAll(fd.get(), wanted.bytes) || RetryOnEintr([&] { return ::fsync(fd.get()); }) != 0) {
    result.error = errno;
    TakeBack(fd.get(), keepBytes);
    return result;
  }
  fd.Close();
  return result;
}

}  // namespace platform
