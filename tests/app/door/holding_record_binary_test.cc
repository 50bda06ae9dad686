// The built program over a full player file, night after night: a holding
// record, however an earlier night or the game left it, is found again, so
// the file neither grows nor fills up.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

using test_support::NumberedPlayers;
using test_support::PlayerFile;
using test_support::RecordBuilder;

constexpr std::size_t kRecord = 236;

struct NightsRow {
  const char* label;
  std::size_t players;         // numbered players in the file
  std::size_t holdingAt;       // the entry (from 0) replaced by `holding`
  PlayerRecord holding;
  PlayerRecord holdingAfter;   // that entry after the first night
  std::size_t recordsAfter;    // the file's records after either night
};

void PrintTo(const NightsRow& row, std::ostream* out) { *out << row.label; }

class HoldingRecordNightsTest : public testing::TestWithParam<NightsRow> {};

TEST_P(HoldingRecordNightsTest, TwoNightsFindTheSameHoldingRecord) {
  const NightsRow& row = GetParam();
  test_support::ScratchWorld world("brackwen-holding");
  world.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
  world.Put("game/lognow.txt", "");
  std::vector<PlayerRecord> players = NumberedPlayers(row.players);
  players[row.holdingAt] = row.holding;
  world.Put("game/player.dat", PlayerFile(players));

  const test_support::ProcessEnd first = world.Run(BRACKWEN_BINARY, {"--seed=0"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const std::string afterFirst = world.Get("game/player.dat");
  EXPECT_EQ(afterFirst.size(), row.recordsAfter * kRecord);
  players[row.holdingAt] = row.holdingAfter;
  EXPECT_EQ(afterFirst.substr(0, row.players * kRecord), PlayerFile(players));

  // The next night, as the game leaves the file: not one byte changes.
  const test_support::ProcessEnd second = world.Run(BRACKWEN_BINARY, {"-f", "--seed=0"});
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find("too many players"), std::string::npos) << second.out;
  EXPECT_EQ(world.Get("game/player.dat"), afterFirst);
}

const PlayerRecord kRehabilitation = RecordBuilder("Rehabilitation").Level(12).Gold(7);
// "Rehabilitation" renamed "X", by the game or a night: "ehabilitation"
// stays behind the new name.
const PlayerRecord kRenamed = RecordBuilder("Rehabilitation").Level(12).Gold(7).Name("X");
// Not the rest of "Rehabilitation" behind the "X": an ordinary player.
const PlayerRecord kOtherX = RecordBuilder("Rehabilitatio").Level(12).Name("X");

INSTANTIATE_TEST_SUITE_P(
    Rows, HoldingRecordNightsTest,
    testing::Values(
        NightsRow{"renamed by the first night, 150 records", 150, 3, kRehabilitation, kRenamed,
                  150},
        NightsRow{"renamed by the game, last of 150", 150, 149, kRenamed, kRenamed, 150},
        NightsRow{"renamed by the game, 149 records", 149, 0, kRenamed, kRenamed, 149},
        NightsRow{"an X of another name gets a holding record", 149, 5, kOtherX, kOtherX, 150}),
    [](const auto& info) { return test_support::CaseName(info.param.label); });

}  // namespace
}  // namespace brackwen
