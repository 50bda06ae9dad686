// A night's block read back: the player file's changes go with the write
// that follows them, the stamp is no game file, an undo's progress is
// gathered, and a day taken back whole may be played again.
#include "journal/night_block.h"

#include <gtest/gtest.h>

#include "journal/line_format.h"
#include "platform/memory_platform.h"

namespace brackwen {
namespace {

// Builds one-night journals from hand-written records and checks what is concluded from them.
// WritesOf and ProgressOf are asked about a night in memory, the first grouping its writes and the
// second gathering an undo. The questions about a day go through a MemoryFileSystem holding the
// night's text, so parsing, damage and the stamp file on disk take part in the answer. The names
// here tell those calls which file is the player file and which is the stamp.
const NightFileNames kNames{"player.dat", "coptime.dat"};

// The night is fixed as id 4 on 20240110, without seed or arguments. Undo records below name night
// 4 to belong to it, and 20240111 serves as a day the journal has no night for.
JournalNight Block(std::vector<JournalRecord> records) {
  return JournalNight{NightRecord{4, "20240110", 0, std::nullopt, {}}, std::move(records), {}};
}

TEST(NightBlockTest, PlayerChangesGoWithTheWriteThatFollowsThem) {
  // Gold and holding records name no file, so their place in the list decides their group: those
  // in front of the replace go with it, and Bob's change, behind the replaced record, goes with
  // the patch. Reordering these lines changes what is expected below.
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
  // The replace spells the path in capitals and the patch does not, yet both count as writes to
  // one player file.
  EXPECT_EQ(writes.playerPath, "game/player.dat");
  const PlayerGroup& whole = writes.players[0];
  // The replaced record behind the replace proves it; the patch has no patched record, so its
  // group below stays unproven.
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
  // The append was announced at 0, but its appended record says 3, and that later position is the
  // one kept.
  EXPECT_EQ(appends[0].at, 3u);
  EXPECT_EQ(appends[0].written, 10u);
}

TEST(NightBlockTest, ADayTakenBackWholeMayBePlayedAgain) {
  MemoryFileSystem files;
  // The undo names the block's own id, and only the flag in its end record varies between calls.
  auto journal = [&](bool complete) {
    const JournalNight night = Block({CreateRecord{"game/mail0.dat"},
                                      UndoBeginRecord{4, 1}, UndoEndRecord{4, complete}});
    files.WriteFile(kJournalFileName, JournalText({night}));
  };
  // No journal has been written yet, so there is no undo to find.
  EXPECT_FALSE(DayWasUndone(files, "20240110", kNames));
  journal(true);
  EXPECT_TRUE(DayWasUndone(files, "20240110", kNames));
  EXPECT_FALSE(DayWasUndone(files, "20240111", kNames));
  // A partial end keeps the day, just as a missing undo does.
  journal(false);
  EXPECT_FALSE(DayWasUndone(files, "20240110", kNames));
  // With no end record the undo is begun but not ended. The step yields its second sum, the state
  // p was being changed to, and q counts as done although its record holds no file identity.
  const UndoProgress progress = ProgressOf(Block({UndoBeginRecord{4, 1},
                                                  UndoStepRecord{4, "p", FileSum{}, FileSum{true, 1, 2}},
                                                  UndoDoneRecord{4, "q", std::nullopt}}));
  EXPECT_TRUE(progress.begun);
  EXPECT_FALSE(progress.ended);
  EXPECT_EQ(progress.changingTo.at("p"), (FileSum{true, 1, 2}));
  EXPECT_EQ(progress.done.count("q"), 1u);
}


// A day whose night was stopped before its first write to a game file may
// be played again; whatever the journal cannot vouch for keeps the day.
struct WroteNothingCase {
  const char* name;
  std::vector<JournalRecord> records;
  // What coptime.dat holds when the question is asked; empty means the file is not written at all.
  std::string stampNow;
  bool wroteNothing;
  std::string journalTail = "";  // bytes behind the journal's text
};

std::vector<WroteNothingCase> WroteNothingCases() {
  const std::string writing = "20240110\r\n0\r\nwriting the game's files\r\n";
  const FileSum sum = SumOfBytes(writing);
  // Has the size and checksum of `writing`, so the stamp on disk can be matched to it even where
  // no replaced record follows.
  const ReplaceRecord stamp{"coptime.dat", sum.size, sum.crc, "old", std::nullopt};
  // An earlier stamp write whose sum does not fit the stamp on disk; the later one in the same
  // block must be what counts.
  const ReplaceRecord started{"coptime.dat", 3, 4, "old", std::nullopt};
  return {
      {"OnlyTheStamp", {started, ReplacedRecord{"coptime.dat"}, stamp, ReplacedRecord{"COPTIME.DAT"}},
       writing, true},
      {"StoppedInTheMiddleOfTheStampsRecords", {stamp}, writing, true},
      {"AnEndWithNothingWritten", {stamp, EndRecord{"runtime-error", 5, true, 0, 0}}, writing, true},
      {"ATornLineBehind", {stamp}, writing, true, "append game/lognow.txt at 3 len"},
      // Its record comes before the write: the write may have reached it.
      {"AnAppendBegun", {stamp, AppendRecord{"game/lognow.txt", 3, 40, 9}}, writing, false},
      {"AnAppendDone",
       {stamp, AppendRecord{"game/lognow.txt", 3, 40, 9}, AppendedRecord{"game/lognow.txt", 3, 40}},
       writing, false},
      {"AMailFileMade", {stamp, CreateRecord{"game/mail0.dat"}}, writing, false},
      {"APlayerChange", {stamp, GoldRecord{1, -5, "Ann"}}, writing, false},
      {"APatchBegun", {stamp, PatchRecord{"game/player.dat", 0, 4, 1}}, writing, false},
      {"RoswensFile", {stamp, ReplaceRecord{"marry.dat", 3, 1, "", std::nullopt}}, writing, false},
      {"AStampTheBlockDidNotWrite", {stamp}, "20240110\r\n0\r\nedited\r\n", false},
      {"NoStampInTheBlock", {}, writing, false},
      {"NoStampFile", {stamp}, "", false},
  };
}

TEST(NightBlockTest, ADayWhoseNightWroteNoGameFileMayBePlayedAgain) {
  for (const WroteNothingCase& c : WroteNothingCases()) {
    SCOPED_TRACE(c.name);
    // A new file system for each case, so no stamp from the case before can stand in for a missing
    // one.
    MemoryFileSystem files;
    files.WriteFile(kJournalFileName, JournalText({Block(c.records)}) + c.journalTail);
    if (!c.stampNow.empty()) files.WriteFile("coptime.dat", c.stampNow);
    EXPECT_EQ(DayWroteNothing(files, "20240110", kNames), c.wroteNothing);
    EXPECT_FALSE(DayWroteNothing(files, "20240111", kNames));
  }
}

TEST(NightBlockTest, AJournalThatIsMissingOrDamagedVouchesForNothing) {
  const std::string writing = "20240110\r\n0\r\nwriting the game's files\r\n";
  const FileSum sum = SumOfBytes(writing);
  const std::string text =
      JournalText({Block({ReplaceRecord{"coptime.dat", sum.size, sum.crc, "", std::nullopt}})});
  MemoryFileSystem files;
  files.WriteFile("coptime.dat", writing);
  EXPECT_FALSE(DayWroteNothing(files, "20240110", kNames));
  files.WriteFile(kJournalFileName, text);
  // The undamaged journal must vouch for the day first; otherwise the refusals below would prove
  // nothing about the damage.
  ASSERT_TRUE(DayWroteNothing(files, "20240110", kNames));
  // A line that checks but is no record, and one torn in the middle.
  for (const std::string& damage :
       {FrameLine("appended game/lognow.txt somewhere"), std::string("append x #00000000\n")}) {
    SCOPED_TRACE(damage);
    // The end record puts the damage in the middle of the journal. A torn line at the very end is
    // tolerated, as the case ATornLineBehind shows, so without this record the second line would
    // test less.
    files.WriteFile(kJournalFileName, text + damage +
                                          RecordLine(EndRecord{"no-visit", 0, false, 0, 0}));
    EXPECT_FALSE(DayWroteNothing(files, "20240110", kNames));
  }
}

}  // namespace
}  // namespace brackwen
