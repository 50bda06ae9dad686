#pragma once

#include <cstdint>

namespace brackwen {

// The run's one generator: state := state * 134775813 + 1 (mod 2^32).
class Random {
 public:
  explicit Random(std::uint32_t state) : state_(state) {}

  // 0 to n - 1 (0 for n = 0), from the new state's high bits; one step.
  std::uint16_t DrawBelow(std::uint16_t n);
  // True when DrawBelow(n) gives 0; one step.
  bool DrawOneIn(std::uint16_t n) { return DrawBelow(n) == 0; }

  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_;
};

}  // namespace brackwen
