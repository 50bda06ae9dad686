/*
 * Runs the assault check against an in-memory game directory and pins its verdict, its mail and
 * the gold it takes. A test writes a player file and a news log, builds an AssaultCheck, and
 * passes it an entry with the number that names the mail file; a finding comes back as the fine,
 * no finding as nullopt. The check reads both files once and answers later entries from that
 * reading, so a test that changes a file builds a new check. The last test compares the verdicts
 * with a player-by-player reference on random worlds.
 */
#include "police/assault_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "support/per_player_reference.h"
#include "support/error_of.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::ErrorOf;
using test_support::MakePlayer;
using test_support::PerPlayerReference;
using test_support::PlayerFile;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr const char* kPlayersPath = "game/player.dat";
constexpr const char* kLogPath = "game/lognow.txt";
// Returned as the content of a file that does not exist, so that a missing mail file and an empty
// one compare differently.
constexpr const char* kMissing = "<missing>";

std::string AssaultNotice(const std::string& fine) {
  return "`2\r\n"
         "`2  The Kess Police find you GUILTY of Assault & Battery on a "
         "minor.\r\n"
         "`2  Your fine is `4" +
         fine + "\r\n";
}

// Counts how often each path is opened, to see the files read once.
class OpenCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    ++opens[path];
    return FileSystemWrapper::Open(path, mode, file);
  }
  std::map<std::string, int> opens;
};

class AssaultCheckTest : public testing::Test {
 protected:
  // With these values a level 12 player has minors at level 6 and below, and pays 12 * 12 * 12 *
  // 100 = 172800. Tests that need another gap or rate set it before they build the check.
  AssaultCheckTest() {
    files.MakeDirectory("game");
    settings.gameDir = "game/";
    settings.minorLevelGap = 5;
    settings.assaultFineRate = 100;
  }

  // Without a log none is written, but one left by an earlier call stays, so a test for a missing
  // log must start without one.
  void World(const std::vector<PlayerRecord>& records,
             std::optional<std::string> log) {
    files.WriteFile(kPlayersPath, PlayerFile(records));
    if (log) files.WriteFile(kLogPath, *log);
  }

  // Checks one entry on a fresh check, as the first player of a night.
  std::optional<std::int32_t> CheckFirst(PlayerRecord& entry,
                                         const std::string& number = "0") {
    AssaultCheck check(game, settings, kLogPath);
    return check.Check(entry, number);
  }

  std::string Mail(const std::string& number = "0") const {
    return files.ReadFile("game/mail" + number + ".dat").value_or(kMissing);
  }

  MemoryFileSystem files;
  GameFiles game{files, GamePaths("game/")};
  Settings settings;
};

TEST_F(AssaultCheckTest, WorkedExampleMailsTheNoticeAndTakesTheFine) {
  PlayerRecord bob = MakePlayer("Bob", 12, 200000);
  World({bob, MakePlayer("Tim", 2)}, "Bob hit Tim with a stick\r\n");

  EXPECT_EQ(CheckFirst(bob), 172800);
  EXPECT_EQ(Mail(), AssaultNotice("172800"));
  EXPECT_EQ(bob.gold(), 200000 - 172800);
}

// Who is a minor, and which lines count as a finding. The entry is the
// first record of the file.
TEST_F(AssaultCheckTest, AFindingNeedsThePlayerAMinorAndNoSelfDefense) {
  struct Case {
    const char* label;
    std::uint8_t gap;
    std::vector<PlayerRecord> records;
    std::string log;
    bool guilty;
  };
  const std::vector<PlayerRecord> bobAndTim = {MakePlayer("Bob", 10),
                                               MakePlayer("Tim", 4)};
  // A minor is more than the gap below the entry: 10 - 4 = 6 exceeds 5, 10 - 5 does not, and 300 -
  // 44 = 256 exceeds 255. For the length cases, Bob and 249 dots make 252 characters, so Tim ends
  // exactly at 255; with 250 dots his last letter is cut off, and with 252 he starts at 256. "Bob
  // hit Tim" is 11 characters, so 244 dots push self d wholly past the cut. The literal after byte
  // 26 is split because B is a hex digit and would otherwise join the escape.
  const Case cases[] = {
      {"level 4 is a minor of level 10 with gap 5", 5, bobAndTim,
       "Bob hit Tim\r\n", true},
      {"level 5 is not", 5, {MakePlayer("Bob", 10), MakePlayer("Tim", 5)},
       "Bob hit Tim\r\n", false},
      {"gap 0: any lower level", 0,
       {MakePlayer("Bob", 10), MakePlayer("Tim", 9)}, "Bob hit Tim\r\n", true},
      {"gap 0: the same level is no minor", 0,
       {MakePlayer("Bob", 10), MakePlayer("Tim", 10)}, "Bob hit Tim\r\n",
       false},
      {"gap 255 at a high level", 255,
       {MakePlayer("Bob", 300), MakePlayer("Tim", 44)}, "Bob hit Tim\r\n",
       true},
      {"own record never a minor, gap 0", 0, {MakePlayer("Bob", 10)},
       "Bob hit Bob\r\n", false},
      {"another record of the same name and a lower level is a minor", 5,
       {MakePlayer("Bob", 10), MakePlayer("Bob", 1)}, "Bob was here\r\n", true},
      {"self d anywhere passes the line over", 5, bobAndTim,
       "Bob hit Tim in self defense\r\n", false},
      {"the search goes on after a self d line", 5, bobAndTim,
       "Bob hit Tim in self d\r\nBob hit Tim again\r\n", true},
      {"Self D in other case is no excuse", 5, bobAndTim,
       "Bob hit Tim in Self Defense\r\n", true},
      {"a minor without the player", 5, bobAndTim, "Tim fell down\r\n", false},
      {"the player without a minor", 5, bobAndTim, "Bob sang\r\n", false},
      {"player and minor on different lines", 5, bobAndTim,
       "Bob hit\r\nTim\r\n", false},
      {"a minor inside a longer word", 5, bobAndTim, "Bob met Timothy\r\n",
       true},
      {"a minor inside the player's own name", 5,
       {MakePlayer("Bobby", 10), MakePlayer("Bob", 1)}, "Bobby sang\r\n", true},
      {"letter case of the minor", 5, bobAndTim, "Bob hit TIM\r\n", false},
      {"letter case of the player", 5, bobAndTim, "bob hit Tim\r\n", false},
      {"a minor with an empty name is never found", 5,
       {MakePlayer("Bob", 10), MakePlayer("", 1)}, "Bob sang\r\n", false},
      {"empty news file", 5, bobAndTim, "", false},
      {"bare LF ends a line", 5, bobAndTim, "Bob hit\nTim\n", false},
      {"bare CR ends a line", 5, bobAndTim, "Bob hit\rTim\r", false},
      {"the last line without a line end is tested", 5, bobAndTim,
       "nothing\r\nBob hit Tim", true},
      {"byte 26 ends the file", 5, bobAndTim, "quiet\r\n\x1a" "Bob hit Tim\r\n",
       false},
      {"byte 26 inside a line ends it", 5, bobAndTim, "Bob hit \x1aTim\r\n",
       false},
      {"the minor behind character 255", 5, bobAndTim,
       "Bob" + std::string(252, '.') + "Tim\r\n", false},
      {"the minor within 255 characters", 5, bobAndTim,
       "Bob" + std::string(249, '.') + "Tim\r\n", true},
      {"the minor one character past 255", 5, bobAndTim,
       "Bob" + std::string(250, '.') + "Tim\r\n", false},
      {"the same on a later line", 5, bobAndTim,
       "x\r\nBob" + std::string(250, '.') + "Tim\r\n", false},
      {"self d behind character 255 does not count", 5, bobAndTim,
       "Bob hit Tim" + std::string(244, '.') + "self d\r\n", true},
      {"the rest of a long line is no line of its own", 5, bobAndTim,
       "Bob" + std::string(300, '.') + "Bob hit Tim\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Mail from the case before would make an innocent entry look fined.
    files.Delete("game/mail0.dat");
    settings.minorLevelGap = c.gap;
    World(c.records, c.log);
    PlayerRecord entry = c.records.front();
    EXPECT_EQ(CheckFirst(entry).has_value(), c.guilty);
    // The mail must agree with the verdict both ways: an innocent player gets no file at all, not
    // an empty one.
    EXPECT_EQ(Mail() != kMissing, c.guilty);
  }
}

TEST_F(AssaultCheckTest, TheFineIsTheExactCubeTimesTheRateClamped) {
  struct Case {
    std::int16_t level;
    std::int32_t rate;
    std::int32_t gold;
    std::string fine;
    std::int32_t goldAfter;
  };
  // A fine of 0 or below is still a finding and is mailed: 1728 * -1 gives -1728, and taking it
  // raises the gold from 5 to 1733. Level 32767 at rate kMax comes to about 7.6e22, past 64 bits
  // as well, so the clamp cannot wait for a finished 64-bit product. In the last row the gold
  // clamps too: kMin + 5 less 2147483647 stops at kMin.
  const Case cases[] = {
      {12, 100, 0, "172800", -172800},
      {32, 100, 0, "3276800", -3276800},  // 16-bit arithmetic went negative
      {40, 1, 64000, "64000", 0},
      {12, 0, 5, "0", 5},
      {12, -1, 5, "-1728", 1733},
      {32767, kMax, 0, "2147483647", -kMax},
      {1300, 1000, kMin + 5, "2147483647", kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    files.Delete("game/mail0.dat");
    settings.assaultFineRate = c.rate;
    settings.minorLevelGap = 0;
    PlayerRecord entry = MakePlayer("Bob", c.level, c.gold);
    // Tim has the lowest 16-bit level, so he is a minor of every level in the table; the
    // difference of up to 65535 does not fit 16 bits.
    World({entry, MakePlayer("Tim", -32768)}, "Bob hit Tim\r\n");
    EXPECT_EQ(CheckFirst(entry), std::stoi(c.fine));
    EXPECT_EQ(Mail(), AssaultNotice(c.fine));
    EXPECT_EQ(entry.gold(), c.goldAfter);
  }
}

TEST_F(AssaultCheckTest, SeveralFindingsGiveOneNoticeAfterEarlierMail) {
  files.WriteFile("game/mail3.dat", "earlier\r\n");
  PlayerRecord bob = MakePlayer("Bob", 10, 0);
  // Bob's index is 2 and his number is 3: the number names the mail file and need not match the
  // position in the player file. The three lines name a minor four times, yet the fine is taken
  // once: 10 * 10 * 10 * 100 = 100000.
  World({MakePlayer("Tim", 1), MakePlayer("Al", 2), bob},
        "Bob hit Tim and Al\r\nBob hit Tim\r\nBob hit Al\r\n");
  AssaultCheck check(game, settings, kLogPath);
  EXPECT_EQ(check.Check(bob, "3"), 100000);
  EXPECT_EQ(Mail("3"), "earlier\r\n" + AssaultNotice("100000"));
  EXPECT_EQ(bob.gold(), -100000);
}

TEST_F(AssaultCheckTest, AMissingScanLogFindsNothingButThePlayerFileIsRead) {
  PlayerRecord bob = MakePlayer("Bob", 10);
  World({bob, MakePlayer("Tim", 1)}, std::nullopt);
  EXPECT_EQ(CheckFirst(bob), std::nullopt);
  EXPECT_EQ(files.FilePaths(), std::vector<std::string>{kPlayersPath});

  // A player file cut short fails although there is nothing to search.
  files.WriteFile(kPlayersPath, PlayerFile({bob}) + "short");
  // CheckFirst builds a new check, so the changed file is read afresh. The five extra bytes are
  // not a whole record, which gives code 100.
  const RuntimeError error = ErrorOf([&] { CheckFirst(bob); });
  EXPECT_EQ(error.code(), 100);
  EXPECT_EQ(error.site().segment, segment::kPolice);
  EXPECT_EQ(error.site().offset, 0x0021);
}

TEST_F(AssaultCheckTest, AMissingPlayerFileFailsAtTheFirstCall) {
  files.WriteFile(kLogPath, "Bob hit Tim\r\n");
  PlayerRecord bob = MakePlayer("Bob", 10);
  // A missing log is let pass, but a missing player file is an error, here code 2. The lambda
  // covers both the constructor and Check, so the test does not fix which of them throws.
  const RuntimeError error = ErrorOf([&] { CheckFirst(bob); });
  EXPECT_EQ(error.code(), 2);
  EXPECT_EQ(error.site().offset, 0x0020);
}

// The whole night's players are answered from one reading of each file,
// each with his own finding.
TEST_F(AssaultCheckTest, OneNightReadsEachFileOnceForEveryPlayer) {
  OpenCounter counted(files);
  GameFiles countedGame(counted, GamePaths("game/"));
  std::vector<PlayerRecord> roster = {
      MakePlayer("Bob", 10), MakePlayer("Bobby", 20), MakePlayer("Ann", 9),
      MakePlayer("Tim", 3), MakePlayer("Rehab", 12)};
  // With a gap of 5, Bob (10) has one minor, Tim (3), and the third line names both; their order
  // does not matter. Ann (9) shares a line with Tim, but it holds self d. Tim has nobody far
  // enough below him, and Rehab is on no line.
  World(roster,
        "Ann hit Tim in self defense\r\n"
        "Bobby hit Bob\r\n"
        "Tim hit Bob\r\n");
  AssaultCheck check(countedGame, settings, kLogPath);
  std::vector<bool> guilty;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    guilty.push_back(check.Check(roster[i], std::to_string(i)).has_value());
  }
  // Bobby's line names Bob (level 10, a minor of level 20) as well.
  EXPECT_EQ(guilty, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(counted.opens[kPlayersPath], 1);
  EXPECT_EQ(counted.opens[kLogPath], 1);
}

// A record renamed in memory is checked under the name the roster holds.
TEST_F(AssaultCheckTest, AnEntryRenamedInMemoryIsSearchedUnderItsNewName) {
  World({MakePlayer("Bob", 10), MakePlayer("Rehabilitation", 12),
         MakePlayer("Tim", 1)},
        "Rehabilitation hit Tim\r\nBob sang\r\n");
  AssaultCheck check(game, settings, kLogPath);
  PlayerRecord bob = MakePlayer("Bob", 10);
  EXPECT_EQ(check.Check(bob, "0"), std::nullopt);
  // The file still holds Rehabilitation for this record. Under that name level 12 against Tim's 1
  // would be a finding, but the log has no X.
  PlayerRecord holding = MakePlayer("X", 12);
  EXPECT_EQ(check.Check(holding, "1"), std::nullopt);

  files.WriteFile(kLogPath, "X hit Tim\r\n");
  // The first check keeps the log it read, so the new text needs a new check. Now X and Tim share
  // a line, and the fine is 1728 * 100.
  AssaultCheck laterNight(game, settings, kLogPath);
  EXPECT_EQ(laterNight.Check(bob, "0"), std::nullopt);
  EXPECT_EQ(laterNight.Check(holding, "1"), 172800);
}

// Small random worlds with short, overlapping names: the one-pass search
// must agree with the player-by-player reading for every entry.
TEST_F(AssaultCheckTest, OnePassAgreesWithThePerPlayerAlgorithm) {
  std::mt19937 random(20240110);
  auto below = [&](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  // Two letters in both cases make names that often equal or contain one another, or differ in
  // case alone.
  const std::string letters = "abAB";
  auto randomName = [&] {
    std::string name;
    const int length = below(4);  // sometimes empty
    for (int i = 0; i < length; ++i) name.push_back(letters[below(4)]);
    return name;
  };
  // The return type is spelled out because the two returns have different types, int and int16_t,
  // which a lambda cannot deduce. About one level in twenty is an extreme of the 16-bit range; the
  // others run from -3 to 8.
  auto randomLevel = [&]() -> std::int16_t {
    if (below(20) == 0) return below(2) ? 32767 : -32768;
    return static_cast<std::int16_t>(below(12) - 3);
  };
  const char* const lineEnds[] = {"\r\n", "\r", "\n"};
  int worldsWithFindings = 0;

  for (int world = 0; world < 400; ++world) {
    SCOPED_TRACE(world);
    std::vector<PlayerRecord> records;
    const int recordCount = 1 + below(7);
    for (int i = 0; i < recordCount; ++i) {
      records.push_back(MakePlayer(randomName(), randomLevel()));
    }
    std::string log;
    const int lineCount = below(8);
    for (int l = 0; l < lineCount; ++l) {
      const int pieces = below(6);
      for (int p = 0; p < pieces; ++p) {
        switch (below(6)) {
          case 0: log += "self d"; break;
          // A run of 260 dots moves what follows on the line past character 255.
          case 1: log += std::string(below(3) ? 3 : 260, '.'); break;
          case 2: log += letters[below(4)]; break;
          default: log += records[below(recordCount)].name(); break;
        }
        if (below(3) == 0) log += ' ';
      }
      if (below(40) == 0) log += '\x1a';
      if (l + 1 < lineCount || below(2)) log += lineEnds[below(3)];
    }
    settings.minorLevelGap = below(10) == 0 ? 255 : static_cast<std::uint8_t>(below(5));
    for (const std::string& path : files.FilePaths()) files.Delete(path);
    World(records, log);

    // The roster as the pass sees it: the file's records, now and then one
    // renamed or raised in memory.
    std::vector<PlayerRecord> roster = records;
    if (below(4) == 0) roster[below(recordCount)].SetName(randomName());
    if (below(4) == 0) roster[below(recordCount)].SetLevel(randomLevel());

    std::vector<NamedLevel> namesAndLevels;
    for (const PlayerRecord& r : records) namesAndLevels.push_back({r.name(), r.level()});
    // The reference is built from the records as the file holds them, while Guilty gets the
    // entry's name and level from memory. It is not told which record belongs to the entry.
    const PerPlayerReference reference(namesAndLevels, settings.minorLevelGap, log);
    AssaultCheck check(game, settings, kLogPath);
    for (std::size_t i = 0; i < roster.size(); ++i) {
      const bool expected = reference.Guilty({roster[i].name(), roster[i].level()});
      // Counts guilty entries, so one world can add several.
      worldsWithFindings += expected ? 1 : 0;
      EXPECT_EQ(check.Check(roster[i], std::to_string(i)).has_value(),
                expected)
          << "entry " << i << " '" << roster[i].name() << "' level "
          << roster[i].level();
    }
  }
  // The worlds must exercise both answers to mean anything.
  EXPECT_GT(worldsWithFindings, 100);
}

}  // namespace
}  // namespace brackwen
