// The apply's replacements, Roswen's marrage.dat on an arrest or a release,
// made only over the file the plan found: a change the game makes while
// the night writes is kept, and Roswen's pair stays together.
#include "app/night/night_plan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "app/door/program.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/raid_night.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using Tree = std::map<std::string, std::string>;

constexpr const char* kMarrage = "game/marrage.dat";
constexpr const char* kGamesMarriage = "2\r\n";  // the game binds her to player 3

struct RunResult {
  int exitCode = 0;
  std::string out;
};

RunResult RunOn(FileSystem& files, const std::vector<std::string>& args) {
  MemoryConsole console;
  FixedClock clock{CalendarDate{2024, 1, 10}};
  MemoryProcess process;
  Platform platform{files, console, clock, process};
  RunResult run;
  run.exitCode = RunProgram(platform, args);
  run.out = console.out + console.err;
  return run;
}

void PutRaidNight(TestFileSystem& disk, const test_support::RaidNightWorld& world) {
  disk.MakeDirectory("game");
  for (const auto& [path, bytes] : world.files) disk.WriteFile(path, bytes);
}

Tree GameFilesOf(const TestFileSystem& disk) {
  Tree tree = test_support::Snapshot(disk);
  for (const char* own : {"coptime.dat", "brackwen.lock", "brackwen.journal"}) tree.erase(own);
  return tree;
}

struct GameWrite {
  const char* what;
  int atFlush;  // the game writes marrage.dat at this flush of the file systems; 0: never
  bool kept;    // the game's marrage.dat stands after the night
  int atMark = 0;  // or as the stamp's mark of this number (1 "started") is put in place
  // Her last day in jail: the release writes marrage.dat first, the term
  // after it, so the game's file is not the pair's last.
  bool release = false;
};

test_support::RaidNightWorld WorldOf(const GameWrite& c) {
  test_support::RaidNightWorld world = test_support::RaidNight();
  if (c.release) {
    world.files["marry.dat"] = "1\r\n";
    world.files[kMarrage] = "0\r\n";
  }
  return world;
}

class LastReplacementTest : public testing::TestWithParam<GameWrite> {};

TEST_P(LastReplacementTest, AChangeByTheGameBeforeItsReplacementIsKept) {
  const GameWrite& c = GetParam();
  const test_support::RaidNightWorld world = WorldOf(c);
  TestFileSystem clean;
  PutRaidNight(clean, world);
  ASSERT_EQ(RunOn(clean, world.args).exitCode, 0);
  ASSERT_NE(*clean.ReadFile(kMarrage), world.files.at(kMarrage)) << "no arrest";

  TestFileSystem disk;
  PutRaidNight(disk, world);
  const Tree before = GameFilesOf(disk);
  FaultInjectionFileSystem files{disk};
  FaultPlan plan;
  plan.failWhen = [&, flushes = 0, marks = 0](const OperationRecord& op) mutable {
    if (op.operation == FileOperation::kSyncFileSystems && ++flushes == c.atFlush) {
      disk.WriteFile(kMarrage, kGamesMarriage);
    }
    if (op.operation == FileOperation::kRename &&
        op.path.find("-> coptime.dat") != std::string::npos && ++marks == c.atMark) {
      disk.WriteFile(kMarrage, kGamesMarriage);
    }
    return false;
  };
  files.SetPlan(plan);
  const RunResult night = RunOn(files, world.args);
  ASSERT_EQ(night.exitCode, 0) << night.out;
  if (!c.kept) {
    EXPECT_EQ(GameFilesOf(disk), GameFilesOf(clean));
    return;
  }
  // The night stands but for Roswen's pair, which is as it was before it,
  // with the game's marriage.
  Tree expected = GameFilesOf(clean);
  expected["marry.dat"] = before.at("marry.dat");
  expected[kMarrage] = kGamesMarriage;
  EXPECT_EQ(GameFilesOf(disk), expected);
  EXPECT_NE(night.out.find("marrage.dat changed while the night ran"), std::string::npos)
      << night.out;
  // The undo takes the rest of the night back and keeps the game's
  // marriage (it says it left the pair: it was changed since the night).
  const RunResult undo = RunOn(disk, {"--undo"});
  Tree undone = before;
  undone[kMarrage] = kGamesMarriage;
  EXPECT_EQ(GameFilesOf(disk), undone) << undo.out;
}

INSTANTIATE_TEST_SUITE_P(
    GameWrites, LastReplacementTest,
    testing::Values(GameWrite{"none", 0, false},
                    // Before the first game write: the pair is left alone.
                    GameWrite{"at the plan's flush", 1, true},
                    // After the night read it for its plan, before the flush.
                    GameWrite{"as the stamp says writing", 0, true, 2},
                    // After the news, mail and marry.dat: marry.dat is put back.
                    GameWrite{"at the flush before the rename", 2, true},
                    // Her release writes marrage.dat first: it gives way too.
                    GameWrite{"a release, none", 0, false, 0, true},
                    GameWrite{"a release, at the plan's flush", 1, true, 0, true}),
    [](const auto& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) {
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      }
      return name;
    });

// The game renames a player while the night writes: the player file is
// left as the game wrote it, and the night's other writes stand, Roswen's
// pair whole.
TEST(RoswensPairTest, AConflictLeavesItWhole) {
  const test_support::RaidNightWorld world = test_support::RaidNight();
  TestFileSystem clean;
  PutRaidNight(clean, world);
  ASSERT_EQ(RunOn(clean, world.args).exitCode, 0);
  TestFileSystem disk;
  PutRaidNight(disk, world);
  std::string renamed = world.files.at("game/player.dat");
  renamed.replace(renamed.find("Bruno"), 5, "Brunx");
  FaultInjectionFileSystem files{disk};
  FaultPlan plan;
  plan.failWhen = [&, done = false](const OperationRecord& op) mutable {
    if (op.operation == FileOperation::kSyncFileSystems && !done) {
      done = true;
      disk.WriteFile("game/player.dat", renamed);
    }
    return false;
  };
  files.SetPlan(plan);
  const RunResult night = RunOn(files, world.args);
  EXPECT_EQ(night.exitCode, 65) << night.out;
  EXPECT_EQ(*disk.ReadFile("game/player.dat"), renamed);
  EXPECT_EQ(*disk.ReadFile("marry.dat"), *clean.ReadFile("marry.dat"));
  EXPECT_EQ(*disk.ReadFile(kMarrage), *clean.ReadFile(kMarrage));
}

// New mail files get the player file's group: a file made in the game's
// directory takes the group the night's user gives it, the same for each,
// so only the first is looked at when that is the player file's already;
// otherwise each is given it.
struct MailGroupCase {
  const char* name;
  std::uint32_t madeWith;  // the group a file made in the directory gets
  int lookedAt;            // mail files the apply looked at for their group
  int given;               // mail files given the player file's group
};

class MailGroupTest : public testing::TestWithParam<MailGroupCase> {};

TEST_P(MailGroupTest, EachNewMailFileHasThePlayerFilesGroup) {
  const MailGroupCase& c = GetParam();
  Settings settings = test_support::QuietVisitSettings();
  settings.shopRaidOdds = 1;
  settings.compensationRate = 2;
  test_support::NightWorld world(settings);
  world.SetPlayers(test_support::NumberedPlayers(3));
  world.files.SetOwnership("game/player.dat", 1000, 77);
  world.SetNews("old news\r\n");
  world.files.group = c.madeWith;
  FaultInjectionFileSystem watched(world.files);
  Platform platform{watched, world.console, world.clock, world.process};
  ASSERT_EQ(RunProgram(platform, {"--seed=0", "MAINT"}), 0) << world.console.err;
  int lookedAt = 0, given = 0;
  for (const OperationRecord& op : watched.operations()) {
    if (op.path.rfind("game/mail", 0) != 0) continue;
    if (op.operation == FileOperation::kInfo) ++lookedAt;
    if (op.operation == FileOperation::kSetOwner) ++given;
  }
  EXPECT_EQ(lookedAt, c.lookedAt);
  EXPECT_EQ(given, c.given);
  for (const char* mail : {"game/mail0.dat", "game/mail1.dat", "game/mail2.dat", "game/mail3.dat"}) {
    const std::optional<FileInfo> info = world.files.InfoOf(mail);
    ASSERT_TRUE(info.has_value()) << mail;
    EXPECT_EQ(info->group, 77u) << mail;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailGroupTest,
    testing::Values(MailGroupCase{"ThePlayerFilesGroupAlready", 77, 1, 0},
                    MailGroupCase{"AnotherGroup", 1000, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackwen
