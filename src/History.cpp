#include "src/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/number_format.h"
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

// Writes all of `bytes` at the end of `fd`; false with errno set when the system refuses.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) {
      errno = EIO;
      return false;
    }
    done += std::size_t(count);
  }
  return true;
}

}  // namespace

int HistoryFile::Write() {
  if (pending_.empty()) return 0;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  std::string bytes;
  if (status.st_size == 0) bytes = kHistoryHeader;
  for (const std::string& row : pending_) bytes += row;
  // Only a write that made it to disk whole counts; anything less is taken back, so that the
  // rows, still queued, are not written twice by the next call.
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    const int error = errno;
    while (::ftruncate(fd, status.st_size) != 0 && errno == EINTR) {
    }
    ::close(fd);
    return error;
  }
  // The rows are on disk: a failing close cannot take them back.
  ::close(fd);
  pending_.clear();
  return 0;
}
