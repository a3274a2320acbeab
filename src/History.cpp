#include "src/History.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/durable_append.h"
#include "platform/local_time.h"
#include "platform/number_format.h"
#include "src/Data.h"

std::string_view HistoryKindName(HistoryKind kind) {
  return kind == HistoryKind::Tank ? "tank" : "trip";
}

std::optional<HistoryKind> HistoryKindNamed(std::string_view name) {
  if (name == "tank") return HistoryKind::Tank;
  if (name == "trip") return HistoryKind::Trip;
  return std::nullopt;
}

HistoryRow MakeHistoryRow(std::time_t time, std::string_view kind, const TripCounter& counter,
                          double injVol, std::int32_t cyl, double literCost) {
  TripStats stats;
  stats.counter = &counter;
  UpdateTripStats(stats, injVol, cyl, literCost);
  HistoryRow row;
  row.time = time;
  row.utcOffsetMinutes = platform::UtcOffsetSeconds(time) / 60;
  const std::optional<HistoryKind> named = HistoryKindNamed(kind);
  if (!named) throw std::invalid_argument("history row of kind '" + std::string(kind) + "'");
  row.kind = *named;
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

namespace {

using std::chrono::days;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// "2026-12-21T07:25:41+03:00": the time `offsetMinutes` ahead of UTC, and that offset.
std::string TimeText(std::time_t time, std::int32_t offsetMinutes) {
  const sys_seconds local = sys_seconds(seconds(time)) + minutes(offsetMinutes);
  const sys_days day = std::chrono::floor<days>(local);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(local - day);
  const std::int32_t offset = std::abs(offsetMinutes);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                offsetMinutes < 0 ? '-' : '+', int(offset / 60), int(offset % 60));
  return text;
}

}  // namespace

std::string LocalTimeText(std::time_t time) {
  return TimeText(time, platform::UtcOffsetSeconds(time) / 60);
}

std::string HistoryTimeText(const HistoryRow& row) {
  return TimeText(row.time, row.utcOffsetMinutes);
}

std::string HistoryTimeText(std::time_t time, std::int32_t utcOffsetMinutes) {
  return TimeText(time, utcOffsetMinutes);
}

std::string HistoryRowText(const HistoryRow& row) {
  using platform::FloatToIniText;
  std::string text = HistoryTimeText(row);
  for (const std::string& field :
       {std::string(HistoryKindName(row.kind)), FloatToIniText(row.distanceKm),
        FloatToIniText(row.fuelLitres), FloatToIniText(row.litresPer100Km),
        FloatToIniText(row.cost), FloatToIniText(row.hours), FloatToIniText(row.avgSpeedKmh),
        FloatToIniText(row.injVol), std::to_string(row.cyl), FloatToIniText(row.literCost)}) {
    text += ',';
    text += field;
  }
  text += '\n';
  return text;
}

std::vector<std::string_view> SplitHistoryFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

namespace {

// The header's names, the fields' names in messages.
const std::vector<std::string_view>& ColumnNames() {
  static const std::vector<std::string_view> names =
      SplitHistoryFields(kHistoryHeader.substr(0, kHistoryHeader.size() - 1));
  return names;
}

// A number of `text` (all of it) by from_chars; no sign but a minus.
template <typename Number>
std::optional<Number> WholeText(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A finite decimal with a full stop, as the program writes it.
std::optional<double> ParseNumber(std::string_view text) {
  const std::optional<double> value = WholeText<double>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// `count` digits at `from` as a number; empty when they are not all digits.
std::optional<int> Digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// YYYY-MM-DDThh:mm:ss followed by Z or +hh:mm / -hh:mm, a real date and time of day.
bool ParseTime(std::string_view text, HistoryRow& row) {
  if (text.size() != 20 && text.size() != 25) return false;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
             second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
      text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(unsigned(*month)),
                                         std::chrono::day(unsigned(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return false;
  std::int32_t offset = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return false;
  } else {
    const auto offsetHours = Digits(text, 20, 2), offsetMinutes = Digits(text, 23, 2);
    if ((text[19] != '+' && text[19] != '-') || text[22] != ':' || !offsetHours ||
        !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) {
      return false;
    }
    offset = (text[19] == '-' ? -1 : 1) * (*offsetHours * 60 + *offsetMinutes);
  }
  const sys_seconds local = sys_days(date) + std::chrono::hours(*hour) + minutes(*minute) +
                            seconds(*second);
  row.time = std::time_t((local - minutes(offset)).time_since_epoch().count());
  row.utcOffsetMinutes = offset;
  return true;
}

std::string Quoted(std::string_view name, std::string_view field) {
  return std::string(name) + " '" + std::string(field) + "'";
}

}  // namespace

bool ParseHistoryTime(std::string_view text, std::time_t& time, std::int32_t& utcOffsetMinutes) {
  HistoryRow row;
  if (!ParseTime(text, row)) return false;
  time = row.time;
  utcOffsetMinutes = row.utcOffsetMinutes;
  return true;
}

std::optional<double> ParseHistoryNumber(std::string_view text) { return ParseNumber(text); }

std::optional<std::string> ParseHistoryRow(std::string_view line, HistoryRow& row) {
  const std::vector<std::string_view> fields = SplitHistoryFields(line);
  const std::vector<std::string_view>& names = ColumnNames();
  if (fields.size() != names.size()) {
    return "expected " + std::to_string(names.size()) + " fields, found " +
           std::to_string(fields.size());
  }
  if (!ParseTime(fields[0], row)) {
    return Quoted(names[0], fields[0]) + " is not a date and time like 2026-12-21T07:25:41+03:00";
  }
  const std::optional<HistoryKind> kind = HistoryKindNamed(fields[1]);
  if (!kind) return Quoted(names[1], fields[1]) + " is neither tank nor trip";
  row.kind = *kind;
  double* const numbers[] = {&row.distanceKm, &row.fuelLitres, &row.litresPer100Km,
                             &row.cost,       &row.hours,      &row.avgSpeedKmh,
                             &row.injVol,     nullptr,         &row.literCost};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const std::size_t field = i + 2;
    if (!numbers[i]) {
      const std::optional<std::int32_t> cyl = WholeText<std::int32_t>(fields[field]);
      if (!cyl) return Quoted(names[field], fields[field]) + " is not a whole number";
      row.cyl = *cyl;
      continue;
    }
    const std::optional<double> value = ParseNumber(fields[field]);
    if (!value) return Quoted(names[field], fields[field]) + " is not a number";
    *numbers[i] = *value;
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> HistoryLineFault(std::string_view line) {
  HistoryRow row;
  return ParseHistoryRow(line, row);
}

}  // namespace

const LineFileFormat& HistoryFileFormat() {
  static const LineFileFormat format{kHistoryHeader, &HistoryLineFault};
  return format;
}

FileLines::FileLines(std::string_view text) : rest_(text) {
  if (rest_.starts_with("\xEF\xBB\xBF")) rest_.remove_prefix(3);
}

bool FileLines::Next() {
  if (rest_.empty()) return false;
  ++number_;
  const std::size_t lf = rest_.find('\n');
  ended_ = lf != std::string_view::npos;
  whole_ = rest_.substr(0, lf);
  rest_.remove_prefix(ended_ ? lf + 1 : rest_.size());
  line_ = whole_;
  if (line_.ends_with('\r')) line_.remove_suffix(1);
  return true;
}

std::optional<HistoryError> FileLines::TakeHeader(std::string_view header, std::string& cut) {
  const std::string_view wanted = header.substr(0, header.size() - 1);
  if (!Next() || line_ == wanted) return std::nullopt;
  if (!ended_ && wanted.starts_with(line_)) {
    cut = whole_;
    return std::nullopt;
  }
  return HistoryError{1, "expected the header '" + std::string(wanted) + "'"};
}

namespace {

// The header of `text`, then each line after it given to `take`, which reads it (without its
// line end) and says what is wrong with it. A last line without its line end that is not whole
// is left out, in `cut`; any other line that is not whole is the error.
template <typename TakeLine>
std::optional<HistoryError> ReadWholeLines(std::string_view text, std::string_view header,
                                           std::string& cut, TakeLine take) {
  FileLines lines(text);
  if (std::optional<HistoryError> error = lines.TakeHeader(header, cut)) return error;
  while (lines.Next()) {
    if (std::optional<std::string> fault = take(lines.Line())) {
      if (lines.Ended()) return HistoryError{lines.Number(), std::move(*fault)};
      cut = lines.Whole();
    }
  }
  return std::nullopt;
}

}  // namespace

HistoryReadResult ParseHistory(std::string_view text) {
  HistoryReadResult result;
  if (FileLines(text).AtEnd()) {
    result.error = HistoryError{1, "the file is empty (expected the header line)"};
    return result;
  }
  result.error = ReadWholeLines(text, kHistoryHeader, result.cutLastLine,
                                [&](std::string_view line) -> std::optional<std::string> {
                                  HistoryRow row;
                                  std::optional<std::string> fault = ParseHistoryRow(line, row);
                                  if (!fault) result.rows.push_back(row);
                                  return fault;
                                });
  if (result.error) result.rows.clear();
  return result;
}

// ---- The file ----

namespace {

// A killed append can leave part of its last row: the kernel ends a write at a page boundary
// when the process gets SIGKILL in the middle of it. Longer than any append's text.
constexpr std::size_t kTornTailMaxBytes = 1 << 16;
// How much of a cut-away tail a notice shows.
constexpr std::size_t kShownTailBytes = 40;

// `bytes` in double quotes, as much as a notice shows, anything but printable ASCII escaped.
std::string ShownBytes(std::string_view bytes) {
  std::string shown = "\"";
  for (const char c : bytes.substr(0, kShownTailBytes)) {
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (c >= 0x20 && c < 0x7F) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
      shown += escaped;
    }
  }
  return shown + (bytes.size() > kShownTailBytes ? "...\"" : "\"");
}

// Whether `line` (without its line end) is whole: the header where it is the first line, else
// a row.
bool IsWholeLine(std::string_view line, bool first, const LineFileFormat& format) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (first) {
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    return line == format.header.substr(0, format.header.size() - 1);
  }
  return !format.lineFault(line);
}

struct LinesRead {
  std::vector<std::string> lines;  // each with its LF
  std::optional<HistoryError> error;
  std::string cutLastLine;
};

// The lines of a file of `format` as ParseHistory reads the rows: the header, then only whole
// lines, a last one without its line end left out when it is not whole.
LinesRead ReadLines(std::string_view text, const LineFileFormat& format) {
  LinesRead result;
  result.error = ReadWholeLines(text, format.header, result.cutLastLine,
                                [&](std::string_view line) {
                                  std::optional<std::string> fault = format.lineFault(line);
                                  if (!fault) result.lines.push_back(std::string(line) + '\n');
                                  return fault;
                                });
  if (result.error) result.lines.clear();
  return result;
}

// How a file found with `tail` as its last bytes (of `size`) is mended before an append.
struct MendedEnd {
  std::uint64_t keepBytes = 0;
  bool addLineEnd = false;   // the kept bytes end in a whole line without its line end
  std::string_view cut;      // the bytes cut away: part of a row or of the header
};

MendedEnd MendEnd(std::uint64_t size, std::string_view tail, const LineFileFormat& format) {
  MendedEnd end{size, false, {}};
  if (tail.empty() || tail.back() == '\n') return end;
  const std::size_t lastEnd = tail.rfind('\n');
  const bool tailIsOneLine = lastEnd == std::string_view::npos;
  const std::string_view last = tailIsOneLine ? tail : tail.substr(lastEnd + 1);
  const bool firstLine = tailIsOneLine && tail.size() == size;
  // A line longer than the tail read is too long to be part of an append: kept.
  if ((tailIsOneLine && !firstLine) || IsWholeLine(last, firstLine, format)) {
    end.addLineEnd = true;
  } else {
    end.keepBytes = size - last.size();
    end.cut = last;
  }
  return end;
}

// Whether `row` (with its line end) is one of the whole lines of `tail`, whose first line may
// be the end of a longer one.
bool AmongLines(std::string_view tail, bool tailIsWholeFile, const std::string& row) {
  std::size_t start = 0;
  if (!tailIsWholeFile) {
    start = tail.find('\n');
    if (start == std::string_view::npos) return false;
    ++start;
  }
  while (start < tail.size()) {
    std::size_t lf = tail.find('\n', start);
    lf = lf == std::string_view::npos ? tail.size() : lf;
    if (tail.substr(start, lf - start) == std::string_view(row).substr(0, row.size() - 1)) {
      return true;
    }
    start = lf + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> HistoryFile::PendingLines() const {
  std::vector<std::string> lines;
  for (const QueuedRow& row : pending_) lines.push_back(row.text);
  return lines;
}

int HistoryFile::Append(const HistoryRow& row) { return AppendLine(HistoryRowText(row)); }

int HistoryFile::AppendLine(std::string line) {
  pending_.push_back({std::move(line), false});
  return Write();
}

int HistoryFile::Write() {
  if (pending_.empty()) return 0;
  std::size_t tailBytes = kTornTailMaxBytes;
  bool anyFromPendingFile = false;
  for (const QueuedRow& row : pending_) {
    if (!row.fromPendingFile) continue;
    tailBytes += row.text.size();
    anyFromPendingFile = true;
  }
  std::string cutNotice;
  const auto plan = [&](std::uint64_t size, std::string_view tail) {
    const MendedEnd end = MendEnd(size, tail, format_);
    if (!end.cut.empty()) {
      cutNotice = path_ + " ended in part of " +
                  (end.keepBytes == 0 ? "its header" : "a row") + " (" +
                  std::to_string(end.cut.size()) + " bytes: " + ShownBytes(end.cut) +
                  "), which was cut away";
    }
    const std::string_view kept = tail.substr(0, tail.size() - end.cut.size());
    platform::AppendPlan append{end.keepBytes, {}};
    if (end.keepBytes == 0) append.bytes = format_.header;
    if (end.addLineEnd) append.bytes += '\n';
    for (const QueuedRow& row : pending_) {
      // A row the last run kept, which a crash after it landed left in its pending file too.
      if (row.fromPendingFile && AmongLines(kept, tail.size() == size, row.text)) continue;
      append.bytes += row.text;
    }
    return append;
  };
  const platform::AppendResult result = platform::DurableAppend(path_, tailBytes, plan);
  if (result.cut) notices_.push_back(cutNotice);
  if (result.error != 0) return result.error;
  pending_.clear();
  if (anyFromPendingFile) {
    std::error_code error;
    std::filesystem::remove(pendingFile_, error);
    if (error) {
      notices_.push_back("cannot remove " + pendingFile_ + " (" + error.message() +
                         "); its rows are in " + path_ + " and will not be written twice");
    }
  }
  return 0;
}

int HistoryFile::KeepPendingIn(const std::string& pendingPath) {
  HistoryFile kept(pendingPath, format_);
  for (const QueuedRow& row : pending_) {
    if (!row.fromPendingFile || pendingPath != pendingFile_) kept.pending_.push_back({row.text});
  }
  const int error = kept.Write();
  for (std::string& notice : kept.notices_) notices_.push_back(std::move(notice));
  if (error == 0) pending_.clear();
  return error;
}

int HistoryFile::TakePendingFrom(const std::string& pendingPath) {
  std::error_code status;
  if (!std::filesystem::exists(pendingPath, status)) return status ? status.value() : 0;
  if (std::filesystem::is_directory(pendingPath, status)) return EISDIR;
  std::ifstream in(pendingPath, std::ios::binary);
  if (!in.is_open()) return errno != 0 ? errno : EIO;
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return EIO;
  if (text.empty()) return 0;  // a keep that was refused after the file was made
  const LinesRead read = ReadLines(text, format_);
  if (read.error) {
    notices_.push_back(pendingPath + ":" + std::to_string(read.error->line) + ": " +
                       read.error->message + "; its rows wait there");
    return EBADMSG;
  }
  if (!read.cutLastLine.empty()) {
    notices_.push_back(pendingPath + " ended in part of a row (" +
                       std::to_string(read.cutLastLine.size()) + " bytes: " +
                       ShownBytes(read.cutLastLine) + "), which is left out");
  }
  std::vector<QueuedRow> taken;
  for (const std::string& line : read.lines) taken.push_back({line, true});
  pending_.insert(pending_.begin(), taken.begin(), taken.end());
  pendingFile_ = pendingPath;
  return 0;
}

std::optional<std::string> HistoryFile::TakeNotice() {
  if (notices_.empty()) return std::nullopt;
  std::string notice = std::move(notices_.front());
  notices_.pop_front();
  return notice;
}
