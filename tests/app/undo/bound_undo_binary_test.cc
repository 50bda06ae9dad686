// The built program's --undo where its journal is not the true story of
// the files beside it: a stale copy of its own, another install's, or a
// player file whose records the game removed. It changes no byte it cannot
// prove, names why, and ends with 80.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/exit_codes.h"
#include "journal/journal_file.h"
#include "roster/player_record.h"
#include "roster/record_layout.h"
#include "support/busy_night.h"
#include "support/case_name.h"
#include "support/night_world.h"
#include "support/entry_in_place.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

using test_support::ProcessEnd;
using test_support::ScratchWorld;

const std::vector<std::string> kNight = {"--seed=3", "MAINT"};

void MakeGame(const ScratchWorld& world, const std::string& dir) {
  world.Put(dir + "/player.dat", test_support::PlayerFile(test_support::BusyTown(3)));
  world.Put(dir + "/lognow.txt", "old news\r\n");
  world.Put(dir + "/mail1.dat", "`2  An old letter for Bob\r\n");
}

void MakeWorld(const ScratchWorld& world) {
  world.Put("brackwen.cfg", test_support::SettingsFile(
                                test_support::BusyNight().Raid(2).Fines(100, 5000).settings()));
  MakeGame(world, "game");
}

// Gold into an entry in place, as the game writes it: the file stays the
// same file.
void GameGivesGold(const ScratchWorld& world, std::size_t entry, std::int32_t gold) {
  test_support::EditEntryInPlace(world, "game/player.dat", entry,
                                 [&](PlayerRecord& record) { record.SetGold(gold); });
}

// Every file but the program's lock, which any run may make.
ScratchWorld::Tree FilesOf(const ScratchWorld& world) {
  ScratchWorld::Tree tree = world.Files();
  tree.erase("brackwen.lock");
  return tree;
}

void PutJournal(const ScratchWorld& world, const std::string& bytes) {
  world.Put(kJournalFileName, bytes);
  std::filesystem::permissions(world.Path(kJournalFileName),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_write);
}

struct StaleRow {
  const char* label;
  // Between the first undo and the stale journal's return: the game's turn.
  std::function<void(const ScratchWorld&)> game;
};

class StaleJournalTest : public testing::TestWithParam<StaleRow> {};

// A night, a copy of the journal, --undo, the copy put back, --undo again.
TEST_P(StaleJournalTest, ChangesNoByteAndSaysWhy) {
  ScratchWorld world("brackwen-stale");
  MakeWorld(world);
  const std::string players = world.Get("game/player.dat");
  const ProcessEnd night = world.Run(BRACKWEN_BINARY, kNight);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  ASSERT_NE(world.Get("game/player.dat"), players);
  const std::string copy = world.Get(kJournalFileName);
  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  GetParam().game(world);
  PutJournal(world, copy);
  const ScratchWorld::Tree before = FilesOf(world);

  const ProcessEnd again = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(again.exitCode, kUndoLeftSomethingExitCode) << again.out << again.err;
  ScratchWorld::Tree after = FilesOf(world);
  // Only the journal may change: it says the undo was partial.
  after[kJournalFileName] = before.at(kJournalFileName);
  EXPECT_TRUE(after == before) << again.out;
  EXPECT_EQ(again.out.find("gold given back"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("game/player.dat: "), std::string::npos) << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StaleJournalTest,
    testing::Values(StaleRow{"the game wrote nothing since", [](const ScratchWorld&) {}},
                    StaleRow{"the game gave gold since",
                             [](const ScratchWorld& w) { GameGivesGold(w, 2, 777); }}),
    [](const auto& info) { return test_support::CaseName(info.param.label); });

struct ForeignRow {
  const char* label;
  // From the world the night ran in, the world the undo runs in.
  std::function<void(const ScratchWorld& night, const ScratchWorld& undo)> make;
  const char* says;
};

class ForeignJournalTest : public testing::TestWithParam<ForeignRow> {};

TEST_P(ForeignJournalTest, ChangesNoByteAndSaysWhy) {
  ScratchWorld world("brackwen-night");
  MakeWorld(world);
  ScratchWorld other("brackwen-other");
  const ProcessEnd night = world.Run(BRACKWEN_BINARY, kNight);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  GetParam().make(world, other);
  const ScratchWorld::Tree before = FilesOf(other);

  const ProcessEnd undo = other.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(undo.exitCode, kUndoLeftSomethingExitCode) << undo.out << undo.err;
  EXPECT_TRUE(FilesOf(other) == before) << undo.out;
  EXPECT_NE(undo.out.find(GetParam().says), std::string::npos) << undo.out;
  EXPECT_EQ(undo.out.find("gold given back"), std::string::npos) << undo.out;
}

// The program's directory as the night left it, copied beside `game`.
void CopyProgramDirectory(const ScratchWorld& from, const ScratchWorld& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from.root())) {
    if (entry.is_regular_file()) {
      const std::string name = entry.path().filename().string();
      if (name == kJournalFileName) PutJournal(to, from.Get(name));
      else to.Put(name, from.Get(name));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ForeignJournalTest,
    testing::Values(
        ForeignRow{"the install copied beside another game with the same players",
                   [](const ScratchWorld& night, const ScratchWorld& undo) {
                     CopyProgramDirectory(night, undo);
                     MakeGame(undo, "game");
                   },
                   "another program directory"},
        ForeignRow{"the install copied with the game it played",
                   [](const ScratchWorld& night, const ScratchWorld& undo) {
                     CopyProgramDirectory(night, undo);
                     for (const char* name : {"player.dat", "lognow.txt", "mail1.dat"}) {
                       undo.Put(std::string("game/") + name, night.Get(std::string("game/") + name));
                     }
                   },
                   "another program directory"}),
    [](const auto& info) { return test_support::CaseName(info.param.label); });

// The same install pointed at another game directory of the same players.
TEST(ForeignJournalTest, AnotherGameDirectoryChangesNoByte) {
  ScratchWorld world("brackwen-moved");
  MakeWorld(world);
  const ProcessEnd night = world.Run(BRACKWEN_BINARY, kNight);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  MakeGame(world, "other");
  Settings settings = test_support::BusyNight().Raid(2).Fines(100, 5000).settings();
  settings.gameDir = "other/";
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
  const ScratchWorld::Tree before = FilesOf(world);
  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(undo.exitCode, kUndoLeftSomethingExitCode) << undo.out << undo.err;
  EXPECT_TRUE(FilesOf(world) == before) << undo.out;
  EXPECT_NE(undo.out.find("another game directory than"), std::string::npos) << undo.out;
}

// The game deletes fined entry 5; entry 6, of the same name, slides into
// its place and keeps his gold.
TEST(DeletedRecordTest, TheNamesakeInItsPlaceKeepsHisGoldAndIsNamed) {
  ScratchWorld world("brackwen-deleted");
  world.Put("brackwen.cfg",
            test_support::SettingsFile(test_support::BusyNight().Fines(100, 5000).settings()));
  std::vector<PlayerRecord> town = test_support::BusyTownOf({"Ann", "Bob", "Ed", "Dee", "Cid"});
  town.push_back(test_support::RecordBuilder("Cid").Level(1).Gold(10));
  world.Put("game/player.dat", test_support::PlayerFile(town));
  world.Put("game/lognow.txt", "");
  const ProcessEnd night = world.Run(BRACKWEN_BINARY, kNight);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  std::string players = world.Get("game/player.dat");
  ASSERT_LT(WholeRecords(players)[4].gold(), 9000);
  ASSERT_EQ(WholeRecords(players)[5].gold(), 10);
  players.erase(4 * record_layout::kRecordSize, record_layout::kRecordSize);
  world.Put("game/player.dat", players);
  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(undo.exitCode, kUndoLeftSomethingExitCode) << undo.out << undo.err;
  EXPECT_EQ(WholeRecords(world.Get("game/player.dat"))[4].gold(), 10) << undo.out;
  EXPECT_NE(undo.out.find("entry 5 \"Cid\": records were removed since the night"),
            std::string::npos)
      << undo.out;
}

// A journal from before blocks named their directories: its night is
// taken back on the files' own evidence, and the undo says so.
TEST(OlderJournalTest, ANightWithoutItsDirectoriesIsTakenBackAndSaysSo) {
  ScratchWorld world("brackwen-older");
  MakeWorld(world);
  const ScratchWorld::Tree before = FilesOf(world);
  const ProcessEnd night = world.Run(BRACKWEN_BINARY, kNight);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  std::istringstream lines(world.Get(kJournalFileName));
  std::string older;
  std::size_t dropped = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("game ", 0) == 0) {
      ++dropped;
      continue;
    }
    older += line + "\n";
  }
  ASSERT_EQ(dropped, 2u) << world.Get(kJournalFileName);
  PutJournal(world, older);
  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_NE(undo.out.find("names no directories"), std::string::npos) << undo.out;
  ScratchWorld::Tree after = FilesOf(world);
  for (const char* own : {kJournalFileName, "coptime.dat"}) after.erase(own);
  EXPECT_TRUE(after == before) << undo.out;
}

}  // namespace
}  // namespace brackwen
