#pragma once
// Number and time texts of the display and of the settings file. Every function here is
// locale-independent: the decimal separator is always a full stop, whatever the user's locale
// says (the program fixes it rather than following the locale, so the screen and the file
// read the same on every machine). Pure functions; any thread may call them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Fixed notation with precision 6 (the VCL's ffFixed): the value is rounded once, to 6
// significant digits or to `digits` decimals, whichever keeps fewer, then printed with exactly
// `digits` decimals (clamped to 0..18): 1234.5678 with 3 decimals gives "1234.570". At least
// one digit before the separator, a leading minus for negatives (none when every printed digit
// is zero), no thousands separator. More than six digits before the separator switch to
// scientific notation with 6 significant digits and at least `digits` (at most 4) exponent
// digits: 12345678 with 3 decimals gives "1.23457E+007". NaN and infinities give "NAN",
// "INF" and "-INF".
std::string FloatToStrF(double value, int digits);

// "hh:mm:ss" of the time of day that `hours` reaches: whole days are dropped, the day fraction
// is first rounded to whole milliseconds, then the seconds are cut (25.5 gives "01:30:00",
// 0.2 gives "00:12:00"). A negative count shows its magnitude's time of day; NaN and
// infinities give "00:00:00".
std::string FormatHours(double hours);

// Whole number in decimal, or in hexadecimal after "$", "0x" or "0X", optionally signed.
// Nothing else may surround it: no spaces, no trailing text. Decimal must fit a 32-bit signed
// integer; hexadecimal may use all 32 bits (so "$FFFFFFFF" is -1). Empty when the text is not
// such a number.
std::optional<int32_t> ParseInteger(std::string_view text);

// ParseInteger after leading spaces, or `def`. Trailing spaces make the text invalid, as with
// the VCL's StrToIntDef.
int32_t StrToIntDef(std::string_view text, int32_t def);

// Decimal number with a full stop or a comma as separator and an optional exponent ("160",
// "160.5", "160,5", "-.5", "2.5e-05"). No spaces, no "inf" or "nan", no hexadecimal. Empty
// when the text is not such a number or is out of the range of a double.
std::optional<double> ParseFloat(std::string_view text);

// The settings file's float text: at most 15 significant digits, no trailing zeros, whole
// values without separator ("160"), a full stop as separator, an exponent only below 1e-4 or
// from 1e15 on. ParseFloat reads it back unchanged to 15 significant digits. (The few doubles
// that 15 digits would round beyond the largest double get their 17-digit exact form.)
std::string FloatToIniText(double value);

}  // namespace platform
