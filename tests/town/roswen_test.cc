/*
 * Checks Roswen's jail countdown and her arrest, which share two number files and the news.
 * ServeJailTerm lowers the term by one and, when it runs out, frees her by writing -1 to the
 * marriage file. ArrestRoswen takes a draw against the odds, goes on only if the marriage file
 * calls her free, then draws a term and writes the holding player's number. The tests follow the
 * files, the news and the generator's state, which shows how many draws were taken.
 */
#include "town/roswen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/memory_platform.h"
#include "support/error_of.h"
#include "support/town_texts.h"

namespace brackwen {
namespace {

using test_support::CountdownNews;
using test_support::ErrorOf;
using test_support::FindSeed;
using test_support::kArrestNews;
using test_support::kReleaseNews;
using test_support::News;
using test_support::StateAfter;

constexpr const char* kNewsPath = "game/lognow.txt";
constexpr const char* kMarriagePath = "game/marrage.dat";
// Lies in the working directory, unlike the marriage file, which is in the game directory. The two
// names are easily confused.
constexpr const char* kJailPath = "marry.dat";
const std::string kEarlierNews = "earlier news\r\n";

class RoswenTest : public testing::Test {
 protected:
  RoswenTest() {
    files.WriteFile(kNewsPath, kEarlierNews);
    settings.gameDir = "game/";
  }

  // The text behind the earlier news, or nullopt if the file is gone or its old text was changed.
  // Comparing with "" therefore also proves that the old news is whole.
  std::optional<std::string> NewsAdded() const {
    const std::optional<std::string> news = files.ReadFile(kNewsPath);
    // rfind with position 0 only tries the start of the text, so this is a prefix test.
    if (!news || news->rfind(kEarlierNews, 0) != 0) return std::nullopt;
    return news->substr(kEarlierNews.size());
  }

  // Runs the arrest from `seed`; the generator's state afterwards.
  std::uint32_t Arrest(std::uint32_t seed, std::size_t holdingIndex = 4) {
    Random random(seed);
    ArrestRoswen(game, settings, random, holdingIndex);
    return random.state();
  }

  MemoryFileSystem files;
  // Refers to files, which must be declared first.
  GameFiles game{files, GamePaths("game/")};
  Settings settings;
};

TEST_F(RoswenTest, AMissingJailTermFileIsCreatedHoldingZero) {
  ServeJailTerm(game);
  EXPECT_EQ(files.ReadFile(kJailPath), "0\r\n");
  // The term must not be created in the game directory.
  EXPECT_FALSE(files.ReadFile("game/marry.dat").has_value());
  EXPECT_FALSE(files.ReadFile(kMarriagePath).has_value());
  EXPECT_EQ(NewsAdded(), "");
}

TEST_F(RoswenTest, TheCountdownReadsTheLowEightBitsOfTheNumber) {
  struct Case {
    std::string jailFile;
    std::string news;         // added to the news file
    std::string jailAfter;    // "" when the file stays as it was
    bool released;
  };
  // 257 is 256 + 1 and counts as the last day, while 256 counts as no term at all. "$0A" is
  // hexadecimal for 10 and goes to 9; -1 is 255 in eight bits and goes to 254. The word is "day"
  // only when one is left.
  const Case cases[] = {
      {"0\r\n", "", "", false},
      {"", "", "", false},
      {"256\r\n", "", "", false},
      {"1\r\n", News(kReleaseNews), "0\r\n", true},
      {"257\n", News(kReleaseNews), "0\r\n", true},
      {"2\r\n", News(CountdownNews("1`2 day")), "1\r\n", false},
      {"3\n", News(CountdownNews("2`2 days")), "2\r\n", false},
      {"\r\n  12  days\r", News(CountdownNews("11`2 days")), "11\r\n", false},
      {"$0A", News(CountdownNews("9`2 days")), "9\r\n", false},
      {"-1\r\n", News(CountdownNews("254`2 days")), "254\r\n", false},
      {"255\r\n", News(CountdownNews("254`2 days")), "254\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("marry.dat \"" + c.jailFile + "\"");
    // All three files are set anew because the case before may have changed each of them.
    files.WriteFile(kNewsPath, kEarlierNews);
    files.WriteFile(kJailPath, c.jailFile);
    files.WriteFile(kMarriagePath, "3\r\n");
    ServeJailTerm(game);
    EXPECT_EQ(NewsAdded(), c.news);
    EXPECT_EQ(files.ReadFile(kJailPath),
              c.jailAfter.empty() ? c.jailFile : c.jailAfter);
    // The release frees her whoever the marriage file names.
    EXPECT_EQ(files.ReadFile(kMarriagePath), c.released ? "-1\r\n" : "3\r\n");
  }
}

TEST_F(RoswenTest, AReleaseCreatesAMissingMarriageFile) {
  files.WriteFile(kJailPath, "1\r\n");
  ServeJailTerm(game);
  EXPECT_EQ(files.ReadFile(kMarriagePath), "-1\r\n");
}

TEST_F(RoswenTest, AJailTermFileThatHoldsNoNumberEndsWith106) {
  files.WriteFile(kJailPath, "2x\r\n");
  const RuntimeError error = ErrorOf([&] { ServeJailTerm(game); });
  EXPECT_EQ(error.code(), 106);
  EXPECT_EQ(error.site().segment, segment::kTown);
  // The number is read before anything is written, so a bad file stays as it was and no news
  // appears.
  EXPECT_EQ(files.ReadFile(kJailPath), "2x\r\n");
  EXPECT_EQ(NewsAdded(), "");
}

TEST_F(RoswenTest, OddsZeroTakeNoDraw) {
  settings.arrestOdds = 0;
  settings.jailTermMax = 5;
  // The state is still the seed, so neither the arrest nor the term was drawn.
  EXPECT_EQ(Arrest(99), 99u);
  EXPECT_EQ(NewsAdded(), "");
  EXPECT_FALSE(files.ReadFile(kMarriagePath).has_value());
  EXPECT_FALSE(files.ReadFile(kJailPath).has_value());
}

TEST_F(RoswenTest, AnArrestBindsHerToTheHoldingRecordAndDrawsTheTerm) {
  settings.arrestOdds = 1;
  settings.jailTermMax = 7;
  const std::uint32_t seed = 31337;
  // Starts behind the arrest draw, so its first draw is the one the term comes from. DrawBelow(7)
  // gives 0 to 6, and the added 1 makes terms of 1 to 7 days.
  Random expected(StateAfter(seed, 1));
  const int term = expected.DrawBelow(7) + 1;

  EXPECT_EQ(Arrest(seed, /*holdingIndex=*/4), StateAfter(seed, 2));
  EXPECT_EQ(NewsAdded(), News(kArrestNews));
  // Roster index 4 is player number 3, since the file counts from 0.
  EXPECT_EQ(files.ReadFile(kMarriagePath), "3\r\n");
  EXPECT_EQ(files.ReadFile(kJailPath), std::to_string(term) + "\r\n");
}

TEST_F(RoswenTest, TermBounds) {
  // Each arrest here leaves 3 in the marriage file. The later parts put -1 back first, or she
  // would count as held and no term would be drawn.
  settings.arrestOdds = 1;
  // No maximum: held with no term, and no term draw.
  settings.jailTermMax = 0;
  EXPECT_EQ(Arrest(5), StateAfter(5, 1));
  EXPECT_EQ(files.ReadFile(kJailPath), "0\r\n");
  EXPECT_EQ(files.ReadFile(kMarriagePath), "3\r\n");

  // A maximum of 1 still takes its draw and always gives one day.
  files.WriteFile(kMarriagePath, "-1\r\n");
  settings.jailTermMax = 1;
  EXPECT_EQ(Arrest(5), StateAfter(5, 2));
  EXPECT_EQ(files.ReadFile(kJailPath), "1\r\n");

  // The longest term reaches the maximum.
  files.WriteFile(kMarriagePath, "-1\r\n");
  settings.jailTermMax = 255;
  // The search must draw in the order the arrest does: first the odds, then the term. A second
  // draw of 254 gives 254 + 1 = 255 days.
  const std::uint32_t seed =
      FindSeed([](Random& r) { return r.DrawOneIn(1) && r.DrawBelow(255) == 254; });
  Arrest(seed);
  EXPECT_EQ(files.ReadFile(kJailPath), "255\r\n");
}

TEST_F(RoswenTest, AFailedArrestDrawStopsTheArrest) {
  settings.arrestOdds = 6;
  settings.jailTermMax = 5;
  // The first draw must fail at one in six; the arrest then stops before it draws a term.
  const std::uint32_t seed = FindSeed([](Random& r) { return !r.DrawOneIn(6); });
  EXPECT_EQ(Arrest(seed), StateAfter(seed, 1));
  EXPECT_EQ(NewsAdded(), "");
  EXPECT_FALSE(files.ReadFile(kMarriagePath).has_value());
  EXPECT_FALSE(files.ReadFile(kJailPath).has_value());

  // The failed try left no marriage file, so she is still free for this one.
  const std::uint32_t lucky = FindSeed([](Random& r) { return r.DrawOneIn(6); });
  EXPECT_EQ(Arrest(lucky), StateAfter(lucky, 2));
  EXPECT_EQ(NewsAdded(), News(kArrestNews));
}

TEST_F(RoswenTest, TheMarriageFileDecidesWhetherSheIsFree) {
  struct Case {
    std::optional<std::string> marriage;
    bool arrested;
  };
  // 511 has the low eight bits of 255 and means free, as -1 does. 256 comes down to 0, which is a
  // player's number, so she is held.
  const Case cases[] = {
      {std::nullopt, true}, {"-1\r\n", true}, {"255\r\n", true},
      {"-1", true},         {"511\n", true},  {"", false},
      {"0\r\n", false},     {"2\r\n", false}, {"256\r\n", false},
  };
  settings.arrestOdds = 1;
  settings.jailTermMax = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE("marrage.dat " + (c.marriage ? "\"" + *c.marriage + "\"" : "missing"));
    files.WriteFile(kNewsPath, kEarlierNews);
    // Both files are removed so that a term or marriage from the case before cannot pass for this
    // one's result.
    files.Delete(kJailPath);
    files.Delete(kMarriagePath);
    if (c.marriage) files.WriteFile(kMarriagePath, *c.marriage);
    // The arrest draw is taken either way; the term draw only on an arrest.
    EXPECT_EQ(Arrest(8), StateAfter(8, c.arrested ? 2 : 1));
    EXPECT_EQ(NewsAdded(), c.arrested ? News(kArrestNews) : "");
    EXPECT_EQ(files.ReadFile(kMarriagePath), c.arrested ? "3\r\n" : c.marriage);
    EXPECT_EQ(files.ReadFile(kJailPath).has_value(), c.arrested);
  }
}

TEST_F(RoswenTest, AMarriageFileThatHoldsNoNumberEndsWith106) {
  settings.arrestOdds = 1;
  files.WriteFile(kMarriagePath, "free\r\n");
  const RuntimeError error = ErrorOf([&] { Arrest(1); });
  EXPECT_EQ(error.code(), 106);
  EXPECT_EQ(files.ReadFile(kMarriagePath), "free\r\n");
  // The marriage is read before the news is written, so no arrest is announced that did not
  // happen.
  EXPECT_EQ(NewsAdded(), "");
}

// The term goes in before the marriage: a stop between them leaves her
// free with a term running out, never held with no term.
TEST_F(RoswenTest, AReadOnlyMarriageFileStopsTheArrestAfterItsTerm) {
  settings.arrestOdds = 1;
  settings.jailTermMax = 3;
  // Mode 0444 lets the file be read as free but refuses the write at the end of the arrest.
  files.WriteFile(kMarriagePath, "-1\r\n", 0444);
  const RuntimeError error = ErrorOf([&] { Arrest(1); });
  // 5 is DOS access denied.
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.site().offset, 0x0090);
  // The announcement is already out when the marriage write fails, and it is not taken back.
  EXPECT_EQ(NewsAdded(), News(kArrestNews));
  EXPECT_EQ(files.ReadFile(kMarriagePath), "-1\r\n");
  const std::optional<std::string> term = files.ReadFile(kJailPath);
  ASSERT_TRUE(term.has_value());
  // A drawn term is at least 1, so "0" would mean that the draw was not used.
  EXPECT_NE(*term, "0\r\n");
  // A refused write must not leave a file with this mark in its path behind.
  for (const std::string& path : files.FilePaths()) {
    EXPECT_EQ(path.find(".brackwen-"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace brackwen
