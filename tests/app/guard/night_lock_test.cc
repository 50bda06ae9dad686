// One night at a time: the lock files of the program's and the game's
// directory, held here from the test, against whole nights in memory.
#include "app/guard/night_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/door/program.h"
#include "platform/memory_platform.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::Snapshot;
using Tree = std::map<std::string, std::string>;

// The clock of the in-memory tests, 2026-12-23 04:26:40 UTC. The start times in the expected
// messages are worked out from it: a night begun 10 seconds ago must read 04:26:30. Change it and
// those literal texts have to change too.
constexpr std::int64_t kNow = 1798000000;
// Relative to the program's directory, which is how the in-memory world names the game's files.
const std::string kGameLock = std::string("game/") + kGameLockFileName;

// What the test holds while the program runs.
struct Held {
  // A slot keeps its lock until the pointer is reset or destroyed, so a test lets go by emptying
  // it.
  std::unique_ptr<HeldLock> program;
  std::unique_ptr<HeldLock> game;
  // The second shared holder of whichever lock file a case uses, since one slot keeps one hold.
  std::unique_ptr<HeldLock> other;
};

using Arrange = std::function<void(NightWorld&, Held&)>;

// Holds the lock file `path` into `slot`, writing `note` when there is one.
void HoldLock(NightWorld& world, std::unique_ptr<HeldLock>* slot, const std::string& path,
              LockKind kind, const std::string& note) {
  // An ok status is not enough: the attempt can succeed as a call and still hold nothing, so both
  // are asserted. A failed ASSERT leaves this helper alone, with the slot as it was, and the
  // caller goes on.
  LockAttempt attempt;
  ASSERT_TRUE(world.files.LockFile(path, kind, &attempt).ok());
  ASSERT_TRUE(attempt.held);
  if (!note.empty()) {
    ASSERT_TRUE(attempt.held->WriteNote(note).ok());
  }
  *slot = std::move(attempt.held);
}

// An empty note leaves whatever the file already held, which lets a case put a stale note there
// first.
void HoldProgramLock(NightWorld& world, Held& held, LockKind kind, const std::string& note) {
  HoldLock(world, &held.program, kLockFileName, kind, note);
}

// Returns an action instead of taking the lock at once, because the case table is built before any
// world exists. The started time is counted back from kNow, so 2 * 3600 gives a night begun at
// 02:26:40.
Arrange NightStartedAgo(std::int64_t seconds) {
  return [seconds](NightWorld& world, Held& held) {
    HoldProgramLock(world, held, LockKind::kExclusive, HolderNote(777, kNow - seconds));
  };
}

// Two --check, --dry-run or --undo -n hold the lock `path`, the older
// started `seconds` ago: the system names both.
Arrange PreviewsStartedAgo(const std::string& path, std::int64_t seconds) {
  return [path, seconds](NightWorld& world, Held& held) {
    // A stale note, a day old and by pid 12, lies in the file before anyone holds it. If the night
    // judged a shared holder by the note, it would name pid 12 and call even a ten-minute preview
    // stuck.
    world.files.WriteFile(path, HolderNote(12, kNow - 86400), 0600);
    // Set before each hold and cleared after both, so that each holder has a pid and start of its
    // own. The younger one, pid 56, takes the lock first: being first must not be enough to be
    // named.
    world.files.lockHolder = LockHolder{56, kNow - 20, "brackwen"};
    // The slot follows the path, so the first hold sits where the other cases keep that lock's
    // holder; the second goes to `other`.
    HoldLock(world, path == kLockFileName ? &held.program : &held.game, path, LockKind::kShared, "");
    world.files.lockHolder = LockHolder{55, kNow - seconds, "brackwen"};
    HoldLock(world, &held.other, path, LockKind::kShared, "");
    world.files.lockHolder = LockHolder{};
  };
}

// The program's own lock stays free here, so the night gets past its first lock and is stopped at
// the second.
Arrange InstallStartedAgo(std::int64_t seconds) {
  return [seconds](NightWorld& world, Held& held) {
    HoldLock(world, &held.game, kGameLock, LockKind::kExclusive, HolderNote(888, kNow - seconds));
  };
}

// One row of the table: what is held beforehand, how the program is called, and what it must say,
// return, change and wait for.
struct LockCase {
  const char* name;
  Arrange arrange;
  std::vector<std::string> args;
  // 0 when the night finds a holder within the limit or plays, 75 when the holder has gone past
  // the limit.
  int exitCode;
  // A part of the output, not the whole of it. An empty string is found in any text, so it checks
  // nothing.
  std::string outHolds;
  // A part of the error output; empty skips the check.
  std::string errHolds;
  // Files the run may have changed; every other file must be as it was.
  std::vector<std::string> mayChange;
  // The exact sum of the run's pauses. A holder within the limit that wrote its own note costs
  // none, one that looks stuck costs a second look after 1000, and a preview that stays costs the
  // full shared wait.
  int pausedMilliseconds = 0;
};

// The limit itself still counts as busy: a night begun exactly kStuckNightSeconds ago ends with 0,
// while two hours ends with 75. Rows on the game's lock let the program's lock file change,
// because the night takes that one first and writes its note there before it meets the other
// holder.
std::vector<LockCase> LockCases() {
  const std::string busyLine = "Another night is running now!\n";
  return {
      {"NightRunningForTenSeconds", NightStartedAgo(10), {"--seed=0"}, 0, busyLine,
       "brackwen.lock is held by the night of pid 777, started 2026-12-23 04:26:30 UTC, 10 seconds ago", {}},
      {"NightRunningForJustUnderTheLimit", NightStartedAgo(kStuckNightSeconds), {"--seed=0"}, 0,
       busyLine, "60 minutes ago", {}},
      {"NightStuckForTwoHours", NightStartedAgo(2 * 3600), {"MAINT"}, 75,
       "Another night has been running for too long!\n",
       "pid 777, started 2026-12-23 02:26:40 UTC, 2 hours ago, longer than a night takes", {},
       1000},
      {"NightThatHasNotWrittenItsNoteYet",
       [](NightWorld& world, Held& held) {
         // Locked but without a note, as in the moment between taking the lock and writing. With
         // no start time to judge by, the night must call it busy, not stuck.
         HoldProgramLock(world, held, LockKind::kExclusive, "");
       },
       {}, 0, busyLine, "held by a night that has just started", {}},
      {"APreviewReading",
       [](NightWorld& world, Held& held) {
         // The last night's note, a day old, is still in the file while a preview holds it. It
         // must not make the preview look stuck.
         world.files.WriteFile(kLockFileName, HolderNote(12, kNow - 86400));
         HoldProgramLock(world, held, LockKind::kShared, "");
       },
       {}, 0, busyLine, "held by a --check, --dry-run or --undo -n", {}, kSharedHolderWaitMilliseconds},
      // The night waits for a preview, which lets go meanwhile.
      {"APreviewThatLetsGoWhileTheNightWaits",
       [](NightWorld& world, Held& held) {
         // The same stale note as in the case before; here the holder leaves, so the night must go
         // on and play.
         world.files.WriteFile(kLockFileName, HolderNote(12, kNow - 86400));
         HoldProgramLock(world, held, LockKind::kShared, "");
         world.process.whenPausing = [&world, &held] {
           // Runs at the night's pauses and reads their running sum. Once 1000 milliseconds have
           // gone by the lock is free, and the row expects exactly 1000, so the night may not sit
           // out the rest of its shared wait.
           if (world.process.pausedMilliseconds >= 1000) held.program.reset();
         };
       },
       {"--seed=0"}, 0, "", "", {"*"}, 1000},
      // A holder of any kind past the limit is stuck; of several previews,
      // the one that has run longest is named.
      {"APreviewWithinTheLimit", PreviewsStartedAgo(kLockFileName, 600), {}, 0, busyLine,
       "brackwen.lock is held by a --check, --dry-run or --undo -n (pid 55 brackwen, started "
       "2026-12-23 04:16:40 UTC, 10 minutes ago)\n",
       {}, kSharedHolderWaitMilliseconds},
      {"APreviewPastTheLimit", PreviewsStartedAgo(kLockFileName, 2 * 3600), {"MAINT"}, 75,
       "Another night has been running for too long!\n",
       "(pid 55 brackwen, started 2026-12-23 02:26:40 UTC, 2 hours ago), longer than one takes "
       "(60 minutes)",
       {}, kSharedHolderWaitMilliseconds},
      {"APreviewPastTheLimitOnTheGameDirectory", PreviewsStartedAgo(kGameLock, 2 * 3600), {}, 75,
       "Another night has been running for too long!\n",
       "the game directory game is held by a --check, --dry-run or --undo -n (pid 55 brackwen",
       {kLockFileName}, kSharedHolderWaitMilliseconds},
      {"AnotherInstallOnTheGameDirectory", InstallStartedAgo(3),
       // Before the stamp: the day is not lost.
       {}, 0, busyLine,
       "the game directory game is locked by a night of another brackwen directory, pid 888, "
       "started 2026-12-23 04:26:37 UTC, 3 seconds ago",
       {kLockFileName}},
      {"AnotherInstallStuckOnTheGameDirectory", InstallStartedAgo(3 * 3600), {}, 75,
       "Another night has been running for too long!\n",
       "pid 888, started 2026-12-23 01:26:40 UTC, 3 hours ago, longer than a night takes",
       {kLockFileName}, 1000},
      {"CheckBesideARunningNight", NightStartedAgo(5), {"--check"}, 0,
       "A night is running now (pid 777, started 2026-12-23 04:26:35 UTC)", "", {}},
      {"DryRunBesideARunningNight", NightStartedAgo(5), {"--dry-run", "--seed=0"}, 0,
       "A night is running now (pid 777", "", {}},
      {"DryRunBesideAnotherInstall", InstallStartedAgo(3), {"--dry-run", "--seed=0"}, 0,
       "A night of another brackwen directory is running", "", {}},
  };
}

// Carries the parameter and nothing else; the world is made inside the test, so no case sees
// another's files.
class LockCaseTest : public testing::TestWithParam<LockCase> {};

// Arranges the holder, takes a snapshot, runs the program, then compares the two trees apart from
// the files the row allows to change.
TEST_P(LockCaseTest, EndsAsItShouldAndTouchesNothingElse) {
  const LockCase& c = GetParam();
  NightWorld world;
  world.SetPlayers({test_support::MakePlayer("Ann", 3)});
  world.process.now = kNow;
  // Declared after the world, so on an early return the locks go before the file system they were
  // taken from.
  Held held;
  c.arrange(world, held);
  // Taken after the arranging, so that the holder's lock file and note count as part of what must
  // stay the same.
  const Tree before = Snapshot(world.files);
  EXPECT_EQ(world.Run(c.args), c.exitCode) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find(c.outHolds), std::string::npos) << world.console.out;
  if (!c.errHolds.empty()) {
    EXPECT_NE(world.console.err.find(c.errHolds), std::string::npos) << world.console.err;
  }
  Tree after = Snapshot(world.files);
  // The journal is left out of the comparison for every row. It is dropped from this side alone,
  // which is enough as long as the arranged world has none.
  after.erase("brackwen.journal");
  // A lone "*" marks a row in which the night plays. Its files are then not compared; news in the
  // log is proof enough that it ran.
  if (c.mayChange == std::vector<std::string>{"*"}) {
    EXPECT_NE(world.files.ReadFile("game/lognow.txt"), "") << "the night did not run";
  } else {
    // An allowed file is dropped from both trees, as the run may have created it, so that it is
    // missing from the earlier one, or rewritten it.
    for (const std::string& path : c.mayChange) {
      after.erase(path);
    }
    Tree expected = before;
    for (const std::string& path : c.mayChange) expected.erase(path);
    EXPECT_EQ(after, expected);
  }
  // Exact, not a lower bound: a run that waits where it need not fails as much as one that gives
  // up early.
  EXPECT_EQ(world.process.pausedMilliseconds, c.pausedMilliseconds);
  // The run let go of every lock it took.
  held = Held{};
  // The test's own holds have just been dropped, so a lock still seen here could only be the
  // run's.
  EXPECT_FALSE(world.files.LockedExclusively(kLockFileName) ||
               world.files.LockedShared(kLockFileName));
  EXPECT_FALSE(world.files.LockedExclusively(kGameLock) || world.files.LockedShared(kGameLock));
}

// The row's name becomes part of the test's name. GoogleTest accepts just letters, digits and
// underscores there and wants no two alike, hence the names without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, LockCaseTest, testing::ValuesIn(LockCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Looks at the locks from inside the run through an observer on the file system, then at what is
// left once the night has ended.
TEST(NightLockTest, ANightHoldsBothLocksToItsEndAndLeavesItsNote) {
  NightWorld world;
  world.SetPlayers({test_support::MakePlayer("Ann", 3)});
  world.process.processId = 31337;
  world.process.now = kNow;
  bool heldDuringTheNight = false;
  FaultInjectionFileSystem watched(world.files);
  watched.SetObserver([&](const OperationRecord& op, const IoStatus&) {
    // Set anew at each operation on the news file, so the value left at the end is that of the
    // last one. That is what shows the locks are still held late in the night.
    if (op.path == "game/lognow.txt") {
      heldDuringTheNight = world.files.LockedExclusively(kLockFileName) &&
                           world.files.LockedExclusively(kGameLock);
    }
  });
  // Put together by hand so that the program's file operations pass through the watching file
  // system while the console, clock and process stay the world's.
  Platform platform{watched, world.console, world.clock, world.process};
  ASSERT_EQ(RunProgram(platform, {"--seed=0"}), 0) << world.console.out;
  EXPECT_TRUE(heldDuringTheNight);
  EXPECT_FALSE(world.files.LockedExclusively(kLockFileName));
  EXPECT_FALSE(world.files.LockedExclusively(kGameLock));
  // The lock is gone but the note stays in the file. This is why a note alone says nothing about a
  // running night, and why a stale one can lie under a later holder.
  EXPECT_EQ(world.File(kLockFileName),
            "brackwen night: pid      31337 started           1798000000 "
            "(2026-12-23 04:26:40 UTC)\n");
  EXPECT_EQ(world.File(kGameLock), world.File(kLockFileName));
  EXPECT_EQ(world.files.InfoOf(kGameLock)->mode, 0600u);
  EXPECT_EQ(ReadHolderNote(world.File(kLockFileName))->processId, 31337u);
  // The lock is taken before the daily guard looks at its stamp.
  ASSERT_GE(watched.operations().size(), 2u);
  // Operation 0 takes the program's lock and operation 1 is on the same file. A read of the stamp
  // ahead of them would let two nights both see an open day.
  EXPECT_EQ(watched.operations()[0].operation, FileOperation::kLockFile);
  EXPECT_EQ(watched.operations()[1].path, kLockFileName);  // the note
}

// Only "held by another" is busy: a lock that fails in any other way is
// error 5, and the night never goes on without it.
TEST(NightLockTest, ALockThatFailsIsErrorFiveAndNoNight) {
  // Once for each lock, because the second fails at a point where the first is already held and
  // noted.
  for (const std::string& failing : {std::string(kLockFileName), kGameLock}) {
    SCOPED_TRACE(failing);
    NightWorld world;
    world.SetPlayers({test_support::MakePlayer("Ann", 3)});
    FaultInjectionFileSystem files(world.files);
    FaultPlan plan;
    plan.dosError = dos_error::kWriteFault;
    // Fails the locking of this one path; reads, writes and the other lock go through, so the
    // error must come from the lock.
    plan.failWhen = [failing](const OperationRecord& op) {
      return op.operation == FileOperation::kLockFile && op.path == failing;
    };
    files.SetPlan(plan);
    Platform platform{files, world.console, world.clock, world.process};
    EXPECT_EQ(RunProgram(platform, {"--seed=0"}), 5);
    EXPECT_NE(world.console.out.find("Runtime error 005 at 0001:003"), std::string::npos)
        << world.console.out;
    EXPECT_NE(world.console.err.find("cannot lock"), std::string::npos) << world.console.err;
    // The news file is still empty: the night did not play on without its lock.
    EXPECT_EQ(world.File("game/lognow.txt"), "");
  }
  // The game's lock file is kept as the program's: not a directory, not
  // another's, not a second name.
  const std::vector<std::pair<std::string, std::function<void(NightWorld&)>>> spoilt = {
      {"a directory at brackwen.lock", [](NightWorld& w) { w.files.MakeDirectory(kLockFileName); }},
      {"a directory at the game's lock", [](NightWorld& w) { w.files.MakeDirectory(kGameLock); }},
      {"the game's lock another's",
       [](NightWorld& w) {
         // The mode is the right one and just the owner is wrong, so the refusal must come from
         // the ownership.
         w.files.WriteFile(kGameLock, "", 0600);
         w.files.SetOwnership(kGameLock, 4321, 4321);
       }},
      {"the game's lock with a second name",
       [](NightWorld& w) {
         // The lock's name is made a second name of an ordinary file. A note written through it
         // would land in game/other.txt.
         w.files.WriteFile("game/other.txt", "the game's\n", 0600);
         w.files.HardLink("game/other.txt", kGameLock);
       }},
  };
  for (const auto& [name, spoil] : spoilt) {
    SCOPED_TRACE(name);
    NightWorld world;
    world.SetPlayers({test_support::MakePlayer("Ann", 3)});
    spoil(world);
    EXPECT_EQ(world.Run({}), 5) << world.console.err;
    // No stamp was left, so the day still counts as not played and a later start can have it.
    EXPECT_EQ(world.File("coptime.dat"), "<missing>");
    EXPECT_EQ(world.File("game/lognow.txt"), "");
  }
}

// A note that looks stuck is looked at again a moment later: the holder
// may have just taken the lock and not yet written its own note, or may
// have let go.
TEST(NightLockTest, ANoteThatLooksStuckIsLookedAtAgain) {
  // Both rounds begin with the same three-hour-old note and differ in what happens during the
  // pause.
  for (const bool letsGo : {false, true}) {
    SCOPED_TRACE(letsGo ? "the holder lets go" : "a new holder writes its note");
    NightWorld world;
    world.SetPlayers({test_support::MakePlayer("Ann", 3)});
    world.process.now = kNow;
    Held held;
    // The arrangement is made and called on the spot, as the table's test does with its rows.
    NightStartedAgo(3 * 3600)(world, held);
    // Stands in for the other process: it acts while the night is waiting for its second look.
    world.process.whenPausing = [&] {
      if (letsGo) {
        held.program.reset();
      } else {
        // Written through the lock still held, over the old note. Pid 778 started one second ago,
        // so on the second look the holder is well within the limit.
        ASSERT_TRUE(held.program->WriteNote(HolderNote(778, kNow - 1)).ok());
      }
    };
    // 0 in both rounds, since a busy night ends with 0 as well. Which of the two happened shows in
    // the output and the stamp below.
    EXPECT_EQ(world.Run({"--seed=0"}), 0);
    EXPECT_EQ(world.process.pausedMilliseconds, 1000);
    if (letsGo) {
      // The night got the lock after the pause and put its own note, with the world's default pid
      // 4242, over that of pid 777.
      EXPECT_EQ(world.File(kLockFileName),
                "brackwen night: pid       4242 started           1798000000 "
                "(2026-12-23 04:26:40 UTC)\n");
      EXPECT_NE(world.File("coptime.dat"), "<missing>");
    } else {
      EXPECT_EQ(world.console.out, "Another night is running now!\n");
      EXPECT_NE(world.console.err.find("pid 778"), std::string::npos) << world.console.err;
      EXPECT_EQ(world.File("coptime.dat"), "<missing>");
    }
  }
}

// On a world where no night has played there is no lock file to hold. The previews must do without
// one, and must not take its absence for a running night.
TEST(NightLockTest, APreviewCreatesNoLockFile) {
  NightWorld world;
  world.SetPlayers({test_support::MakePlayer("Ann", 3)});
  EXPECT_EQ(world.Run({"--check"}), 0) << world.console.out;
  EXPECT_EQ(world.Run({"--dry-run", "--seed=0"}), 0) << world.console.out;
  EXPECT_EQ(world.File(kLockFileName), "<missing>");
  EXPECT_EQ(world.File(kGameLock), "<missing>");
  EXPECT_EQ(world.console.out.find("A night is running"), std::string::npos);
}

// A preview writes nothing, not even into the lock files it holds.
TEST(NightLockTest, APreviewLeavesTheLockFilesAsTheyWere) {
  NightWorld world;
  world.SetPlayers({test_support::MakePlayer("Ann", 3)});
  world.process.now = kNow;
  // A real night comes first, so that both lock files exist and carry a note for the previews to
  // leave alone.
  ASSERT_EQ(world.Run({"--seed=0"}), 0) << world.console.out;
  const std::string programLock = world.File(kLockFileName);
  const std::string gameLock = world.File(kGameLock);
  ASSERT_EQ(gameLock, HolderNote(world.process.processId, kNow));
  world.process.processId = 4242;
  // A minute later than the night, so that a note written by a preview would differ from the one
  // kept above and be noticed.
  world.process.now = kNow + 60;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, std::vector<std::string>{"--dry-run", "--seed=0"},
        std::vector<std::string>{"--undo", "-n"}}) {
    SCOPED_TRACE(args[0]);
    // The exit code is not looked at; this test is about the lock files.
    world.Run(args);
    EXPECT_EQ(world.File(kLockFileName), programLock);
    EXPECT_EQ(world.File(kGameLock), gameLock);
    EXPECT_FALSE(world.files.LockedShared(kGameLock));
  }
}

// The note's bytes are what another night, or the operator, reads.
TEST(NightLockTest, HolderNotesAreOfOneLengthAndReadBack) {
  // The pid is padded to 10 places and the start to 20, so the smallest values and the largest pid
  // give notes of one length. A new note written over an old one from the first byte then covers
  // it fully, with no tail left behind.
  EXPECT_EQ(HolderNote(1, 0),
            "brackwen night: pid          1 started                    0 "
            "(1970-01-01 00:00:00 UTC)\n");
  // 4294967295 is the largest 32-bit pid and fills its 10 places exactly.
  EXPECT_EQ(HolderNote(4294967295u, kNow),
            "brackwen night: pid 4294967295 started           1798000000 "
            "(2026-12-23 04:26:40 UTC)\n");
  const std::optional<Holder> holder = ReadHolderNote(HolderNote(4294967295u, kNow));
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->processId, 4294967295u);
  EXPECT_EQ(holder->started, kNow);
  // An empty or malformed note gives no holder at all, not one with zeros, so a caller can tell
  // "no note yet" from a very old start.
  EXPECT_FALSE(ReadHolderNote(""));
  EXPECT_FALSE(ReadHolderNote("pid x started y"));
  EXPECT_EQ(UtcText(kNow), "2026-12-23 04:26:40 UTC");
}

// ---- On the built binary -----------------------------------------------------

// A world on the disk in which the test itself holds locks with flock, as
// another night would.
class NightLockBinaryTest : public testing::Test {
 protected:
  void SetUp() override {
    Settings settings = test_support::QuietVisitSettings();
    settings.cashLimit = 100;  // Ann is fined: a mail and a changed player file
    world_.Put("brackwen.cfg", test_support::SettingsFile(settings));
    // Ann's 500 gold is above the limit of 100 set here, so a night that plays leaves a visible
    // change. Without it, "touches no file" could pass on a night that had nothing to do.
    world_.Put("game/player.dat",
               test_support::PlayerFile({test_support::RecordBuilder("Ann").Level(2).Gold(500).Build(),
                                         test_support::MakePlayer("Bob", 2)}));
    world_.Put("game/lognow.txt", "");
  }
  // Closing the descriptor drops its flock, so a test that fails halfway does not keep its locks.
  ~NightLockBinaryTest() override {
    for (const int fd : held_) ::close(fd);
  }

  // Holds `name` (a file made when missing, or a directory) with
  // `operation`, writing `note` at `noteAt`.
  void Hold(const std::string& name, int operation, const std::string& note = "",
            off_t noteAt = 0) {
    // A directory cannot be opened for writing, so it is opened read-only; flock asks for no write
    // access.
    const bool directory = std::filesystem::is_directory(world_.Path(name));
    const int fd = directory ? ::open(world_.Path(name).c_str(), O_RDONLY | O_DIRECTORY)
                             : ::open(world_.Path(name).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // LOCK_NB turns a lock already taken into a failed assertion instead of a test that hangs. A
    // flock belongs to the open file, not the path, so the program's own open of the same file
    // meets it as another's.
    ASSERT_EQ(::flock(fd, operation | LOCK_NB), 0);
    if (!note.empty()) {
      ASSERT_EQ(::pwrite(fd, note.data(), note.size(), noteAt), static_cast<ssize_t>(note.size()));
    }
    // The descriptor has to stay open, since the lock lasts no longer than it does.
    held_.push_back(fd);
  }
  // The list is emptied as well, or the destructor would close the same numbers again, which may
  // by then belong to other files.
  void LetGo() {
    for (const int fd : held_) ::close(fd);
    held_.clear();
  }

  test_support::ProcessEnd Run(const std::vector<std::string>& args) {
    return world_.Run(BRACKWEN_BINARY, args);
  }

  test_support::ScratchWorld world_{"brackwen-lock"};
  // Open descriptors, each holding one flock. The last is the latest hold, and a test rewrites a
  // note through it.
  std::vector<int> held_;
};

TEST_F(NightLockBinaryTest, ABusyOrStuckNightTouchesNoFile) {
  // The built program reads the system's clock, so notes here are dated back from the present and
  // not from kNow.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  Hold(kLockFileName, LOCK_EX, HolderNote(static_cast<std::uint32_t>(::getpid()), now - 3));
  // Taken after Hold, which creates the lock file when it is missing.
  const auto before = world_.Files();
  test_support::ProcessEnd end = Run({"--seed=0", "MAINT"});
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.out, "Another night is running now!\n");
  EXPECT_NE(end.err.find("brackwen.lock is held by the night of pid " + std::to_string(::getpid())),
            std::string::npos) << end.err;
  EXPECT_EQ(world_.Files(), before);

  // The same holder, started long ago: a stuck night shows.
  const std::string old = HolderNote(static_cast<std::uint32_t>(::getpid()), now - 5 * 3600);
  // Overwrites the note through the descriptor that holds the lock, which is never let go. The
  // equal length of notes makes a plain write at offset 0 enough.
  ASSERT_EQ(::pwrite(held_.back(), old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
  const auto stuckBefore = world_.Files();
  end = Run({"--seed=0"});
  // Five hours is beyond the 60 minutes, so the same holder that gave 0 above now gives 75.
  EXPECT_EQ(end.exitCode, 75) << end.out << end.err;
  EXPECT_NE(end.err.find("5 hours ago"), std::string::npos) << end.err;
  EXPECT_EQ(world_.Files(), stuckBefore);

  // --check and --dry-run read beside it and say so.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, std::vector<std::string>{"--dry-run", "--seed=0"}}) {
    end = Run(args);
    EXPECT_EQ(end.exitCode, 0) << end.out << end.err;
    EXPECT_NE(end.out.find("A night is running now (pid " + std::to_string(::getpid())),
              std::string::npos) << end.out;
  }
  EXPECT_EQ(world_.Files(), stuckBefore);
}

TEST_F(NightLockBinaryTest, APreviewOrAnotherInstallKeepsTheNightOut) {
  // Shared and without a note, as a preview holds it.
  Hold(kLockFileName, LOCK_SH);
  const auto before = world_.Files();
  test_support::ProcessEnd end = Run({"--seed=0"});
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_NE(end.err.find("held by a --check, --dry-run or --undo -n"), std::string::npos) << end.err;
  EXPECT_EQ(world_.Files(), before);
  // Needed before the next part: with the program's lock still held, the night would stop there
  // and not reach the game's.
  LetGo();

  // Another brackwen directory over the same game directory.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  Hold(std::string("game/") + kGameLockFileName, LOCK_EX, HolderNote(4242, now - 2));
  end = Run({"--seed=0"});
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.out, "Another night is running now!\n");
  EXPECT_NE(end.err.find("the game directory game is locked by a night of another brackwen "
                         "directory, pid 4242"),
            std::string::npos) << end.err;
  auto after = world_.Files();
  // A stamp written before the game's lock was refused would use up the day without a night.
  EXPECT_EQ(after.count("coptime.dat"), 0u);  // locked before the stamp: no day is lost
  EXPECT_EQ(after.erase(kLockFileName), 1u);
  after.erase("brackwen.journal");
  auto expected = before;
  expected.erase(kLockFileName);
  EXPECT_EQ(after, expected);
  // The holder's note is untouched: a night that does not get the lock must not write into its
  // file.
  EXPECT_EQ(world_.Get(std::string("game/") + kGameLockFileName), HolderNote(4242, now - 2));
}

// A shared holder writes no note: the night names it as the system does,
// with its pid, its name and how long it has run.
TEST_F(NightLockBinaryTest, TheNightNamesASharedHolder) {
  // A full night first, so that both lock files exist with a note by a process that has ended. The
  // messages below must name the present holder instead.
  ASSERT_EQ(Run({"--seed=0"}).exitCode, 0);
  for (const std::string& lock : {std::string(kLockFileName), std::string("game/") + kGameLockFileName}) {
    SCOPED_TRACE(lock);
    // Opens the day again, so that the lock is the one thing left to stop the night.
    world_.Remove("coptime.dat");
    Hold(lock, LOCK_SH);
    const auto before = world_.Files();
    const test_support::ProcessEnd end = Run({"--seed=0"});
    EXPECT_EQ(end.exitCode, 0) << end.out << end.err;
    EXPECT_EQ(end.out, "Another night is running now!\n");
    // The pid is the test's own, since it holds the flock. The trailing space keeps a longer pid
    // from matching; the process's name follows it.
    EXPECT_NE(end.err.find("is held by a --check, --dry-run or --undo -n (pid " +
                           std::to_string(::getpid()) + " "),
              std::string::npos) << end.err;
    EXPECT_NE(end.err.find(" ago)"), std::string::npos) << end.err;
    auto after = world_.Files();
    after.erase(kLockFileName);  // the night's note, when the game's lock stopped it
    auto expected = before;
    expected.erase(kLockFileName);
    EXPECT_EQ(after, expected);
    // Let go before the next round, or the program's lock would stop the night before it came to
    // the game's.
    LetGo();
  }
}

// Another local user, made for the test (CI runs as root), in a world he
// may enter and read as most game directories let him.
class OtherUserLockTest : public NightLockBinaryTest {
 protected:
  // Makes one account for the whole suite, before the first test. Without root nothing is made,
  // and SetUp skips the tests.
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    // Part of the pid goes into the name, so that two test runs on one machine are unlikely to ask
    // for the same account.
    name_ = "brklocker" + std::to_string(::getpid() % 100000);
    made_ = std::system(("useradd -M -U -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1").c_str()) == 0;
  }
  static void TearDownTestSuite() {
    // Removes just an account this run made itself; one that useradd refused to create is left
    // alone.
    if (made_ && std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "could not remove the test user %s\n", name_.c_str());
    }
    made_ = false;
  }
  void SetUp() override {
    // The base builds the world first. A skip below ends SetUp and keeps the test body from
    // running.
    NightLockBinaryTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "not running as root: no other user can be made";
    if (!made_) GTEST_SKIP() << "useradd could not make a user: the other-user cases are not tried";
    // getpwnam returns storage that a later call may overwrite, so the ids are copied out at once.
    const struct passwd* account = ::getpwnam(name_.c_str());
    ASSERT_NE(account, nullptr);
    uid_ = account->pw_uid;
    gid_ = account->pw_gid;
    // Opened to everyone for entering and reading, so that a failure to open a lock file comes
    // from the file's own mode and not from a directory he cannot enter.
    ASSERT_EQ(::chmod(world_.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(world_.Path("game").c_str(), 0755), 0);
  }
  // Runs before the base's destructor, so his process has ended before the world is taken down.
  ~OtherUserLockTest() override { Release(); }

  // Starts a process of his that opens `name` read-only and holds a shared
  // flock on it until Release(); false when he cannot.
  bool HoldAsHim(const std::string& name) {
    // Two pipes, one for each direction: `ready` brings back one byte saying whether he got the
    // lock, and `release` keeps him waiting until the test closes its end.
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char held = 'n';
      // The order matters: after setuid he may no longer change his groups. Root's extra groups
      // are dropped too, or he might open files through them.
      if (::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0) {
        const int fd = ::open(world_.Path(name).c_str(), O_RDONLY);
        if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) held = 'y';
      }
      (void)!::write(ready[1], &held, 1);
      // Nothing is ever sent. The read ends when the last writing end closes, which is why the
      // child has closed its own copy of release[1].
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // until the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // Starts as 'n', so a child that dies before it writes counts as one that could not hold the
    // lock.
    char held = 'n';
    (void)!::read(ready[0], &held, 1);
    ::close(ready[0]);
    // Remembered even when he got no lock, so that Release still ends and reaps him.
    child_ = child;
    release_ = release[1];
    return held == 'y';
  }
  void Release() {
    // Does nothing without a child, so the test and the destructor may both call it. The pipe is
    // closed before the wait; the other way round, both sides would wait for each other.
    if (child_ <= 0) return;
    ::close(release_);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  // What his open(2) of `name` for reading says: 0, or its errno.
  int OpenAsHim(const std::string& name) {
    // Uses a process of its own, because giving up root cannot be undone in the test's. The errno
    // comes back as the exit status, where 255 means he could not become that user and -1 that the
    // child did not end normally.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(255);
      const int fd = ::open(world_.Path(name).c_str(), O_RDONLY);
      ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string name_;
  // True from a successful useradd until the suite is torn down.
  static bool made_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  // -1 while no process of his is running.
  pid_t child_ = -1;
  // The writing end of the pipe he waits on; closing it lets him go.
  int release_ = -1;
};

std::string OtherUserLockTest::name_;
bool OtherUserLockTest::made_ = false;

// He can open the game's directory and the program's, and hold a shared
// flock on each: the night plays all the same. The lock files he cannot
// even open.
TEST_F(OtherUserLockTest, AnotherUserCanNeitherHoldNorOpenTheLocks) {
  for (const char* dir : {"game", "."}) {
    SCOPED_TRACE(dir);
    ASSERT_TRUE(HoldAsHim(dir)) << "he could not hold the directory " << dir;
    // Without this the second round would be refused as already run, whatever he holds.
    world_.Remove("coptime.dat");
    const std::string news = world_.Get("game/lognow.txt");
    const test_support::ProcessEnd end = Run({"--seed=0", "MAINT"});
    EXPECT_EQ(end.exitCode, 0) << end.out << end.err;
    // Exit code 0 would also fit a busy night, so the output and the news are looked at as well.
    EXPECT_EQ(end.out.find("Another night is running now!"), std::string::npos) << end.out;
    EXPECT_NE(world_.Get("game/lognow.txt"), news) << "the night did not play";
    Release();
  }
  // The nights played above have left both lock files behind; he holds nothing at this point.
  for (const std::string& lock : {std::string(kLockFileName), std::string("game/") + kGameLockFileName}) {
    SCOPED_TRACE(lock);
    struct stat info {};
    ASSERT_EQ(::stat(world_.Path(lock).c_str(), &info), 0) << "no lock file";
    // The mask keeps the permission bits, with setuid, setgid and sticky, and drops the file type
    // that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(OpenAsHim(lock), EACCES);
  }
}

// The lock file is the night's user's alone, so no one else can open it
// to hold it: made 0600, an older wider one narrowed, another's refused.
TEST_F(NightLockBinaryTest, TheLockFileIsTheNightsUsersAlone) {
  // Reads the mode afresh at each call, since the test changes it between runs.
  const auto modeOf = [&] {
    struct stat info {};
    ::stat(world_.Path(kLockFileName).c_str(), &info);
    return info.st_mode & 07777;
  };
  ASSERT_EQ(Run({"--seed=0"}).exitCode, 0);
  EXPECT_EQ(modeOf(), 0600u);
  // Stands for a lock file left with wider rights. The next night must narrow it back to 0600 and
  // still play.
  ASSERT_EQ(::chmod(world_.Path(kLockFileName).c_str(), 0644), 0);
  world_.Remove("coptime.dat");
  ASSERT_EQ(Run({"--seed=0"}).exitCode, 0);
  EXPECT_EQ(modeOf(), 0600u);
  if (::geteuid() != 0) return;  // only root can give the file away
  // The mode is still 0600, so it is the owner, uid 4321, that gets the night refused with 5.
  ASSERT_EQ(::chown(world_.Path(kLockFileName).c_str(), 4321, 4321), 0);
  world_.Remove("coptime.dat");
  const test_support::ProcessEnd end = Run({"--seed=0"});
  EXPECT_EQ(end.exitCode, 5) << end.out << end.err;
  EXPECT_NE(end.err.find("brackwen.lock: it belongs to uid 4321"), std::string::npos) << end.err;
  EXPECT_EQ(world_.Get("coptime.dat"), "<missing>");
}

TEST_F(NightLockBinaryTest, TheLockFileIsNeverFollowedThroughALink) {
  // A second scratch world as the link's far end, so that a write through the link would show
  // outside the program's directory.
  const test_support::ScratchWorld outside("brackwen-outside");
  outside.Put("target", "not the night's\n");
  std::filesystem::create_symlink(outside.Path("target"), world_.Path(kLockFileName));
  const auto before = world_.Files();
  const test_support::ProcessEnd end = Run({"--seed=0"});
  EXPECT_EQ(end.exitCode, 5) << end.out << end.err;
  EXPECT_NE(end.out.find("Runtime error 005 at 0001:0030."), std::string::npos) << end.out;
  EXPECT_NE(end.err.find("brackwen.lock: is a symbolic link"), std::string::npos) << end.err;
  EXPECT_EQ(outside.Get("target"), "not the night's\n");
  // The link must not have been replaced by a fresh lock file either.
  EXPECT_TRUE(std::filesystem::is_symlink(world_.Path(kLockFileName)));
  EXPECT_EQ(world_.Get("coptime.dat"), "<missing>");
}

// Several nights started at the same instant, as the game's maintenance
// and a cron line might: exactly one plays, the others end in order.
TEST_F(NightLockBinaryTest, NightsStartedTogetherPlayOnce) {
  // A race may go well by luck, so it is run 25 times over.
  constexpr int kRounds = 25;
  constexpr int kStarts = 4;
  const auto start = world_.Files();
  // The night played alone, for what each round must leave.
  ASSERT_EQ(Run({"--seed=0", "MAINT"}).exitCode, 0);
  const std::string news = world_.Get("game/lognow.txt");
  const std::string players = world_.Get("game/player.dat");
  const std::string mail = world_.Get("game/mail0.dat");
  // If a night left the players as they were, the comparisons in the rounds would prove nothing.
  ASSERT_NE(players, start.at("game/player.dat"));
  int busy = 0, refused = 0, played = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Directories appear in the listing with a marker in place of contents and are passed over;
    // the night leaves them standing.
    for (const auto& [name, contents] : start) {
      if (contents != test_support::ScratchWorld::kDirectory) world_.Put(name, contents);
    }
    // Restoring the start does not take away files that a night adds, so the stamp and the mail
    // are removed by name.
    world_.Remove("coptime.dat");
    world_.Remove("game/mail0.dat");
    // Each start runs in the background and writes to a file beside the world, not in it, so the
    // listing stays clear of test output. The shell's `wait` returns 0 whatever the programs did,
    // so each exit code is added to its own file and read from there.
    const std::string command =
        "cd '" + world_.root().string() + "' && export LC_ALL=C && for k in " +
        "$(seq 1 " + std::to_string(kStarts) + "); do ('" + BRACKWEN_BINARY +
        "' --seed=0 MAINT >../" + world_.root().filename().string() +
        ".out$k 2>&1; echo \"exit $?\" >>../" + world_.root().filename().string() +
        ".out$k) & done; wait";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int k = 1; k <= kStarts; ++k) {
      const std::string out = test_support::ScratchWorld::ReadOutside(
          world_.root().string() + ".out" + std::to_string(k));
      // Playing, finding the night busy and finding it already run all end with 0, so the text
      // decides which it was.
      ASSERT_NE(out.find("exit 0\n"), std::string::npos) << out;
      if (out.find("Another night is running now!") != std::string::npos) {
        ++busy;
      } else if (out.find("You've already run maintenance today!") != std::string::npos) {
        // A start that comes once the winner has finished gets the lock, but then meets the
        // winner's stamp.
        ++refused;
      } else {
        ++played;
      }
    }
    // With one seed the result does not depend on which start won: it must equal the night played
    // alone, byte for byte.
    ASSERT_EQ(world_.Get("game/lognow.txt"), news) << "round " << round;
    ASSERT_EQ(world_.Get("game/player.dat"), players) << "round " << round;
    ASSERT_EQ(world_.Get("game/mail0.dat"), mail) << "round " << round;
  }
  EXPECT_EQ(played, kRounds);
  // 25 rounds of 4 starts leave 75 that did not play. How they split between busy and refused is a
  // matter of timing, so just the sum is checked.
  EXPECT_EQ(busy + refused, kRounds * (kStarts - 1));
  std::cout << "simultaneous starts: " << kRounds << " rounds of " << kStarts << ": " << played
            << " played, " << busy << " found the night busy, " << refused
            << " found it already run\n";
}

// Two brackwen directories over one game directory, started together: the
// game directory's lock keeps them from playing over each other. One that
// comes after the other finished plays its own night, as it should.
TEST(TwoInstallsTest, StartedTogetherTheyNeverPlayAtOnce) {
  constexpr int kRounds = 25;
  test_support::ScratchWorld world("brackwen-installs");
  Settings settings = test_support::QuietVisitSettings();
  settings.shopRaidOdds = 1;  // every night pays compensation: nights add up
  settings.compensationRate = 10;
  // An absolute path, so both program directories reach the same game directory from wherever they
  // run.
  settings.gameDir = world.Path("game").string() + "/";
  for (const char* install : {"a", "b"}) {
    world.Put(std::string(install) + "/brackwen.cfg", test_support::SettingsFile(settings));
  }
  const std::string players =
      test_support::PlayerFile({test_support::RecordBuilder("Ann").Level(2).Gold(500).Build()});
  // Each program directory has a stamp of its own, so both must go, or an install would be refused
  // for its day and not for the lock.
  const auto reset = [&] {
    world.Put("game/player.dat", players);
    world.Put("game/lognow.txt", "");
    world.Remove("game/mail0.dat");
    world.Remove("a/coptime.dat");
    world.Remove("b/coptime.dat");
  };
  // A subshell, so the change of directory does not carry over to the other install. The output
  // goes outside the world, to one file for each install.
  const auto runIn = [&](const std::string& install) {
    return "(cd '" + world.Path(install).string() + "' && LC_ALL=C '" + BRACKWEN_BINARY +
           "' --seed=0 >'" + world.OutsidePath(install.c_str()) + "' 2>&1)";
  };
  // What one night and two nights in a row leave.
  reset();
  // First `a`, then `b` over what `a` left: the two outcomes a round may have. The seed is the
  // same, so it does not matter which install goes first.
  ASSERT_EQ(std::system(runIn("a").c_str()), 0);
  const std::string afterOne = world.Get("game/player.dat");
  const std::string newsAfterOne = world.Get("game/lognow.txt");
  ASSERT_EQ(std::system(runIn("b").c_str()), 0);
  const std::string afterTwo = world.Get("game/player.dat");
  const std::string newsAfterTwo = world.Get("game/lognow.txt");
  // One night and two must be told apart by the player file, or the check of a round could not
  // catch a wrong count.
  ASSERT_NE(afterOne, afterTwo);
  // The news is appended to, and the same seed writes the same text, so two nights leave it twice.
  ASSERT_EQ(newsAfterTwo, newsAfterOne + newsAfterOne);
  int busy = 0, both = 0;
  for (int round = 0; round < kRounds; ++round) {
    reset();
    const std::string command = runIn("a") + " & " + runIn("b") + " & wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int played = 0;
    for (const char* install : {"a", "b"}) {
      const std::string out = test_support::ScratchWorld::ReadOutside(world.OutsidePath(install));
      if (out.find("Another night is running now!") != std::string::npos) {
        // Stopped by the other's hold on the game's lock, as the two share no other lock file.
        ++busy;
      } else {
        ++played;
      }
    }
    if (played == 2) ++both;
    // Both may not give way to each other: whoever gets the game's lock has to play.
    ASSERT_GE(played, 1);
    // The files must match the number of nights that played. Two nights mixed together would fit
    // neither the one-night nor the two-night result.
    ASSERT_EQ(world.Get("game/lognow.txt"), played == 1 ? newsAfterOne : newsAfterTwo)
        << "round " << round;
    ASSERT_EQ(world.Get("game/player.dat"), played == 1 ? afterOne : afterTwo) << "round " << round;
  }
  // Printed and not asserted, because how often the two overlap depends on the machine's timing.
  std::cout << "two installs started together: " << kRounds << " rounds: " << busy
            << " found the game busy, " << both << " rounds played one after the other\n";
}

}  // namespace
}  // namespace brackwen
