/*
 * Pins exact arithmetic on Wide, an integer wider than 64 bits: saturation to 32 bits, cubes of
 * 16-bit levels and decimal text. Tables pair boundary values with their expected results.
 * WideToString is both tested itself and used to compare the cubes, so a fault in it shows up
 * there too.
 */
#include "base/exact_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace brackwen {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The rows one past each limit widen before they add or subtract, since kMax + 1 in 32 bits would
// overflow before ClampToInt32 saw it.
TEST(ExactMathTest, ClampKeepsWhatFitsAndSaturatesTheRest) {
  const struct {
    Wide value;
    std::int32_t clamped;
  } cases[] = {
      {0, 0},
      {-1, -1},
      {kMax, kMax},
      {kMin, kMin},
      {Wide{kMax} + 1, kMax},
      {Wide{kMin} - 1, kMin},
      {Wide{1} << 100, kMax},
      {-(Wide{1} << 100), kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampToInt32(c.value), c.clamped) << WideToString(c.value);
  }
}

TEST(ExactMathTest, CubeOfSixteenBitLevelsNeverWraps) {
  const struct {
    std::int64_t level;
    std::string cube;
  } cases[] = {
      {0, "0"},
      {12, "1728"},
      {-3, "-27"},
      {32, "32768"},  // 16-bit arithmetic would give -32768
      {40, "64000"},
      {32767, "35181150961663"},
      {-32768, "-35184372088832"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToString(Cube(c.level)), c.cube) << c.level;
  }
}

// A 16-bit cube times a 32-bit rate passes 2^63; the product stays exact.
TEST(ExactMathTest, CubeTimesRatePastSixtyFourBitsIsExact) {
  // -32768 cubed is -2^45 and kMin is -2^31, so the product is 2^76: positive, hence clamped to
  // kMax.
  const Wide product = Cube(-32768) * kMin;
  EXPECT_EQ(WideToString(product), "75557863725914323419136");
  EXPECT_EQ(ClampToInt32(product), kMax);
  EXPECT_EQ(ClampToInt32(Cube(32767) * kMax), kMax);
  EXPECT_EQ(ClampToInt32(Cube(32767) * kMin), kMin);
}

TEST(ExactMathTest, WideToStringWritesPlainDecimal) {
  const struct {
    Wide value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {1000, "1000"},
      {Wide{kMax} - kMin, "4294967295"},
      {Wide{kMin} - kMax, "-4294967295"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToString(c.value), c.text);
  // The most negative value has no positive twin to negate into.
  const Wide lowest = -(((Wide{1} << 126) - 1) * 2) - 2;
  // 2^126 - 1 doubled is 2^127 - 2; negated, less 2, it is -2^127, reached without a step that
  // overflows.
  EXPECT_EQ(WideToString(lowest), "-170141183460469231731687303715884105728");
}

}  // namespace
}  // namespace brackwen
