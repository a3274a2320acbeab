/*
 * Streams a history file row by row, so its length never decides the memory used.
 * HistorySource::Open vets the file's kind and size and fixes how many bytes count; ForEachRow
 * reads those bytes in pieces and feeds them to a LineReader, which joins them into lines, checks
 * the header and hands good rows to one sink and damaged lines to the other. Open has to succeed
 * first, as the size it stores is the limit of the reading. Errors carry a line number, or 0 when
 * opening or reading failed.
 */
#include "tools/nivra-history/history_csv.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/number_format.h"

namespace history {
namespace {

constexpr std::size_t kReadPieceBytes = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string KindText(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::Fifo: return "a FIFO";
    case platform::FileKind::CharacterDevice: return "a character device";
    case platform::FileKind::BlockDevice: return "a block device";
    case platform::FileKind::Socket: return "a socket";
    default: return "not a regular file";
  }
}

// One decimal, so 314572800 bytes read "300.0 MiB". The largest 64-bit size takes 20 characters
// here, well within the buffer.
std::string MibText(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The lines of a history file, fed to it piece by piece: the header checked, each row read.
class LineReader {
 public:
  LineReader(bool strict, const HistorySource::RowSink& onRow,
             const HistorySource::DamageSink& onDamaged)
      : strict_(strict), onRow_(onRow), onDamaged_(onDamaged) {}

  // False once the file is refused (Error()).
  bool Feed(std::string_view bytes) {
    // A line may span pieces: what follows the last LF waits in line_ for the next piece or for
    // Finish. Fed "ab\ncd" and then "e\n", the reader sees the lines "ab" and "cde".
    while (!bytes.empty()) {
      const std::size_t lf = bytes.find('\n');
      Take(bytes.substr(0, lf));
      if (lf == std::string_view::npos) return true;
      bytes.remove_prefix(lf + 1);
      if (!EndLine(true)) return false;
    }
    return true;
  }

  // The last line, which has no line end; then whether the file held anything.
  bool Finish() {
    // After a final LF nothing is pending, so no empty last line is made up. An overlong line has
    // an empty line_, hence the second test.
    if (!line_.empty() || overlong_) {
      if (!EndLine(false)) return false;
    }
    if (lineNumber_ == 0) {
      error_ = HistoryError{1, "the file is empty (expected the header line)"};
      return false;
    }
    return true;
  }

  // Only after Feed or Finish has returned false: until then error_ is empty and must not be
  // dereferenced.
  HistoryError Error() const { return *error_; }

 private:
  void Take(std::string_view part) {
    // The rest of an overlong line is dropped as it comes, which bounds the memory even for a file
    // without line ends. EndLine clears the flag for the next line.
    if (overlong_) return;
    if (line_.size() + part.size() > kMaxLineBytes + 1) {  // + 1: a CR before the LF
      overlong_ = true;
      line_.clear();
      return;
    }
    line_ += part;
  }

  bool EndLine(bool ended) {
    ++lineNumber_;
    std::string_view line = line_;
    if (lineNumber_ == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(3);
    // Back at 0, the line count makes Finish report the file as empty rather than as having a
    // wrong header.
    if (lineNumber_ == 1 && line.empty() && !ended) {
      lineNumber_ = 0;  // a byte-order mark alone: empty
      return true;
    }
    const std::string_view whole = line;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool kept = lineNumber_ == 1 ? Header(line, whole, ended) : Row(line, ended);
    line_.clear();
    overlong_ = false;
    return kept;
  }

  // `line` has lost its CR, `whole` still has it: a complete header may end in CR LF, but a cut
  // one must match the header's start byte for byte.
  bool Header(std::string_view line, std::string_view whole, bool ended) {
    const std::string_view header = kHistoryHeader.substr(0, kHistoryHeader.size() - 1);
    if (!overlong_ && line == header) return true;
    // Part of the header: the first append of the file was cut short.
    if (!ended && !overlong_ && header.starts_with(whole)) return true;
    error_ = HistoryError{1, "expected the header '" + std::string(header) + "'"};
    return false;
  }

  // An unfinished last line that fails is passed over silently before strict_ is asked, so a
  // half-written append does not refuse the file even in strict mode. If it parses whole, it
  // counts as a row.
  bool Row(std::string_view line, bool ended) {
    HistoryRow row;
    std::optional<std::string> fault;
    if (overlong_) {
      fault = "longer than " + std::to_string(kMaxLineBytes) + " bytes";
    } else {
      fault = ParseHistoryRow(line, row);
      if (!fault) fault = CheckRowFigures(row);
    }
    if (!fault) {
      onRow_(row);
      return true;
    }
    if (!ended) return true;  // part of a row, which the program's next append cuts away
    const HistoryError damaged{lineNumber_, std::move(*fault)};
    if (strict_) {
      error_ = damaged;
      return false;
    }
    onDamaged_(damaged);
    return true;
  }

  const bool strict_;
  const HistorySource::RowSink& onRow_;
  const HistorySource::DamageSink& onDamaged_;
  std::string line_;
  bool overlong_ = false;  // line_ was dropped: the line is longer than any row
  int lineNumber_ = 0;
  std::optional<HistoryError> error_;
};

}  // namespace

// Stops at the first negative figure in the order listed; zero passes.
std::optional<std::string> CheckRowFigures(const HistoryRow& row) {
  const std::pair<const char*, double> figures[] = {{"distance_km", row.distanceKm},
                                                    {"fuel_l", row.fuelLitres},
                                                    {"l_per_100km", row.litresPer100Km},
                                                    {"hours", row.hours},
                                                    {"avg_kmh", row.avgSpeedKmh}};
  for (const auto& [name, value] : figures) {
    if (value < 0) return std::string(name) + " " + platform::FloatToIniText(value) + " is negative";
  }
  return std::nullopt;
}

std::optional<HistoryError> HistorySource::Open(const std::string& path) {
  if (const int error = file_.Open(path)) return HistoryError{0, std::strerror(error)};
  if (file_.Kind() == platform::FileKind::Folder) return HistoryError{0, std::strerror(EISDIR)};
  if (file_.Kind() != platform::FileKind::Regular) {
    return HistoryError{0, KindText(file_.Kind()) + ", not a history file"};
  }
  if (file_.SizeBytes() > kMaxHistoryBytes) {
    return HistoryError{0, MibText(file_.SizeBytes()) + ", too large to be a history (" +
                               std::to_string(kMaxHistoryBytes >> 20) + " MiB at most)"};
  }
  // Stored only once every check has passed. Rows appended later lie beyond this size and are not
  // read.
  sizeBytes_ = file_.SizeBytes();
  return std::nullopt;
}

std::optional<HistoryError> HistorySource::ForEachRow(bool strict, const RowSink& onRow,
                                                      const DamageSink& onDamaged) const {
  LineReader lines(strict, onRow, onDamaged);
  std::array<char, kReadPieceBytes> piece;
  std::uint64_t offset = 0;
  // A read may return less than asked for; the offset moves by what came. A file of 150000 bytes
  // takes reads of 65536, 65536 and 18928 when each is full. Rows already handed to onRow stay
  // delivered if a later piece fails.
  while (offset < sizeBytes_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), sizeBytes_ - offset));
    const std::int64_t count = file_.ReadAt(offset, std::span<char>(piece.data(), want));
    if (count < 0) return HistoryError{0, std::strerror(static_cast<int>(-count))};
    if (count == 0) break;  // the file was cut shorter meanwhile
    offset += static_cast<std::uint64_t>(count);
    if (!lines.Feed(std::string_view(piece.data(), static_cast<std::size_t>(count)))) {
      return lines.Error();
    }
  }
  if (!lines.Finish()) return lines.Error();
  return std::nullopt;
}

}  // namespace history
