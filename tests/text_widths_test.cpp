// The store of measured text widths: what is kept is found again, and it never holds more
// texts than its capacity.

#include "platform/text_widths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TextWidths;

TEST(TextWidths, KeptWidthIsFoundAndOthersAreNot) {
  TextWidths widths(8);
  widths.Keep("120", 31);
  widths.Keep("Об/мин", 64);
  EXPECT_EQ(widths.Find("120"), 31);
  EXPECT_EQ(widths.Find("Об/мин"), 64);
  EXPECT_EQ(widths.Find("12"), std::nullopt);
  EXPECT_EQ(widths.Find(""), std::nullopt);
}

TEST(TextWidths, KeepingAgainReplacesTheWidth) {
  TextWidths widths(2);
  widths.Keep("a", 1);
  widths.Keep("b", 2);
  widths.Keep("a", 3);  // known already: the other stays
  EXPECT_EQ(widths.Find("a"), 3);
  EXPECT_EQ(widths.Find("b"), 2);
}

// A full store forgets everything before it keeps a new text, so it stays within its bound
// however many different texts come.
TEST(TextWidths, FullStoreForgetsAllBeforeKeepingANewText) {
  TextWidths widths(100);
  for (int i = 0; i < 1000; ++i) {
    widths.Keep(std::to_string(i), i);
    ASSERT_LE(widths.size(), 100u);
    ASSERT_EQ(widths.Find(std::to_string(i)), i);
  }
  EXPECT_EQ(widths.Find("999"), 999);
  EXPECT_EQ(widths.Find("899"), std::nullopt);  // kept before the last forgetting
  EXPECT_EQ(widths.size(), 100u);                // 900..999
}

TEST(TextWidths, NoCapacityKeepsNothing) {
  TextWidths widths(0);
  widths.Keep("a", 1);
  EXPECT_EQ(widths.Find("a"), std::nullopt);
  EXPECT_EQ(widths.size(), 0u);
}

}  // namespace
