// Whole visit nights through the program's entry, checking every file the
// town events touch byte for byte. Seeds are searched with the generator
// for the draws each night needs, in the order the night takes them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/town_texts.h"

namespace brackwen {
namespace {

using test_support::CompensationMail;
using test_support::CountdownNews;
using test_support::FindSeed;
using test_support::InnWarningMail;
using test_support::kArrestNews;
using test_support::kInnRaidNews;
using test_support::kReleaseNews;
using test_support::kVisitNews;
using test_support::Lines;
using test_support::MakePlayer;
using test_support::News;
using test_support::NightWorld;
using test_support::PlayerFile;
using test_support::RecordBuilder;
using test_support::ShopRaidNews;

// Gives tests for this before it compares. It can't clash with a wanted value, since the cases ask
// only for 0 and up.
constexpr int kAny = -1;

// DrawBelow(below) is to give `value` (kAny: whatever it gives).
struct Draw {
  std::uint16_t below;
  int value;
};
using Draws = std::vector<Draw>;

// Takes the draws in order and stops at the first mismatch, which leaves `random` part of the way
// through. A kAny entry still takes its draw, because skipping it would shift every draw after it.
// An empty list holds for any seed.
bool Gives(Random& random, const Draws& draws) {
  for (const Draw& draw : draws) {
    const int got = random.DrawBelow(draw.below);
    if (draw.value != kAny && got != draw.value) return false;
  }
  return true;
}

// The ten visit draws; only the tenth counts.
Draws Visit(std::uint16_t visitOdds = 1, bool visits = true) {
  // The nine leading entries accept any value but move the generator on. The tenth must be 0 for a
  // visit and 1 for none, so `visits = false` needs odds of at least 2: a draw below 1 can't give
  // 1.
  Draws draws(9, Draw{visitOdds, kAny});
  draws.push_back(Draw{visitOdds, visits ? 0 : 1});
  return draws;
}

Draws Then(Draws first, const Draws& next) {
  first.insert(first.end(), next.begin(), next.end());
  return first;
}

// A seed that gives `wanted` and not `wrong`: what the night would draw
// had it taken one draw too many or too few, so a wrong count shows.
std::uint32_t SeedFor(const Draws& wanted, const Draws& wrong = {}) {
  // The copy has to be made before Gives moves `random` on, so that both lists are tried from the
  // same starting state. The test for an empty `wrong` is needed because Gives holds for an empty
  // list, and its negation would turn down every seed.
  return FindSeed([&](Random& random) {
    Random other(random.state());
    return Gives(random, wanted) && (wrong.empty() || !Gives(other, wrong));
  });
}

PlayerRecord WithGold(PlayerRecord record, std::int32_t gold) {
  record.SetGold(gold);
  return record;
}

std::string CashNotice(const std::string& excess, const std::string& limit,
                       const std::string& fine) {
  // The fine comes in as text and is not worked out here. In the cases it is ten times the excess:
  // 5,000 gold against a limit of 1,000 is 4,000 over and costs 40,000.
  return Lines({"`2",
                "`2  The Kess Police find you in violation with the CashLimit "
                "Clause.",
                "`2  Since you are `4" + excess + " `2over the limit of `4" +
                    limit + " `2your fine is `4" + fine + "`2gold."});
}

// The levels 2, 12 and 32 have the cubes 8, 1,728 and 32,768. Compensation is the cube times the
// rate, so changing a level here changes the mails and the gold expected in the cases below.
const PlayerRecord kAnn = MakePlayer("Ann", 2, 100);
const PlayerRecord kBert = MakePlayer("Bert", 12, 5000);
const PlayerRecord kCleo = MakePlayer("Cleo", 32, 0);
const PlayerRecord kHolding = MakePlayer("Rehab", 12, 0);

// Takes the record by value, so kAnn and the others stay without lodging. Records with this
// lodging value are the ones that get the inn's warning when the inn is not raided.
PlayerRecord Lodger(PlayerRecord record) {
  record.SetLodging(5);
  return record;
}

// The holding record the load creates when the file has none, with every
// limit 0.
PlayerRecord CreatedHolding() {
  // The player file is compared byte for byte, so every field set here counts. Gold is left unset,
  // and the case that uses this record adds the compensation with WithGold. Level 12 gives it the
  // same cube, 1,728, as kHolding.
  return RecordBuilder("X")
      .AltName("Rehab")
      .Experience(800000000)
      .Strength(2000)
      .Defense(2000)
      .Weapon("Billy Club")
      .Armor("Bullet Proof Vest")
      .Level(12);
}

// One night: the files before it, the draws it must meet and the files after it. The `= {}` on
// each field lets a case name just the fields it needs, in the order declared here. In the
// optional fields, no value means no file, while an empty string means a file that is there and
// empty.
struct NightCase {
  std::string name = {};
  Settings settings = {};
  std::vector<PlayerRecord> players = {};
  std::optional<std::string> marry = {};    // marry.dat before the night
  std::optional<std::string> marrage = {};  // game/marrage.dat before the night
  Draws draws = {};                         // after the ten visit draws
  Draws wrongDraws = {};                    // must not hold for the seed; empty: none
  std::vector<std::string> news = {};       // message lines after the visit line
  std::map<std::string, std::string> mails = {};  // "mail0.dat" -> contents
  // The whole roster in file order, with the players the night leaves alone, since the file is
  // compared as a whole.
  std::vector<PlayerRecord> playersAfter = {};
  // Not optional: each case expects marry.dat after the night, even where there was none before.
  std::string marryAfter = {};
  // Left out, it demands that the file is still missing.
  std::optional<std::string> marrageAfter = {};
};

Settings Quiet() { return test_support::QuietVisitSettings(); }

// Tunes a fresh copy of the quiet settings, so no case sees another's changes. The plain function
// pointer takes only lambdas without captures.
Settings With(void (*tune)(Settings&)) {
  Settings settings = Quiet();
  tune(settings);
  return settings;
}

std::vector<NightCase> Nights() {
  const std::vector<PlayerRecord> roster = {kAnn, kBert, kCleo, kHolding};
  std::vector<NightCase> nights;

  // The base the other cases build on: no mail, no change to the players and no marriage file, yet
  // marry.dat is written with 0.
  nights.push_back({
      .name = "EveryEventOffGivesOnlyTheVisitLine",
      .settings = Quiet(),
      .players = roster,
      .playersAfter = roster,
      .marryAfter = "0\r\n",
  });

  // A draw below 1 can only be 0, so the raid is certain. Lodgers then get no warning and go on to
  // the cash limit like the rest. Ann's 100 is under it; Bert pays 40,000 out of 5,000 and ends at
  // -35,000, so gold may fall below zero.
  nights.push_back({
      .name = "InnRaidedAtOddsOneSparesNoLodger",
      .settings = With([](Settings& s) { s.innRaidOdds = 1; s.cashLimit = 1000; }),
      .players = {Lodger(kAnn), Lodger(kBert), kCleo, kHolding},
      .draws = {{1, 0}},
      .news = {kInnRaidNews},
      .mails = {{"mail1.dat", CashNotice("4000", "1000", "40000")}},
      .playersAfter = {Lodger(kAnn), WithGold(Lodger(kBert), -35000), kCleo,
                       kHolding},
      .marryAfter = "0\r\n",
  });

  // Lodgers first, in the middle and last: each is warned and passed over,
  // and the players behind them still meet the limits.
  nights.push_back({
      .name = "InnNotRaidedWarnsEveryLodgerAndGoesOn",
      .settings = With([](Settings& s) { s.innRaidOdds = 4; s.cashLimit = 1000; }),
      .players = {Lodger(kAnn), WithGold(kCleo, 3000), Lodger(kBert),
                  MakePlayer("Dana", 5, 1500), Lodger(MakePlayer("Egon", 7, 9000)),
                  kHolding},
      .draws = {{4, 2}},
      .mails = {{"mail0.dat", InnWarningMail()},
                {"mail1.dat", CashNotice("2000", "1000", "20000")},
                {"mail2.dat", InnWarningMail()},
                {"mail3.dat", CashNotice("500", "1000", "5000")},
                {"mail4.dat", InnWarningMail()}},
      .playersAfter = {Lodger(kAnn), WithGold(kCleo, -17000), Lodger(kBert),
                       MakePlayer("Dana", 5, -3500),
                       Lodger(MakePlayer("Egon", 7, 9000)), kHolding},
      .marryAfter = "0\r\n",
  });

  // The statusByte end comes before the lodging test and ends the pass.
  {
    // The stopper is a lodger too, so his missing warning shows that the status is tested first.
    // Cleo behind him also lodges, and her missing mail shows that the pass ended instead of
    // skipping one player.
    PlayerRecord stopper = Lodger(kBert);
    stopper.SetStatusByte(5);
    nights.push_back({
        .name = "StatusFiveEndsThePassBeforeTheLodgingTest",
        .settings = Quiet(),
        .players = {Lodger(kAnn), stopper, Lodger(kCleo), kHolding},
        .mails = {{"mail0.dat", InnWarningMail()}},
        .playersAfter = {Lodger(kAnn), stopper, Lodger(kCleo), kHolding},
        .marryAfter = "0\r\n",
    });
  }

  // The draws are the inn's raid, the choice of shop (1 is the weapon shop, 0 the armor shop) and
  // the shop's raid. Rate 10 pays Ann 8 x 10 = 80, which makes 180. The holding record is paid
  // like any player.
  nights.push_back({
      .name = "ShopRaidedWithTheInnLeavesOutTheHeader",
      .settings = With([](Settings& s) {
        // At shop odds 1 the raid draw can only be 0, and that counts as a raid. At odds 3, in the
        // cases below, 1 raids and 0 does not.
        s.innRaidOdds = 1; s.shopRaidOdds = 1; s.compensationRate = 10;
      }),
      .players = roster,
      .draws = {{1, 0}, {2, 1}, {1, 0}},
      .news = {kInnRaidNews, ShopRaidNews("Weapon")},
      .mails = {{"mail0.dat", CompensationMail(false, "Weapon", "80")},
                {"mail1.dat", CompensationMail(false, "Weapon", "17280")},
                {"mail2.dat", CompensationMail(false, "Weapon", "327680")},
                {"mail3.dat", CompensationMail(false, "Weapon", "17280")}},
      .playersAfter = {WithGold(kAnn, 180), WithGold(kBert, 22280),
                       WithGold(kCleo, 327680), WithGold(kHolding, 17280)},
      .marryAfter = "0\r\n",
  });

  // Inn odds 0 take no draw: the shop's two draws follow the visit's.
  nights.push_back({
      .name = "ShopRaidedWithoutTheInnOpensWithTheHeader",
      .settings = With([](Settings& s) { s.shopRaidOdds = 3; s.compensationRate = 1; }),
      .players = roster,
      .draws = {{2, 0}, {3, 1}},
      .wrongDraws = {{1, kAny}, {2, 0}, {3, 1}},
      .news = {ShopRaidNews("Armor")},
      .mails = {{"mail0.dat", CompensationMail(true, "Armor", "8")},
                {"mail1.dat", CompensationMail(true, "Armor", "1728")},
                {"mail2.dat", CompensationMail(true, "Armor", "32768")},
                {"mail3.dat", CompensationMail(true, "Armor", "1728")}},
      .playersAfter = {WithGold(kAnn, 108), WithGold(kBert, 6728),
                       WithGold(kCleo, 32768), WithGold(kHolding, 1728)},
      .marryAfter = "0\r\n",
  });

  // A raid draw of 0 is no raid above odds 1, though a one-in-N test would
  // take it for one.
  nights.push_back({
      .name = "ShopNotRaidedOnARaidDrawOfZero",
      .settings = With([](Settings& s) { s.shopRaidOdds = 3; s.compensationRate = 1; }),
      .players = roster,
      .draws = {{2, 1}, {3, 0}},
      .playersAfter = roster,
      .marryAfter = "0\r\n",
  });

  // The compensation mail comes first; the warning follows it, header and all.
  nights.push_back({
      .name = "LodgerGetsTheCompensationThenTheWarning",
      .settings = With([](Settings& s) {
        // At inn odds 2 a draw of 1 is no raid. That is why the lodger is warned and why the
        // shop's mail still opens with its header.
        s.innRaidOdds = 2; s.shopRaidOdds = 1; s.compensationRate = 1;
      }),
      .players = {kAnn, Lodger(kBert), kHolding},
      .draws = {{2, 1}, {2, 0}, {1, 0}},
      .news = {ShopRaidNews("Armor")},
      .mails = {{"mail0.dat", CompensationMail(true, "Armor", "8")},
                {"mail1.dat", CompensationMail(true, "Armor", "1728") +
                                  InnWarningMail()},
                {"mail2.dat", CompensationMail(true, "Armor", "1728")}},
      .playersAfter = {WithGold(kAnn, 108), WithGold(Lodger(kBert), 6728),
                       WithGold(kHolding, 1728)},
      .marryAfter = "0\r\n",
  });

  // Level 32 compensates 32,768 x rate, not the 16-bit cube's -32,768.
  nights.push_back({
      .name = "CompensationAtLevelsZeroTwelveThirtyTwoAndBelowZero",
      .settings = With([](Settings& s) { s.shopRaidOdds = 1; s.compensationRate = 7; }),
      .players = {MakePlayer("Zed", 0, 50), kBert, kCleo, MakePlayer("Neg", -3, 0),
                  kHolding},
      .draws = {{2, 0}, {1, 0}},
      .news = {ShopRaidNews("Armor")},
      .mails = {{"mail0.dat", CompensationMail(true, "Armor", "0")},
                {"mail1.dat", CompensationMail(true, "Armor", "12096")},
                {"mail2.dat", CompensationMail(true, "Armor", "229376")},
                {"mail3.dat", CompensationMail(true, "Armor", "-189")},
                {"mail4.dat", CompensationMail(true, "Armor", "12096")}},
      .playersAfter = {MakePlayer("Zed", 0, 50), WithGold(kBert, 17096),
                       WithGold(kCleo, 229376), MakePlayer("Neg", -3, -189),
                       WithGold(kHolding, 12096)},
      .marryAfter = "0\r\n",
  });

  // The amount keeps its sign in the mail and in the sum: Ann's 8 x -5 = -40 leaves 60 of her 100.
  // Bert's -8,640 takes him below zero, to -3,640.
  nights.push_back({
      .name = "ANegativeRateTakesGoldAway",
      .settings = With([](Settings& s) { s.shopRaidOdds = 1; s.compensationRate = -5; }),
      .players = roster,
      .draws = {{2, 1}, {1, 0}},
      .news = {ShopRaidNews("Weapon")},
      .mails = {{"mail0.dat", CompensationMail(true, "Weapon", "-40")},
                {"mail1.dat", CompensationMail(true, "Weapon", "-8640")},
                {"mail2.dat", CompensationMail(true, "Weapon", "-163840")},
                {"mail3.dat", CompensationMail(true, "Weapon", "-8640")}},
      .playersAfter = {WithGold(kAnn, 60), WithGold(kBert, -3640),
                       WithGold(kCleo, -163840), WithGold(kHolding, -8640)},
      .marryAfter = "0\r\n",
  });

  // A holding record created tonight is compensated and takes Roswen, but
  // stays out of the pass, so its gold meets no limit.
  nights.push_back({
      .name = "ACreatedHoldingRecordIsCompensatedAndTakesRoswen",
      .settings = With([](Settings& s) {
        // Compensation is paid before the limit is tested. Bert's 5,000 + 3,456 = 8,456 is 7,456
        // over, and the fine of 74,560 leaves -66,104. The created record's 3,456 is over the
        // limit as well, but draws no fine.
        s.shopRaidOdds = 1; s.compensationRate = 2; s.cashLimit = 1000;
        // The arrest draw comes before the shop's two. The marriage file then holds 2, the index
        // of the created record behind Ann and Bert, counted from 0.
        s.arrestOdds = 1;
      }),
      .players = {kAnn, kBert},
      .draws = {{1, 0}, {2, 0}, {1, 0}},
      .news = {kArrestNews, ShopRaidNews("Armor")},
      .mails = {{"mail0.dat", CompensationMail(true, "Armor", "16")},
                {"mail1.dat", CompensationMail(true, "Armor", "3456") +
                                  CashNotice("7456", "1000", "74560")},
                {"mail2.dat", CompensationMail(true, "Armor", "3456")}},
      .playersAfter = {WithGold(kAnn, 116), WithGold(kBert, -66104),
                       WithGold(CreatedHolding(), 3456)},
      .marryAfter = "0\r\n",
      .marrageAfter = "2\r\n",
  });

  // A missing marriage file leaves Roswen free to be arrested, unlike an empty one. Without a term
  // maximum there is no term draw and marry.dat stays 0, but the marriage file still names the
  // holding record, index 3 in this roster.
  nights.push_back({
      .name = "ArrestWithNoTermMaximumHoldsHerWithoutATerm",
      .settings = With([](Settings& s) { s.arrestOdds = 1; }),
      .players = roster,
      .draws = {{1, 0}},
      .news = {kArrestNews},
      .playersAfter = roster,
      .marryAfter = "0\r\n",
      .marrageAfter = "3\r\n",
  });

  // A marriage file of -1 also means free. The term is the draw plus one, so a maximum of 1 can
  // give only 0 + 1 = 1 day.
  nights.push_back({
      .name = "ArrestWithTermMaximumOneGivesOneDay",
      .settings = With([](Settings& s) { s.arrestOdds = 1; s.jailTermMax = 1; }),
      .players = roster,
      .marrage = "-1\r\n",
      .draws = {{1, 0}, {1, 0}},
      .news = {kArrestNews},
      .playersAfter = roster,
      .marryAfter = "1\r\n",
      .marrageAfter = "3\r\n",
  });

  // The term draw comes before the inn's.
  nights.push_back({
      .name = "ArrestDrawsTheTermBeforeTheInnDraw",
      .settings = With([](Settings& s) {
        // A marriage file of 255 counts as free, like -1. The term draw of 4 gives 5 days. The
        // wrong draws rule out seeds where the inn would also get its 0 straight after the arrest
        // draw, so leaving out the term draw can't pass unseen.
        s.arrestOdds = 3; s.jailTermMax = 9; s.innRaidOdds = 2;
      }),
      .players = roster,
      .marrage = "255\r\n",
      .draws = {{3, 0}, {9, 4}, {2, 0}},
      .wrongDraws = {{3, 0}, {2, 0}},
      .news = {kArrestNews, kInnRaidNews},
      .playersAfter = roster,
      .marryAfter = "5\r\n",
      .marrageAfter = "3\r\n",
  });

  // An empty marriage file reads 0: bound to entry 0. The arrest draw is
  // taken, the term draw is not, and the inn gets the draw after it.
  for (const char* bound : {"", "1\r\n"}) {
    // The empty string still makes a file, because the optional holds a value. The night must
    // leave that file as it is, not rewrite it as 0.
    nights.push_back({
        .name = std::string("NoArrestWhileBoundTo") + (*bound ? "Entry1" : "EmptyFile"),
        .settings = With([](Settings& s) {
          // The inn's draw of 1 is no raid. The wrong draws make sure that one needless term draw
          // would hand the inn a 0 instead, and its raid would show up in the news.
          s.arrestOdds = 2; s.jailTermMax = 5; s.innRaidOdds = 2;
        }),
        .players = roster,
        .marrage = bound,
        .draws = {{2, 0}, {2, 1}},
        .wrongDraws = {{2, 0}, {5, kAny}, {2, 1}},
        .playersAfter = roster,
        .marryAfter = "0\r\n",
        .marrageAfter = bound,
    });
  }

  // The term behaves as an 8-bit number: 256 wraps to 0, so there is no countdown and no release.
  // The file keeps its text, and Roswen stays with entry 3.
  nights.push_back({
      .name = "JailTermFileOf256HoldsNoTerm",
      .settings = Quiet(),
      .players = roster,
      .marry = "256\r\n",
      .marrage = "3\r\n",
      .playersAfter = roster,
      .marryAfter = "256\r\n",
      .marrageAfter = "3\r\n",
  });

  // As an 8-bit number -1 is 255, and one visit night takes it to 254. That is both announced and
  // written back.
  nights.push_back({
      .name = "JailTermFileOfMinusOneCountsDownFrom255",
      .settings = Quiet(),
      .players = roster,
      .marry = "-1\r\n",
      .marrage = "3\r\n",
      .news = {CountdownNews("254`2 days")},
      .playersAfter = roster,
      .marryAfter = "254\r\n",
      .marrageAfter = "3\r\n",
  });

  // The term of 1 runs out and frees Roswen, so the arrest that follows can take her again, for 3
  // + 1 = 4 days. In the other order she would still be bound to entry 3 and no arrest could
  // happen. The input lines end in a bare line feed, and the output has CR LF.
  nights.push_back({
      .name = "ReleaseComesBeforeTheNightsArrest",
      .settings = With([](Settings& s) { s.arrestOdds = 1; s.jailTermMax = 4; }),
      .players = roster,
      .marry = "1\n",
      .marrage = "3\n",
      .draws = {{1, 0}, {4, 3}},
      .news = {kReleaseNews, kArrestNews},
      .playersAfter = roster,
      .marryAfter = "4\r\n",
      .marrageAfter = "3\r\n",
  });

  return nights;
}

class TownNightTest : public testing::TestWithParam<NightCase> {};

// Sets up the files, searches a seed for the case's draws, runs the program once and then compares
// each file. The world is local to the test, so no state passes from one case to the next.
TEST_P(TownNightTest, WritesExactlyTheExpectedFiles) {
  const NightCase& night = GetParam();
  NightWorld world(night.settings);
  world.SetPlayers(night.players);
  // The old line has to survive in front of the night's news, which shows that the log is added to
  // and not replaced.
  world.SetNews("yesterday\r\n");
  if (night.marry) world.files.WriteFile("marry.dat", *night.marry);
  if (night.marrage) world.files.WriteFile("game/marrage.dat", *night.marrage);

  const Draws wanted = Then(Visit(), night.draws);
  // The wrong draws get the same ten visit draws in front, because both lists are tried from the
  // seed itself. When a case has none, the list must stay empty, or SeedFor would take the visit
  // alone for a wrong sequence and find no seed.
  const std::uint32_t seed = SeedFor(
      wanted, night.wrongDraws.empty() ? Draws{} : Then(Visit(), night.wrongDraws));
  ASSERT_EQ(world.Run({"--seed=" + std::to_string(seed), "MAINT"}), 0)
      << world.console.out;

  std::string news = "yesterday\r\n" + News(kVisitNews);
  for (const std::string& line : night.news) news += News(line);
  EXPECT_EQ(world.File("game/lognow.txt"), news);
  EXPECT_EQ(world.File("game/player.dat"), PlayerFile(night.playersAfter));
  EXPECT_EQ(world.File("marry.dat"), night.marryAfter);
  // "<missing>" is what the world gives for a file that is not there.
  EXPECT_EQ(world.File("game/marrage.dat"), night.marrageAfter.value_or("<missing>"));

  std::map<std::string, std::string> mails;
  for (const std::string& path : world.files.FilePaths()) {
    // Taking off the five characters of "game/" leaves the bare file name. All mail files are
    // collected and the maps compared whole, so a mail nobody should get fails the test just as a
    // missing one does.
    if (path.rfind("game/mail", 0) == 0) mails[path.substr(5)] = world.File(path);
  }
  EXPECT_EQ(mails, night.mails);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Nights, TownNightTest, testing::ValuesIn(Nights()),
                         [](const auto& info) { return info.param.name; });

// One term from the arrest to the release, with a night without a visit in
// between that counts for nothing.
TEST(JailTermTest, RunsFromArrestToReleaseOverVisitNights) {
  Settings settings = test_support::QuietVisitSettings();
  // Odds of 2 are the least that allow a night without a visit.
  settings.visitOdds = 2;
  settings.arrestOdds = 2;
  settings.jailTermMax = 3;
  NightWorld world(settings);
  world.SetPlayers({kAnn, kHolding});

  struct Night {
    Draws draws;
    std::vector<std::string> news;  // lines this night adds
    std::string marry;
    std::string marrage;
  };
  // The draw of 2 gives a term of 3. The night without a visit leaves both files alone, and the
  // next two count down to 2 and 1. While she is held the arrest draw is still taken, but its
  // value doesn't matter. On the release night it must be 1, or she would be arrested again at
  // once. The marriage file holds 1, the index of kHolding here, until the release writes -1.
  const Night nights[] = {
      {Then(Visit(2), {{2, 0}, {3, 2}}), {kVisitNews, kArrestNews}, "3\r\n", "1\r\n"},
      {Visit(2, false), {}, "3\r\n", "1\r\n"},
      {Then(Visit(2), {{2, kAny}}), {kVisitNews, CountdownNews("2`2 days")}, "2\r\n", "1\r\n"},
      {Then(Visit(2), {{2, kAny}}), {kVisitNews, CountdownNews("1`2 day")}, "1\r\n", "1\r\n"},
      {Then(Visit(2), {{2, 1}}), {kVisitNews, kReleaseNews}, "0\r\n", "-1\r\n"},
      {Then(Visit(2), {{2, 1}}), {kVisitNews}, "0\r\n", "-1\r\n"},
  };
  // Grows over the nights, because the log keeps the lines of the earlier ones.
  std::string news;
  int day = 10;
  for (const Night& night : nights) {
    SCOPED_TRACE("night of January " + std::to_string(day));
    world.clock.date = CalendarDate{2024, 1, day++};
    // Each night is a run of its own with its own seed, so its draws don't depend on how many the
    // night before took.
    const std::uint32_t seed = SeedFor(night.draws);
    ASSERT_EQ(world.Run({"--seed=" + std::to_string(seed)}), 0) << world.console.out;
    for (const std::string& line : night.news) news += News(line);
    EXPECT_EQ(world.File("game/lognow.txt"), news);
    EXPECT_EQ(world.File("marry.dat"), night.marry);
    EXPECT_EQ(world.File("game/marrage.dat"), night.marrage);
  }
  EXPECT_EQ(world.File("game/player.dat"), PlayerFile({kAnn, kHolding}));
}

}  // namespace
}  // namespace brackwen
