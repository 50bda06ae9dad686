#include "police/minor_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "police/news_blocks.h"
#include "police/per_player_reference.h"

namespace brackwen {
namespace {

using testing::PerPlayerReference;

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

// Bigger worlds than the assault check's own test, news read in small
// chunks, so that lines run across chunks and the set of names still
// looked for shrinks many times within one night.
TEST(MinorSearchTest, AgreesWithThePerPlayerAlgorithmAcrossChunks) {
  std::mt19937 random(4242);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const std::string stems[] = {"Bob", "Bo", "Al", "b", "Ann", "An", "X"};
  int guilty = 0;
  for (int world = 0; world < 150; ++world) {
    SCOPED_TRACE(world);
    std::vector<NamedLevel> records;
    const int count = 2 + below(40);
    for (int i = 0; i < count; ++i) {
      std::string name = stems[below(7)];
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
  EXPECT_GT(guilty, 500);
}

// Once B is found only A is looked for, from the middle of a stretch of
// bytes on: the B after A is no longer of interest, and must not be taken
// for anything else (a line end, say, which would part A from his minor).
TEST(MinorSearchTest, FewerTriggersFromTheMiddleOfALine) {
  const std::vector<NamedLevel> records = {{"B", 10}, {"A", 10}, {"t", 1}};
  const Outcome outcome = Search(records, 5, records, "\nBt\nA B t\n", 64);
  EXPECT_EQ(outcome.found, (std::vector<bool>{true, true, false}));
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
