// The built program's night and --undo over the player file: a gameDir
// spelt without its final '/', a write-back made in place because a player
// logged on, an entry whose name stands where the night left it but whose
// record is another's, and a stale journal of a night written in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/exit_codes.h"
#include "journal/journal_file.h"
#include "journal/line_format.h"
#include "roster/player_record.h"
#include "roster/record_layout.h"
#include "support/busy_night.h"
#include "support/case_name.h"
#include "support/night_world.h"
#include "support/entry_in_place.h"
#include "support/paused_night.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"
#include "support/traced_run.h"

namespace brackwen {
namespace {

using test_support::ProcessEnd;
using test_support::ScratchWorld;

const std::vector<std::string> kNight = {"--seed=3", "MAINT"};

void PutSettings(const ScratchWorld& world, const std::string& gameDir) {
  Settings settings = test_support::BusyNight().Raid(2).Fines(100, 5000).settings();
  settings.gameDir = gameDir;
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
}

void MakeWorld(const ScratchWorld& world, const std::string& gameDir,
               const std::vector<PlayerRecord>& town) {
  PutSettings(world, gameDir);
  world.Put(gameDir + "player.dat", test_support::PlayerFile(town));
  world.Put(gameDir + "lognow.txt", "old news\r\n");
  world.Put(gameDir + "mail1.dat", "`2  An old letter for Bob\r\n");
}

void SetGold(const ScratchWorld& world, const std::string& players, std::size_t entry,
             std::int32_t gold) {
  test_support::EditEntryInPlace(world, players, entry,
                                 [&](PlayerRecord& record) { record.SetGold(gold); });
}

std::int32_t GoldOf(const ScratchWorld& world, const std::string& players, std::size_t entry) {
  return WholeRecords(world.Get(players)).at(entry - 1).gold();
}

void SetOnline(const ScratchWorld& world, const std::string& players, std::size_t entry,
               bool online) {
  test_support::EditEntryInPlace(world, players, entry, [&](PlayerRecord& record) {
    record.SetOnlineFlag(online ? 1 : 0);
  });
}

std::vector<std::int32_t> GoldsOf(const std::string& players) {
  std::vector<std::int32_t> golds;
  for (const PlayerRecord& record : WholeRecords(players)) golds.push_back(record.gold());
  return golds;
}

// The game's files: the program's own (lock, stamp, journal) left out.
ScratchWorld::Tree GameFilesOf(const ScratchWorld& world) {
  ScratchWorld::Tree tree = world.Files();
  for (const char* own : {"brackwen.lock", "coptime.dat", kJournalFileName}) tree.erase(own);
  return tree;
}

// The night, with entry `online` (from 1; 0: nobody) logging on once the
// night has loaded the player file; it logs off again after the night.
ProcessEnd RunNight(const ScratchWorld& world, const std::string& players, std::size_t online) {
  if (online == 0) return world.Run(BRACKWEN_BINARY, kNight);
  ProcessEnd end;
  const bool paused = test_support::RunPausedAtFirstFlush(
      world, BRACKWEN_BINARY, kNight, [&] { SetOnline(world, players, online, true); }, &end);
  EXPECT_TRUE(paused) << "the night never reached its first flush: " << end.out << end.err;
  SetOnline(world, players, online, false);
  return end;
}

struct GameDirRow {
  const char* label;
  const char* gameDir;
  std::size_t online;  // the entry that logs on during the night, from 1
  bool gameGivesGold;  // 777 to entry 1, between the night and the undo
};

class PlayerFileOfTheGameDirTest : public testing::TestWithParam<GameDirRow> {};

// A night, its --history, the game's turn, --undo: the world before the
// night plus exactly the game's edit.
TEST_P(PlayerFileOfTheGameDirTest, TheUndoGivesBackTheWorldBeforeTheNight) {
  const GameDirRow& row = GetParam();
  if (row.online != 0 && !test_support::StraceIsThere()) GTEST_SKIP() << "no strace";
  const std::string players = std::string(row.gameDir) + "player.dat";
  ScratchWorld world("brackwen-gamedir");
  MakeWorld(world, row.gameDir, test_support::BusyTown(3));
  ScratchWorld::Tree expected = GameFilesOf(world);
  const ProcessEnd night = RunNight(world, players, row.online);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  ASSERT_NE(world.Get(players), expected.at(players)) << "the night fined nobody";
  std::size_t mails = 0;
  for (const auto& [name, bytes] : GameFilesOf(world)) {
    const auto was = expected.find(name);
    const bool written = was == expected.end() || was->second != bytes;
    if (written && name.rfind(std::string(row.gameDir) + "mail", 0) == 0) ++mails;
  }
  ASSERT_GT(mails, 1u);

  const ProcessEnd history = world.Run(BRACKWEN_BINARY, {"--history"});
  EXPECT_EQ(history.exitCode, 0) << history.out << history.err;
  EXPECT_NE(history.out.find("  mails " + std::to_string(mails) + "  "), std::string::npos)
      << history.out;
  if (row.gameGivesGold) {
    SetGold(world, players, 1, GoldOf(world, players, 1) + 777);
    std::vector<PlayerRecord> records = WholeRecords(expected.at(players));
    records[0].SetGold(records[0].gold() + 777);
    expected[players] = test_support::PlayerFile(records);
  }
  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_TRUE(GameFilesOf(world) == expected) << undo.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlayerFileOfTheGameDirTest,
    testing::Values(GameDirRow{"no slash", "game", 0, false},
                    GameDirRow{"no slash, the game gives gold after", "game", 0, true},
                    GameDirRow{"no slash, written in place", "game", 2, false},
                    GameDirRow{"no slash, written in place, the game gives gold after", "game",
                               2, true},
                    GameDirRow{"a slash, written in place, the game gives gold after", "game/",
                               2, true}),
    [](const auto& info) { return test_support::CaseName(info.param.label); });

// Two players named Cid, entries 6 and 7, told apart by their second
// names; the first is fined, as are Ann and Dee. Entry 3 is the holding
// record, which the night renames.
std::vector<PlayerRecord> TownWithTwoCids() {
  std::vector<PlayerRecord> town = test_support::BusyTownOf({"Ann", "Bob", "Ed", "Dee", "Cid"});
  town.insert(town.begin() + 2, test_support::RecordBuilder("Rehab").Level(12));
  town[5].SetAltName("Cid of the Vale");
  town.push_back(test_support::RecordBuilder("Cid").AltName("Cid of the Hills").Level(1).Gold(10));
  return town;
}

struct SameNameRow {
  const char* label;
  // The game's edit, made alike on the records the night left and on
  // those before it.
  std::function<void(std::vector<PlayerRecord>&)> game;
  int exitCode;
  const char* says;
};

class MovedNameTest : public testing::TestWithParam<SameNameRow> {};

// An entry's gold comes back only while its record is the one the night
// changed; the game's own changes of it stay.
TEST_P(MovedNameTest, GoldComesBackOnlyToTheRecordTheNightChanged) {
  const SameNameRow& row = GetParam();
  ScratchWorld world("brackwen-movedname");
  world.Put("brackwen.cfg",
            test_support::SettingsFile(test_support::BusyNight().Fines(100, 5000).settings()));
  std::vector<PlayerRecord> expected = TownWithTwoCids();
  world.Put("game/player.dat", test_support::PlayerFile(expected));
  world.Put("game/lognow.txt", "");
  const ProcessEnd night = world.Run(BRACKWEN_BINARY, kNight);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  std::vector<PlayerRecord> records = WholeRecords(world.Get("game/player.dat"));
  ASSERT_EQ(records.size(), 7u);
  for (const std::size_t fined : {0, 4, 5}) {
    ASSERT_NE(records[fined].gold(), expected[fined].gold()) << records[fined].name();
  }
  ASSERT_EQ(records[6].gold(), 10);
  row.game(records);
  row.game(expected);
  world.Put("game/player.dat", test_support::PlayerFile(records));

  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(undo.exitCode, row.exitCode) << undo.out << undo.err;
  EXPECT_EQ(GoldsOf(world.Get("game/player.dat")), GoldsOf(test_support::PlayerFile(expected)));
  EXPECT_TRUE(world.Get("game/player.dat") == test_support::PlayerFile(expected)) << undo.out;
  EXPECT_NE(undo.out.find(row.says), std::string::npos) << undo.out;
}

// A journal from before the records' sums: its entries keep the proof
// they had (place, name, the names' sum).
TEST(MovedNameTest, AnOlderJournalWithoutTheRecordsSumsIsTakenBack) {
  ScratchWorld world("brackwen-movedname");
  world.Put("brackwen.cfg",
            test_support::SettingsFile(test_support::BusyNight().Fines(100, 5000).settings()));
  world.Put("game/player.dat", test_support::PlayerFile(TownWithTwoCids()));
  world.Put("game/lognow.txt", "");
  const ScratchWorld::Tree before = GameFilesOf(world);
  const ProcessEnd night = world.Run(BRACKWEN_BINARY, kNight);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  std::istringstream lines(world.Get(kJournalFileName));
  std::string older;
  std::size_t sums = 0;
  for (std::string line; std::getline(lines, line);) {
    std::string text(UnframeLine(line).value_or(line));
    const std::size_t at = text.rfind(" record ");
    if (text.rfind("gold ", 0) == 0 && at != std::string::npos) {
      text.erase(at);
      ++sums;
    }
    older += FrameLine(text);
  }
  ASSERT_EQ(sums, 3u) << world.Get(kJournalFileName);
  world.Put(kJournalFileName, older);
  std::filesystem::permissions(world.Path(kJournalFileName),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_write);
  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_TRUE(GameFilesOf(world) == before) << undo.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MovedNameTest,
    testing::Values(
        SameNameRow{"the game wrote nothing", [](std::vector<PlayerRecord>&) {}, 0,
                    "game/player.dat: gold given back to 3 entries"},
        // Every field but the names, unnamed bytes included.
        SameNameRow{"the game played the fined players",
                    [](std::vector<PlayerRecord>& r) {
                      for (const std::size_t k : {0, 4, 5}) {
                        r[k].SetGold(r[k].gold() + 5);
                        r[k].SetHitPoints(static_cast<std::int16_t>(r[k].hitPoints() - 3));
                        r[k].SetExperience(r[k].experience() + 40);
                        r[k].SetLevel(static_cast<std::int16_t>(r[k].level() + 1));
                        r[k].SetWeaponName("Long Sword");
                        r[k].SetArmorName("Chain Mail");
                        r[k].SetLodging(5);
                        for (std::size_t b = 72; b < record_layout::kRecordSize; b += 17) {
                          r[k].bytes()[b] ^= 0x5A;
                        }
                      }
                    },
                    0, "game/player.dat: gold given back to 3 entries"},
        // The other Cid stands in the fined one's place, the only Cid,
        // and no record is missing.
        SameNameRow{"the game deleted the fined Cid and a newcomer joined",
                    [](std::vector<PlayerRecord>& r) {
                      r.erase(r.begin() + 5);
                      r.push_back(test_support::RecordBuilder("Newcomer").Level(1).Gold(300));
                    },
                    kUndoLeftSomethingExitCode,
                    "entry 6 \"Cid\": not the record the night changed"},
        // Every name where the night left it: only the record tells.
        SameNameRow{"the fined Cid left and a new Cid took his place",
                    [](std::vector<PlayerRecord>& r) {
                      r[5] = test_support::RecordBuilder("Cid").AltName("Cid the Younger").Level(1)
                                 .Gold(50);
                    },
                    kUndoLeftSomethingExitCode,
                    "entry 6 \"Cid\": not the record the night changed"}),
    [](const auto& info) { return test_support::CaseName(info.param.label); });

void PutJournal(const ScratchWorld& world, const std::string& bytes) {
  world.Put(kJournalFileName, bytes);
  std::filesystem::permissions(world.Path(kJournalFileName),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_write);
}

// A night written in place, a copy of its journal, --undo, the game's gold
// for Cid as the night had left it, the copy put back, --undo again: the
// night's write of Cid's gold stands in the file once more, but the file
// is the first undo's, not the one the night wrote into.
TEST(InPlaceStaleJournalTest, ChangesNoByteAndSaysWhy) {
  if (!test_support::StraceIsThere()) GTEST_SKIP() << "no strace";
  ScratchWorld world("brackwen-stale-in-place");
  MakeWorld(world, "game/", test_support::BusyTown(3));
  const ProcessEnd night = RunNight(world, "game/player.dat", 2);
  ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
  ASSERT_NE(world.Get(kJournalFileName).find("\npatch game/player.dat"), std::string::npos);
  const std::int32_t finedCid = GoldOf(world, "game/player.dat", 3);
  const std::string copy = world.Get(kJournalFileName);
  const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  ASSERT_NE(GoldOf(world, "game/player.dat", 3), finedCid);
  SetGold(world, "game/player.dat", 3, finedCid);
  PutJournal(world, copy);
  const ScratchWorld::Tree before = GameFilesOf(world);

  const ProcessEnd again = world.Run(BRACKWEN_BINARY, {"--undo"});
  EXPECT_EQ(again.exitCode, kUndoLeftSomethingExitCode) << again.out << again.err;
  EXPECT_EQ(GoldOf(world, "game/player.dat", 3), finedCid) << again.out;
  EXPECT_TRUE(GameFilesOf(world) == before) << again.out;
  EXPECT_EQ(again.out.find("gold given back"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("game/player.dat: not the file the journal's last write of it left"),
            std::string::npos)
      << again.out;
}

// Two players of one name and the same names' bytes, the first fined in
// a night written in place. While the names stand where it left them the
// places prove both; once the game deleted the fined one and the other
// slid into his place, that one keeps his gold and is named.
TEST(InPlaceDeletedRecordTest, PlacesProveEntriesOnlyWhileNoRecordIsRemoved) {
  if (!test_support::StraceIsThere()) GTEST_SKIP() << "no strace";
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "entry 5 deleted" : "nothing deleted");
    ScratchWorld world("brackwen-deleted-in-place");
    world.Put("brackwen.cfg",
              test_support::SettingsFile(test_support::BusyNight().Fines(100, 5000).settings()));
    std::vector<PlayerRecord> town = test_support::BusyTownOf({"Ann", "Bob", "Ed", "Dee", "Cid"});
    town.push_back(test_support::RecordBuilder("Cid").Level(1).Gold(10));
    world.Put("game/player.dat", test_support::PlayerFile(town));
    world.Put("game/lognow.txt", "");
    const ScratchWorld::Tree before = GameFilesOf(world);
    const ProcessEnd night = RunNight(world, "game/player.dat", 2);
    ASSERT_EQ(night.exitCode, 0) << night.out << night.err;
    ASSERT_NE(world.Get(kJournalFileName).find("\npatch game/player.dat"), std::string::npos);
    std::string players = world.Get("game/player.dat");
    ASSERT_LT(WholeRecords(players)[4].gold(), 9000);
    ASSERT_EQ(WholeRecords(players)[5].gold(), 10);
    if (deleted) {
      players.erase(4 * record_layout::kRecordSize, record_layout::kRecordSize);
      world.Put("game/player.dat", players);
    }
    const ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
    if (!deleted) {
      EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
      EXPECT_TRUE(GameFilesOf(world) == before) << undo.out;
      continue;
    }
    EXPECT_EQ(undo.exitCode, kUndoLeftSomethingExitCode) << undo.out << undo.err;
    EXPECT_EQ(WholeRecords(world.Get("game/player.dat"))[4].gold(), 10) << undo.out;
    EXPECT_NE(undo.out.find("entry 5 \"Cid\": records were removed since the night"),
              std::string::npos)
        << undo.out;
  }
}

}  // namespace
}  // namespace brackwen
