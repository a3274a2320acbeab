// The store of what was worked out from texts: what is kept is found again, and it never holds
// more texts than its capacity.

#include "platform/kept_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::KeptTexts;

TEST(KeptTexts, KeptValueIsFoundAgainAndANewTextStartsEmpty) {
  KeptTexts<int> kept(8);
  kept.For("120") = 31;
  kept.For("Об/мин") = 64;
  EXPECT_EQ(kept.For("120"), 31);
  EXPECT_EQ(kept.For("Об/мин"), 64);
  EXPECT_FALSE(kept.Holds("12"));
  EXPECT_EQ(kept.For("12"), 0);
  EXPECT_EQ(kept.size(), 3u);
}

// A full store forgets everything before it keeps a new text, so it stays within its bound
// however many different texts come.
TEST(KeptTexts, FullStoreForgetsAllBeforeKeepingANewText) {
  KeptTexts<int> kept(100);
  for (int i = 0; i < 1000; ++i) {
    kept.For(std::to_string(i)) = i + 1;
    ASSERT_LE(kept.size(), 100u);
    ASSERT_EQ(kept.Holds("0"), i < 100) << i;
  }
  EXPECT_EQ(kept.For("999"), 1000);
  EXPECT_TRUE(kept.Holds("900"));
  EXPECT_FALSE(kept.Holds("899"));
}

TEST(KeptTexts, AskingForAHeldTextInAFullStoreForgetsNothing) {
  KeptTexts<int> kept(2);
  kept.For("a") = 1;
  kept.For("b") = 2;
  EXPECT_EQ(kept.For("a"), 1);
  EXPECT_EQ(kept.For("b"), 2);
}

TEST(KeptTexts, CapacityZeroKeepsTheLastText) {
  KeptTexts<int> kept(0);
  kept.For("a") = 1;
  kept.For("b") = 2;
  EXPECT_FALSE(kept.Holds("a"));
  EXPECT_EQ(kept.For("b"), 2);
  EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
