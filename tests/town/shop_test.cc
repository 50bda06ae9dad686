/*
 * Checks the shop raid and the compensation it pays. RaidShop draws the shop, then the raid; when
 * it raids, it writes news and goes through the roster, giving each entry a mail and gold of the
 * rate times the cube of the level. Compensation is also tested alone at the ends of its ranges.
 * The fixture's Raid runs it from a seed and keeps the generator's last state, and SeedFor finds
 * seeds for the wanted draws.
 */
#include "town/shop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/memory_platform.h"
#include "support/error_of.h"
#include "support/record_builder.h"
#include "support/town_texts.h"

namespace brackwen {
namespace {

using test_support::CompensationMail;
using test_support::ErrorOf;
using test_support::FindSeed;
using test_support::MakePlayer;
using test_support::News;
using test_support::ShopRaidNews;
using test_support::StateAfter;

constexpr const char* kNewsPath = "game/lognow.txt";
const std::string kEarlierNews = "earlier news\r\n";
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A seed whose shop draw and raid draw come out as asked.
std::uint32_t SeedFor(std::uint16_t shopDraw, std::uint8_t odds,
                      std::uint16_t raidDraw) {
  // The draws must come in RaidShop's order, the shop before the raid. With odds 1 the raid draw
  // can only be 0; asking for another value would never match.
  return FindSeed([&](Random& r) {
    return r.DrawBelow(2) == shopDraw && r.DrawBelow(odds) == raidDraw;
  });
}

class ShopTest : public testing::Test {
 protected:
  // Levels 2, 3 and 12 give compensations that differ, and Bob starts below zero to show that gold
  // may be negative.
  ShopTest() {
    files.WriteFile(kNewsPath, kEarlierNews);
    settings.gameDir = "game/";
    settings.compensationRate = 10;
    roster.Append(MakePlayer("Ann", 2, 100));
    roster.Append(MakePlayer("Bob", 3, -50));
    roster.Append(MakePlayer("X", 12, 0));
  }

  ShopRaid Raid(std::uint32_t seed, bool innRaided = false) {
    Random random(seed);
    ShopRaid raid = RaidShop(game, settings, random, innRaided, roster);
    // The generator ends with this call, so its state is kept for the tests to compare.
    finalState = random.state();
    return raid;
  }

  MemoryFileSystem files;
  GameFiles game{files, GamePaths("game/")};
  Settings settings;
  Roster roster;
  std::uint32_t finalState = 0;
};

TEST_F(ShopTest, OddsZeroTakeNoDrawAndTouchNothing) {
  settings.shopRaidOdds = 0;
  const ShopRaid raid = Raid(4242);
  EXPECT_FALSE(raid.raided);
  EXPECT_EQ(raid.shopKind, "");
  EXPECT_EQ(finalState, 4242u);
  EXPECT_EQ(files.ReadFile(kNewsPath), kEarlierNews);
  // Only the news file from the fixture exists, so no mail was started.
  EXPECT_EQ(files.FilePaths().size(), 1u);
  EXPECT_EQ(roster.entry(1).gold(), 100);
}

// Odds 1 raid on every visit night; above 1 only a raid draw of exactly 1
// does, so a draw of 0 (which a one-in-N test would take) must not.
TEST_F(ShopTest, TheRaidDrawDecidesAsTheOddsSay) {
  struct Case {
    std::uint8_t odds;
    std::uint16_t shopDraw;
    std::uint16_t raidDraw;
    bool raided;
  };
  // At odds 7 a draw of 1 raids while 0 and 6 do not. At odds 1 the draw can only be 0, and that
  // raids all the same.
  const Case cases[] = {
      {1, 0, 0, true},   {1, 1, 0, true},    {2, 0, 1, true},
      {2, 1, 0, false},  {7, 1, 1, true},    {7, 0, 0, false},
      {7, 0, 6, false},  {255, 1, 1, true},  {255, 0, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("odds " + std::to_string(c.odds) + " raid draw " +
                 std::to_string(c.raidDraw));
    files.WriteFile(kNewsPath, kEarlierNews);
    // A mail left by an earlier raid would look like one from this case.
    files.Delete("game/mail0.dat");
    settings.shopRaidOdds = c.odds;
    const std::uint32_t seed = SeedFor(c.shopDraw, c.odds, c.raidDraw);
    const ShopRaid raid = Raid(seed);
    const std::string shop = c.shopDraw == 0 ? "Armor" : "Weapon";
    EXPECT_EQ(raid.raided, c.raided);
    // The shop is drawn first, so it is named even when no raid follows.
    EXPECT_EQ(raid.shopKind, shop);
    // Both draws are taken whatever the outcome, odds 1 included.
    EXPECT_EQ(finalState, StateAfter(seed, 2));
    EXPECT_EQ(files.ReadFile(kNewsPath),
              c.raided ? kEarlierNews + News(ShopRaidNews(shop)) : kEarlierNews);
    EXPECT_EQ(files.ReadFile("game/mail0.dat").has_value(), c.raided);
  }
}

TEST_F(ShopTest, EveryEntryGetsItsMailAndGold) {
  settings.shopRaidOdds = 1;
  files.WriteFile("game/mail1.dat", "old mail\r\n");
  const ShopRaid raid = Raid(SeedFor(1, 1, 0));
  ASSERT_TRUE(raid.raided);
  // Rate 10 times the cubes: 10 * 8 = 80, 10 * 27 = 270 and 10 * 1728 = 17280.
  EXPECT_EQ(raid.compensation, (std::vector<std::int32_t>{80, 270, 17280}));
  EXPECT_EQ(files.ReadFile("game/mail0.dat"),
            CompensationMail(true, "Weapon", "80"));
  EXPECT_EQ(files.ReadFile("game/mail1.dat"),
            "old mail\r\n" + CompensationMail(true, "Weapon", "270"));
  EXPECT_EQ(files.ReadFile("game/mail2.dat"),
            CompensationMail(true, "Weapon", "17280"));
  // Mail files count from 0 and roster entries from 1, so three entries end at mail2.
  EXPECT_FALSE(files.ReadFile("game/mail3.dat").has_value());
  EXPECT_EQ(roster.entry(1).gold(), 180);
  // Bob's debt is settled out of the payment: -50 + 270 = 220.
  EXPECT_EQ(roster.entry(2).gold(), 220);
  EXPECT_EQ(roster.entry(3).gold(), 17280);
}

TEST_F(ShopTest, AfterAnInnRaidTheMailHasNoBulletinHeader) {
  settings.shopRaidOdds = 1;
  Raid(SeedFor(0, 1, 0), /*innRaided=*/true);
  EXPECT_EQ(files.ReadFile("game/mail0.dat"),
            CompensationMail(false, "Armor", "80"));
  // The last mail lacks the header too, so the flag holds beyond the first entry.
  EXPECT_EQ(files.ReadFile("game/mail2.dat"),
            CompensationMail(false, "Armor", "17280"));
}

TEST(CompensationTest, IsTheExactCubeTimesTheRateClamped) {
  struct Case {
    std::int32_t rate;
    std::int16_t level;
    std::int32_t expected;
  };
  // A negative level keeps its sign through the cube: 5 * -8 = -40. The largest products need
  // about 76 bits, so a plain 64-bit product would overflow before it could be clamped. Two
  // negative factors must end at the upper limit, as with -1 and -32768, whose product is 2^45.
  const Case cases[] = {
      {10, 0, 0},
      {0, 40, 0},
      {1, 12, 1728},
      {-3, 12, -5184},
      {5, -2, -40},
      {1, 32, 32768},         // wraps to -32768 in 16 bits
      {1, 40, 64000},         // wraps to -1536 in 16 bits
      {70000, 40, kMax},      // 4.48e9 passes the 32-bit range
      {-70000, 40, kMin},
      {kMax, 32767, kMax},    // past 2^63
      {kMin, 32767, kMin},
      {kMin, -32768, kMax},
      {-1, -32768, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compensation(c.rate, c.level), c.expected)
        << "rate " << c.rate << " level " << c.level;
  }
}

TEST_F(ShopTest, GoldIsClampedAndTheMailShowsTheWholeCompensation) {
  settings.shopRaidOdds = 1;
  settings.compensationRate = 1000;
  // Replaces the fixture's players, so the entries count from 1 again.
  roster = Roster();
  roster.Append(MakePlayer("Rich", 10, kMax - 5));       // +1,000,000
  roster.Append(MakePlayer("Poor", -10, kMin + 5));      // -1,000,000
  // The cube of 1300 is 2,197,000,000, past the 32-bit limit even before the rate, so the
  // compensation itself is clamped.
  roster.Append(MakePlayer("Top", 1300, 0));            // rate * 2.197e9
  Raid(SeedFor(0, 1, 0));
  EXPECT_EQ(roster.entry(1).gold(), kMax);
  EXPECT_EQ(roster.entry(2).gold(), kMin);
  EXPECT_EQ(roster.entry(3).gold(), kMax);
  // Only 5 gold could be taken before the lower limit, yet the mail names the full million.
  EXPECT_EQ(files.ReadFile("game/mail1.dat"),
            CompensationMail(true, "Armor", "-1000000"));
  EXPECT_EQ(files.ReadFile("game/mail2.dat"),
            CompensationMail(true, "Armor", std::to_string(kMax)));
}

TEST_F(ShopTest, AFailedMailKeepsTheMailsBeforeIt) {
  settings.shopRaidOdds = 1;
  // The directory blocks the second player's mail, while the first and third could be written.
  files.MakeDirectory("game/mail1.dat");
  const RuntimeError error = ErrorOf([&] { Raid(SeedFor(0, 1, 0)); });
  EXPECT_EQ(error.site().segment, segment::kTown);
  EXPECT_EQ(files.ReadFile("game/mail0.dat"),
            CompensationMail(true, "Armor", "80"));
  // The first failure ends the loop, so later players get no mail.
  EXPECT_FALSE(files.ReadFile("game/mail2.dat").has_value());
}

}  // namespace
}  // namespace brackwen
