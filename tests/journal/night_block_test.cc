// A night's block read back: the player file's changes go with the write
// that follows them, the stamp is no game file, an undo's progress is
// gathered, and a day taken back whole may be played again.
#include "journal/night_block.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"

namespace brackwen {
namespace {

const NightFileNames kNames{"player.dat", "coptime.dat"};

JournalNight Block(std::vector<JournalRecord> records) {
  return JournalNight{NightRecord{4, "20240110", 0, std::nullopt, {}}, std::move(records), {}};
}

TEST(NightBlockTest, PlayerChangesGoWithTheWriteThatFollowsThem) {
  const JournalNight night = Block({
      ReplaceRecord{"coptime.dat", 25, 1, std::nullopt, std::nullopt},
      GoldRecord{1, -50, "Ann"},
      HoldingCreatedRecord{3, 7, "X"},
      ReplaceRecord{"game/PLAYER.DAT", 708, 9, std::nullopt, FileSum{true, 472, 8}},
      ReplacedRecord{"game/PLAYER.DAT"},
      GoldRecord{2, 20, "Bob"},
      PatchRecord{"game/player.dat", 472, 236, 5},
      AppendedRecord{"game/mail0.dat", 0, 10},  // its append never recorded: ignored
      AppendRecord{"game/mail0.dat", 0, 10, 6},
      AppendedRecord{"game/mail0.dat", 3, 10},
  });
  const NightWrites writes = WritesOf(night, kNames);
  EXPECT_TRUE(writes.any);
  EXPECT_TRUE(writes.replaced.empty());  // the stamp is no game file
  ASSERT_EQ(writes.players.size(), 2u);
  EXPECT_EQ(writes.playerPath, "game/player.dat");
  const PlayerGroup& whole = writes.players[0];
  EXPECT_TRUE(whole.whole && whole.proven);
  EXPECT_EQ(whole.gold, (std::vector<GoldRecord>{{1, -50, "Ann"}}));
  EXPECT_EQ(whole.created.size(), 1u);
  EXPECT_EQ(whole.from, (FileSum{true, 472, 8}));
  const PlayerGroup& patch = writes.players[1];
  EXPECT_FALSE(patch.whole || patch.proven);
  EXPECT_EQ(patch.at, 472u);
  EXPECT_EQ(patch.gold, (std::vector<GoldRecord>{{2, 20, "Bob"}}));
  const std::vector<Append>& appends = writes.texts.at("game/mail0.dat").appends;
  ASSERT_EQ(appends.size(), 1u);
  EXPECT_EQ(appends[0].at, 3u);
  EXPECT_EQ(appends[0].written, 10u);
}

TEST(NightBlockTest, ADayTakenBackWholeMayBePlayedAgain) {
  MemoryFileSystem files;
  auto journal = [&](bool complete) {
    const JournalNight night = Block({CreateRecord{"game/mail0.dat"},
                                      UndoBeginRecord{4, 1}, UndoEndRecord{4, complete}});
    files.WriteFile(kJournalFileName, JournalText({night}));
  };
  EXPECT_FALSE(DayWasUndone(files, "20240110", kNames));
  journal(true);
  EXPECT_TRUE(DayWasUndone(files, "20240110", kNames));
  EXPECT_FALSE(DayWasUndone(files, "20240111", kNames));
  journal(false);
  EXPECT_FALSE(DayWasUndone(files, "20240110", kNames));
  const UndoProgress progress = ProgressOf(Block({UndoBeginRecord{4, 1},
                                                  UndoStepRecord{4, "p", FileSum{}, FileSum{true, 1, 2}},
                                                  UndoDoneRecord{4, "q"}}));
  EXPECT_TRUE(progress.begun);
  EXPECT_FALSE(progress.ended);
  EXPECT_EQ(progress.changingTo.at("p"), (FileSum{true, 1, 2}));
  EXPECT_EQ(progress.done.count("q"), 1u);
}

}  // namespace
}  // namespace brackwen
