/*
 * Checks the inn raid and the warning mail against a memory file system. RaidInn takes odds and a
 * Random, says whether it raided, and appends to the news only when it did; SendInnWarning appends
 * to one player's mail file. The tests compare whole files and also the generator's state, since a
 * draw too many or too few would change every later draw of the same run.
 */
#include "town/inn.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"
#include "support/error_of.h"
#include "support/town_texts.h"

namespace brackwen {
namespace {

using test_support::ErrorOf;
using test_support::FindSeed;
using test_support::InnWarningMail;
using test_support::kInnRaidNews;
using test_support::News;
using test_support::StateAfter;

constexpr const char* kNewsPath = "game/lognow.txt";
const std::string kEarlierNews = "earlier news\r\n";

// The news file is written beforehand because a raid appends to it and does not create it.
class InnTest : public testing::Test {
 protected:
  InnTest() { files.WriteFile(kNewsPath, kEarlierNews); }

  MemoryFileSystem files;
  // Built from files, so it must stay declared after it.
  GameFiles game{files, GamePaths("game/")};
};

TEST_F(InnTest, OddsZeroTakeNoDrawAndWriteNothing) {
  Random random(777);
  EXPECT_FALSE(RaidInn(game, 0, random));
  // An untouched generator still holds its seed as its state.
  EXPECT_EQ(random.state(), 777u);
  EXPECT_EQ(files.ReadFile(kNewsPath), kEarlierNews);
}

TEST_F(InnTest, OddsOneRaidOnEveryNight) {
  for (std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    files.WriteFile(kNewsPath, kEarlierNews);
    Random random(seed);
    EXPECT_TRUE(RaidInn(game, 1, random)) << "seed " << seed;
    // The raid is certain at odds 1, yet its one draw is still taken.
    EXPECT_EQ(random.state(), StateAfter(seed, 1));
    EXPECT_EQ(files.ReadFile(kNewsPath), kEarlierNews + News(kInnRaidNews));
  }
}

TEST_F(InnTest, HigherOddsFollowTheOneInNTest) {
  struct Case {
    std::uint8_t odds;
    bool raided;
  };
  for (const Case& c : {Case{2, true}, Case{2, false}, Case{255, true},
                        Case{255, false}}) {
    // Searches for a seed whose first draw gives the wanted result, so both outcomes are tested
    // for each odds without relying on luck.
    const std::uint32_t seed = FindSeed(
        [&](Random& r) { return r.DrawOneIn(c.odds) == c.raided; });
    files.WriteFile(kNewsPath, kEarlierNews);
    Random random(seed);
    EXPECT_EQ(RaidInn(game, c.odds, random), c.raided)
        << "odds " << int(c.odds) << " seed " << seed;
    EXPECT_EQ(random.state(), StateAfter(seed, 1));
    EXPECT_EQ(files.ReadFile(kNewsPath),
              c.raided ? kEarlierNews + News(kInnRaidNews) : kEarlierNews);
  }
}

TEST_F(InnTest, RaidWithoutNewsFileEndsTheRunWithError2) {
  MemoryFileSystem empty;
  // With the directory present, only the news file is missing, which is DOS error 2, file not
  // found.
  empty.MakeDirectory("game");
  GameFiles noNews(empty, GamePaths("game/"));
  Random random(1);
  const RuntimeError error = ErrorOf([&] { RaidInn(noNews, 1, random); });
  EXPECT_EQ(error.code(), 2);
  EXPECT_EQ(error.site().segment, segment::kTown);
  EXPECT_FALSE(empty.ReadFile(kNewsPath).has_value());
}

TEST_F(InnTest, WarningCreatesAMissingMailFile) {
  SendInnWarning(game, "3");
  EXPECT_EQ(files.ReadFile("game/mail3.dat"), InnWarningMail());
  // A warning goes to the player alone and leaves the news as it was.
  EXPECT_EQ(files.ReadFile(kNewsPath), kEarlierNews);
}

TEST_F(InnTest, WarningIsAppendedBehindEarlierMail) {
  const std::string earlier = test_support::CompensationMail(true, "Armor", "10");
  files.WriteFile("game/mail0.dat", earlier);
  SendInnWarning(game, "0");
  EXPECT_EQ(files.ReadFile("game/mail0.dat"), earlier + InnWarningMail());
}

TEST_F(InnTest, WarningToAMailFileNamedByADirectoryFails) {
  // A directory of that name cannot be opened for appending.
  files.MakeDirectory("game/mail4.dat");
  EXPECT_THROW(SendInnWarning(game, "4"), RuntimeError);
}

}  // namespace
}  // namespace brackwen
