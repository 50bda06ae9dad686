/*
 * Checks the text helpers for reports: the dashes put into a day, and the padding of cells to a
 * width in columns.
 */
#include "app/common/report_text.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

TEST(ReportTextTest, DashesADayOfEightDigitsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"20260314", "2026-03-14"},
      {"19991231", "1999-12-31"},
      {"2026031", "2026031"},      // a damaged day is shown as it is
      {"202603140", "202603140"},
      {"", ""},
  };
  for (const auto& [day, shown] : cases) EXPECT_EQ(DashedDayText(day), shown) << day;
}

TEST(ReportTextTest, PadsByColumnsNotBytes) {
  // A line-drawing character of three bytes and one column: padded to 3 it needs two blanks, where
  // a count of bytes would add none.
  const Cell wide{"\xe2\x94\x80", 1};
  EXPECT_EQ(PadRight(wide, 3), "\xe2\x94\x80  ");
  EXPECT_EQ(PadLeft(Plain("ab"), 4), "  ab");
  EXPECT_EQ(PadLeft(Plain("abcde"), 4), "abcde");
}

}  // namespace
}  // namespace brackwen
