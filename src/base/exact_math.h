#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace brackwen {

// Wide enough for a 16-bit level cubed times a 32-bit rate, and more.
__extension__ typedef __int128 Wide;

inline std::int32_t ClampToInt32(Wide value) {
  constexpr Wide kMin = std::numeric_limits<std::int32_t>::min();
  constexpr Wide kMax = std::numeric_limits<std::int32_t>::max();
  if (value < kMin) return std::numeric_limits<std::int32_t>::min();
  if (value > kMax) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

inline Wide Cube(std::int64_t value) {
  return static_cast<Wide>(value) * value * value;
}

// Decimal text of a wide value, for excesses past the 32-bit range.
inline std::string WideToString(Wide value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    value /= 10;
  }
  return negative ? "-" + digits : digits;
}

}  // namespace brackwen
