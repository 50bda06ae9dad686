#include "police/minor_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "messages/news_blocks.h"
#include "support/per_player_reference.h"

namespace brackwen {
namespace {

using test_support::PerPlayerReference;

struct Outcome {
  std::vector<bool> found;
  bool allFound = false;
  int blocksRead = 0;
};

// Reads the news as the night's check does, in chunks of `chunkSize`.
Outcome Search(const std::vector<NamedLevel>& records, std::uint8_t gap,
               const std::vector<NamedLevel>& players, const std::string& log,
               std::size_t chunkSize) {
  MemoryFileSystem files;
  files.WriteFile("news.txt", log);
  std::unique_ptr<File> file;
  EXPECT_TRUE(files.Open("news.txt", OpenMode::kRead, &file).ok());
  MinorSearch search(records, gap, players);
  NewsBlocks blocks(*file, Site{}, chunkSize);
  Outcome outcome;
  std::string_view block;
  while (blocks.Next(&block)) {
    ++outcome.blocksRead;
    if (!search.TestBlock(block)) break;
  }
  for (std::size_t p = 0; p < players.size(); ++p) {
    outcome.found.push_back(search.Found(p));
  }
  outcome.allFound = search.AllFound();
  return outcome;
}

// Random worlds over the given name stems, checked against the per-player
// algorithm; returns how many players were guilty. News is read in small
// chunks, so that lines run across chunks and the set of names still
// looked for shrinks many times within one night.
int CheckRandomWorlds(const std::vector<std::string>& stems,
                      std::uint32_t seed, int worlds) {
  std::mt19937 random(seed);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const auto stemCount = static_cast<unsigned>(stems.size());
  int guilty = 0;
  for (int world = 0; world < worlds; ++world) {
    SCOPED_TRACE(world);
    std::vector<NamedLevel> records;
    const int count = 2 + below(40);
    for (int i = 0; i < count; ++i) {
      std::string name = stems[below(stemCount)];
      if (below(2)) name += std::to_string(below(20));
      records.push_back({name, static_cast<std::int16_t>(below(30) - 5)});
    }
    std::string log;
    const int lines = below(300);
    for (int l = 0; l < lines; ++l) {
      const std::size_t lineStart = log.size();
      const int names = below(4);
      for (int n = 0; n < names; ++n) {
        log += records[below(count)].name + (below(2) ? " " : "");
      }
      if (below(15) == 0) log += " in self defense";
      if (below(10) == 0) {
        // A name that ends just before, at or just after the 255th
        // character.
        const std::string& name = records[below(count)].name;
        const std::size_t used = log.size() - lineStart + name.size();
        const std::size_t end = 254 + static_cast<std::size_t>(below(3));
        log += std::string(end > used ? end - used : 0, '-') + name;
      }
      if (below(400) == 0) log += '\x1a';
      log += below(3) == 0 ? "\r\n" : (below(2) ? "\r" : "\n");
    }
    const auto gap = static_cast<std::uint8_t>(below(6));
    const PerPlayerReference reference(records, gap, log);
    const std::size_t chunk = 1 + static_cast<std::size_t>(below(70));
    const Outcome outcome = Search(records, gap, records, log, chunk);
    bool all = true;
    for (std::size_t p = 0; p < records.size(); ++p) {
      const bool expected = reference.Guilty(records[p]);
      guilty += expected ? 1 : 0;
      all = all && expected;
      EXPECT_EQ(outcome.found[p], expected)
          << records[p].name << " level " << records[p].level << " chunk " << chunk;
    }
    EXPECT_EQ(outcome.allFound, all);
  }
  return guilty;
}

TEST(MinorSearchTest, AgreesWithThePerPlayerAlgorithmAcrossChunks) {
  EXPECT_GT(CheckRandomWorlds({"Bob", "Bo", "Al", "b", "Ann", "An", "X"},
                              4242, 150),
            500);
}

// The search jumps from one possible trigger start to the next in two
// ways: by the few bytes the triggers start with, or by the skips of the
// shortest trigger. Names of few first bytes take the one, long names of
// many first bytes the other, and the mix moves between them.
TEST(MinorSearchTest, AgreesWithThePerPlayerAlgorithmWhateverTheNames) {
  const struct {
    const char* what;
    std::vector<std::string> stems;
  } cases[] = {
      {"two first bytes", {"Bob", "Bobby", "Bo", "Rehab", "Rob"}},
      {"one byte names", {"a", "b", "ab", "ba"}},
      {"long names, many first bytes",
       {"Annabel", "Bobbert", "Carlotta", "Dorian", "Edwina", "Francis",
        "Rehab", "bertha"}},
      {"mixed", {"Rehab", "Ro", "Bob the Bold", "ob", "Annabel", "e"}},
  };
  std::uint32_t seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GT(CheckRandomWorlds(c.stems, ++seed, 60), 100);
  }
}

// Once B is found only A is looked for, from the middle of a stretch of
// bytes on: the B after A is no longer of interest, and must not be taken
// for anything else (a line end, say, which would part A from his minor).
TEST(MinorSearchTest, FewerTriggersFromTheMiddleOfALine) {
  const std::vector<NamedLevel> records = {{"B", 10}, {"A", 10}, {"t", 1}};
  const Outcome outcome = Search(records, 5, records, "\nBt\nA B t\n", 64);
  EXPECT_EQ(outcome.found, (std::vector<bool>{true, true, false}));
}

// The trigger's line is found by looking back from the name, past lines
// that named nobody: its first 255 characters must hold the whole name.
TEST(MinorSearchTest, ANameCountsOnlyWithinTheFirst255CharactersOfItsLine) {
  const std::vector<NamedLevel> records = {{"Bobby", 10}, {"Tim", 1}};
  const std::string before = "gossip\r\nmore gossip\nand more\r";
  const struct {
    std::size_t nameEnd;
    bool found;
  } cases[] = {{254, true}, {255, true}, {256, false}, {300, false}};
  for (const auto& c : cases) {
    const std::string line =
        "Tim " + std::string(c.nameEnd - 4 - 5, '-') + "Bobby";
    ASSERT_EQ(line.size(), c.nameEnd);
    for (const std::size_t chunk : {std::size_t{7}, std::size_t{4096}}) {
      const Outcome outcome =
          Search(records, 5, {records[0]}, before + line + "\r\nend\r\n", chunk);
      EXPECT_EQ(outcome.found[0], c.found)
          << "name ends at " << c.nameEnd << ", chunk " << chunk;
    }
  }
}

// Text thick with the byte a trigger starts with sends the search over to
// the skip table in the middle of a stretch of lines: it must go on from
// the very next byte, and still know where the trigger's line starts. (The
// first line of the news comes as a block of its own, hence the "x".)
TEST(MinorSearchTest, ThickTextOfATriggersFirstByteChangesNoFinding) {
  const std::vector<NamedLevel> records = {{"Rehab", 20}, {"Tim", 1}};
  std::string shortLines;
  for (int i = 0; i < 70; ++i) shortLines += "R\n";
  const struct {
    const char* what;
    std::string log;
    bool found;
  } cases[] = {
      {"trigger right after the misses",
       "Tim " + std::string(65, 'R') + "Rehab\r\n", true},
      {"minor only on the line before the misses",
       "x\nTim\n" + std::string(70, 'R') + " Rehab\n", false},
      {"minor only on an earlier line",
       "x\nTim\n" + shortLines + "RRRR Rehab\n", false},
      {"minor on the trigger's line", "x\n" + shortLines + "Tim Rehab\n", true},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Search(records, 5, {records[0]}, c.log, 4096);
    EXPECT_EQ(outcome.found[0], c.found) << c.what;
  }
}

TEST(MinorSearchTest, StopsReadingOnceEveryPlayerIsFound) {
  const std::vector<NamedLevel> records = {{"Bob", 10}, {"Tim", 1}};
  const std::string log = "Bob hit Tim\r\n" + std::string(1000, '.') + "\r\n";
  const Outcome found = Search(records, 5, {{"Bob", 10}}, log, 16);
  EXPECT_TRUE(found.allFound);
  EXPECT_EQ(found.blocksRead, 1);

  // Tim has no minor, so a reader of his own would go on to the end.
  const Outcome notAll = Search(records, 5, {{"Bob", 10}, {"Tim", 1}}, log, 16);
  EXPECT_EQ(notAll.found, (std::vector<bool>{true, false}));
  EXPECT_FALSE(notAll.allFound);
}

TEST(MinorSearchTest, NamesThatNoLineCanHoldAreNeverFound) {
  const std::vector<NamedLevel> records = {
      {"Bo\rb", 10}, {"", 10}, {"Tim", 1}, {"Sue\x1a", 1}};
  const Outcome outcome =
      Search(records, 0, records, "Bo\rb Tim\r\n Tim\r\nSue\x1a", 64);
  EXPECT_EQ(outcome.found, (std::vector<bool>{false, false, false, false}));
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// The usual night: names that never run into each other, fights between
// equals, a few bullies, lines of every ending; most players stay open to
// the end. Both ways of scanning, in chunks of any size, against the
// per-player algorithm.
TEST(MinorSearchTest, BothScansAgreeWithThePerPlayerAlgorithmOnAUsualNight) {
  std::mt19937 random(99);
  const char* const stems[] = {"Kavin", "Ulmar", "Dorla", "Mitho", "Selgar", "Fenwyn",
                               "Rikta", "Zomi", "Halbri", "Neos"};
  std::vector<NamedLevel> records;
  for (const char* stem : stems) {
    for (const char* ending : {"", "ka", "ren"}) {
      records.push_back({std::string(stem) + ending + "x",
                         static_cast<std::int16_t>(random() % 30)});
    }
  }
  std::string log;
  for (int l = 0; l < 3000; ++l) {
    const NamedLevel& a = records[random() % records.size()];
    const NamedLevel& b = records[random() % records.size()];
    log += "`2  " + a.name + " `0attacked `2" + b.name;
    if (random() % 10 == 0) log += " in self defense";
    log += random() % 7 == 0 ? "\n" : random() % 7 == 0 ? "\r" : "\r\n";
  }
  const PerPlayerReference reference(records, 9, log);
  for (const NameMatcher::Scan scan : {NameMatcher::Scan::kFastest, NameMatcher::Scan::kPortable}) {
    for (const std::size_t chunk : {std::size_t{13}, std::size_t{4096}, NewsBlocks::kChunkSize}) {
      MemoryFileSystem files;
      files.WriteFile("news.txt", log);
      std::unique_ptr<File> file;
      ASSERT_TRUE(files.Open("news.txt", OpenMode::kRead, &file).ok());
      MinorSearch search(records, 9, records, scan);
      NewsBlocks blocks(*file, Site{}, chunk);
      std::string_view block;
      while (blocks.Next(&block) && search.TestBlock(block)) {
      }
      int guilty = 0;
      for (std::size_t p = 0; p < records.size(); ++p) {
        const bool expected = reference.Guilty(records[p]);
        guilty += expected ? 1 : 0;
        EXPECT_EQ(search.Found(p), expected) << records[p].name << ", chunk " << chunk;
      }
      EXPECT_GT(guilty, 3);
      EXPECT_LT(guilty, 27);
    }
  }
}

}  // namespace
}  // namespace brackwen
