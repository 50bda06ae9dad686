#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace brackwen {

inline constexpr const char* kSettingsFileName = "brackwen.cfg";

// The fourteen lines of brackwen.cfg, in file order and in their widths.
struct Settings {
  std::uint8_t visitOdds = 0;
  std::string gameDir;
  std::uint8_t innRaidOdds = 0;
  std::int16_t hitLimit = 0;
  std::int32_t cashLimit = 0;
  std::int32_t experienceLimit = 0;
  std::int16_t defenseLimit = 0;
  std::int16_t strengthLimit = 0;
  std::uint8_t minorLevelGap = 0;
  std::int32_t assaultFineRate = 0;
  std::uint8_t shopRaidOdds = 0;
  std::int32_t compensationRate = 0;
  std::uint8_t arrestOdds = 0;
  std::uint8_t jailTermMax = 0;
};

// Reads brackwen.cfg from the current directory; throws RuntimeError
// (2 when missing, 106 for a line that holds no number).
Settings LoadSettings(FileSystem& files);

}  // namespace brackwen
