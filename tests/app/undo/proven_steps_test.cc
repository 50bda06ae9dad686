// --undo proves each step before it takes it: gold goes back only to the
// entry the night changed, and a failure to look at a file is the run's
// error, whose step the next --undo finishes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/common/exit_codes.h"
#include "app/door/program.h"
#include "journal/journal_file.h"
#include "support/busy_night.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/player_logs_on.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::PlayerFile;
using test_support::RecordBuilder;
using Tree = std::map<std::string, std::string>;

Settings FineSettings() { return test_support::BusyNight().Fines(100, 5000).settings(); }

Tree GameFiles(const NightWorld& world) {
  Tree tree = test_support::Snapshot(world.files);
  for (const char* own : {"coptime.dat", "brackwen.lock", kJournalFileName}) tree.erase(own);
  return tree;
}

// Two players named Cid: the first rich enough for a fine, the second not.
std::vector<PlayerRecord> TwinTown() {
  std::vector<PlayerRecord> town = test_support::BusyTownOf({"Ann", "Bob", "Ed", "Dee", "Cid"});
  town.push_back(RecordBuilder("Cid").Level(1).Gold(10));
  town.push_back(RecordBuilder("Fay").Level(2).Gold(30));
  return town;
}

struct SameNameRow {
  const char* name;
  // What the game does to the records the night left (the last one the
  // holding record it made).
  std::function<void(std::vector<PlayerRecord>&)> game;
  int exitCode;
  // The gold of the entries from 5 on after the undo, and a line it says.
  std::vector<std::int32_t> goldFrom5;
  const char* says;
};

class SameNameTest : public testing::TestWithParam<SameNameRow> {};

TEST_P(SameNameTest, GoldGoesBackOnlyToTheEntryTheNightChanged) {
  const SameNameRow& row = GetParam();
  NightWorld world(FineSettings());
  world.SetPlayers(TwinTown());
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  std::vector<PlayerRecord> players = world.Players();
  ASSERT_LT(players[4].gold(), 9000) << "the first Cid is fined";
  ASSERT_EQ(players[5].gold(), 10) << "the second is not";
  row.game(players);
  world.files.WriteFile("game/player.dat", PlayerFile(players));
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), row.exitCode) << world.console.out << world.console.err;
  std::vector<std::int32_t> goldFrom5;
  for (std::size_t k = 4; k < world.Players().size(); ++k) {
    goldFrom5.push_back(world.Players()[k].gold());
  }
  EXPECT_EQ(goldFrom5, row.goldFrom5) << world.console.out;
  EXPECT_NE(world.console.out.find(row.says), std::string::npos) << world.console.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SameNameTest,
    testing::Values(
        // Every record where the night left it: the place proves it.
        SameNameRow{"EveryRecordInItsPlace", [](std::vector<PlayerRecord>&) {}, 0,
                    {9000, 10, 30}, "gold given back to"},
        // The fined Cid deleted: the other slides into his place.
        SameNameRow{"TheFinedEntryDeletedAndHisNamesakeInItsPlace",
                    [](std::vector<PlayerRecord>& p) { p.erase(p.begin() + 4); },
                    kUndoLeftSomethingExitCode, {10, 30, 0},
                    "entry 5 \"Cid\": records were removed since the night"},
        // A record before them deleted, one added behind: as many records,
        // other places; the two Cids' name proves nothing.
        SameNameRow{"ARecordBeforeDeletedAndOneAdded",
                    [](std::vector<PlayerRecord>& p) {
                      p.erase(p.begin());
                      p.push_back(RecordBuilder("Gus"));
                    },
                    kUndoLeftSomethingExitCode, {10, 30, 0, 0},
                    "entry 5 \"Cid\": that name is not unique"}),
    [](const auto& info) { return std::string(info.param.name); });

// The holding record renamed and paid, then a record behind it deleted:
// its gold change is in doubt, so its old name stays out with it, listed.
TEST(HoldingRecordTest, ItsNameAndItsGoldGoBackTogetherOrNotAtAll) {
  NightWorld world(test_support::BusyNight().Raid(2).Fines(100, 5000).Arrest(3).settings());
  world.SetPlayers({RecordBuilder("Rehabilitation").Level(12).Gold(7).Build(),
                    RecordBuilder("Ann").Level(3).Gold(100).Build(),
                    RecordBuilder("Bob").Level(4).Gold(200).Build()});
  ASSERT_EQ(world.Run({"--seed=3"}), 0) << world.console.err;
  std::vector<PlayerRecord> players = world.Players();
  ASSERT_EQ(players[0].name(), "X");
  ASSERT_NE(players[0].gold(), 7);
  const PlayerRecord holding = players[0];
  players.pop_back();
  world.files.WriteFile("game/player.dat", PlayerFile(players));
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), kUndoLeftSomethingExitCode) << world.console.out;
  ASSERT_EQ(world.Players().size(), 2u);
  EXPECT_EQ(world.Players()[0].name(), holding.name()) << world.console.out;
  EXPECT_EQ(world.Players()[0].gold(), holding.gold()) << world.console.out;
  EXPECT_NE(world.console.out.find("keeps the name \"X\""), std::string::npos)
      << world.console.out;
}

// A failure to open the player file for the last look before the rename.
TEST(FailureToLookTest, IsARunTimeErrorAndTheNextUndoFinishesTheStep) {
  NightWorld world(FineSettings());
  world.SetPlayers(test_support::BusyTown(3));
  world.SetNews("old news\r\n");
  const Tree before = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  const Tree night = GameFiles(world);

  FaultInjectionFileSystem faults(world.files);
  bool temporaryMade = false;
  FaultPlan plan;
  plan.dosError = 4;  // too many open files
  plan.failWhen = [&](const OperationRecord& op) {
    if (op.operation == FileOperation::kCreateTemporary &&
        op.path.find("player") != std::string::npos) {
      temporaryMade = true;
    }
    return temporaryMade && op.operation == FileOperation::kOpen && op.path == "game/player.dat";
  };
  faults.SetPlan(plan);
  Platform platform{faults, world.console, world.clock, world.process};
  world.console.out.clear();
  const int code = RunProgram(platform, {"--undo"});
  ASSERT_TRUE(faults.faultInjected());
  EXPECT_NE(code, 0);
  EXPECT_NE(code, kUndoLeftSomethingExitCode);
  EXPECT_EQ(world.console.out.find("changed while the undo ran"), std::string::npos)
      << world.console.out;
  EXPECT_NE(world.console.err.find("game/player.dat"), std::string::npos) << world.console.err;
  EXPECT_EQ(world.File("game/player.dat"), night.at("game/player.dat"));
  // No temporary is left beside it.
  for (const auto& [path, bytes] : GameFiles(world)) {
    EXPECT_TRUE(path.find("player") == std::string::npos || path == "game/player.dat") << path;
  }

  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find("finishing the undo that was stopped"), std::string::npos)
      << world.console.out;
  EXPECT_EQ(GameFiles(world), before) << world.console.out;
}

// The game gives a player gold while the undo writes the player file: just
// after the undo looked at it.
class GameWritesDuringTheUndo : public FileSystemWrapper {
 public:
  explicit GameWritesDuringTheUndo(MemoryFileSystem& memory)
      : FileSystemWrapper(memory), memory_(memory) {}
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override {
    if (!wrote_ && path.find("player") != std::string::npos) {
      wrote_ = true;
      memory_.WriteFile("game/player.dat", GiveGold(*memory_.ReadFile("game/player.dat")));
    }
    return FileSystemWrapper::CreateTemporary(path, mode, file);
  }
  static std::string GiveGold(const std::string& players) {
    std::vector<PlayerRecord> records = WholeRecords(players);
    records[1].SetGold(records[1].gold() + 5);
    return PlayerFile(records);
  }

 private:
  MemoryFileSystem& memory_;
  bool wrote_ = false;
};

TEST(PartialUndoTest, RunAgainTakesBackTheSameNightFirst) {
  NightWorld world(FineSettings());
  world.SetPlayers(test_support::BusyTown(3));
  world.SetNews("old news\r\n");
  const Tree first = GameFiles(world);
  world.process.now = 1704859200;
  ASSERT_EQ(world.Run({"--seed=3"}), 0) << world.console.err;
  const Tree second = GameFiles(world);
  world.clock.date = CalendarDate{2024, 1, 11};
  world.process.now = 1704945605;
  ASSERT_EQ(world.Run({"--seed=4"}), 0) << world.console.err;

  GameWritesDuringTheUndo game(world.files);
  Platform platform{game, world.console, world.clock, world.process};
  world.console.out.clear();
  EXPECT_EQ(RunProgram(platform, {"--undo"}), kUndoLeftSomethingExitCode) << world.console.out;
  EXPECT_NE(world.console.out.find("game/player.dat: changed while the undo ran"),
            std::string::npos)
      << world.console.out;
  EXPECT_NE(world.console.out.find("run --undo again; it takes back what this one left of this "
                                   "night first"),
            std::string::npos)
      << world.console.out;

  // As it says: the second night's gold comes back, the game's stays.
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_NE(world.console.out.find("(night 2, "), std::string::npos) << world.console.out;
  Tree expected = second;
  expected["game/player.dat"] = GameWritesDuringTheUndo::GiveGold(second.at("game/player.dat"));
  EXPECT_EQ(GameFiles(world), expected) << world.console.out;

  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_NE(world.console.out.find("(night 1, "), std::string::npos) << world.console.out;
  expected = first;
  expected["game/player.dat"] = GameWritesDuringTheUndo::GiveGold(first.at("game/player.dat"));
  EXPECT_EQ(GameFiles(world), expected) << world.console.out;
}

// The holding record renamed and paid in place: its gold comes back under
// the name the night gave it, then its old name.
TEST(InPlaceUndoTest, TheHoldingRecordGetsItsGoldBackBeforeItsName) {
  NightWorld world(test_support::BusyNight().Raid(2).Fines(100, 5000).Arrest(3).settings());
  world.SetPlayers({RecordBuilder("Ann").Level(3).Gold(100).Build(),
                    RecordBuilder("Rehabilitation").Level(12).Gold(7).Build()});
  const Tree before = GameFiles(world);
  test_support::PlayerLogsOn game(world.files, 0);
  Platform platform{game, world.console, world.clock, world.process};
  ASSERT_EQ(RunProgram(platform, {"--seed=3"}), 0) << world.console.err;
  ASSERT_NE(world.File(kJournalFileName).find("\npatched game/player.dat"), std::string::npos);
  ASSERT_EQ(world.Players()[1].name(), "X");
  ASSERT_NE(world.Players()[1].gold(), 7);
  test_support::PlayerLogsOn::SetOnline(world.files, 0, 0);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_EQ(GameFiles(world), before) << world.console.out;
}

}  // namespace
}  // namespace brackwen
