// Journal lines whose checksums hold but which are no record: --history
// and --undo say the journal is damaged, where, and change nothing. The
// lines are written out as bytes, checksums included, as a forger or a
// bad disk would leave them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::RecordBuilder;

constexpr const char* kNight =
    "night 1 day 20240110 at 1798000000 seed 3 args 0 #9e67fa45\n";

struct DamagedCase {
  const char* name;
  std::string journal;
  std::vector<std::string> args;
  const char* damagedLine;  // what standard error names
};

std::vector<DamagedCase> DamagedCases() {
  return {
      // Once an abort (an uncaught out_of_range in the history's date).
      {"NightAlone", "night 5 #2c51e2e8\n", {"--history"}, "line 1"},
      // Once a segmentation fault (the end's kind read past its words).
      {"BareEnd", std::string(kNight) + "end #00fc33b1\n", {"--history"}, "line 2"},
      // Once a segmentation fault (the gold change read past its words).
      {"GoldWithoutItsChange",
       std::string(kNight) + "gold 1 #45257102\n" +
           "replace game/player.dat after 472 00000000 #19a6513b\n" +
           "replaced game/player.dat #9a5b8d58\n",
       {"--undo", "-n"},
       "line 2"},
      // Found by the fuzz target: two nights of one id shared an undo's
      // records.
      {"TwoNightsOfOneId",
       std::string(kNight) + kNight + "undo 1 begin at 9 #06690024\n",
       {"--undo"},
       "line 2"},
  };
}

class DamagedJournalTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedJournalTest, SaysWhereAndChangesNothing) {
  const DamagedCase& c = GetParam();
  NightWorld world;
  world.SetPlayers({RecordBuilder("Ann").Gold(100).Build(), RecordBuilder("Bob").Build()});
  world.files.WriteFile("brackwen.journal", c.journal);
  const auto before = test_support::Snapshot(world.files);
  EXPECT_EQ(world.Run(c.args), 81) << world.console.out << world.console.err;
  EXPECT_NE(world.console.err.find("brackwen.journal is damaged: " + std::string(c.damagedLine)),
            std::string::npos)
      << world.console.err;
  // The lock, which --undo takes before it reads the journal, is its own.
  auto after = test_support::Snapshot(world.files);
  after.erase("brackwen.lock");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Lines, DamagedJournalTest, testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackwen
