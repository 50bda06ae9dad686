#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace brackwen {

inline constexpr const char* kStampFileName = "coptime.dat";

// year + month + day as unsigned 16-bit numbers.
std::uint16_t DayStamp(const CalendarDate& date);
// "YYYYMMDD".
std::string DateText(const CalendarDate& date);

enum class GuardVerdict { kGoOn, kRefused };

// Refuses a second run on the same day; on kGoOn, today's stamp has been
// written. Throws RuntimeError on a failing file operation. A stamp file
// that could not keep its owner adds a line to `notes`.
GuardVerdict CheckDailyGuard(FileSystem& files, const CalendarDate& today,
                             std::vector<std::string>* notes = nullptr);

}  // namespace brackwen
