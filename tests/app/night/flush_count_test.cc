// What the built program's safety costs in flushes: the fsync-class calls
// of a shop-raid night that mails 150 players, and of its undo, counted
// with strace. The counts are a ratchet: today's, exactly, so a change
// either way updates them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/busy_night.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"
#include "support/traced_run.h"

namespace brackwen {
namespace {

using test_support::ScratchWorld;

constexpr const char* kFlushCalls = "fsync,fdatasync,syncfs,sync_file_range,msync,sync";

struct Traced {
  test_support::ProcessEnd end;
  int flushes = 0;
};

Traced RunTraced(const ScratchWorld& world, const std::vector<std::string>& args) {
  const test_support::TracedRun run = test_support::RunTraced(world, BRACKWEN_BINARY, args, kFlushCalls);
  Traced traced{run.end, 0};
  for (const auto& [name, count] : run.calls) traced.flushes += count;
  return traced;
}

using test_support::CompensationMails;
using test_support::PutShopRaidWorld;

// Today's counts; the target is at most 4 for the night and at most 8
// for its undo, whatever the number of players.
// The night: one flush of the file systems before the first game write
// (the journal's plan, made or added to, the stamp's mark and every
// temporary), one before the player file's rename (news, mail, Roswen's
// first file and the player file's records), one after it (the rename,
// with Roswen's last file), one with the journal's end (the stamp's last
// mark).
constexpr int kNightFlushes = 4;
// A night behind a journal that is there adds its block the same way.
constexpr int kNightBehindFlushes = kNightFlushes;
// The undo, one flush of the file systems for each: the intent to remove
// marry.dat, the player file's intent and temporary, the news and mail
// files' intents, every change before the journal's "done" records; then
// the journal's close.
constexpr int kUndoFlushes = 5;

TEST(FlushCountTest, ANightOf150MailedPlayersAndItsUndo) {
  if (!test_support::StraceIsThere()) {
    GTEST_SKIP() << "strace is missing: the flushes of the built program are not counted";
  }
  ScratchWorld world("brackwen-flushes");
  // 149 players and the holding record the night makes: 150 entries, each mailed.
  PutShopRaidWorld(world, 149);
  const Traced night = RunTraced(world, {"--seed=0", "MAINT"});
  if (night.end.exitCode != 0 && night.end.err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace may not trace here: " << night.end.err;
  }
  ASSERT_EQ(night.end.exitCode, 0) << night.end.out << night.end.err;
  ASSERT_EQ(CompensationMails(world), 150) << "not every player was mailed";
  const Traced undo = RunTraced(world, {"--undo"});
  ASSERT_EQ(undo.end.exitCode, 0) << undo.end.out << undo.end.err;
  ASSERT_EQ(CompensationMails(world), 0) << "the undo left mail";
  std::printf("fsync-class calls: the night of 150 mailed players %d (target at most 4), "
              "its undo %d (target at most 8)\n",
              night.flushes, undo.flushes);
  EXPECT_EQ(night.flushes, kNightFlushes);
  EXPECT_EQ(undo.flushes, kUndoFlushes);
  // The day taken back is played again, behind the two blocks.
  const Traced again = RunTraced(world, {"--seed=0", "--force", "MAINT"});
  ASSERT_EQ(again.end.exitCode, 0) << again.end.out << again.end.err;
  ASSERT_EQ(CompensationMails(world), 150);
  EXPECT_EQ(again.flushes, kNightBehindFlushes);
}

// An arrest's undo puts both of Roswen's files back, one flush each, on
// top of the player file, the news and mail and its end.
constexpr int kArrestUndoFlushes = 6;

TEST(FlushCountTest, TheUndoOfAnArrestNight) {
  if (!test_support::StraceIsThere()) {
    GTEST_SKIP() << "strace is missing: the flushes of the built program are not counted";
  }
  ScratchWorld world("brackwen-arrest-flushes");
  world.Put("brackwen.cfg", test_support::SettingsFile(
                                test_support::BusyNight().Arrest(3).Raid(2).Fines(100, 5000).settings()));
  world.Put("game/player.dat", test_support::PlayerFile(test_support::BusyTown(6)));
  world.Put("game/lognow.txt", "`2  Old news\r\n");
  world.Put("marry.dat", "0\r\n");
  const Traced night = RunTraced(world, {"--seed=1", "MAINT"});
  if (night.end.exitCode != 0 && night.end.err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace may not trace here: " << night.end.err;
  }
  ASSERT_EQ(night.end.exitCode, 0) << night.end.out << night.end.err;
  ASSERT_NE(world.Get("marry.dat"), "0\r\n") << "no arrest: " << night.end.out;
  const Traced undo = RunTraced(world, {"--undo"});
  ASSERT_EQ(undo.end.exitCode, 0) << undo.end.out << undo.end.err;
  EXPECT_EQ(world.Get("marry.dat"), "0\r\n");
  std::printf("fsync-class calls: the undo of an arrest night %d (target at most 8)\n",
              undo.flushes);
  EXPECT_EQ(undo.flushes, kArrestUndoFlushes);
}

}  // namespace
}  // namespace brackwen
