/*
 * Feeds raw byte strings to the two printable-text functions and compares the exact escaped
 * result. A table of named cases drives the single-line form, and one separate test covers the
 * form that keeps line feeds.
 */
#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
  const char* name;
  // A std::string rather than a char pointer, so that a case can hold a NUL: OtherC0AndDel passes
  // length 4, since the literal alone would end at its first byte.
  std::string text;
  std::string shown;
};
// GoogleTest finds this by argument lookup; without it a failure would dump the struct's bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Printable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Printable, ShowsEveryControlByteEscaped) {
  EXPECT_EQ(platform::Printable(GetParam().text), GetParam().shown);
}

// Malformed UTF-8 is expected escaped byte by byte, so ED A0 80 gives three \x groups, while the
// valid F0 9F 9A 97 passes unchanged. The C1Control literal is split because \x9b would otherwise
// swallow the following 2 as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Printable,
    ::testing::Values(
        EscapeCase{"PlainPath", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        EscapeCase{"Cyrillic", "/home/водитель/nivra.ini", "/home/водитель/nivra.ini"},
        // A title set, then a bell: the terminal would run both.
        EscapeCase{"TitleSequence", "\x1b]0;owned\x07", "\\e]0;owned\\a"},
        EscapeCase{"LineBreaks", "a\nb\rc\td", "a\\nb\\rc\\td"},
        EscapeCase{"OtherC0AndDel", std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
        // U+009B is ESC [ to some terminals.
        EscapeCase{"C1Control", "x\xc2\x9b" "2J", "x\\xc2\\x9b2J"},
        EscapeCase{"LoneContinuationByte", "a\x80z", "a\\x80z"},
        EscapeCase{"CutSequence", "\xd0", "\\xd0"},
        EscapeCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"FourByteSequence", "\xf0\x9f\x9a\x97", "\xf0\x9f\x9a\x97"}),
    [](const auto& info) { return std::string(info.param.name); });

// A message of several lines keeps its lines, and nothing else.
TEST(PrintableLines, KeepsLineFeedsOnly) {
  // In "\r\n" just the carriage return is escaped, so a visible \r stands before the real line
  // break.
  EXPECT_EQ(platform::PrintableLines("one\ntwo\r\n\x1b[2J"), "one\ntwo\\r\n\\e[2J");
}

}  // namespace
