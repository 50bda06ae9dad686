/*
 * Checks the five limit clauses, which fine a player for exceeding a configured limit. Apply turns
 * a Limits value into Settings and calls ApplyLimitClauses on the entry with mail number 4; the
 * tests then compare the mail text, the gold left in the entry and, in places, the returned fines.
 * The clauses run one after another on the same entry, each writing its notice before it takes its
 * fine, so a later clause sees the reduced gold and a failed write leaves the gold as it was.
 */
#include "police/limit_clauses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "support/test_platform.h"
#include "support/error_of.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::ErrorOf;
using test_support::RecordBuilder;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr const char* kMailPath = "game/mail4.dat";
constexpr const char* kMissing = "<missing>";

// One notice as the mail file receives it.
std::string Notice(const std::string& clause, const std::string& sinceLine) {
  return "`2\r\n`2  The Kess Police find you in violation with the " + clause +
         " Clause.\r\n" + sinceLine + "\r\n";
}

// A limit of 0 switches its clause off, so a test names just the clauses it wants. Designated
// initializers must follow the order of these members, which is also the order in which the
// clauses run.
struct Limits {
  std::int16_t hit = 0;
  std::int32_t cash = 0;
  std::int32_t experience = 0;
  std::int16_t defense = 0;
  std::int16_t strength = 0;
};

class LimitClausesTest : public testing::Test {
 protected:
  LimitClausesTest() { files.MakeDirectory("game"); }

  // The Settings are built anew, so no limit carries over from an earlier call. The 4 must match
  // the mail4.dat of kMailPath, or Mail would look at another file.
  std::vector<Fine> Apply(const Limits& limits, PlayerRecord& entry) {
    Settings settings;
    settings.gameDir = "game/";
    settings.hitLimit = limits.hit;
    settings.cashLimit = limits.cash;
    settings.experienceLimit = limits.experience;
    settings.defenseLimit = limits.defense;
    settings.strengthLimit = limits.strength;
    return ApplyLimitClauses(game, settings, entry, "4");
  }

  std::string Mail() const {
    return files.ReadFile(kMailPath).value_or(kMissing);
  }

  TestFileSystem files;
  GameFiles game{files, GamePaths("game/")};
};

TEST_F(LimitClausesTest, WorkedHitLimitExampleWritesThisNoticeExactly) {
  // The excess is 105 - 100 = 5 and the fine 5 * 50 * 3 * 3 * 3 = 6750.
  PlayerRecord entry = RecordBuilder("Ann").Level(3).HitPoints(105).Gold(10000);
  const std::vector<Fine> fines = Apply({.hit = 100}, entry);

  EXPECT_EQ(Mail(),
            "`2\r\n"
            "`2  The Kess Police find you in violation with the HitLimit "
            "Clause.\r\n"
            "`2  Since you are `45 `2over the limit of `4100 `2your fine is "
            "`46750`2gold.\r\n");
  EXPECT_EQ(entry.gold(), 10000 - 6750);
  ASSERT_EQ(fines.size(), 1u);
  EXPECT_EQ(fines[0].reason, "HitLimit");
  EXPECT_EQ(fines[0].amount, 6750);
}

// One clause at a time: at the limit, just above, far above, switched off
// by 0, negative limits, the level factor and the clamps.
TEST_F(LimitClausesTest, EachClauseFiresOnlyAboveANonZeroLimit) {
  struct Case {
    const char* label;
    Limits limits;
    PlayerRecord entry;
    std::string mail;  // kMissing: no notice, and no file left behind
    std::int32_t gold;
  };
  // Hit points, defense and strength cost 50 times the excess times the cube of the level; cash
  // and experience cost 10 times the excess, with no level factor. The level counts by its low
  // byte: 256 gives 0, so the notice goes out with a fine of 0, and -1 gives 255, whose cube times
  // 50 is 829068750. The step from level 8 to 9 crosses 32767: 512 * 50 = 25600, but 729 * 50 =
  // 36450. The excess is printed unclamped, as in 4294967295 for kMax over kMin, while the fine
  // stops at 2147483647.
  const Case cases[] = {
      {"hit points at the limit", {.hit = 100},
       RecordBuilder().Level(3).HitPoints(100).Gold(500), kMissing, 500},
      {"hit points one above", {.hit = 100},
       RecordBuilder().Level(3).HitPoints(101).Gold(500),
       Notice("HitLimit", "`2  Since you are `41 `2over the limit of `4100 "
                          "`2your fine is `41350`2gold."),
       500 - 1350},
      {"hit limit 0 is off", {.hit = 0},
       RecordBuilder().Level(3).HitPoints(32767).Gold(500), kMissing, 500},
      {"hit limit -1 fines 0 hit points", {.hit = -1},
       RecordBuilder().Level(2).HitPoints(0).Gold(500),
       Notice("HitLimit", "`2  Since you are `41 `2over the limit of `4-1 "
                          "`2your fine is `4400`2gold."),
       100},
      {"hit points far above: the whole 16-bit excess, clamped fine",
       {.hit = -32768}, RecordBuilder().Level(255).HitPoints(32767).Gold(0),
       Notice("HitLimit", "`2  Since you are `465535 `2over the limit of "
                          "`4-32768 `2your fine is `42147483647`2gold."),
       -kMax},
      {"level 8", {.hit = 10}, RecordBuilder().Level(8).HitPoints(11),
       Notice("HitLimit", "`2  Since you are `41 `2over the limit of `410 "
                          "`2your fine is `425600`2gold."),
       -25600},
      {"level 9: no 16-bit wrap", {.hit = 10},
       RecordBuilder().Level(9).HitPoints(11),
       Notice("HitLimit", "`2  Since you are `41 `2over the limit of `410 "
                          "`2your fine is `436450`2gold."),
       -36450},
      {"level 10", {.defense = 10}, RecordBuilder().Level(10).Defense(11),
       Notice("Defense", "`2  Since you are `41 `2over the limit of `410 "
                         "`2your fine is `450000`2gold."),
       -50000},
      {"level 12", {.defense = 10}, RecordBuilder().Level(12).Defense(11),
       Notice("Defense", "`2  Since you are `41 `2over the limit of `410 "
                         "`2your fine is `486400`2gold."),
       -86400},
      {"level 256 counts as 0: notice with fine 0", {.defense = 10},
       RecordBuilder().Level(256).Defense(20).Gold(7),
       Notice("Defense", "`2  Since you are `410 `2over the limit of `410 "
                         "`2your fine is `40`2gold."),
       7},
      {"level -1 counts as 255", {.defense = 10},
       RecordBuilder().Level(-1).Defense(11),
       Notice("Defense", "`2  Since you are `41 `2over the limit of `410 "
                         "`2your fine is `4829068750`2gold."),
       -829068750},
      {"strength alone, defense within its limit",
       {.defense = 100, .strength = 50},
       RecordBuilder().Level(1).Defense(100).Strength(52).Gold(1000),
       Notice("Strength", "`2  Since you are `42 `2over the limit of `450 "
                          "`2your fine is `4100`2gold."),
       900},
      {"cash at the limit", {.cash = 1000}, RecordBuilder().Gold(1000),
       kMissing, 1000},
      {"cash one above", {.cash = 1000}, RecordBuilder().Gold(1001),
       Notice("CashLimit", "`2  Since you are `41 `2over the limit of `41000 "
                           "`2your fine is `410`2gold."),
       991},
      {"cash far above a negative limit: exact excess, clamped fine",
       {.cash = kMin}, RecordBuilder().Gold(kMax),
       Notice("CashLimit", "`2  Since you are `44294967295 `2over the limit "
                           "of `4-2147483648 `2your fine is "
                           "`42147483647`2gold."),
       0},
      {"experience fine larger than the gold leaves it negative",
       {.experience = 1000}, RecordBuilder().Experience(5000).Gold(100),
       Notice("Experience", "`2  Since you are `44000 `2over the limit of "
                            "`41000 `2your fine is `440000`2gold."),
       -39900},
      {"gold clamps at the bottom", {.experience = -2},
       RecordBuilder().Experience(kMax).Gold(-2000000000),
       Notice("Experience", "`2  Since you are `42147483649 `2over the limit "
                            "of `4-2 `2your fine is `42147483647`2gold."),
       kMin},
      {"experience limit 0 is off", {.experience = 0},
       RecordBuilder().Experience(kMax).Gold(3), kMissing, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A notice is appended to mail that is already there, so leftovers of the case before would
    // spoil the comparison.
    files.Delete(kMailPath);
    PlayerRecord entry = c.entry;
    Apply(c.limits, entry);
    EXPECT_EQ(Mail(), c.mail);
    // Gold may go below zero, as in 100 - 40000 = -39900, but it stops at kMin where -2000000000 -
    // 2147483647 would leave the 32-bit range.
    EXPECT_EQ(entry.gold(), c.gold);
  }
}

TEST_F(LimitClausesTest, AllFiveFireInOrderEachSeeingTheGoldLeftBefore) {
  PlayerRecord entry = RecordBuilder("Ann")
                           .Level(2)
                           .HitPoints(11)
                           .Gold(5000)
                           .Experience(300)
                           .Defense(23)
                           .Strength(34);
  // Each limit is exceeded by a different amount (1, 3600, 100, 3 and 4), so a clause that read
  // another's value would show. At level 2 the three clauses with a level factor charge 8 * 50 =
  // 400 a point.
  const std::vector<Fine> fines =
      Apply({.hit = 10, .cash = 1000, .experience = 200, .defense = 20,
             .strength = 30},
            entry);

  // HitLimit takes 400, so CashLimit sees 4600; it takes 36000, and so on.
  EXPECT_EQ(
      Mail(),
      Notice("HitLimit", "`2  Since you are `41 `2over the limit of `410 "
                         "`2your fine is `4400`2gold.") +
          Notice("CashLimit", "`2  Since you are `43600 `2over the limit of "
                              "`41000 `2your fine is `436000`2gold.") +
          Notice("Experience", "`2  Since you are `4100 `2over the limit of "
                               "`4200 `2your fine is `41000`2gold.") +
          Notice("Defense", "`2  Since you are `43 `2over the limit of `420 "
                            "`2your fine is `41200`2gold.") +
          Notice("Strength", "`2  Since you are `44 `2over the limit of `430 "
                             "`2your fine is `41600`2gold."));
  // After the cash fine the gold is 4600 - 36000 = -31400, and the remaining clauses still fire
  // and take theirs, down to -35200.
  EXPECT_EQ(entry.gold(), 5000 - 400 - 36000 - 1000 - 1200 - 1600);
  const std::vector<std::string> reasons = {"HitLimit", "CashLimit",
                                            "Experience", "Defense",
                                            "Strength"};
  const std::vector<std::int32_t> amounts = {400, 36000, 1000, 1200, 1600};
  ASSERT_EQ(fines.size(), 5u);
  for (std::size_t i = 0; i < fines.size(); ++i) {
    EXPECT_EQ(fines[i].reason, reasons[i]);
    EXPECT_EQ(fines[i].amount, amounts[i]);
  }
}

TEST_F(LimitClausesTest, AHitLimitFineCanBringTheGoldDownToTheCashLimit) {
  PlayerRecord entry = RecordBuilder().Level(2).HitPoints(11).Gold(1400);
  // The hit fine leaves 1400 - 400 = 1000, which is at the cash limit and not above it. Measured
  // against the starting gold, CashLimit would have added a fine of 4000.
  Apply({.hit = 10, .cash = 1000}, entry);
  EXPECT_EQ(Mail(), Notice("HitLimit", "`2  Since you are `41 `2over the "
                                       "limit of `410 `2your fine is "
                                       "`4400`2gold."));
  EXPECT_EQ(entry.gold(), 1000);
}

TEST_F(LimitClausesTest, MailFileIsRemovedOnlyWhenThisCallCreatedIt) {
  PlayerRecord clean = RecordBuilder().Level(5).HitPoints(50).Gold(10);

  // No clause fires: 50 hit points are under 100 and the other limits are 0. Not even an empty
  // mail file may remain.
  Apply({.hit = 100}, clean);
  EXPECT_EQ(files.FilePaths(), std::vector<std::string>{});

  // Earlier mail, with a DOS end-of-file mark, is left exactly as it was.
  const std::string earlier = "`2  older mail\r\n\x1a";
  files.WriteFile(kMailPath, earlier);
  // The end mark is still there afterwards, so a call without a notice must not rewrite the file.
  Apply({.hit = 100}, clean);
  EXPECT_EQ(Mail(), earlier);

  PlayerRecord fined = RecordBuilder().Level(1).HitPoints(101);
  // Now a notice is added, and it takes the place of the end mark. Text behind byte 26 would lie
  // past the end of the file for a DOS reader.
  Apply({.hit = 100}, fined);
  EXPECT_EQ(Mail(), "`2  older mail\r\n" +
                        Notice("HitLimit", "`2  Since you are `41 `2over the "
                                           "limit of `4100 `2your fine is "
                                           "`450`2gold."));
}

// The mail file is made by the first notice: one that cannot be made stops
// a fined player there, and a player without a notice never needs it.
TEST_F(LimitClausesTest, AMailFileThatCannotBeMadeStopsOnlyAFinedPlayer) {
  files.WriteFile("game/mail4.dat/keep", "");  // a directory of that name
  PlayerRecord clean = RecordBuilder().Level(5).Gold(10);
  // Opening the mail file before a clause has fired would fail here, though this player has
  // nothing to be told.
  EXPECT_TRUE(Apply({.hit = 100}, clean).empty());
  EXPECT_EQ(clean.gold(), 10);

  PlayerRecord fined = RecordBuilder().Level(1).HitPoints(101).Gold(10);
  // The notice comes before the fine, so when it fails the gold is still 10: no fine is taken that
  // the player was not told of.
  const RuntimeError error = ErrorOf([&] { Apply({.hit = 100}, fined); });
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.site().segment, segment::kPolice);
  EXPECT_EQ(error.site().offset, 0x0010);  // the HitLimit notice
  EXPECT_EQ(fined.gold(), 10);
}

TEST_F(LimitClausesTest, ANoticeThatCannotBeWrittenLeavesTheGold) {
  files.WriteFile(kMailPath, "");
  files.SetMode(kMailPath, 0444);
  PlayerRecord entry = RecordBuilder().Level(1).Defense(5).Strength(9).Gold(10);
  const RuntimeError error =
      ErrorOf([&] { Apply({.defense = 1, .strength = 1}, entry); });
  // Both limits are exceeded, by 4 and by 8. The offset is that of Defense, which comes first, and
  // the unchanged gold shows that Strength did not go on to take its 400 after the failure.
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.site().offset, 0x0013);  // the Defense notice
  EXPECT_EQ(entry.gold(), 10);
}

}  // namespace
}  // namespace brackwen
