// A night killed by SIGKILL at any of its file operations, in the middle of
// the write-back included, leaves player.dat as the old file or the new one,
// Roswen never held without a term, and the next night runs on what it left
// and removes the temporary it left. A night stopped by SIGTERM takes its
// temporary with it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>

#include "support/busy_night.h"
#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::ScratchWorld;

struct LoggedOperation {
  std::uint64_t number = 0;
  std::string operation;
  std::string path;
};

std::vector<LoggedOperation> ReadLog(const std::string& text) {
  std::vector<LoggedOperation> log;
  std::istringstream lines(text);
  LoggedOperation op;
  while (lines >> op.number >> op.operation && std::getline(lines, op.path)) {
    op.path.erase(0, op.path.find_first_not_of(' '));
    log.push_back(op);
  }
  return log;
}

void PutWorld(const ScratchWorld& world) {
  const Settings settings = test_support::BusyNight().Fines(10, 0).Raid(3).Arrest(3).settings();
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
  world.Put("game/player.dat", test_support::PlayerFile(test_support::NumberedTown(12)));
  world.Put("game/lognow.txt", "`2  Old news\r\n");
}

bool IsTemporary(const std::string& name) {
  return name.find(".brackwen-") != std::string::npos;
}

// The holding record the night creates behind the twelve players.
constexpr const char* kHoldingNumber = "12\r\n";

// A marrage.dat that holds Roswen for the holding record comes with a term
// that lets her go again.
void ExpectRoswenCanGoFree(const ScratchWorld& world) {
  if (world.Get("game/marrage.dat") != kHoldingNumber) return;
  const std::string term = world.Get("marry.dat");
  EXPECT_TRUE(term == "1\r\n" || term == "2\r\n" || term == "3\r\n")
      << "Roswen is held with marry.dat " << term;
}

std::vector<std::string> Temporaries(const ScratchWorld& world) {
  std::vector<std::string> found;
  for (const auto& [name, contents] : world.Files()) {
    if (IsTemporary(name)) found.push_back(name);
  }
  return found;
}

class CrashTest : public testing::Test {
 protected:
  const std::vector<std::string> kNightArgs = {"--seed=0", "MAINT"};

  // The night that nothing kills: its operations, and the player file it
  // writes, which the real program writes too.
  void SetUp() override {
    ScratchWorld world("brackwen-crash");
    PutWorld(world);
    old_ = world.Get("game/player.dat");
    const std::string logPath = world.OutsidePath("log");
    std::vector<std::string> args = {"--log=" + logPath, "--"};
    args.insert(args.end(), kNightArgs.begin(), kNightArgs.end());
    const test_support::ProcessEnd end = world.Run(BRACKWEN_CRASH_NIGHT, args);
    ASSERT_EQ(end.exitCode, 0) << end.out << end.err;
    new_ = world.Get("game/player.dat");
    ASSERT_NE(new_, old_);
    log_ = ReadLog(ScratchWorld::ReadOutside(logPath));
    ASSERT_FALSE(log_.empty());

    ScratchWorld real("brackwen-crash");
    PutWorld(real);
    ASSERT_EQ(real.Run(BRACKWEN_BINARY, kNightArgs).exitCode, 0);
    ASSERT_EQ(real.Get("game/player.dat"), new_) << "the helper does not play the program's night";
  }

  // The operation that puts the new player file in place.
  std::uint64_t RenameNumber() const {
    for (const LoggedOperation& op : log_) {
      if (op.operation == "rename" && op.path.find("game/player.dat") != std::string::npos) {
        return op.number;
      }
    }
    return 0;
  }

  std::string old_;
  std::string new_;
  std::vector<LoggedOperation> log_;
};

TEST_F(CrashTest, PlayerFileIsAlwaysTheOldOrTheNewFile) {
  const std::uint64_t rename = RenameNumber();
  ASSERT_NE(rename, 0u);
  // The write-back begins, before the news, with its temporary.
  std::uint64_t writeBack = 0;
  for (const LoggedOperation& op : log_) {
    if (writeBack == 0 && op.path.find("player.dat.brackwen-new") != std::string::npos) {
      writeBack = op.number;
    }
  }
  ASSERT_NE(writeBack, 0u);
  int leftBehind = 0;
  int tried = 0;
  int insideWriteBack = 0;
  for (const LoggedOperation& op : log_) {
    for (const bool midWrite : {false, true}) {
      if (midWrite && op.operation != "write" && op.operation != "append") continue;
      SCOPED_TRACE("killed " + std::string(midWrite ? "in the middle of" : "after") +
                   " operation " + std::to_string(op.number) + ": " + op.operation + " " +
                   op.path);
      ScratchWorld world("brackwen-crash");
      PutWorld(world);
      std::vector<std::string> args = {
          (midWrite ? "--kill-mid-write=" : "--kill-after=") + std::to_string(op.number), "--"};
      args.insert(args.end(), kNightArgs.begin(), kNightArgs.end());
      const test_support::ProcessEnd end = world.Run(BRACKWEN_CRASH_NIGHT, args);
      ++tried;
      if (op.number >= writeBack) ++insideWriteBack;
      ASSERT_EQ(end.signal, SIGKILL) << "the night was not killed: " << end.out << end.err;

      const std::string players = world.Get("game/player.dat");
      if (op.number < rename) {
        EXPECT_EQ(players, old_) << "player.dat changed before the rename";
      } else {
        EXPECT_EQ(players, new_) << "player.dat is not the new file after the rename";
      }
      ExpectRoswenCanGoFree(world);
      for (const char* own : {"coptime.dat", "marry.dat", "game/marrage.dat"}) {
        EXPECT_NE(world.Get(own), "") << own << " is empty";
      }
      if (!Temporaries(world).empty()) ++leftBehind;

      // The next night (the stamp taken away, as the refusal says) runs on
      // whatever the crash left, a stray temporary file included.
      world.Remove("coptime.dat");
      const test_support::ProcessEnd next = world.Run(BRACKWEN_BINARY, kNightArgs);
      EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
      const std::string after = world.Get("game/player.dat");
      EXPECT_EQ(after.size() % 236, 0u);
      EXPECT_GE(after.size(), new_.size());
      EXPECT_EQ(Temporaries(world), std::vector<std::string>{})
          << "the next night did not remove what the killed one left";
      ExpectRoswenCanGoFree(world);
    }
  }
  std::printf("crash points tried: %d (%d from the write-back's start, operations %llu to "
              "%llu); %d left a temporary, every one removed by the next night\n",
              tried, insideWriteBack, static_cast<unsigned long long>(writeBack),
              static_cast<unsigned long long>(log_.back().number), leftBehind);
}

// A stopping signal before the night's first write to the game's files
// ends it with nothing of the game's written; from there on it waits until
// the night is whole, and then ends the program.
TEST_F(CrashTest, AStoppingSignalNeverSplitsANight) {
  std::uint64_t firstGameWrite = 0;
  for (const LoggedOperation& op : log_) {
    // The night opens the news file to work its lines out before it writes.
    const bool writes = op.operation == "append" || op.operation == "truncate";
    if (firstGameWrite == 0 && writes && op.path == "game/lognow.txt") {
      firstGameWrite = op.number;
    }
  }
  ASSERT_GT(firstGameWrite, 0u);
  const std::string oldNews = "`2  Old news\r\n";
  std::uint64_t firstHeld = 0;
  for (const LoggedOperation& op : log_) {
    SCOPED_TRACE("SIGTERM after operation " + std::to_string(op.number) + ": " +
                 op.operation + " " + op.path);
    ScratchWorld world("brackwen-crash");
    PutWorld(world);
    std::vector<std::string> args = {"--term-after=" + std::to_string(op.number), "--"};
    args.insert(args.end(), kNightArgs.begin(), kNightArgs.end());
    const test_support::ProcessEnd end = world.Run(BRACKWEN_CRASH_NIGHT, args);
    ASSERT_EQ(end.signal, SIGTERM) << "the night did not end by the signal: " << end.out
                                   << end.err;
    EXPECT_EQ(Temporaries(world), std::vector<std::string>{});
    const bool whole = world.Get("game/player.dat") == new_;
    if (whole && firstHeld == 0) firstHeld = op.number;
    if (firstHeld != 0) {
      // Held: the whole night, its end recorded in the journal.
      EXPECT_TRUE(whole);
      EXPECT_NE(world.Get("brackwen.journal").find("end written-back"), std::string::npos);
    } else {
      EXPECT_EQ(world.Get("game/player.dat"), old_);
      EXPECT_EQ(world.Get("game/lognow.txt"), oldNews);
      EXPECT_EQ(world.Get("game/marrage.dat"), "<missing>");
    }
    ExpectRoswenCanGoFree(world);
  }
  EXPECT_GT(firstHeld, 0u);
  EXPECT_LE(firstHeld, firstGameWrite);
  std::printf("SIGTERM points tried: %zu (held from operation %llu, the first game write %llu)\n",
              log_.size(), static_cast<unsigned long long>(firstHeld),
              static_cast<unsigned long long>(firstGameWrite));
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// SIGINT and SIGHUP wait like SIGTERM in the middle of the night, and
// then end the program.
TEST_F(CrashTest, EachStoppingSignalTakesTheTemporaryWithIt) {
  const std::uint64_t rename = RenameNumber();
  ASSERT_GT(rename, 2u);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    ScratchWorld world("brackwen-crash");
    PutWorld(world);
    std::vector<std::string> args = {"--term-after=" + std::to_string(rename - 2),
                                     "--signal=" + std::to_string(signal), "--"};
    args.insert(args.end(), kNightArgs.begin(), kNightArgs.end());
    const test_support::ProcessEnd end = world.Run(BRACKWEN_CRASH_NIGHT, args);
    EXPECT_EQ(end.signal, signal) << end.out << end.err;
    EXPECT_EQ(Temporaries(world), std::vector<std::string>{});
    EXPECT_EQ(world.Get("game/player.dat"), new_);
  }
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// What a night and its undo must leave as it was: every file but the
// program's stamp, lock and journal.
ScratchWorld::Tree GameTree(const ScratchWorld& world) {
  ScratchWorld::Tree tree = world.Files();
  for (const char* own : {"coptime.dat", "brackwen.lock", "brackwen.journal"}) tree.erase(own);
  // A killed run's temporary is the next night's to remove.
  std::erase_if(tree, [](const auto& entry) { return IsTemporary(entry.first); });
  return tree;
}

// The names whose contents differ, to keep a failure short.
std::string Differences(const ScratchWorld::Tree& got, const ScratchWorld::Tree& want) {
  std::string names;
  for (const auto& [name, contents] : got) {
    const auto other = want.find(name);
    if (other == want.end() || other->second != contents) names += " " + name;
  }
  for (const auto& [name, contents] : want) {
    if (got.count(name) == 0) names += " -" + name;
  }
  return names;
}

// A night killed at any of its operations, then --undo: the game's files
// are as before the night, none torn, no gold taken or given twice.
TEST_F(CrashTest, AKilledNightIsTakenBackWhole) {
  ScratchWorld fresh("brackwen-crash");
  PutWorld(fresh);
  const ScratchWorld::Tree original = GameTree(fresh);
  for (const LoggedOperation& op : log_) {
    SCOPED_TRACE("killed after operation " + std::to_string(op.number) + ": " + op.operation +
                 " " + op.path);
    ScratchWorld world("brackwen-crash");
    PutWorld(world);
    std::vector<std::string> args = {"--kill-after=" + std::to_string(op.number), "--"};
    args.insert(args.end(), kNightArgs.begin(), kNightArgs.end());
    ASSERT_EQ(world.Run(BRACKWEN_CRASH_NIGHT, args).signal, SIGKILL);
    const test_support::ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Differences(GameTree(world), original), "") << undo.out << undo.err;
  }
}

// A world whose night releases Roswen: her last day held for the holding
// record, no arrest to follow.
void PutReleaseWorld(const ScratchWorld& world) {
  const Settings settings = test_support::BusyNight().Fines(10, 0).Raid(3).settings();
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
  std::vector<PlayerRecord> players = test_support::NumberedTown(12);
  players.push_back(test_support::RecordBuilder("Rehab").Build());
  world.Put("game/player.dat", test_support::PlayerFile(players));
  world.Put("game/lognow.txt", "`2  Old news\r\n");
  world.Put("marry.dat", "1\r\n");
  world.Put("game/marrage.dat", kHoldingNumber);
}

// An undo killed at any of its operations is finished by the next one,
// and leaves Roswen's term and binding as a night could: never held with
// no term that lets her go.
void SweepKilledUndos(const std::vector<std::string>& nightArgs,
                      void (*put)(const ScratchWorld&)) {
  ScratchWorld fresh("brackwen-crash");
  put(fresh);
  const ScratchWorld::Tree original = GameTree(fresh);
  ASSERT_EQ(fresh.Run(BRACKWEN_BINARY, nightArgs).exitCode, 0);
  ASSERT_NE(GameTree(fresh), original);
  const std::string logPath = fresh.OutsidePath("undo-log");
  const test_support::ProcessEnd clean =
      fresh.Run(BRACKWEN_CRASH_NIGHT, {"--log=" + logPath, "--", "--undo"});
  ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  ASSERT_EQ(GameTree(fresh), original);
  const std::vector<LoggedOperation> undoLog = ReadLog(ScratchWorld::ReadOutside(logPath));
  ASSERT_FALSE(undoLog.empty());
  for (const LoggedOperation& op : undoLog) {
    SCOPED_TRACE("undo killed after operation " + std::to_string(op.number) + ": " +
                 op.operation + " " + op.path);
    ScratchWorld world("brackwen-crash");
    put(world);
    ASSERT_EQ(world.Run(BRACKWEN_BINARY, nightArgs).exitCode, 0);
    ASSERT_EQ(world.Run(BRACKWEN_CRASH_NIGHT,
                        {"--kill-after=" + std::to_string(op.number), "--", "--undo"})
                  .signal,
              SIGKILL);
    ExpectRoswenCanGoFree(world);
    const test_support::ProcessEnd next = world.Run(BRACKWEN_BINARY, {"--undo"});
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_EQ(Differences(GameTree(world), original), "") << next.out << next.err;
    EXPECT_NE(world.Run(BRACKWEN_BINARY, {"--history"}).out.find("undone yes"),
              std::string::npos);
  }
  std::printf("undo crash points tried: %zu\n", undoLog.size());
}

// The night arrests her: marrage.dat goes back first, then marry.dat.
TEST_F(CrashTest, AKilledUndoIsFinishedByTheNext) { SweepKilledUndos(kNightArgs, PutWorld); }

// The night releases her: marry.dat goes back first, then marrage.dat.
TEST_F(CrashTest, AKilledUndoOfAReleaseIsFinishedByTheNext) {
  SweepKilledUndos(kNightArgs, PutReleaseWorld);
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// A night killed after its stamp says "writing the game's files" but
// before its journal holds a record of a game write has written nothing:
// --force plays the day, once and whole, and --undo finds nothing to take
// back. Once the record of the first write is in, the write may have
// reached its file as far as the journal can tell (a power cut keeps that
// record, not those behind it): --force refuses until --undo has taken
// the night back.
TEST_F(CrashTest, ANightKilledBeforeItsFirstGameWriteMayBePlayedAgain) {
  std::vector<std::uint64_t> stampRenames;
  std::uint64_t firstGameWrite = 0;
  std::uint64_t itsRecord = 0;
  for (const LoggedOperation& op : log_) {
    if (op.operation == "rename" && op.path.ends_with("-> coptime.dat")) {
      stampRenames.push_back(op.number);
    }
    if (firstGameWrite != 0) continue;
    if (op.operation == "append" && op.path == "game/lognow.txt") firstGameWrite = op.number;
    if (op.operation == "write" && op.path == "brackwen.journal") itsRecord = op.number;
  }
  ASSERT_GE(stampRenames.size(), 2u);  // "started", then "writing the game's files"
  const std::uint64_t writingMark = stampRenames[1];
  // The plan is journaled before the mark; the first write comes after it.
  ASSERT_GT(itsRecord, 0u);
  ASSERT_LT(writingMark, firstGameWrite);
  ScratchWorld played("brackwen-crash");
  PutWorld(played);
  ASSERT_EQ(played.Run(BRACKWEN_BINARY, kNightArgs).exitCode, 0);
  const ScratchWorld::Tree whole = GameTree(played);

  auto killed = [&](const std::string& how, const LoggedOperation& op, ScratchWorld& world) {
    PutWorld(world);
    std::vector<std::string> args = {how + std::to_string(op.number), "--"};
    args.insert(args.end(), kNightArgs.begin(), kNightArgs.end());
    ASSERT_EQ(world.Run(BRACKWEN_CRASH_NIGHT, args).signal, SIGKILL);
    ASSERT_NE(world.Get("coptime.dat").find("writing the game's files"), std::string::npos);
  };
  std::vector<std::string> forceArgs = {"--force"};
  forceArgs.insert(forceArgs.end(), kNightArgs.begin(), kNightArgs.end());
  int plays = 0;
  int undoFirst = 0;
  for (const LoggedOperation& op : log_) {
    if (op.number < writingMark || op.number > firstGameWrite) continue;
    for (const std::string how : {"--kill-after=", "--kill-mid-write="}) {
      const bool midWrite = how == "--kill-mid-write=";
      if (midWrite && op.operation != "write" && op.operation != "append") continue;
      SCOPED_TRACE(how + std::to_string(op.number) + ": " + op.operation + " " + op.path);
      // Until the first write is begun, the disk shows the plan unbegun.
      const bool recorded = op.number >= firstGameWrite;
      ScratchWorld forced("brackwen-crash");
      killed(how, op, forced);
      const ScratchWorld::Tree crashed = GameTree(forced);
      const test_support::ProcessEnd force = forced.Run(BRACKWEN_BINARY, forceArgs);
      if (recorded) {
        ++undoFirst;
        EXPECT_EQ(force.exitCode, 69) << force.out << force.err;
        EXPECT_EQ(Differences(GameTree(forced), crashed), "");
        const test_support::ProcessEnd undo = forced.Run(BRACKWEN_BINARY, {"--undo"});
        EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
        if (midWrite && op.number == firstGameWrite) continue;  // its half line stays
        EXPECT_EQ(forced.Run(BRACKWEN_BINARY, forceArgs).exitCode, 0);
        EXPECT_EQ(Differences(GameTree(forced), whole), "") << undo.out;
        continue;
      }
      ++plays;
      EXPECT_EQ(force.exitCode, 0) << force.out << force.err;
      EXPECT_NE(force.err.find("stopped before its first write to the game's files"),
                std::string::npos)
          << force.err;
      EXPECT_EQ(Differences(GameTree(forced), whole), "") << force.out << force.err;

      ScratchWorld undone("brackwen-crash");
      killed(how, op, undone);
      const test_support::ProcessEnd undo = undone.Run(BRACKWEN_BINARY, {"--undo"});
      EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
      EXPECT_NE(undo.out.find("No night to take back"), std::string::npos) << undo.out;
      EXPECT_EQ(Differences(GameTree(undone), crashed), "");
    }
  }
  EXPECT_GT(plays, 0);
  std::printf("kill points from the \"writing\" mark (operation %llu) to the first game write "
              "(%llu): %d played again by --force, %d after --undo\n",
              static_cast<unsigned long long>(writingMark),
              static_cast<unsigned long long>(firstGameWrite), plays, undoFirst);
}

}  // namespace
}  // namespace brackwen
