#include "tools/nivra-history/history_csv.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace history {

HistoryReadResult ReadHistoryFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    // An ifstream opens a folder and reads it as empty.
    HistoryReadResult result;
    result.error = HistoryError{0, std::strerror(EISDIR)};
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    HistoryReadResult result;
    result.error = HistoryError{0, std::strerror(errno)};
    return result;
  }
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) {
    HistoryReadResult result;
    result.error = HistoryError{0, std::strerror(errno)};
    return result;
  }
  return ParseHistory(text);
}

}  // namespace history
