/*
 * Checks the generated sample worlds, which come as a map from path to file bytes. Most tests
 * parse the player records straight from that map; those that need settings or a whole night first
 * copy it into a memory file system. The seeds are fixed and the same options give the same world,
 * so the bounds on counts give the same result on every run.
 */
#include "tools/sample_world.h"

#include <gtest/gtest.h>

#include <set>

#include "app/door/program.h"
#include "settings/settings.h"
#include "platform/memory_platform.h"
#include "support/test_platform.h"
#include "roster/player_record.h"
#include "support/text_lines.h"

namespace brackwen {
namespace {

// Either spelling marks a holding record. Such a record takes one of the places asked for, so the
// counts of ordinary players have to leave it out.
bool IsHolding(const PlayerRecord& record) {
  return record.name() == "Rehab" || record.name() == "Rehabilitation";
}

void Load(MemoryFileSystem& files, const std::map<std::string, std::string>& world) {
  for (const auto& [path, contents] : world) files.WriteFile(path, contents);
}

TEST(SampleWorldTest, HoldsTheFilesANightNeedsWithPlayersTheNightTakes) {
  for (const std::size_t players : {1u, 2u, 12u, 40u, 150u}) {
    for (std::uint32_t seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE(std::to_string(players) + " players, seed " + std::to_string(seed));
      const auto world = MakeSampleWorld({players, seed});
      MemoryFileSystem files;
      Load(files, world);
      // The settings come from the world's own files, so Load has to run first.
      const Settings settings = LoadSettings(files);
      EXPECT_EQ(settings.gameDir, "game/");
      // Each record takes 236 bytes, so 12 players make 2832. A wrong size ends the test here,
      // before the records are parsed.
      ASSERT_EQ(world.at("game/player.dat").size(), players * 236);
      std::set<std::string> names;
      for (const PlayerRecord& record : WholeRecords(world.at("game/player.dat"))) {
        // The insert reports false for a name already in the set, which is how a duplicate shows.
        EXPECT_TRUE(names.insert(record.name()).second) << record.name();
        EXPECT_LE(record.name().size(), 20u);
        EXPECT_EQ(record.onlineFlag(), 0);
        EXPECT_NE(record.statusByte(), 5);
      }
      EXPECT_FALSE(world.at("game/lognow.txt").empty());
      EXPECT_FALSE(world.at("game/logold.txt").empty());
      // The whole night runs to its end on it, a full file included.
      MemoryConsole console;
      FixedClock clock(CalendarDate{2024, 3, 1});
      MemoryProcess process;
      Platform platform{files, console, clock, process};
      EXPECT_EQ(RunProgram(platform, {"--seed=" + std::to_string(seed), "MAINT"}), 0)
          << console.out;
      // An exit code of 0 would also fit a night that did nothing, so the player file must differ
      // as well.
      EXPECT_NE(*files.ReadFile("game/player.dat"), world.at("game/player.dat"));
    }
  }
}

TEST(SampleWorldTest, TheSameOptionsGiveTheSameWorld) {
  EXPECT_EQ(MakeSampleWorld({30, 7}), MakeSampleWorld({30, 7}));
  EXPECT_NE(MakeSampleWorld({30, 7}), MakeSampleWorld({30, 8}));
}

TEST(SampleWorldTest, NamesOverlapAndSomeUseTheGamesCodePage) {
  const auto records = WholeRecords(MakeSampleWorld({12, 1}).at("game/player.dat"));
  std::set<std::string> names;
  for (const auto& record : records) names.insert(record.name());
  EXPECT_TRUE(names.count("Bob") && names.count("Bobby"));
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
    // Where char is signed, bytes above 127 are negative, and without the cast the comparison
    // would never hold.
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
  }));
}

TEST(SampleWorldTest, NowAndThenALodgerOrAHoldingRecordAndAlwaysOneWhenFull) {
  int withHolding = 0;
  int withLodger = 0;
  const int worlds = 20;
  for (int seed = 0; seed < worlds; ++seed) {
    const auto world = MakeSampleWorld({40, static_cast<std::uint32_t>(seed)});
    const auto records = WholeRecords(world.at("game/player.dat"));
    // Adds 0 or 1 for each world, so the totals count worlds and not records.
    withHolding += std::any_of(records.begin(), records.end(), IsHolding);
    withLodger += std::any_of(records.begin(), records.end(),
                              [](const PlayerRecord& r) { return r.lodging() == 5; });
  }
  EXPECT_GT(withHolding, 0);
  // Together with the check above, some of the 20 worlds must have a holding record and some must
  // have none.
  EXPECT_LT(withHolding, worlds);
  EXPECT_GT(withLodger, 0);
  for (std::uint32_t seed = 0; seed < 10; ++seed) {
    const auto records = WholeRecords(MakeSampleWorld({150, seed}).at("game/player.dat"));
    // At 150 players there must be exactly one holding record, whatever the seed.
    EXPECT_EQ(std::count_if(records.begin(), records.end(), IsHolding), 1) << seed;
  }
}

TEST(SampleWorldTest, StatsSpreadAroundTheLimits) {
  const auto world = MakeSampleWorld({150, 3});
  MemoryFileSystem files;
  Load(files, world);
  const Settings settings = LoadSettings(files);
  struct Limit {
    const char* name;
    std::int64_t limit;
    // Returning 64 bits lets fields of different widths be compared with one kind of limit.
    std::function<std::int64_t(const PlayerRecord&)> value;
  };
  const std::vector<Limit> limits = {
      {"hit points", settings.hitLimit, [](const PlayerRecord& r) { return r.hitPoints(); }},
      {"gold", settings.cashLimit, [](const PlayerRecord& r) { return r.gold(); }},
      {"experience", settings.experienceLimit, [](const PlayerRecord& r) { return r.experience(); }},
      {"defense", settings.defenseLimit, [](const PlayerRecord& r) { return r.defense(); }},
      {"strength", settings.strengthLimit, [](const PlayerRecord& r) { return r.strength(); }}};
  const auto records = WholeRecords(world.at("game/player.dat"));
  for (const Limit& limit : limits) {
    const auto over = std::count_if(records.begin(), records.end(), [&](const PlayerRecord& r) {
      // A value equal to its limit is not over it.
      return !IsHolding(r) && limit.value(r) > limit.limit;
    });
    EXPECT_GT(over, 0) << limit.name;
    EXPECT_LT(over, 40) << limit.name;
  }
}

TEST(SampleWorldTest, NewsNamesAttacksOnMinorsAndSelfDefence) {
  const auto world = MakeSampleWorld({40, 2});
  MemoryFileSystem files;
  Load(files, world);
  const Settings settings = LoadSettings(files);
  std::map<std::string, std::int16_t> levels;
  // Levels are looked up by name, which works because names in a world do not repeat.
  for (const auto& record : WholeRecords(world.at("game/player.dat"))) {
    levels[record.name()] = record.level();
  }
  int attacksOnMinors = 0;
  int selfDefence = 0;
  for (const std::string file : {"game/lognow.txt", "game/logold.txt"}) {
    for (const std::string& line : test_support::SplitLines(world.at(file), "\r\n")) {
      if (line.find("self d") != std::string::npos) ++selfDefence;
      // "`2  A `0attacked `2B `0in the forest and won."
      const std::size_t attacked = line.find(" `0attacked `2");
      if (attacked == std::string::npos) continue;
      // Skips the four characters of colour code and spaces before the attacker. In "`2  Bob
      // `0attacked `2Bobby `0in" the marker is found at 7, so the name is the 3 characters from 4.
      const std::string a = line.substr(4, attacked - 4);
      // The marker is 14 characters long, so in that line the second name starts at 21 and ends
      // before the next colour code at 26.
      const std::size_t from = attacked + 14;
      const std::string b = line.substr(from, line.find(" `0", from) - from);
      // Only an attacker more than the allowed gap above the other counts; a lower attacker gives
      // a negative difference. A name missing from the player file makes at() throw, which fails
      // the test.
      if (levels.at(a) - levels.at(b) > settings.minorLevelGap) ++attacksOnMinors;
    }
  }
  EXPECT_GT(attacksOnMinors, 0);
  EXPECT_GT(selfDefence, 0);
}

}  // namespace
}  // namespace brackwen
