/*
 * Reads files through a descriptor: Open settles kind and size, ReadAt takes explicit offsets, and
 * ReadRegularFile checks the kind before looping over ReadAt.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

}  // namespace

int FileReader::Open(const std::string& path) {
  UniqueFd fd(RetryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd) return errno;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return errno;
  // Members change only once both calls have succeeded, so a failed Open leaves an earlier file,
  // its kind and its size in place.
  fd_ = std::move(fd);
  kind_ = KindOf(status.st_mode);
  // A negative st_size would wrap to a huge unsigned value.
  sizeBytes_ = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return 0;
}

std::int64_t FileReader::ReadAt(std::uint64_t offsetBytes, std::span<char> into) const {
  const ssize_t count = RetryOnEintr([&] {
    return ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offsetBytes));
  });
  return count < 0 ? -static_cast<std::int64_t>(errno) : count;
}

int ReadRegularFile(const std::string& path, std::string& content) {
  FileReader file;
  if (const int error = file.Open(path); error != 0) return error;
  if (file.Kind() != FileKind::Regular) return file.Kind() == FileKind::Folder ? EISDIR : EINVAL;
  content.clear();
  char buffer[65536];
  for (;;) {
    // The length read so far is the next offset, so a short read simply continues: 70000 bytes can
    // come as 65536, 4464, then 0. An error midway leaves the earlier pieces in `content`.
    const std::int64_t count = file.ReadAt(content.size(), buffer);
    if (count < 0) return static_cast<int>(-count);
    if (count == 0) return 0;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace platform
