// Number and time texts of the display and of the settings file.

#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <random>

namespace {

using platform::DecimalSeparator;
using platform::FloatToIniText;
using platform::FloatToStrF;
using platform::kDisplayPrecision;
using platform::FormatHours;
using platform::ParseFloat;
using platform::ParseInteger;
using platform::StrToIntDef;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct FixedCase {
  double value;
  int digits;
  const char* text;
};
void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << std::setprecision(12) << c.value << " to " << c.digits;
}

class FloatToStrFTable : public testing::TestWithParam<FixedCase> {};

TEST_P(FloatToStrFTable, PrintsFixedWithSixSignificantDigits) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(FloatToStrF(c.value, kDisplayPrecision, c.digits, "."), c.text)
      << c.value << " with " << c.digits;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatToStrFTable,
    testing::Values(
        // The six significant digits are rounded first, then the decimals are padded.
        FixedCase{1234.5678, 3, "1234.570"}, FixedCase{-1234.5678, 2, "-1234.57"},
        FixedCase{123456.7, 1, "123457.0"}, FixedCase{999999.4, 1, "999999.0"},
        FixedCase{0.12345678, 3, "0.123"}, FixedCase{0.0012345678, 6, "0.001235"},
        FixedCase{9.99996, 1, "10.0"}, FixedCase{0.05, 0, "0"}, FixedCase{1.6, 0, "2"},
        // The double's own value is rounded, half away from zero: those of 0.15, 2.675 and
        // 1.005 lie below the half, that of 0.45 above it, 0.25 is one.
        FixedCase{0.15, 1, "0.1"}, FixedCase{0.45, 1, "0.5"}, FixedCase{2.675, 2, "2.67"},
        FixedCase{1.005, 2, "1.00"}, FixedCase{-0.15, 1, "-0.1"}, FixedCase{0.25, 1, "0.3"},
        FixedCase{0.5, 0, "1"}, FixedCase{-2.5, 0, "-3"}, FixedCase{99.95, 1, "100.0"},
        FixedCase{0.1499994, 1, "0.1"},
        // An exact half at the seventh digit goes up, not to the even neighbour.
        FixedCase{1234.125, 2, "1234.13"}, FixedCase{1234.125, 3, "1234.130"},
        FixedCase{1234.375, 2, "1234.38"},
        // The zero column of the statistics table.
        FixedCase{0, 3, "0.000"}, FixedCase{0, 1, "0.0"}, FixedCase{0, 2, "0.00"},
        FixedCase{-0.0, 1, "0.0"}, FixedCase{1e-300, 2, "0.00"},
        // Negatives; one that shows as zero carries no minus.
        FixedCase{-2.5, 1, "-2.5"}, FixedCase{-0.04, 1, "0.0"}, FixedCase{-0.06, 1, "-0.1"},
        // The worked example's column.
        FixedCase{0.8, 3, "0.800"}, FixedCase{4.0, 1, "4.0"}, FixedCase{17.6, 2, "17.60"},
        // More than six integer digits, also after rounding: scientific notation.
        FixedCase{12345678, 3, "1.23457E+007"}, FixedCase{-12345678, 2, "-1.23457E+07"},
        FixedCase{999999.5, 1, "1.00000E+6"}, FixedCase{1e300, 0, "1.00000E+300"},
        FixedCase{1e100, 18, "1.00000E+0100"},
        // Decimals are clamped to 0..18.
        FixedCase{1.25, 25, "1.250000000000000000"}, FixedCase{1.25, -3, "1"},
        FixedCase{kNaN, 1, "NAN"}, FixedCase{kInf, 1, "INF"}, FixedCase{-kInf, 1, "-INF"}));

struct PrecisionCase {
  double value;
  int precision;
  int digits;
  const char* text;
};
void PrintTo(const PrecisionCase& c, std::ostream* os) {
  *os << std::setprecision(12) << c.value << " with precision " << c.precision << " to "
      << c.digits;
}

class FloatToStrFPrecisionTable : public testing::TestWithParam<PrecisionCase> {};

TEST_P(FloatToStrFPrecisionTable, RoundsOnceAtTheCoarserPlace) {
  const PrecisionCase& c = GetParam();
  EXPECT_EQ(FloatToStrF(c.value, c.precision, c.digits, "."), c.text);
}

// Just below a half at the shown place stays below it: rounding first to the significant
// digits and then again to the decimals would turn these up. The double of 2.675 lies below
// the half; 0.125 and 123456.25 are exact halves and go away from zero.
INSTANTIATE_TEST_SUITE_P(
    JustBelowAndAtAHalf, FloatToStrFPrecisionTable,
    testing::Values(
        PrecisionCase{1234.54996, 6, 1, "1234.5"}, PrecisionCase{-1234.54996, 6, 1, "-1234.5"},
        PrecisionCase{9.94999996, 6, 1, "9.9"}, PrecisionCase{-9.94999996, 6, 1, "-9.9"},
        PrecisionCase{45.67849, 6, 3, "45.678"}, PrecisionCase{-45.67849, 6, 3, "-45.678"},
        PrecisionCase{9.9949999, 6, 2, "9.99"}, PrecisionCase{-2.675, 6, 2, "-2.67"},
        PrecisionCase{0.125, 6, 2, "0.13"}, PrecisionCase{-0.125, 6, 2, "-0.13"},
        PrecisionCase{123456.25, 7, 1, "123456.3"}, PrecisionCase{-123456.25, 7, 1, "-123456.3"},
        // The history tool's fifteen digits: a shortest form ("0.285") would show a half.
        PrecisionCase{0.285, 15, 2, "0.28"}));

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatToStrFPrecisionTable,
    testing::Values(
        // The gauges' value text: seven significant digits, one decimal.
        PrecisionCase{12.45, 7, 1, "12.4"}, PrecisionCase{124.6 / 10, 7, 1, "12.5"},
        PrecisionCase{-3.25, 7, 1, "-3.3"}, PrecisionCase{0.05, 7, 1, "0.1"},
        PrecisionCase{1234567.89, 7, 1, "1234568.0"}, PrecisionCase{1234567.5, 7, 1, "1234568.0"},
        PrecisionCase{12345678.9, 7, 1, "1.234568E+7"},
        // Seven digits keep what six round away.
        PrecisionCase{1234.5678, 7, 3, "1234.568"}, PrecisionCase{1234.5678, 6, 3, "1234.570"},
        // The first rounding is of the binary value: the double of 0.1234565 lies below the
        // half, that of 0.1234525 above it.
        PrecisionCase{0.1234565, 6, 6, "0.123456"}, PrecisionCase{0.1234525, 6, 6, "0.123453"},
        // Few digits: rounded at the coarser place.
        PrecisionCase{123.5678, 3, 3, "124.000"}, PrecisionCase{0.0456, 1, 3, "0.050"},
        PrecisionCase{1234.5678, 2, 3, "1.2E+003"},
        PrecisionCase{25, 1, 1, "3E+1"},
        // Precision is clamped to 1..18; 18 digits show the binary value's own digits.
        PrecisionCase{0.1, 25, 20, "0.100000000000000006"}, PrecisionCase{0.1, 0, 1, "0.1"}));

// Where the decimals are the coarser place, the text is the exact value rounded there, as the
// C library prints it (its ties go to even, but a random double is never a tie). Over the
// readings of the panels and the table: 1000 to 9999 km with 1 decimal, litres with 3.
TEST(FloatToStrF, RoundsTheExactValueOnceAtTheDecimals) {
  std::mt19937_64 random(20260116);
  const struct {
    double low, high;
    int digits;
  } ranges[] = {{1000, 9999, 1}, {0, 999, 3}, {-99, -1, 2}};
  for (const auto& range : ranges) {
    std::uniform_real_distribution<double> reading(range.low, range.high);
    for (int i = 0; i < 20000; ++i) {
      const double x = reading(random);
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*f", range.digits, x);
      ASSERT_EQ(FloatToStrF(x, kDisplayPrecision, range.digits, "."), expected)
          << std::setprecision(17) << x;
    }
  }
}

TEST(FloatToStrF, SeparatorIsTheOneGiven) {
  EXPECT_EQ(FloatToStrF(3.84, 6, 3, ","), "3,840");
  EXPECT_EQ(FloatToStrF(-0.15, 6, 1, ","), "-0,1");
  EXPECT_EQ(FloatToStrF(12345678, 6, 3, ","), "1,23457E+007");
  EXPECT_EQ(FloatToStrF(7, 6, 0, ","), "7") << "no separator without decimals";
  EXPECT_EQ(FloatToStrF(3.84, 6, 3, "\u066B"), "3\u066B840") << "a separator of two bytes";
}

// This program never calls setlocale, so it runs in the C locale.
TEST(FloatToStrF, FullStopInTheCLocale) {
  EXPECT_EQ(DecimalSeparator(), ".");
  EXPECT_EQ(FloatToStrF(3.84, 6, 3), "3.840");
}

struct HoursCase {
  double hours;
  const char* text;
};
void PrintTo(const HoursCase& c, std::ostream* os) { *os << std::setprecision(12) << c.hours << " h"; }

class FormatHoursTable : public testing::TestWithParam<HoursCase> {};

TEST_P(FormatHoursTable, GivesTimeOfDay) {
  EXPECT_EQ(FormatHours(GetParam().hours), GetParam().text) << GetParam().hours;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatHoursTable,
    testing::Values(HoursCase{0, "00:00:00"}, HoursCase{0.2, "00:12:00"},
                    HoursCase{25.5, "01:30:00"}, HoursCase{48, "00:00:00"},
                    HoursCase{23.9999, "23:59:59"},
                    // Milliseconds are rounded, then the seconds cut.
                    HoursCase{1.9999 / 3600, "00:00:02"}, HoursCase{1.9994 / 3600, "00:00:01"},
                    HoursCase{24 - 1e-10, "00:00:00"},
                    // Input no counter should hold still gives a valid time.
                    HoursCase{-1.5, "01:30:00"}, HoursCase{kNaN, "00:00:00"},
                    HoursCase{kInf, "00:00:00"}, HoursCase{-kInf, "00:00:00"},
                    HoursCase{1e300, "00:00:00"}, HoursCase{-1e300, "00:00:00"}));

struct IntCase {
  const char* text;
  int32_t value;  // -999 = the default
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.text)); }

class StrToIntDefTable : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntDefTable, ParsesOrGivesDefault) {
  EXPECT_EQ(StrToIntDef(GetParam().text, -999), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntDefTable,
    testing::Values(IntCase{"6000", 6000}, IntCase{"-5", -5}, IntCase{"+7", 7},
                    // Leading spaces are skipped, trailing ones and tabs are not.
                    IntCase{"  12", 12}, IntCase{"12 ", -999}, IntCase{"\t12", -999},
                    IntCase{"", -999}, IntCase{"   ", -999},
                    IntCase{"$1F", 31}, IntCase{"0x1f", 31}, IntCase{"0X10", 16},
                    IntCase{"-$10", -16}, IntCase{"$FFFFFFFF", -1}, IntCase{"$100000000", -999},
                    IntCase{"$", -999}, IntCase{"0x", -999}, IntCase{"-", -999},
                    IntCase{"2147483647", 2147483647}, IntCase{"2147483648", -999},
                    IntCase{"-2147483648", std::numeric_limits<int32_t>::min()},
                    IntCase{"-2147483649", -999}, IntCase{"99999999999999999999", -999},
                    IntCase{"1.5", -999}, IntCase{"160.5", -999}, IntCase{"true", -999},
                    IntCase{"12a", -999}, IntCase{"0x1g", -999}, IntCase{"--1", -999}));

TEST(ParseInteger, SurroundingSpacesAreRejected) {
  EXPECT_EQ(ParseInteger("12"), 12);
  EXPECT_FALSE(ParseInteger(" 12"));
  EXPECT_FALSE(ParseInteger("12 "));
}

struct FloatCase {
  const char* text;
  std::optional<double> value;
};
void PrintTo(const FloatCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.text)); }

class ParseFloatTable : public testing::TestWithParam<FloatCase> {};

TEST_P(ParseFloatTable, AcceptsFullStopOrComma) {
  EXPECT_EQ(ParseFloat(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFloatTable,
    testing::Values(FloatCase{"160", 160.0}, FloatCase{"160.5", 160.5}, FloatCase{"160,5", 160.5},
                    FloatCase{"-.5", -0.5}, FloatCase{"5.", 5.0}, FloatCase{"+3", 3.0},
                    FloatCase{"2.5e-05", 2.5e-05}, FloatCase{"1E3", 1000.0},
                    FloatCase{"-0", -0.0}, FloatCase{"", std::nullopt},
                    FloatCase{".", std::nullopt}, FloatCase{"-", std::nullopt},
                    FloatCase{"abc", std::nullopt}, FloatCase{"1.2.3", std::nullopt},
                    FloatCase{"1,2,3", std::nullopt}, FloatCase{" 1", std::nullopt},
                    FloatCase{"1 ", std::nullopt}, FloatCase{"inf", std::nullopt},
                    FloatCase{"nan", std::nullopt}, FloatCase{"0x10", std::nullopt},
                    FloatCase{"1e", std::nullopt}, FloatCase{"1e+", std::nullopt},
                    FloatCase{"1e400", std::nullopt}, FloatCase{"12abc", std::nullopt}));

struct IniTextCase {
  double value;
  const char* text;
};
void PrintTo(const IniTextCase& c, std::ostream* os) { *os << c.text; }

class FloatToIniTextTable : public testing::TestWithParam<IniTextCase> {};

TEST_P(FloatToIniTextTable, WritesShortestFifteenDigitForm) {
  EXPECT_EQ(FloatToIniText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatToIniTextTable,
    testing::Values(IniTextCase{160, "160"}, IniTextCase{160.5, "160.5"}, IniTextCase{0, "0"},
                    IniTextCase{-2.25, "-2.25"}, IniTextCase{0.1, "0.1"},
                    IniTextCase{1.0 / 3, "0.333333333333333"}, IniTextCase{150000, "150000"},
                    IniTextCase{123456789012345, "123456789012345"},
                    IniTextCase{0.0001, "0.0001"}, IniTextCase{1e15, "1e+15"},
                    IniTextCase{2.5e-05, "2.5e-05"},
                    IniTextCase{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                    IniTextCase{-1.797693134862315e308, "-1.79769313486231e+308"}));

int SignificantDigits(const std::string& text) {
  const std::string mantissa = text.substr(0, text.find('e'));
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string::npos) return 0;
  int count = 0;
  for (std::size_t i = first; i < mantissa.size(); ++i) count += mantissa[i] >= '0' && mantissa[i] <= '9';
  return count;
}

// A written value reads back unchanged to 15 significant digits, also with a comma.
void ExpectRoundTrip(double x) {
  const std::string text = FloatToIniText(x);
  const std::optional<double> y = ParseFloat(text);
  ASSERT_TRUE(y) << text;
  ASSERT_EQ(FloatToIniText(*y), text) << "value " << x;
  ASSERT_LE(std::fabs(*y - x), std::fabs(x) * 1e-14) << text;
  std::string comma = text;
  if (const std::size_t dot = comma.find('.'); dot != std::string::npos) comma[dot] = ',';
  ASSERT_EQ(ParseFloat(comma), y) << comma;
}

// Over the magnitudes counters and settings reach, and the ends of the range.
TEST(FloatToIniText, ReadsBackUnchangedToFifteenDigits) {
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-8, 16);
  for (int i = 0; i < 200000; ++i) {
    const double sign = i % 2 ? -1 : 1;
    const double x = sign * mantissa(random) * std::pow(10.0, exponent(random));
    ASSERT_LE(SignificantDigits(FloatToIniText(x)), 15) << x;
    ExpectRoundTrip(x);
  }
  using limits = std::numeric_limits<double>;
  for (const double x : {limits::max(), limits::lowest(), limits::min(), limits::denorm_min(),
                         1e-300, 1e300, 0.0, -0.0}) {
    ExpectRoundTrip(x);
  }
}

}  // namespace
