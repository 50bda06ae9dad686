#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/run_error.h"

namespace brackwen {

inline constexpr const char* kSettingsFileName = "brackwen.cfg";
inline constexpr int kSettingCount = 14;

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

  bool operator==(const Settings&) const = default;
};

// Reads brackwen.cfg from the current directory; throws RuntimeError
// (2 when missing, 106 for a line that holds no number).
Settings LoadSettings(FileSystem& files);

enum class SettingStatus {
  kRead,        // a number, or the text of gameDir
  kFileEnded,   // the file (or a byte 26) came first: 0 or empty text
  kNotANumber,  // error 106
  kOutOfRange,  // error 106: digits that do not fit in 32 bits
};

// True for the statuses that end the reading with error 106.
inline bool IsFailure(SettingStatus status) {
  return status == SettingStatus::kNotANumber ||
         status == SettingStatus::kOutOfRange;
}

// One setting as the reader met it, for the operator's check.
struct SettingLine {
  int line = 0;            // the file line the value was taken from
  const char* name = "";   // e.g. "visitOdds"
  int bits = 0;            // width it is kept in; 0 for gameDir
  bool isSigned = false;
  std::string text;        // the number's text as read, or gameDir
  std::int32_t readValue = 0;    // the number as read, 32-bit
  std::int64_t storedValue = 0;  // what the setting holds after the cut
  SettingStatus status = SettingStatus::kRead;
};

struct SettingsReport {
  Settings settings;               // complete only when there is no error
  std::vector<SettingLine> lines;  // in file order; a failed one comes last
  std::optional<RuntimeError> error;
};

// Reads brackwen.cfg like LoadSettings but never throws: the settings read,
// where each came from, and the failure that ended the reading.
SettingsReport LoadSettingsWithReport(FileSystem& files);

}  // namespace brackwen
