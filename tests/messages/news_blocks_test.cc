/*
 * Checks the block-wise reading of the news against the line-by-line text reader. One helper
 * splits the blocks into lines the way a search would, the other collects the lines of a
 * TextReader, and both leave out empty lines so that their results can be compared. Fixed cases
 * pin the line ends, the cut at 255 characters and byte 26; random files then require both readers
 * to agree at several chunk sizes. The last test covers reading on to the end and the errors met
 * on the way.
 */
#include "messages/news_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "messages/text_reader.h"
#include "support/error_of.h"
#include "support/fault_injection.h"
#include "platform/memory_platform.h"

namespace brackwen {
namespace {

constexpr Site kSite{segment::kPolice, 0x00FF};

using test_support::ErrorOf;

// The file system is the caller's and is declared before the file, so it outlives it. EXPECT is
// used because ASSERT cannot stand in a function that returns a value.
std::unique_ptr<File> OpenText(MemoryFileSystem& files,
                               const std::string& contents) {
  files.WriteFile("news.txt", contents);
  std::unique_ptr<File> file;
  EXPECT_TRUE(files.Open("news.txt", OpenMode::kRead, &file).ok());
  return file;
}

// The lines as a search sees them: each block split at every CR and LF,
// each line cut to 255 characters; empty lines, which no search finds, left
// out.
std::vector<std::string> ByNewsBlocks(const std::string& contents,
                                      std::size_t chunkSize) {
  MemoryFileSystem files;
  std::unique_ptr<File> file = OpenText(files, contents);
  NewsBlocks blocks(*file, kSite, chunkSize);
  std::vector<std::string> result;
  std::string_view block;
  while (blocks.Next(&block)) {
    std::size_t start = 0;
    // The end itself is allowed as a start, so an empty last line ends the loop cleanly. For
    // "a\r\nb" the starts are 0, 2 and 3: "a", then an empty piece between CR and LF that is
    // dropped, then "b", after which start is 5 and the loop stops.
    while (start <= block.size()) {
      const char* stop = FindLineStop(block.data() + start, block.data() + block.size());
      const std::size_t end = static_cast<std::size_t>(stop - block.data());
      EXPECT_EQ(block.find('\x1a'), std::string_view::npos);
      // The cut is made per line here, as blocks may carry longer lines. Because each block is
      // split on its own, a short line spread over two blocks would come out as two lines and fail
      // the comparison.
      const std::string_view line = block.substr(start, std::min<std::size_t>(end - start, 255));
      if (!line.empty()) result.emplace_back(line);
      start = end + 1;
    }
  }
  return result;
}

// The reader does the cut at 255 and the stop at byte 26 itself, so only the empty lines have to
// be dropped.
std::vector<std::string> ByTextReader(const std::string& contents) {
  MemoryFileSystem files;
  std::unique_ptr<File> file = OpenText(files, contents);
  TextReader reader(*file, kSite);
  std::vector<std::string> result;
  std::string line;
  while (reader.ReadLine(&line)) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

using Lines = std::vector<std::string>;

// Empty lines are left out of the comparison: no search can find one.
TEST(NewsBlocksTest, LineEndsCutsAndTheEndOfFileMark) {
  const struct {
    const char* label;
    // Some literals are written in two pieces, such as "\x1a" "c", because a hex escape swallows
    // every hex digit that follows it.
    std::string contents;
    Lines lines;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF, CR and LF each end a line", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "b"}},
      {"a last line end adds no line", "a\r\n", {"a"}},
      {"byte 26 ends the file", "a\r\nb\x1a" "c\r\nd", {"a", "b"}},
      {"byte 26 at a line start", "a\r\n\x1a" "b", {"a"}},
      {"tabs and other low bytes are text", "a\tb\x01\x1b" "c", {"a\tb\x01\x1b" "c"}},
      {"the first 255 characters", std::string(300, 'x') + "\r\ny",
       {std::string(255, 'x'), "y"}},
      {"exactly 255 then CR LF", std::string(255, 'x') + "\r\ny",
       {std::string(255, 'x'), "y"}},
      {"long line then byte 26", std::string(400, 'x') + "\x1a" "y",
       {std::string(255, 'x')}},
      {"long lines on either side of short ones",
       std::string(600, 'x') + "\r\nab\ncd\r" + std::string(300, 'y') + "z",
       {std::string(255, 'x'), "ab", "cd", std::string(255, 'y')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Size 1 parts every CR from its LF, 255 and 256 fall around the cut, and 4096 takes in any of
    // these files whole.
    for (const std::size_t chunk : {1, 2, 3, 7, 64, 255, 256, 4096}) {
      EXPECT_EQ(ByNewsBlocks(c.contents, chunk), c.lines) << "chunk " << chunk;
    }
  }
}

// The assault check must see the lines the text reader gives.
TEST(NewsBlocksTest, AgreesWithTheTextReaderOnRandomFiles) {
  // The fixed seed gives the same files on every run, so a reported round can be repeated.
  std::mt19937 random(26);
  const char text[] = {'a', 'b', ' ', '\t', '`'};
  for (int round = 0; round < 300; ++round) {
    // Some rounds have rare line ends, and so lines past 255 characters.
    const unsigned lineEndsPerMille = round % 3 == 0 ? 2 : round % 3 == 1 ? 60 : 300;
    std::string contents;
    const std::size_t length = random() % 2000;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned pick = random() % 1000;
      // About one byte in 500 is byte 26, so longer files often hold several and the text behind
      // the first must be ignored.
      if (pick < 2) {
        contents.push_back('\x1a');
      } else if (pick < 2 + lineEndsPerMille) {
        contents.push_back(random() % 2 ? '\r' : '\n');
      } else {
        contents.push_back(text[random() % 5]);
      }
    }
    const Lines expected = ByTextReader(contents);
    // The last size is larger than any file made here, the smaller ones force lines across reads.
    for (const std::size_t chunk : {1, 5, 100, 256, 100000}) {
      ASSERT_EQ(ByNewsBlocks(contents, chunk), expected)
          << "round " << round << " chunk " << chunk;
    }
  }
}

// Operation 1 opens the file and 2 is its first read; the second read fails.
const FaultPlan kSecondReadFails{/*failAt=*/3, dos_error::kReadFault};

TEST(NewsBlocksTest, DrainReadsOnToTheEndAndStopsAtByte26) {
  const struct {
    const char* label;
    std::string contents;
    bool readFails;
  } cases[] = {
      {"the failing read lies before the end", "first\r\n" + std::string(100, 'x') + "\r\n", true},
      // Nothing after byte 26 is read, so nothing there can fail.
      {"the failing read lies behind byte 26", "first\r\n\x1a" + std::string(100, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem memory;
    memory.WriteFile("news.txt", c.contents);
    FaultInjectionFileSystem files(memory);
    files.SetPlan(kSecondReadFails);
    std::unique_ptr<File> file;
    ASSERT_TRUE(files.Open("news.txt", OpenMode::kRead, &file).ok());
    // With 16 bytes the first read takes "first\r\n" and nine more. In the first case those nine
    // are an unfinished line, so Drain has to read again and meets the fault. In the second, byte
    // 26 is the eighth byte and already in hand.
    NewsBlocks blocks(*file, kSite, 16);
    std::string_view block;
    ASSERT_TRUE(blocks.Next(&block));
    EXPECT_EQ(block, "first");
    if (!c.readFails) {
      // The fault is still armed, so one read too many would throw here and fail the test.
      blocks.Drain();
      continue;
    }
    const RuntimeError error = ErrorOf([&] { blocks.Drain(); });
    EXPECT_EQ(error.code(), 100);
    EXPECT_EQ(error.site().offset, kSite.offset);
  }
}

}  // namespace
}  // namespace brackwen
