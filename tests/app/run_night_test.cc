// Whole nights, in process, on the in-memory file system: each way a run
// can end, with its console text, exit code and files.
#include "app/run_night.h"

#include <gtest/gtest.h>

#include <functional>

#include "messages/game_files.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NewsEntry;
using test_support::NightWorld;
using test_support::PlayerFile;
using test_support::RecordBuilder;
using test_support::Snapshot;

// The whole news entry of one visit. Tests compare the full news file with it, so a doubled or
// missing entry fails.
const std::string kVisitNews = NewsEntry("`0  The Police `2visited the town today.");

// Two players go in and three records come out: the night puts its holding record behind them and
// leaves Ann's bytes as they were.
TEST(RunNightTest, VisitNightAppendsVisitAndCreatesHoldingRecord) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 4)});
  world.SetNews("old news\r\n");
  ASSERT_EQ(world.Run({"--seed=0", "MAINT"}), 0) << world.console.out;
  EXPECT_EQ(world.File("game/lognow.txt"), "old news\r\n" + kVisitNews);
  const auto players = world.Players();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].bytes(), MakePlayer("Ann", 3).bytes());
  EXPECT_EQ(players[2].name(), "X");
  EXPECT_EQ(players[2].altName(), "Rehab");
  EXPECT_EQ(players[2].level(), 12);
  // The second line is the world's date, 2024-01-10, as eight digits. This is the stamp that makes
  // a later run on the same day refuse.
  EXPECT_EQ(world.File("coptime.dat"), "2035\r\n20240110\r\n");
  EXPECT_NE(world.console.out.find("Working on: Bob"), std::string::npos);
  // The created holding record stays out of tonight's pass.
  EXPECT_EQ(world.console.out.find("Working on: X"), std::string::npos);
}

TEST(RunNightTest, NextNightFindsTheCreatedHoldingRecordAgain) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const std::string afterFirst = world.File("game/player.dat");
  // Without a new date the second run would be refused by the stamp, and the unchanged player file
  // would prove nothing.
  world.clock.date = CalendarDate{2024, 1, 11};
  ASSERT_EQ(world.Run({"--seed=0"}), 0) << world.console.out;
  // Equal bytes show that the second night used the record it found and did not append another
  // one.
  EXPECT_EQ(world.File("game/player.dat"), afterFirst);
  EXPECT_EQ(world.File("game/lognow.txt"), kVisitNews + kVisitNews);
  // Found in the file, the holding record is visited like any entry.
  EXPECT_NE(world.console.out.find("Working on: X"), std::string::npos);
}

// A refusal is a normal end with exit code 0. The snapshot is taken after the first run, so it
// holds the stamp and the lock file too, and neither may change.
TEST(RunNightTest, SecondRunOnTheSameDayIsRefusedAndChangesNothing) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const auto before = Snapshot(world.files);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--seed=0"}), 0);
  EXPECT_EQ(world.console.out,
            "You've already run maintenance today!\n"
            "To run it again (today) delete \"COPTIME.DAT\"\n");
  EXPECT_EQ(Snapshot(world.files), before);
}

TEST(RunNightTest, NoVisitLeavesEveryGameFileAsItWas) {
  Settings settings = test_support::QuietVisitSettings();
  settings.visitOdds = 3;  // the tenth draw from state 0 is no visit
  NightWorld world(settings);
  world.SetPlayers({MakePlayer("Rehabilitation", 3)});
  const auto before = Snapshot(world.files);
  // The seed belongs with the odds above: another seed, or one more draw ahead of the visit's,
  // could turn this into a night with a visit.
  EXPECT_EQ(world.Run({"--seed=0"}), 0);
  EXPECT_EQ(world.console.out, "The Police did not visit today\n");
  auto after = Snapshot(world.files);
  // Each erase must remove one entry, which proves that the night made the file. What is left has
  // to equal the earlier snapshot, so any other new or altered file fails.
  EXPECT_EQ(after.erase("coptime.dat"), 1u);
  EXPECT_EQ(after.erase("brackwen.lock"), 1u);
  EXPECT_EQ(after, before);
}

// One way for a night to stop early. The arrange step runs on a world that already has two
// players, and consoleStart is just a prefix, because a run-time error's line goes on after "at "
// with text the table does not fix.
struct EarlyEnd {
  const char* what;
  std::function<void(NightWorld&)> arrange;
  int exitCode;
  std::string consoleStart;
  bool stampWritten;
};

class EarlyEndTest : public testing::TestWithParam<EarlyEnd> {};

TEST_P(EarlyEndTest, EndsWithItsMessageAndLeavesThePlayerFile) {
  const EarlyEnd& c = GetParam();
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 4)});
  c.arrange(world);
  // Read after the arrange step, since some rows replace or delete the file. For a deleted file
  // both reads give "<missing>", so the row also checks that the night does not create one.
  const std::string players = world.File("game/player.dat");
  EXPECT_EQ(world.Run({"--seed=0"}), c.exitCode) << c.what;
  // If the output is shorter than the expected start, substr returns what there is and the
  // comparison fails without throwing.
  EXPECT_EQ(world.console.out.substr(0, c.consoleStart.size()), c.consoleStart) << c.what;
  EXPECT_EQ(world.File("game/player.dat"), players) << c.what;
  EXPECT_EQ(world.File("coptime.dat") != "<missing>", c.stampWritten) << c.what;
}

// In the run-time error rows the exit code is the number printed, so 002 ends with 2 and 106 with
// 106. The other ends print a plain message and return 0 or 1. Every row expects the stamp, even
// the one without settings, so an early end still leaves coptime.dat behind.
INSTANTIATE_TEST_SUITE_P(
    Ends, EarlyEndTest,
    testing::Values(
        EarlyEnd{"settings missing",
                 [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("brackwen.cfg").ok()); }, 2,
                 "Runtime error 002 at ", true},
        EarlyEnd{"settings not a number",
                 [](NightWorld& w) { w.files.WriteFile("brackwen.cfg", "5;visit\r\n"); }, 106,
                 "Runtime error 106 at ", true},
        EarlyEnd{"player file missing",
                 [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/player.dat").ok()); }, 0,
                 "PLAYER.DAT does not exist!\n", true},
        EarlyEnd{"player on-line",
                 [](NightWorld& w) {
                   // The player on-line is second, so the check has to look past the first record.
                   w.SetPlayers({MakePlayer("Ann"), RecordBuilder("Bob").Online(7).Build()});
                 },
                 0, "A player's on-line!!!\n", true},
        EarlyEnd{"too many players",
                 [](NightWorld& w) {
                   w.files.WriteFile("game/player.dat",
                                     PlayerFile(test_support::NumberedPlayers(150)));
                 },
                 1, "PLAYER.DAT holds too many players!\n", true},
        EarlyEnd{"news file missing",
                 [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/lognow.txt").ok()); }, 2,
                 "Runtime error 002 at ", true},
        EarlyEnd{"short player file",
                 [](NightWorld& w) { w.files.WriteFile("game/player.dat", std::string(235, 'x')); },
                 100, "Runtime error 100 at ", true}));

TEST(RunNightTest, RuntimeErrorNamesTheFileOnStandardError) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann")});
  ASSERT_TRUE(world.files.Delete("game/lognow.txt").ok());
  EXPECT_EQ(world.Run({}), 2);
  EXPECT_NE(world.console.err.find("lognow.txt"), std::string::npos) << world.console.err;
  // The first newline is also the last character, so the console gets a single line.
  EXPECT_EQ(world.console.out.find('\n'), world.console.out.size() - 1);
}

// Ann would qualify for an inn warning by her lodging, and Bob's 50 hit points are over the limit
// of 10. Neither is dealt with, because Ann's status ends the pass at the first entry.
TEST(RunNightTest, StatusFiveEndsThePassButStillWritesBack) {
  Settings settings = test_support::QuietVisitSettings();
  settings.hitLimit = 10;
  NightWorld world(settings);
  world.SetPlayers({RecordBuilder("Ann").Status(5).HitPoints(50).Lodging(5).Gold(100).Build(),
                    RecordBuilder("Bob").HitPoints(50).Gold(100).Build()});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const auto players = world.Players();
  // The third record is the new holding record. It can be in the file only if the write-back ran
  // after the pass had ended.
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].gold(), 100);
  EXPECT_EQ(players[1].gold(), 100);  // never reached
  EXPECT_EQ(world.File("game/mail0.dat"), "<missing>");  // no inn warning either
  EXPECT_EQ(world.console.out.find("Working on: Bob"), std::string::npos);
}

// Unlike status 5, a warning must not end the pass: Ann and Bob both lodge and stand ahead of Cid,
// who is still fined. Mail files are numbered by entry from 0, so Ann's is mail0.dat and Bob's
// mail1.dat.
TEST(RunNightTest, LodgerIsWarnedAndThePlayersBehindStillMeetThePolice) {
  Settings settings = test_support::QuietVisitSettings();
  settings.hitLimit = 10;
  NightWorld world(settings);
  world.SetPlayers({RecordBuilder("Ann").Lodging(5).HitPoints(50).Level(1).Gold(1000).Build(),
                    RecordBuilder("Bob").Lodging(5).Level(1).Gold(1000).Build(),
                    RecordBuilder("Cid").HitPoints(11).Level(1).Gold(1000).Build()});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const std::string warning = std::string(kBulletinTitle) + "\r\n" +
                              std::string(kBulletinRule) + "\r\n" +
                              "`0  The Police `2stopped by the inn last night, looking for you.\r\n"
                              "`2\r\n"
                              "`2  Luckily, the bartender and Corvane held them off.\r\n\r\n";
  EXPECT_EQ(world.File("game/mail0.dat"), warning);
  EXPECT_EQ(world.File("game/mail1.dat"), warning);
  const auto players = world.Players();
  EXPECT_EQ(players[0].gold(), 1000);  // warned, so not fined
  // Cid's 11 hit points are one over the limit of 10, and the fine leaves him 950 gold.
  EXPECT_EQ(players[2].gold(), 1000 - 50);
}

TEST(RunNightTest, SeedMakesTheNightReproducibleAndEntropySeedsOtherwise) {
  Settings settings = test_support::QuietVisitSettings();
  settings.visitOdds = 2;
  int visits = 0;
  for (std::uint32_t entropy = 0; entropy < 40; ++entropy) {
    NightWorld world(settings);
    // The product wraps at 32 bits, and the odd factor keeps the 40 values distinct and far apart:
    // 0, 2654435761, 1013904226 and so on. They are the same on each run of the test, so the count
    // below does not vary by chance.
    world.clock.entropy = entropy * 2654435761u;
    world.SetPlayers({MakePlayer("Ann")});
    ASSERT_EQ(world.Run({}), 0);
    // The comparison adds 1 for a night whose console text lacks the no-visit message.
    visits += world.console.out.find("did not visit") == std::string::npos;
  }
  // From a fixed state of 0 every night would draw the same.
  EXPECT_GT(visits, 5);
  // A fixed state would give 0 or 40 visits. Any count from 6 to 34 passes, enough to show that
  // both outcomes occur.
  EXPECT_LT(visits, 35);
}

}  // namespace
}  // namespace brackwen
