#pragma once
// A file opened for reading in pieces, and what kind of file it is. Opening never waits: a FIFO
// without a writer opens at once, and nothing is read until the caller asks, so a caller can
// refuse what is not a regular file (or is too large) before a byte is read.

#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

enum class FileKind { Regular, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Other };

class FileReader {
 public:
  // Opens `path` read-only, without waiting and without taking it as a controlling terminal,
  // and finds its kind and size (fstat of the opened file, so they are those of what is read).
  // 0, or the system's reason (an errno value) when it cannot be opened.
  int Open(const std::string& path);

  FileKind Kind() const { return kind_; }
  std::uint64_t SizeBytes() const { return sizeBytes_; }

  // Reads up to into.size() bytes from `offsetBytes` on: the count read (0 at the file's end,
  // fewer than asked near it), or minus the system's reason. Interrupted reads are retried.
  std::int64_t ReadAt(std::uint64_t offsetBytes, std::span<char> into) const;

 private:
  UniqueFd fd_;
  FileKind kind_ = FileKind::Other;
  std::uint64_t sizeBytes_ = 0;
};

// Reads a regular file whole into `content`: 0, or the system's reason. EISDIR for a folder and
// EINVAL for anything else that is no regular file, so that a FIFO cannot block the read nor a
// device flood it.
int ReadRegularFile(const std::string& path, std::string& content);

}  // namespace platform
