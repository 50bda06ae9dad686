/*
 * Checks the text that SettingsFileText makes of a Settings, both by exact lines and by sending it
 * back through LoadSettings from a memory file system. The file holds one setting a line, found by
 * its place and not by a name, so the fixtures fill every field and the tests compare whole lines
 * or whole Settings. The explained form adds a note behind a value, which the loader must pass
 * over.
 */
#include "tools/settings_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "settings/settings.h"
#include "support/text_lines.h"

namespace brackwen {
namespace {

// Puts every number at one end of its own type's range: lowest gives 0 for the unsigned bytes and
// -32768 for a 16-bit limit, highest gives 255 and 32767. The upper gameDir also carries a space
// and backslashes through the file.
Settings Extremes(bool lowest) {
  Settings s;
  // The argument serves only for its type; its value is not used.
  auto pick = [lowest](auto type) {
    using T = decltype(type);
    return lowest ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  };
  s.visitOdds = pick(std::uint8_t{});
  s.gameDir = lowest ? "" : "C:\\DOORS\\GAME DIR\\";
  s.innRaidOdds = pick(std::uint8_t{});
  s.hitLimit = pick(std::int16_t{});
  s.cashLimit = pick(std::int32_t{});
  s.experienceLimit = pick(std::int32_t{});
  s.defenseLimit = pick(std::int16_t{});
  s.strengthLimit = pick(std::int16_t{});
  s.minorLevelGap = pick(std::uint8_t{});
  s.assaultFineRate = pick(std::int32_t{});
  s.shopRaidOdds = pick(std::uint8_t{});
  s.compensationRate = pick(std::int32_t{});
  s.arrestOdds = pick(std::uint8_t{});
  s.jailTermMax = pick(std::uint8_t{});
  return s;
}

// Each line its own value, so a line written in the wrong place shows.
Settings EveryLineApart() {
  Settings s;
  s.visitOdds = 1;
  s.gameDir = "game/";
  s.innRaidOdds = 3;
  s.hitLimit = 4;
  s.cashLimit = 5;
  s.experienceLimit = 6;
  s.defenseLimit = 7;
  s.strengthLimit = 8;
  s.minorLevelGap = 9;
  s.assaultFineRate = 10;
  s.shopRaidOdds = 11;
  s.compensationRate = 12;
  s.arrestOdds = 13;
  s.jailTermMax = 14;
  return s;
}

TEST(SettingsWriterTest, TheNightReadsBackWhatWasWrittenWithOrWithoutNotes) {
  // Settings{} stands in for the defaults, beside distinct values and both ends of the ranges.
  const std::vector<Settings> cases = {EveryLineApart(), Extremes(true), Extremes(false),
                                       Settings{}};
  for (const SettingNotes notes : {SettingNotes::kNone, SettingNotes::kExplained}) {
    for (const Settings& settings : cases) {
      SCOPED_TRACE(notes == SettingNotes::kNone ? "bare" : "explained");
      MemoryFileSystem files;
      files.WriteFile(kSettingsFileName, SettingsFileText(settings, notes));
      EXPECT_EQ(LoadSettings(files), settings);
    }
  }
}

TEST(SettingsWriterTest, BareLinesHoldTheValuesAlone) {
  EXPECT_EQ(SettingsFileText(EveryLineApart()),
            "1\r\ngame/\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n");
}

TEST(SettingsWriterTest, NotesStartInOneColumnAndGameDirHasNone) {
  Settings settings = EveryLineApart();
  // Both values are wider than the space kept for a number, so their notes move right.
  settings.cashLimit = 2147483647;
  settings.experienceLimit = -1800000;
  const std::vector<std::string> lines =
      test_support::SplitLines(SettingsFileText(settings, SettingNotes::kExplained), "\r\n");
  ASSERT_EQ(lines.size(), 14u);
  // Shorter values are padded to seven characters, so "1" gets six blanks and "14" gets five. A
  // longer one, such as the ten digits of cashLimit, is followed by a single blank.
  EXPECT_EQ(lines[0], "1      visitOdds: the police visit 1 night in N (0 or 1: every night)");
  EXPECT_EQ(lines[1], "game/");
  EXPECT_EQ(lines[4], "2147483647 cashLimit: most gold (0: no limit)");
  EXPECT_EQ(lines[5], "-1800000 experienceLimit: most experience (0: no limit)");
  EXPECT_EQ(lines[13], "14     jailTermMax: longest jail term in visit nights");
}

}  // namespace
}  // namespace brackwen
