#pragma once
// Number and time texts of the display and of the settings file. The display's number texts
// use the decimal separator of the user's locale (LC_NUMERIC), as the platform's number format
// does: "3,840" under ru_RU.UTF-8, "3.840" under C. The settings file's texts do not depend on
// the locale: a full stop when writing, a full stop or a comma when reading. No Qt here.
// Apart from DecimalSeparator and what calls it, the functions are pure; any thread may call
// them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Significant digits of the number texts of the panels and of the statistics table.
inline constexpr int kDisplayPrecision = 6;

// The decimal separator of the calling thread's LC_NUMERIC locale (nl_langinfo(RADIXCHAR)),
// "." where the locale names none. A process is in the C locale ("."), until it calls
// setlocale: the program takes the user's locale when its QApplication is constructed, which
// calls setlocale(LC_ALL, ""). Do not call it while another thread calls setlocale.
std::string DecimalSeparator();

// Fixed notation (the VCL's FloatToStrF with ffFixed), rounded once, half away from zero, at
// whichever of `precision` significant digits (clamped to 1..18) and `digits` decimals
// (clamped to 0..18) keeps fewer digits. The rounding is of the double's exact binary value:
// 1234.5678 with precision 6 and 3 decimals gives "1234.570", 1234.54996 with 1 decimal
// "1234.5", 0.125 with 2 "0.13", and 2.675 with 2 "2.67" (its double lies just below the
// half). Printed with exactly `digits` decimals, missing digits as zeros, at least one digit
// before `separator`, a leading minus for negatives (none when every printed digit is zero),
// no thousands separator. More than `precision` digits before the separator switch to
// scientific notation with `precision` significant digits and at least `digits` (at most 4)
// exponent digits: 12345678 with precision 6 and 3 decimals gives "1.23457E+007". NaN and
// infinities give "NAN", "INF" and "-INF".
std::string FloatToStrF(double value, int precision, int digits, std::string_view separator);

// The same with the locale's DecimalSeparator(): the display's texts.
std::string FloatToStrF(double value, int precision, int digits);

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
