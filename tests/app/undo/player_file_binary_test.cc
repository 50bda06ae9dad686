// The built program's night and --undo over the player file: a gameDir
// spelt without its final '/', a write-back made in place because a player
// logged on, an entry whose name stands where the night left it but whose
// record is another's, and a stale journal of a night written in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
#include "support/paused_night.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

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

// Bytes written into a file in place, as the game writes: it stays the
// same file.
void WriteInPlace(const std::filesystem::path& path, std::size_t at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Int32Bytes(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

std::size_t At(std::size_t entry, std::size_t field) {
  return (entry - 1) * record_layout::kRecordSize + field;
}

void SetGold(const ScratchWorld& world, const std::string& players, std::size_t entry,
             std::int32_t gold) {
  WriteInPlace(world.Path(players), At(entry, record_layout::kGold), Int32Bytes(gold));
}

std::int32_t GoldOf(const ScratchWorld& world, const std::string& players, std::size_t entry) {
  return WholeRecords(world.Get(players)).at(entry - 1).gold();
}

void SetOnline(const std::filesystem::path& players, std::size_t entry, bool online) {
  WriteInPlace(players, At(entry, record_layout::kOnlineFlag), std::string(1, online ? 1 : 0));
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
      world, BRACKWEN_BINARY, kNight, [&] { SetOnline(world.Path(players), online, true); }, &end);
  EXPECT_TRUE(paused) << "the night never reached its first flush: " << end.out << end.err;
  SetOnline(world.Path(players), online, false);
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

}  // namespace
}  // namespace brackwen
