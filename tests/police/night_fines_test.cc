// A whole visit night through the program's front door: the police fine
// the players over a limit and the one found beside a minor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::QuietVisitSettings;
using test_support::RecordBuilder;

// The fines worked out below rest on these limits and this rate, so changing one changes both the
// mail texts and the gold expected.
Settings FiningSettings() {
  Settings settings = QuietVisitSettings();
  settings.hitLimit = 100;
  settings.cashLimit = 10000;
  settings.minorLevelGap = 5;
  settings.assaultFineRate = 100;
  return settings;
}

TEST(NightFinesTest, AVisitNightFinesAndMailsExactlyTheGuilty) {
  NightWorld world(FiningSettings());
  // A player's place in this list is the number in his mail file's name: Ann's is mail0.dat, Dee's
  // mail5.dat. The expected gold follows the same order.
  world.SetPlayers({
      RecordBuilder("Ann").Level(3).HitPoints(105).Gold(10000),
      RecordBuilder("Bob").Level(12).HitPoints(50).Gold(500),
      RecordBuilder("Tim").Level(2).Gold(20000),
      RecordBuilder("Cy").Level(9).HitPoints(101).Gold(50000),
      RecordBuilder("Rehab").Level(12),
      RecordBuilder("Dee").Level(20).Gold(9000),
  });
  // Bob stands 10 levels above Tim and Cy 7, both more than the gap of 5. Dee is 11 above Cy, but
  // her line says "in self defense" and brings no fine. Cy is named with Tim on two lines and
  // still pays once.
  world.SetNews(
      "Bob hit Tim with a stick\r\n"
      "Dee hit Cy in self defense\r\n"
      "Cy kicked Tim\r\n"
      "Cy kicked Tim again\r\n");
  world.files.WriteFile("game/mail5.dat", "`2  Older mail for Dee\r\n");

  ASSERT_EQ(world.Run({"--seed=0", "MAINT"}), 0) << world.console.out;

  // A backtick and the digit after it are a colour code, so the fine here reads 6750: level 3
  // cubed, times 50, times the 5 hit points over.
  EXPECT_EQ(world.File("game/mail0.dat"),
            "`2\r\n"
            "`2  The Kess Police find you in violation with the HitLimit "
            "Clause.\r\n"
            "`2  Since you are `45 `2over the limit of `4100 `2your fine is "
            "`46750`2gold.\r\n");
  // Level 12 cubed is 1728, which at the rate of 100 makes 172800.
  EXPECT_EQ(world.File("game/mail1.dat"),
            "`2\r\n"
            "`2  The Kess Police find you GUILTY of Assault & Battery on a "
            "minor.\r\n"
            "`2  Your fine is `4172800\r\n");
  // The cash fine is ten times the excess: 10000 over costs 100000, which takes Tim from 20000 to
  // -80000.
  EXPECT_EQ(world.File("game/mail2.dat"),
            "`2\r\n"
            "`2  The Kess Police find you in violation with the CashLimit "
            "Clause.\r\n"
            "`2  Since you are `410000 `2over the limit of `410000 `2your "
            "fine is `4100000`2gold.\r\n");
  // Cy: the HitLimit fine leaves 13,550, still over the cash limit; then
  // the assault fine on top.
  EXPECT_EQ(world.File("game/mail3.dat"),
            "`2\r\n"
            "`2  The Kess Police find you in violation with the HitLimit "
            "Clause.\r\n"
            "`2  Since you are `41 `2over the limit of `4100 `2your fine is "
            "`436450`2gold.\r\n"
            "`2\r\n"
            "`2  The Kess Police find you in violation with the CashLimit "
            "Clause.\r\n"
            "`2  Since you are `43550 `2over the limit of `410000 `2your "
            "fine is `435500`2gold.\r\n"
            "`2\r\n"
            "`2  The Kess Police find you GUILTY of Assault & Battery on a "
            "minor.\r\n"
            "`2  Your fine is `472900\r\n");
  EXPECT_EQ(world.File("game/mail4.dat"), "<missing>");
  // Dee's earlier mail must come through the night unchanged, with nothing appended.
  EXPECT_EQ(world.File("game/mail5.dat"), "`2  Older mail for Dee\r\n");

  const std::vector<PlayerRecord> players = world.Players();
  ASSERT_EQ(players.size(), 6u);
  // Fines may push gold below zero. Cy's three add up: 50000 - 36450 - 35500 - 72900 = -94850.
  const std::vector<std::int32_t> gold = {3250,   -172300, -80000,
                                          -94850, 0,       9000};
  for (std::size_t i = 0; i < players.size(); ++i) {
    EXPECT_EQ(players[i].gold(), gold[i]) << players[i].name();
  }
}

// Without "MAINT" the police search yesterday's news instead.
TEST(NightFinesTest, WithoutMaintTheOldNewsIsSearched) {
  NightWorld world(FiningSettings());
  world.SetPlayers({RecordBuilder("Bob").Level(12).Gold(0),
                    RecordBuilder("Tim").Level(2), RecordBuilder("Rehab")});
  // This line would convict Bob, while the old news names him without a minor. Mail or lost gold
  // would therefore show that the wrong file was searched.
  world.SetNews("Bob hit Tim\r\n");
  world.files.WriteFile("game/logold.txt", "Bob sang\r\n");

  ASSERT_EQ(world.Run({"--seed=0"}), 0) << world.console.out;

  EXPECT_EQ(world.File("game/mail0.dat"), "<missing>");
  EXPECT_EQ(world.Players()[0].gold(), 0);
}

}  // namespace
}  // namespace brackwen
