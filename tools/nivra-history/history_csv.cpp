#include "tools/nivra-history/history_csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace history {
namespace {

constexpr size_t kFieldCount = 11;

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// A finite decimal with a full stop, as the program writes it; nothing around it.
std::optional<double> ParseNumber(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool IsDigits(std::string_view text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// YYYY-MM-DDThh:mm:ss followed by Z or +hh:mm / -hh:mm.
bool IsIsoTime(std::string_view text) {
  if (text.size() != 20 && text.size() != 25) return false;
  const bool shape = IsDigits(text, 0, 4) && text[4] == '-' && IsDigits(text, 5, 2) &&
                     text[7] == '-' && IsDigits(text, 8, 2) && text[10] == 'T' &&
                     IsDigits(text, 11, 2) && text[13] == ':' && IsDigits(text, 14, 2) &&
                     text[16] == ':' && IsDigits(text, 17, 2);
  if (!shape) return false;
  if (text.size() == 20) return text[19] == 'Z';
  return (text[19] == '+' || text[19] == '-') && IsDigits(text, 20, 2) && text[22] == ':' &&
         IsDigits(text, 23, 2);
}

// Empty when the line is a good row; else what is wrong with it.
std::optional<std::string> ParseRow(std::string_view line, HistoryRow& row) {
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != kFieldCount) {
    return "expected " + std::to_string(kFieldCount) + " fields, found " +
           std::to_string(fields.size());
  }
  if (!IsIsoTime(fields[0])) {
    return "time '" + std::string(fields[0]) + "' is not a date and time like " +
           "2026-12-21T07:25:41+03:00";
  }
  row.time = std::string(fields[0]);
  if (fields[1] == "tank") {
    row.kind = Kind::Tank;
  } else if (fields[1] == "trip") {
    row.kind = Kind::Trip;
  } else {
    return "kind '" + std::string(fields[1]) + "' is neither tank nor trip";
  }
  static constexpr std::string_view kNames[] = {"distance_km", "fuel_l", "l_per_100km",
                                                "cost",        "hours",  "avg_kmh",
                                                "inj_vol",     "cyl",    "liter_cost"};
  double* const targets[] = {&row.distanceKm, &row.fuelL,           &row.lPer100Km,
                             &row.cost,       &row.hours,           &row.avgKmh,
                             &row.injVolCm3PerMin, &row.cyl,        &row.literCost};
  for (size_t i = 0; i < std::size(targets); ++i) {
    const std::optional<double> value = ParseNumber(fields[i + 2]);
    if (!value) {
      return std::string(kNames[i]) + " '" + std::string(fields[i + 2]) + "' is not a number";
    }
    *targets[i] = *value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view KindName(Kind kind) { return kind == Kind::Tank ? "tank" : "trip"; }

HistoryReadResult ParseHistory(std::string_view text) {
  HistoryReadResult result;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.empty()) {
    result.error = HistoryError{1, "the file is empty (expected the header line)"};
    return result;
  }
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // Every row is written with its line end: a last line without one is an append that a
    // killed process cut short, which the program's next append removes.
    if (lf == std::string_view::npos &&
        (lineNumber > 1 || kHistoryHeader.substr(0, line.size()) == line)) {
      break;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (lineNumber == 1) {
      if (line != kHistoryHeader) {
        result.error = HistoryError{1, "expected the header '" + std::string(kHistoryHeader) + "'"};
        return result;
      }
      continue;
    }
    HistoryRow row;
    if (std::optional<std::string> fault = ParseRow(line, row)) {
      result.rows.clear();
      result.error = HistoryError{lineNumber, std::move(*fault)};
      return result;
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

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
