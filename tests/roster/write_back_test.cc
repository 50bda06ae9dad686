/*
 * Runs the write-back of a night's roster over in-memory files and checks the outcome it reports,
 * the bytes it leaves and the names left in the file system. The tests share one path: write
 * player.dat, load it into a Roster, then hand that roster to WriteBackRoster or to
 * RosterWriteBack::Prepare, in some cases after changing gold in it. Where the game has to
 * interfere, GameAtTheReRead sits between the write-back and the memory files and edits player.dat
 * at a chosen open. The roster is loaded before that edit, so the write-back meets a file that
 * differs from what the night started with.
 */
#include "roster/write_back.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "support/test_platform.h"
#include "platform/replace_file.h"
#include "roster/record_layout.h"
#include "support/error_of.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::ErrorOf;
using test_support::PlayerFile;
using test_support::RecordBuilder;
using test_support::RecordBytes;

namespace layout = record_layout;

constexpr const char* kGameDir = "game/";
constexpr const char* kPlayerPath = "game/player.dat";

// The game, writing player.dat at the worst moment: just before the
// write-back reads it again (the first read-write open of it once its
// temporary exists). `everyRead` keeps writing at every read after.
class GameAtTheReRead : public FileSystemWrapper {
 public:
  // The same file system is passed on twice: the base class forwards ordinary calls to it, while
  // memory_ keeps its concrete type for the edit. An empty `edit` is allowed and leaves the file
  // alone.
  GameAtTheReRead(MemoryFileSystem& memory, std::function<void(MemoryFileSystem&)> edit,
                  bool everyRead = false)
      : FileSystemWrapper(memory), memory_(memory), edit_(std::move(edit)),
        everyRead_(everyRead) {}

  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override {
    // Opens of player.dat before the temporary exists go through untouched, so the edit cannot
    // slip in while the write-back is still making its first copy.
    if (path == TemporaryNameOf(kPlayerPath)) armed_ = true;
    return target().CreateTemporary(path, mode, file);
  }
  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    if (armed_ && path == kPlayerPath && mode == OpenMode::kReadWrite) {
      // The edit gets the wrapped file system, not this object. GameWrites opens player.dat
      // read-write itself, and through this wrapper that open would come back here while armed_ is
      // still set.
      if (edit_) edit_(memory_);
      armed_ = everyRead_;
      // Counted even when there is no edit to run, so the "no change" case can also expect exactly
      // one re-read.
      ++edits;
    }
    return target().Open(path, mode, file);
  }

  int edits = 0;

 private:
  MemoryFileSystem& memory_;
  std::function<void(MemoryFileSystem&)> edit_;
  bool everyRead_;
  bool armed_ = false;
};

// Vector places count from 0 and roster entries from 1: Ann is players[0] and roster.entry(1).
// With three players, a holding record made by the roster becomes entry 4.
std::vector<PlayerRecord> Players() {
  return {RecordBuilder("Ann").Level(2).Gold(1000).Build(),
          RecordBuilder("Bob").Level(3).Gold(50).Build(),
          RecordBuilder("Cy").Level(1).Gold(7).Build()};
}

// The game's edit of its own records, written into its open file.
std::function<void(MemoryFileSystem&)> GameWrites(std::vector<PlayerRecord> records) {
  // The records are captured by copy, so the function stays usable after the caller's vector is
  // gone. The ASSERT macros need a function returning void and leave only this lambda when they
  // fail, not the test that runs it.
  return [records](MemoryFileSystem& memory) {
    std::unique_ptr<File> file;
    ASSERT_TRUE(memory.Open(kPlayerPath, OpenMode::kReadWrite, &file).ok());
    const std::string bytes = PlayerFile(records);
    ASSERT_TRUE(file->Write(bytes).ok());
    // Writing over an open file does not shorten it. When the game removes an entry, the cut here
    // drops the old last record, which would otherwise stay behind the new ones.
    ASSERT_TRUE(file->Truncate(bytes.size()).ok());
    ASSERT_TRUE(file->Close().ok());
  };
}

struct HostChange {
  const char* label;
  bool holdingInFile;      // "Rehab" among the players, or made tonight
  std::function<std::vector<PlayerRecord>(std::vector<PlayerRecord>)> game;  // nullptr: none
  WriteBackHow how;
  // The file the night should leave, from the game's records (nothing on a
  // conflict: the game's file stays).
  std::function<std::vector<PlayerRecord>(std::vector<PlayerRecord>)> expected;
  const char* conflictNames;  // a word the conflict line must hold
};

// Tonight: Ann fined 300, Bob given 20, Cy untouched; a holding record made.
void PlayTheNight(Roster& roster) {
  // The night's effect is a difference as well as a value: Ann goes from 1000 to 700 and Bob from
  // 50 to 70. The merge cases below expect -300 and +20 on top of whatever gold the game wrote.
  roster.entry(1).SetGold(roster.entry(1).gold() - 300);
  roster.entry(2).SetGold(roster.entry(2).gold() + 20);
}

TEST(WriteBackTest, TheGamesChangesAtTheReReadAreKept) {
  const PlayerRecord holding = RecordBuilder("Rehab").Level(12).Build();
  const HostChange cases[] = {
      {"no change", false, nullptr, WriteBackHow::kReplaced,
       [](auto r) {
         r[0].SetGold(700);
         r[1].SetGold(70);
         return r;
       },
       ""},
      {"a gold change: the night's change goes on top of the game's", false,
       [](auto r) {
         r[0].SetGold(5000);  // Ann won 4000 in the game tonight
         r[2].SetGold(9);
         return r;
       },
       WriteBackHow::kMerged,
       [](auto r) {
         // 5000 from the game less the fine of 300 gives 4700; putting back the night's own 700
         // would lose Ann's win. Cy was not touched by the night, so the game's 9 stands.
         r[0].SetGold(4700);
         r[1].SetGold(70);
         r[2].SetGold(9);
         return r;
       },
       ""},
      {"a gain that would run over is clamped once", false,
       [](auto r) {
         // Bob's gain of 20 on top of this would pass the largest 32-bit value by 15, so the
         // merged gold stops at that maximum instead of wrapping to a negative number.
         r[1].SetGold(std::numeric_limits<std::int32_t>::max() - 5);
         return r;
       },
       WriteBackHow::kMerged,
       [](auto r) {
         r[0].SetGold(700);
         r[1].SetGold(std::numeric_limits<std::int32_t>::max());
         return r;
       },
       ""},
      {"an on-line byte: written in place", false,
       [](auto r) {
         // One player's flag decides how the whole file is written: Cy is on line, yet Ann's and
         // Bob's changes go in place too.
         r[2].bytes()[layout::kOnlineFlag] = 1;
         r[2].SetGold(8);
         return r;
       },
       WriteBackHow::kInPlace,
       [](auto r) {
         r[0].SetGold(700);
         r[1].SetGold(70);
         r[2].bytes()[layout::kOnlineFlag] = 1;
         r[2].SetGold(8);
         return r;
       },
       ""},
      {"an appended player stays behind the night's records", true,
       [](auto r) {
         r.push_back(RecordBuilder("Dee").Level(1).Gold(3).Build());
         return r;
       },
       WriteBackHow::kMerged,
       [](auto r) {
         r[0].SetGold(700);
         r[1].SetGold(70);
         r.push_back(RecordBuilder("Dee").Level(1).Gold(3).Build());
         return r;
       },
       ""},
      {"an appended player and a holding record made tonight", false,
       [](auto r) {
         // Dee now stands in entry 4, the place where the night put its new holding record. In the
         // case before, the holding record was already in the file, so Dee came behind it and no
         // place was claimed twice.
         r.push_back(RecordBuilder("Dee").Level(1).Gold(3).Build());
         return r;
       },
       WriteBackHow::kConflict, nullptr, "holding record"},
      {"a renamed entry", false,
       [](auto r) {
         r[1].SetName("Rob");
         return r;
       },
       WriteBackHow::kConflict, nullptr, "\"Bob\" and is now \"Rob\""},
      {"a removed entry", true,
       [](auto r) {
         // With the holding record in the file, the last entry is "Rehab", so that is the one
         // removed here.
         r.pop_back();
         return r;
       },
       WriteBackHow::kConflict, nullptr, "are gone"},
  };
  for (const HostChange& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<PlayerRecord> players = Players();
    if (c.holdingInFile) players.push_back(holding);
    MemoryFileSystem memory;
    memory.WriteFile(kPlayerPath, PlayerFile(players));
    Roster roster;
    ASSERT_EQ(LoadRoster(memory, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
    PlayTheNight(roster);
    // Worked out from the records as they were on disk, without the night's changes, because the
    // game knows nothing of those.
    const std::vector<PlayerRecord> game = c.game ? c.game(players) : players;

    GameAtTheReRead seam(memory, c.game ? GameWrites(game) : nullptr);
    // A session of the game holds the file open all night.
    std::unique_ptr<File> session;
    ASSERT_TRUE(memory.Open(kPlayerPath, OpenMode::kRead, &session).ok());
    const WriteBackResult result = WriteBackRoster(seam, GamePaths(kGameDir), roster);
    EXPECT_EQ(seam.edits, 1);
    EXPECT_EQ(result.how, c.how) << result.conflict;
    const std::string now = *memory.ReadFile(kPlayerPath);
    if (c.how == WriteBackHow::kConflict) {
      EXPECT_EQ(now, PlayerFile(game)) << "the game's file was not left alone";
      EXPECT_NE(result.conflict.find(c.conflictNames), std::string::npos) << result.conflict;
    } else {
      std::string expected = PlayerFile(c.expected(players));
      // A holding record made tonight is the roster's last entry and follows everything else in
      // the file. Its bytes come from the roster, since the test did not build that record itself.
      if (!c.holdingInFile) expected += RecordBytes(roster.entry(roster.count()));
      EXPECT_EQ(now, expected);
    }
    if (c.how == WriteBackHow::kInPlace) {
      // The session sees tonight's bytes in the file it holds.
      std::string seen;
      // This handle was opened before the write-back, so it tells a write into the same file from
      // a replacement. Reading by path could not: it would show the right bytes in both cases.
      ASSERT_TRUE(session->Seek(0).ok());
      ASSERT_TRUE(ReadToEnd(*session, &seen).ok());
      EXPECT_EQ(seen, now);
    }
    // Holds for every outcome, conflicts included: the temporary must not remain beside
    // player.dat.
    EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{kPlayerPath});
  }
}

TEST(WriteBackTest, AGameThatNeverStopsWritingIsAConflict) {
  MemoryFileSystem memory;
  memory.WriteFile(kPlayerPath, PlayerFile(Players()));
  Roster roster;
  ASSERT_EQ(LoadRoster(memory, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
  PlayTheNight(roster);
  std::int32_t gold = 0;
  GameAtTheReRead seam(
      memory,
      [&](MemoryFileSystem& m) {
        std::vector<PlayerRecord> players = Players();
        // Ann's gold becomes 1, 2, 3 and so on, so no two re-reads find the same bytes. With a
        // fixed value the file would look settled at the second look and the write-back could
        // finish.
        players[0].SetGold(++gold);
        m.WriteFile(kPlayerPath, PlayerFile(players));
      },
      true);
  const WriteBackResult result = WriteBackRoster(seam, GamePaths(kGameDir), roster);
  EXPECT_EQ(result.how, WriteBackHow::kConflict);
  EXPECT_NE(result.conflict.find("kept changing"), std::string::npos);
  // More than two edits show that the write-back tried again before giving up, rather than
  // reporting a conflict at the first change.
  EXPECT_GT(seam.edits, 2);
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{kPlayerPath});
}

// Only the bytes the night changes go into a file a player is in.
TEST(WriteBackTest, InPlaceWritesOnlyTheBytesTheNightChanges) {
  MemoryFileSystem memory;
  memory.WriteFile(kPlayerPath, PlayerFile(Players()));
  Roster roster;
  ASSERT_EQ(LoadRoster(memory, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
  roster.entry(2).SetGold(51);
  std::vector<PlayerRecord> game = Players();
  // Ann's flag forces the in-place way, while the night's only change to a player is Bob's gold,
  // so the two do not touch the same record.
  game[0].bytes()[layout::kOnlineFlag] = 1;
  GameAtTheReRead seam(memory, GameWrites(game));
  ASSERT_EQ(WriteBackRoster(seam, GamePaths(kGameDir), roster).how, WriteBackHow::kInPlace);
  std::string expected = PlayerFile(game);
  // Bob is the second record, so his gold starts one record size in. Going from 50 to 51 alters
  // only its lowest byte, which is stored first; the other bytes stay as the game wrote them.
  expected[layout::kRecordSize + layout::kGold] = 51;
  expected += RecordBytes(roster.entry(4));
  EXPECT_EQ(*memory.ReadFile(kPlayerPath), expected);
}

TEST(WriteBackTest, APlayerFileWithTwoNamesIsRefusedBeforeAnythingIsWritten) {
  TestFileSystem memory;
  memory.WriteFile(kPlayerPath, PlayerFile(Players()));
  memory.HardLink(kPlayerPath, "backup/player.dat");
  Roster roster;
  ASSERT_EQ(LoadRoster(memory, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
  RosterWriteBack writeBack(memory, GamePaths(kGameDir));
  // ErrorOf hands back code 0 when nothing is thrown, so a Prepare that accepts the file also
  // shows up in the checks below. Replacing a file under one of its names would leave the other
  // name on the old contents.
  const RuntimeError error = ErrorOf([&] { writeBack.Prepare(roster); });
  EXPECT_EQ(error.code(), 5);
  EXPECT_NE(error.detail().find("2 hard links"), std::string::npos) << error.detail();
  EXPECT_EQ(memory.FilePaths(),
            (std::vector<std::string>{"backup/player.dat", kPlayerPath}));
}

// The temporary is there, whole and with room for the holding record,
// before the night writes its first line; an unfinished one goes again.
TEST(WriteBackTest, PrepareLeavesTheRoomAndAnUnfinishedOneGoesAgain) {
  TestFileSystem memory;
  memory.WriteFile(kPlayerPath, PlayerFile(Players()), 0640);
  memory.SetOwnership(kPlayerPath, 1000, 50);
  Roster roster;
  ASSERT_EQ(LoadRoster(memory, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
  const std::string temp = TemporaryNameOf(kPlayerPath);
  {
    // The inner block ends the life of writeBack without finishing it. The temporary has to be
    // examined inside the block, because the destructor takes it away.
    RosterWriteBack writeBack(memory, GamePaths(kGameDir));
    writeBack.Prepare(roster);
    // Three players and one place for the holding record make four records.
    EXPECT_EQ(memory.ReadFile(temp)->size(), 4 * layout::kRecordSize);
    EXPECT_EQ(memory.ReadFile(temp)->substr(0, 3 * layout::kRecordSize),
              PlayerFile(Players()));
    const FileInfo info = *memory.InfoOf(temp);
    EXPECT_EQ(info.mode, 0640u);
    EXPECT_EQ(info.group, 50u);
  }
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{kPlayerPath});
}

// A replaced file keeps its owner where the night may set it; where it may
// not, it becomes the night's user's and a line says so.
TEST(WriteBackTest, OwnerGroupAndModeOfTheReplacedFile) {
  struct Case {
    const char* label;
    bool mayGiveAway;
    std::uint32_t owner;
    std::uint32_t ownerAfter;
    bool noted;
  };
  const Case cases[] = {
      {"root keeps the game's owner", true, 2000, 2000, false},
      {"another user may not", false, 2000, 1000, true},
      {"the night's own file", false, 1000, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestFileSystem memory;
    memory.mayGiveAway = c.mayGiveAway;
    // The mode includes the set-user-ID and set-group-ID bits, which a change of owner can clear
    // on POSIX systems. Expecting 06660 afterwards checks that they survive the handing over of
    // ownership.
    memory.WriteFile(kPlayerPath, PlayerFile(Players()), 06660);
    memory.SetOwnership(kPlayerPath, c.owner, 77);
    Roster roster;
    ASSERT_EQ(LoadRoster(memory, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
    std::vector<std::string> notes;
    ASSERT_EQ(WriteBackRoster(memory, GamePaths(kGameDir), roster, &notes).how, WriteBackHow::kReplaced);
    const FileInfo info = *memory.InfoOf(kPlayerPath);
    EXPECT_EQ(info.owner, c.ownerAfter);
    EXPECT_EQ(info.group, 77u);
    EXPECT_EQ(info.mode, 06660u);
    EXPECT_EQ(notes.size(), c.noted ? 1u : 0u);
    if (c.noted) {
      EXPECT_NE(notes[0].find("uid 2000"), std::string::npos) << notes[0];
    }
  }
}

}  // namespace
}  // namespace brackwen
