/*
 * Pins the wording of a runtime error line and how a failed IoStatus becomes a thrown RuntimeError
 * that carries the status's code and detail and the caller's Site.
 */
#include "platform/run_error.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

namespace brackwen {
namespace {

using test_support::ErrorOf;

TEST(RunErrorTest, ReportLineHasThreeDigitsAndUpperCaseHex) {
  EXPECT_EQ(FormatRuntimeErrorLine(2, Site{0x0001, 0x0100}),
            "Runtime error 002 at 0001:0100.");
  // Code 106 needs no padding, but offset 0x00EF keeps its zeros as 00EF.
  EXPECT_EQ(FormatRuntimeErrorLine(106, Site{0xABCD, 0x00EF}),
            "Runtime error 106 at ABCD:00EF.");
}

TEST(RunErrorTest, CheckThrowsOnlyOnFailure) {
  EXPECT_NO_THROW(Check(IoStatus::Ok(), Site{1, 2}));
  const RuntimeError error =
      ErrorOf([&] { Check(IoStatus::Error(101, "disk full"), Site{3, 4}); });
  EXPECT_EQ(error.code(), 101);
  EXPECT_EQ(error.site().segment, 3);
  EXPECT_EQ(error.site().offset, 4);
  EXPECT_EQ(error.detail(), "disk full");
}

}  // namespace
}  // namespace brackwen
