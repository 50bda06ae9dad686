#include "tools/settings_writer.h"

#include <string_view>

namespace brackwen {
namespace {

// The reader takes the leading number of a line and skips the rest, so a
// note may follow a number; gameDir is the whole line and gets none.
constexpr std::string_view kNotes[kSettingCount] = {
    "visitOdds: the police visit 1 night in N (0 or 1: every night)",
    "",
    "innRaidOdds: 1 in N visits the inn is raided (0: never)",
    "hitLimit: most hit points a player may have (0: no limit)",
    "cashLimit: most gold (0: no limit)",
    "experienceLimit: most experience (0: no limit)",
    "defenseLimit: most defense (0: no limit)",
    "strengthLimit: most strength (0: no limit)",
    "minorLevelGap: levels below a player that make a minor",
    "assaultFineRate: the assault fine is level^3 times this",
    "shopRaidOdds: 1 in N visits a shop is raided (0: never)",
    "compensationRate: each player gets level^3 times this after a raid",
    "arrestOdds: 1 in N visits Roswen is arrested (0: never)",
    "jailTermMax: longest jail term in visit nights",
};

// Notes start in one column, so the file reads as a table.
constexpr std::size_t kNoteColumn = 7;

std::string Line(const std::string& value, std::string_view note, SettingNotes notes) {
  std::string line = value;
  if (notes == SettingNotes::kExplained && !note.empty()) {
    line.append(line.size() < kNoteColumn ? kNoteColumn - line.size() : 1, ' ');
    line += note;
  }
  return line + "\r\n";
}

}  // namespace

std::string SettingsFileText(const Settings& s, SettingNotes notes) {
  const std::string values[kSettingCount] = {
      std::to_string(s.visitOdds),     s.gameDir,
      std::to_string(s.innRaidOdds),   std::to_string(s.hitLimit),
      std::to_string(s.cashLimit),     std::to_string(s.experienceLimit),
      std::to_string(s.defenseLimit),  std::to_string(s.strengthLimit),
      std::to_string(s.minorLevelGap), std::to_string(s.assaultFineRate),
      std::to_string(s.shopRaidOdds),  std::to_string(s.compensationRate),
      std::to_string(s.arrestOdds),    std::to_string(s.jailTermMax),
  };
  std::string text;
  for (int i = 0; i < kSettingCount; ++i) text += Line(values[i], kNotes[i], notes);
  return text;
}

}  // namespace brackwen
