/*
 * Checks the generator draw by draw, both the number given and the state left behind. A step
 * multiplies the 32-bit state by kMultiplier and adds 1, wrapping; a draw below n is the new state
 * times n, divided by 2^32. StateBefore runs a step backwards, so a test can choose the state a
 * draw lands on.
 */
#include "base/random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brackwen {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

// The state whose next step gives `next`, found by inverting the step.
std::uint32_t StateBefore(std::uint32_t next) {
  std::uint32_t inverse = kMultiplier;  // Newton's step doubles the good bits
  // An odd number squared is 1 modulo 8, so the start has three good low bits; five doublings pass
  // the 32 needed.
  for (int i = 0; i < 5; ++i) inverse *= 2u - kMultiplier * inverse;
  return (next - 1u) * inverse;
}

TEST(RandomTest, StepsFromZeroAsTheFiguresShow) {
  const std::uint32_t states[] = {1u, 134775814u, 3698175007u};
  const std::uint16_t belowTen[] = {0, 0, 8};
  const std::uint16_t below255[] = {0, 8, 219};
  Random tens(0);
  Random twoFiftyFives(0);
  // The third state is about 0.861 of 2^32, so it gives 8 below 10 and 219 below 255.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tens.DrawBelow(10), belowTen[i]);
    EXPECT_EQ(tens.state(), states[i]);
    EXPECT_EQ(twoFiftyFives.DrawBelow(255), below255[i]);
    EXPECT_EQ(twoFiftyFives.state(), states[i]);
  }
}

TEST(RandomTest, ZeroAndOneGiveZeroAndStillStep) {
  const std::uint32_t states[] = {1u, 134775814u, 3698175007u, 870078620u, 1172187917u};
  for (const std::uint16_t n : {0, 1}) {
    SCOPED_TRACE(n);
    Random random(0);
    for (const std::uint32_t state : states) {
      EXPECT_EQ(random.DrawBelow(n), 0);
      EXPECT_EQ(random.state(), state);
    }
    // The sixth step: the draw is zero for either n, so even one in 0 is true.
    EXPECT_TRUE(random.DrawOneIn(n));
    EXPECT_EQ(random.state(), 2884733762u);
  }
}

TEST(RandomTest, TheHighestStateStaysBelowN) {
  ASSERT_EQ(StateBefore(1u), 0u);
  for (const std::uint16_t n : {2, 10, 255, 65535}) {
    SCOPED_TRACE(n);
    Random random(StateBefore(0xFFFFFFFFu));
    // The product falls short of n * 2^32 by only n, so for 10 the draw is 9.
    EXPECT_EQ(random.DrawBelow(n), n - 1);
    EXPECT_EQ(random.state(), 0xFFFFFFFFu);
  }
  // The top bit decides a draw below 2.
  Random justBelowHalf(StateBefore(0x7FFFFFFFu));
  EXPECT_EQ(justBelowHalf.DrawBelow(2), 0);
  Random half(StateBefore(0x80000000u));
  EXPECT_EQ(half.DrawBelow(2), 1);
}

// From 12345 the draws below 3 run 1 0 0 1 1 1 1 0 0 2 2 0: one in three
// is true exactly where they give 0.
TEST(RandomTest, DrawOneInIsADrawOfZero) {
  const bool drawn[] = {false, true, true, false, false, false,
                        false, true, true, false, false, true};
  const std::uint32_t states[] = {1655067934u, 1242767767u, 342459380u,  2377737157u,
                                  2721613530u, 1467157059u, 1889648464u, 340655249u,
                                  138982102u,  3964786223u, 4186008300u, 1376306845u};
  Random random(12345);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // The second state times 3 is 3728303301, still below 2^32: the draw is 0, hence true.
    EXPECT_EQ(random.DrawOneIn(3), drawn[i]);
    EXPECT_EQ(random.state(), states[i]);
  }
}

}  // namespace
}  // namespace brackwen
