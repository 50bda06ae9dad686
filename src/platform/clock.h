#pragma once

#include <cstdint>
#include <string>

namespace brackwen {

struct CalendarDate {
  int year = 0;   // in full, e.g. 2024
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Today's local calendar date.
  virtual CalendarDate Today() = 0;
  // A value that differs from run to run, for seeding the generator.
  virtual std::uint32_t SeedEntropy() = 0;
  // `seconds` since the epoch as "YYYY-MM-DD HH:MM:SS +ZZZZ", in the local
  // time zone; a clock that knows none gives UTC (+0000).
  virtual std::string LocalTimeText(std::int64_t seconds);
};

}  // namespace brackwen
