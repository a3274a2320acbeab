// The line nivra-history sends the running program to set inj_vol, and the program's answers.

#include "src/CalibrationRequest.h"

#include <gtest/gtest.h>

namespace {

// Any path comes back as it went: spaces, line ends, '%' and UTF-8 included, on one line.
TEST(CalibrationRequest, PathOfAnyBytesComesBackOnOneLine) {
  for (const std::string path :
       {std::string("/home/driver/.local/share/nivra/nivra.ini"),
        std::string("/home/a b/100%/nivra.ini"), std::string("/tmp/line\nend\tand\x7f.ini"),
        std::string("/home/водитель/nivra.ini")}) {
    // 141.25 has an exact binary form, so the comparison after reading back can be exact.
    const std::string line = CalibrationRequestLine({141.25, 3, path});
    EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << line;
    // The search starts behind the third space. The path is the last field and its own spaces are
    // escaped, so no further one may follow.
    EXPECT_EQ(line.find(' ', std::string("calibrate 141.25 3 ").size()), std::string::npos)
        << line;
    const std::optional<CalibrationRequest> read = ParseCalibrationRequest(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->injVol, 141.25);
    EXPECT_EQ(read->tanks, 3);
    EXPECT_EQ(read->settingsPath, path);
  }
  // All fifteen digits must survive: the default stream precision of six would give 165.414. The
  // space turns into %20, while the slashes stay as they are.
  EXPECT_EQ(CalibrationRequestLine({165.413533834586, 1, "/a b/n.ini"}),
            "calibrate 165.413533834586 1 /a%20b/n.ini");
}

class NotARequest : public ::testing::TestWithParam<const char*> {};

TEST_P(NotARequest, IsRefused) { EXPECT_FALSE(ParseCalibrationRequest(GetParam())); }

// Among these are an empty path after the last space, a tank count with a sign or a '$', a raw
// space in the path, broken escapes and a capital letter in the keyword.
INSTANTIATE_TEST_SUITE_P(Lines, NotARequest,
                         ::testing::Values("raise", "", "calibrate", "calibrate 141",
                                           "calibrate 141 1", "calibrate 141 1 ",
                                           "calibrate 141 /n.ini", "calibrate x 1 /n.ini",
                                           "calibrate 141 -1 /n.ini", "calibrate 141 $1 /n.ini",
                                           "calibrate 141 1 /a b", "calibrate 141 1 /a%2",
                                           "calibrate 141 1 /a%zz", "Calibrate 141 1 /n.ini"));

TEST(CalibrationAnswer, EachKindIsToldApart) {
  // Comparing for equality demands that the text carry enough digits to give back the same double,
  // though 141.2 has no exact binary form.
  const CalibrationAnswer applied = ParseCalibrationAnswer(AppliedAnswerLine(141.2));
  EXPECT_EQ(applied.kind, CalibrationAnswer::Kind::kApplied);
  EXPECT_EQ(applied.injVol, 141.2);
  const CalibrationAnswer refused =
      ParseCalibrationAnswer(RefusedAnswerLine("the factor 3 is outside\n0.5 to 2"));
  EXPECT_EQ(refused.kind, CalibrationAnswer::Kind::kRefused);
  // The line end in the reason became a space, which keeps the answer on one line.
  EXPECT_EQ(refused.reason, "the factor 3 is outside 0.5 to 2");
  // A bare "ok" is a kind of its own and must not pass for an applied value.
  EXPECT_EQ(ParseCalibrationAnswer("ok").kind, CalibrationAnswer::Kind::kRaisesOnly);
  // A known keyword is not enough: without a readable number or a reason the answer counts as
  // unreadable.
  EXPECT_EQ(ParseCalibrationAnswer("applied x").kind, CalibrationAnswer::Kind::kUnreadable);
  EXPECT_EQ(ParseCalibrationAnswer("error").kind, CalibrationAnswer::Kind::kUnreadable);
}

}  // namespace
