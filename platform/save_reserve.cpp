#include "platform/save_reserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace platform {
namespace {

constexpr std::size_t kMinReserveBytes = 64 * 1024;
constexpr std::size_t kBlockBytes = 4096;

}  // namespace

std::string ReserveName(const std::string& fileName) { return "." + fileName + ".reserve"; }

std::size_t ReserveBytes(std::size_t textBytes) {
  const std::size_t twice = 2 * textBytes;
  return std::max(kMinReserveBytes, (twice + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
}

void KeepReserve(int folderFd, const std::string& fileName, std::size_t textBytes) {
  const std::string name = ReserveName(fileName);
  // O_NONBLOCK: a FIFO under the name fails the open instead of blocking it.
  const UniqueFd fd(RetryOnEintr([&] {
    return openat(folderFd, name.c_str(),
                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  }));
  if (!fd) return;
  const std::size_t bytes = ReserveBytes(textBytes);
  struct stat st {};
  // Zeros must never go over a file that is linked in under the reserve's name.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
  const auto held = static_cast<std::size_t>(std::min(st.st_size, off_t{st.st_blocks} * 512));
  if (held >= bytes) return;
  // From the start: the holes of a sparse reserve, or of one whose making was cut short, get
  // their blocks too. What a full disk let through before it refused stays reserve.
  WriteAll(fd.get(), std::string(bytes, '\0'));
  fsync(fd.get());
}

bool SpendReserve(int folderFd, const std::string& fileName) {
  return unlinkat(folderFd, ReserveName(fileName).c_str(), 0) == 0;
}

}  // namespace platform
