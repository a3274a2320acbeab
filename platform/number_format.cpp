#include "platform/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr int kPrecision = 6;  // significant digits of the display's fixed notation
constexpr long long kMsPerDay = 86400000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of `value` once rounded to kPrecision significant digits; `mantissa`
// receives "d.ddddd" with its sign.
int RoundedExponent(double value, std::string& mantissa) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                 kPrecision - 1).ptr;
  const std::string_view text(buf, end - buf);
  const std::size_t e = text.find('e');
  mantissa.assign(text.substr(0, e));
  // to_chars writes no terminating zero: read the exponent from its own string.
  return std::atoi(std::string(text.substr(e + 1)).c_str());
}

std::string Scientific(const std::string& mantissa, int exponent, int digits) {
  const int exponentDigits = std::min(digits, 4);
  char buf[16];
  std::snprintf(buf, sizeof buf, "E%c%0*d", exponent < 0 ? '-' : '+', exponentDigits,
                std::abs(exponent));
  return mantissa + buf;
}

// "-0.00" reads as "0.00": a minus only in front of a value that shows a non-zero digit.
void DropMinusOfZero(std::string& text) {
  if (text.empty() || text[0] != '-') return;
  const bool nonZero = std::any_of(text.begin(), text.end(),
                                   [](char c) { return c >= '1' && c <= '9'; });
  if (!nonZero) text.erase(0, 1);
}

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Skips a run of digits; false when there is none.
bool SkipDigits(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i > start;
}

// [+-] (digits [sep [digits]] | sep digits) [(e|E) [+-] digits], sep '.' or ','.
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const bool whole = SkipDigits(text, i);
  bool fraction = false;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    fraction = SkipDigits(text, i);
  }
  if (!whole && !fraction) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!SkipDigits(text, i)) return false;
  }
  return i == text.size();
}

}  // namespace

std::string FloatToStrF(double value, int digits) {
  digits = std::clamp(digits, 0, 18);
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  std::string mantissa;
  const int exponent = value == 0 ? 0 : RoundedExponent(value, mantissa);
  if (exponent >= kPrecision) return Scientific(mantissa, exponent, digits);
  // One rounding, at the coarser of the two limits.
  const int decimals = std::min(digits, kPrecision - 1 - exponent);
  char buf[64];
  const auto end =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals).ptr;
  std::string text(buf, end);
  if (digits > 0 && decimals == 0) text += '.';
  text.append(static_cast<std::size_t>(digits - decimals), '0');
  DropMinusOfZero(text);
  return text;
}

std::string FormatHours(double hours) {
  const double days = hours * (1.0 / 24);
  if (!std::isfinite(days)) return "00:00:00";
  const double dayFraction = std::fabs(std::fmod(days, 1.0));
  const long long ms = std::llround(dayFraction * static_cast<double>(kMsPerDay)) % kMsPerDay;
  const long long seconds = ms / 1000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : 0x80000000ull;
  uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = base == 16 ? HexDigit(c) : (IsDigit(c) ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  if (base == 10 && !negative && magnitude == limit) return std::nullopt;
  // Modular: hexadecimal fills all 32 bits, and -2147483648 stays in range.
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return def;
  return ParseInteger(text.substr(first)).value_or(def);
}

std::optional<double> ParseFloat(std::string_view text) {
  if (!IsDecimalNumber(text)) return std::nullopt;
  std::string normal(text.starts_with('+') ? text.substr(1) : text);
  std::replace(normal.begin(), normal.end(), ',', '.');
  double value = 0;
  const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (error != std::errc() || end != normal.data() + normal.size()) return std::nullopt;
  return value;
}

std::string FloatToIniText(double value) {
  char buf[64];
  const auto end =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr;
  std::string text(buf, end);
  // Within 5e292 of the largest double, 15 digits round past the range and would not read
  // back; the shortest exact form does.
  if (std::isfinite(value) && !ParseFloat(text)) {
    text.assign(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  }
  return text;
}

}  // namespace platform
