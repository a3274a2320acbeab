#include "platform/number_format.h"

#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr int kMaxPrecision = 18;
constexpr int kMaxDigits = 18;
constexpr int kMaxExponentDigits = 4;
// A double is a whole number times a power of two, so its decimal expansion ends: after at
// most 767 significant digits (2^-1074 times 2^53 - 1 has the longest).
constexpr int kExactDigits = 767;
// Digits beyond the rounding place that tell on which side of a half the value lies, unless
// they read a 5 and nothing after it: far cheaper to work out than all 767.
constexpr int kGuardDigits = 20;
constexpr long long kMsPerDay = 86400000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A non-negative decimal number d0.d1d2... x 10^exponent; d0 is not 0 unless the number is 0.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// |value|, finite, to `significant` digits (at least 2), rounded correctly, without trailing
// zeros; with kExactDigits, every digit of the double's binary value.
Decimal DecimalOf(double value, int significant) {
  if (value == 0) return {"0", 0};
  char buf[kExactDigits + 16];
  const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, significant - 1).ptr;
  const std::string_view text(buf, end - buf);  // "d.ddd...e+xx"
  const std::size_t e = text.find('e');
  Decimal number;
  number.digits.assign(1, text[0]).append(text.substr(2, e - 2));
  number.digits.erase(number.digits.find_last_not_of('0') + 1);
  // to_chars writes no terminating zero: read the exponent from its own string.
  number.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  return number;
}

// The first `keep` digits, rounded half away from zero; a carry out of the first digit adds
// one to the exponent. Keeping none gives 0, or 1 in the next place up when the first digit is
// 5 or more; keeping all returns the number as it is.
Decimal Rounded(Decimal number, int keep) {
  if (keep >= static_cast<int>(number.digits.size())) return number;
  if (keep < 0) return {"0", 0};
  const bool up = number.digits[keep] >= '5';
  number.digits.resize(keep);
  if (!up) return number.digits.empty() ? Decimal{"0", 0} : number;
  int at = keep - 1;
  while (at >= 0 && number.digits[at] == '9') number.digits[at--] = '0';
  if (at >= 0) {
    ++number.digits[at];
  } else {
    number.digits.insert(0, 1, '1');
    ++number.exponent;
  }
  return number;
}

// The digit of the number in the place of 10^power.
char DigitAt(const Decimal& number, int power) {
  const int at = number.exponent - power;
  return at >= 0 && at < static_cast<int>(number.digits.size()) ? number.digits[at] : '0';
}

// "d.dddddE+0007": `precision` significant digits, at least `digits` exponent digits.
std::string Scientific(bool negative, const Decimal& number, int precision, int digits,
                       std::string_view separator) {
  std::string text = negative ? "-" : "";
  for (int i = 0; i < precision; ++i) {
    if (i == 1) text += separator;
    text += DigitAt(number, number.exponent - i);
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "E%c%0*d", number.exponent < 0 ? '-' : '+',
                std::min(digits, kMaxExponentDigits), std::abs(number.exponent));
  return text + buf;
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

std::string DecimalSeparator() {
  const char* radix = nl_langinfo(RADIXCHAR);
  return radix != nullptr && *radix != '\0' ? radix : ".";
}

std::string FloatToStrF(double value, int precision, int digits, std::string_view separator) {
  precision = std::clamp(precision, 1, kMaxPrecision);
  digits = std::clamp(digits, 0, kMaxDigits);
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  const bool negative = value < 0;
  // One rounding, at the coarser of the two places, of the exact value. More than `precision`
  // digits before the separator, also after a carry (999999.5), give the scientific form.
  Decimal expansion = DecimalOf(value, precision + kGuardDigits);
  int keep = std::min(precision, expansion.exponent + 1 + digits);
  if (keep >= 0 && keep == static_cast<int>(expansion.digits.size()) - 1 &&
      expansion.digits.back() == '5') {
    expansion = DecimalOf(value, kExactDigits);  // a half, or within rounding of one
    keep = std::min(precision, expansion.exponent + 1 + digits);
  }
  const Decimal number = Rounded(expansion, keep);
  if (number.exponent >= precision) {
    return Scientific(negative, number, precision, digits, separator);
  }
  std::string text = negative ? "-" : "";
  for (int power = std::max(number.exponent, 0); power >= -digits; --power) {
    if (power == -1) text += separator;
    text += DigitAt(number, power);
  }
  DropMinusOfZero(text);
  return text;
}

std::string FloatToStrF(double value, int precision, int digits) {
  return FloatToStrF(value, precision, digits, DecimalSeparator());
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
