#include "src/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/number_format.h"
#include "platform/write_all.h"
#include "src/Data.h"

HistoryRow MakeHistoryRow(std::time_t time, std::string_view kind, const TripCounter& counter,
                          double injVol, int32_t cyl, double literCost) {
  TripStats stats;
  stats.counter = &counter;
  UpdateTripStats(stats, injVol, cyl, literCost);
  HistoryRow row;
  row.time = time;
  row.kind = std::string(kind);
  row.distanceKm = counter.distanceKm;
  row.fuelLitres = stats.fuelLitres;
  row.litresPer100Km = stats.litresPer100Km;
  row.cost = stats.cost;
  row.hours = counter.hours;
  row.avgSpeedKmh = stats.avgSpeedKmh;
  row.injVol = injVol;
  row.cyl = cyl;
  row.literCost = literCost;
  return row;
}

std::string LocalTimeText(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[40];
  // %z gives +0300; the offset is written with a colon.
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string result(text, length);
  if (result.size() >= 5) result.insert(result.size() - 2, ":");
  return result;
}

std::string HistoryRowText(const HistoryRow& row) {
  using platform::FloatToIniText;
  std::string text = LocalTimeText(row.time);
  for (const std::string& field :
       {row.kind, FloatToIniText(row.distanceKm), FloatToIniText(row.fuelLitres),
        FloatToIniText(row.litresPer100Km), FloatToIniText(row.cost), FloatToIniText(row.hours),
        FloatToIniText(row.avgSpeedKmh), FloatToIniText(row.injVol), std::to_string(row.cyl),
        FloatToIniText(row.literCost)}) {
    text += ',';
    text += field;
  }
  text += '\n';
  return text;
}

int HistoryFile::Append(const HistoryRow& row) {
  pending_.push_back(HistoryRowText(row));
  return Write();
}

namespace {

// A killed append can leave part of its last row: the kernel ends a write at a page boundary
// when the process gets SIGKILL in the middle of it. Longer than any append's text.
constexpr off_t kTornTailMaxBytes = 1 << 16;

// The length of `fd`'s whole rows: `size`, or less when the file ends in part of a row, then
// the length up to its last line end. -1 with errno set when the file cannot be read.
off_t WholeRowsLength(int fd, off_t size) {
  if (size == 0) return 0;
  const off_t from = size > kTornTailMaxBytes ? size - kTornTailMaxBytes : 0;
  std::string tail(std::size_t(size - from), '\0');
  std::size_t done = 0;
  while (done < tail.size()) {
    const ssize_t count = ::pread(fd, tail.data() + done, tail.size() - done, from + off_t(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count == 0) errno = EIO;
      return -1;
    }
    done += std::size_t(count);
  }
  if (tail.back() == '\n') return size;
  const std::size_t lastEnd = tail.rfind('\n');
  if (lastEnd != std::string::npos) return from + off_t(lastEnd) + 1;
  return from == 0 ? 0 : size;  // a torn header; or a line too long to be a torn row: kept
}

}  // namespace

int HistoryFile::Write() {
  if (pending_.empty()) return 0;
  const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat status {};
  off_t start = -1;
  if (::fstat(fd, &status) == 0) start = WholeRowsLength(fd, status.st_size);
  if (start >= 0 && start < status.st_size && ::ftruncate(fd, start) != 0) start = -1;
  if (start < 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  std::string bytes;
  if (start == 0) bytes = kHistoryHeader;
  for (const std::string& row : pending_) bytes += row;
  // Only a write that made it to disk whole counts; anything less is taken back, so that the
  // rows, still queued, are not written twice by the next call.
  if (!platform::WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    const int error = errno;
    while (::ftruncate(fd, start) != 0 && errno == EINTR) {
    }
    ::close(fd);
    return error;
  }
  // The rows are on disk: a failing close cannot take them back.
  ::close(fd);
  pending_.clear();
  return 0;
}
