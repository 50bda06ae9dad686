#include "base/random.h"

namespace brackwen {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;  // 0x08088405
constexpr std::uint32_t kIncrement = 1u;

}  // namespace

std::uint16_t Random::DrawBelow(std::uint16_t n) {
  state_ = state_ * kMultiplier + kIncrement;
  // Scaling the state, not taking a remainder, keeps the high bits, which are
  // the generator's good ones.
  const std::uint64_t scaled = static_cast<std::uint64_t>(state_) * n;
  return static_cast<std::uint16_t>(scaled >> 32);
}

}  // namespace brackwen
