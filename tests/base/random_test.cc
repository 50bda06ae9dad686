#include "base/random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brackwen {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

// The state whose next step gives `next`, found by inverting the step.
std::uint32_t StateBefore(std::uint32_t next) {
  std::uint32_t inverse = kMultiplier;  // Newton's step doubles the good bits
  for (int i = 0; i < 5; ++i) inverse *= 2u - kMultiplier * inverse;
  return (next - 1u) * inverse;
}

TEST(RandomTest, StepsFromZeroAsTheFiguresShow) {
  const std::uint32_t states[] = {1u, 134775814u, 3698175007u};
  const std::uint16_t belowTen[] = {0, 0, 8};
  const std::uint16_t below255[] = {0, 8, 219};
  Random tens(0);
  Random twoFiftyFives(0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tens.DrawBelow(10), belowTen[i]);
    EXPECT_EQ(tens.state(), states[i]);
    EXPECT_EQ(twoFiftyFives.DrawBelow(255), below255[i]);
    EXPECT_EQ(twoFiftyFives.state(), states[i]);
  }
}

TEST(RandomTest, ZeroAndOneGiveZeroAndStillStep) {
  for (const std::uint16_t n : {0, 1}) {
    SCOPED_TRACE(n);
    Random random(0);
    Random reference(0);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(random.DrawBelow(n), 0);
      reference.DrawBelow(2);
      EXPECT_EQ(random.state(), reference.state());
    }
    EXPECT_TRUE(random.DrawOneIn(n));
    reference.DrawBelow(2);
    EXPECT_EQ(random.state(), reference.state());
  }
}

TEST(RandomTest, TheHighestStateStaysBelowN) {
  ASSERT_EQ(StateBefore(1u), 0u);
  for (const std::uint16_t n : {2, 10, 255, 65535}) {
    SCOPED_TRACE(n);
    Random random(StateBefore(0xFFFFFFFFu));
    EXPECT_EQ(random.DrawBelow(n), n - 1);
    EXPECT_EQ(random.state(), 0xFFFFFFFFu);
  }
  // The top bit decides a draw below 2.
  Random justBelowHalf(StateBefore(0x7FFFFFFFu));
  EXPECT_EQ(justBelowHalf.DrawBelow(2), 0);
  Random half(StateBefore(0x80000000u));
  EXPECT_EQ(half.DrawBelow(2), 1);
}

TEST(RandomTest, DrawOneInIsADrawOfZero) {
  Random drawn(12345);
  Random tested(12345);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(tested.DrawOneIn(3), drawn.DrawBelow(3) == 0);
  }
}

}  // namespace
}  // namespace brackwen
