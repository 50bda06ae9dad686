// What binds a block to its files: the directories by device and inode,
// the plan's game directory, and the names' checksum.
#include "app/night/night_game.h"

#include <gtest/gtest.h>

#include "support/record_builder.h"
#include "support/test_platform.h"

namespace brackwen {
namespace {

using test_support::PlayerFile;
using test_support::RecordBuilder;

TEST(NightGameTest, NamesTheDirectoriesAndThePlayerFile) {
  TestFileSystem files;
  files.WriteFile("game/player.dat", "");
  files.MakeDirectory("other");
  const std::optional<GameRecord> game = GameOf(files, "game", "game/player.dat");
  ASSERT_TRUE(game);
  FileIdentity other;
  ASSERT_TRUE(files.Identify("other", &other).ok());
  EXPECT_NE(game->directory, other);
  EXPECT_NE(game->directory, game->program);
  ASSERT_TRUE(game->players);
  // Written over in place it is the same file; made anew, another.
  files.WriteFile("game/player.dat", "x");
  EXPECT_EQ(GameOf(files, "game", "game/player.dat")->players, game->players);
  files.Delete("game/player.dat");
  files.WriteFile("game/player.dat", "");
  EXPECT_NE(GameOf(files, "game", "game/player.dat")->players, game->players);
  EXPECT_FALSE(GameOf(files, "missing"));
}

TEST(NightGameTest, TheGameDirectoryIsThatOfAFileOfTheGames) {
  std::vector<PlannedFile> plan(3);
  plan[0].path = "coptime.dat";
  plan[1].path = "MARRY.DAT";
  EXPECT_FALSE(GameDirectoryOf({plan[0], plan[1]}));
  plan[2].path = "/srv/game/lognow.txt";
  EXPECT_EQ(GameDirectoryOf(plan), std::optional<std::string>("/srv/game"));
}

TEST(NightGameTest, ARecordRemovedOrMovedChangesTheNamesSum) {
  const PlayerRecord ann = RecordBuilder("Ann"), bob = RecordBuilder("Bob");
  const std::uint32_t sum = NamesSumOf(PlayerFile({ann, bob, bob}));
  EXPECT_EQ(NamesSumOf(PlayerFile({ann, RecordBuilder("Bob").Gold(5), bob})), sum);
  EXPECT_NE(NamesSumOf(PlayerFile({ann, bob})), sum);
  EXPECT_NE(NamesSumOf(PlayerFile({bob, ann, bob})), sum);
}

}  // namespace
}  // namespace brackwen
