/*
 * Checks the reading of lines and numbers from text files. Most tests hand their text to a fixture
 * that runs the same checks once for each way of feeding the reader, so that the result cannot
 * depend on where one read ends and the next begins. Number texts are first tested on their own,
 * without a file. The rest covers errors, which must carry the right place, and a huge generated
 * file, which must be passed over in reads of bounded size.
 */
#include "messages/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fault_injection.h"
#include "platform/memory_platform.h"
#include "support/error_of.h"

namespace brackwen {
namespace {

using test_support::ErrorOf;

// Two places with different offsets: the first goes to the reader's constructor and marks failed
// reads, the second goes to ReadNumber and marks bad numbers. The tests can thus tell which one an
// error carries.
constexpr Site kReadSite{0x0002, 0x00F0};
constexpr Site kNumberSite{0x0002, 0x00F1};

// A file of `fillerLength` bytes 'x' and then `tail`, made up as it is read,
// so that a huge file costs no memory; records the largest read asked for.
class GeneratedFile : public File {
 public:
  GeneratedFile(std::uint64_t fillerLength, std::string tail)
      : fillerLength_(fillerLength), tail_(std::move(tail)) {}
  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    largestRead = std::max(largestRead, n);
    char* out = static_cast<char*>(buffer);
    *got = 0;
    // One call does not cross from the filler into the tail: at the border it returns what is left
    // of the filler, and the next call starts the tail. The minimum is taken in 64 bits, so
    // narrowing it afterwards loses nothing.
    if (position_ < fillerLength_) {
      *got = static_cast<std::size_t>(
          std::min<std::uint64_t>(n, fillerLength_ - position_));
      std::memset(out, 'x', *got);
    } else {
      // The position moves only by what was handed out, so it can reach the end of the tail but
      // not pass it. There the rest is empty and the read gives 0 bytes, the end of the file.
      const std::string_view rest =
          std::string_view(tail_).substr(position_ - fillerLength_);
      *got = std::min(n, rest.size());
      std::memcpy(out, rest.data(), *got);
    }
    position_ += *got;
    return IoStatus::Ok();
  }
  // Everything that would move or change the file is refused, so the reader has to manage with
  // plain reads in order.
  IoStatus Write(std::string_view) override { return Unsupported(); }
  IoStatus Seek(std::uint64_t) override { return Unsupported(); }
  IoStatus Size(std::uint64_t*) override { return Unsupported(); }
  IoStatus Truncate(std::uint64_t) override { return Unsupported(); }
  IoStatus Sync() override { return IoStatus::Ok(); }
  IoStatus Close() override { return IoStatus::Ok(); }
  IoStatus Info(FileInfo*) override { return Unsupported(); }
  IoStatus Append(std::string_view, std::uint64_t*, std::size_t*) override {
    return Unsupported();
  }
  IoStatus SetOwner(std::uint32_t, std::uint32_t) override { return Unsupported(); }
  IoStatus SetMode(std::uint32_t) override { return Unsupported(); }

  std::size_t largestRead = 0;

 private:
  static IoStatus Unsupported() { return IoStatus::Error(5, "read only"); }
  std::uint64_t fillerLength_;
  std::string tail_;
  std::uint64_t position_ = 0;
};

// One way of feeding the reader: the chunk size, and whether each read of
// the file gives a single byte only.
struct Feed {
  std::size_t chunkSize;
  bool trickle;
};

// The last feed differs from a chunk size of 1: the buffer is large but each read fills just one
// byte of it, so a short read must not be taken for the end of the file.
const Feed kFeeds[] = {{kReadChunkSize, false}, {1, false}, {2, false},
                       {3, false},              {kReadChunkSize, true}};

class ReaderFixture : public testing::Test {
 protected:
  // Opens `contents` as a file and runs `use` on a reader over it, once for
  // every feed: a line end split between two reads must not matter.
  template <typename Use>
  void ForEachFeed(const std::string& contents, Use use) {
    for (const Feed& feed : kFeeds) {
      SCOPED_TRACE("chunk " + std::to_string(feed.chunkSize) +
                   (feed.trickle ? ", one byte per read" : ""));
      // Written and opened afresh for each feed, so each reader starts at the first byte whatever
      // the one before it consumed.
      files_.WriteFile("text.txt", contents);
      FaultInjectionFileSystem files(files_);
      FaultPlan plan;
      plan.maxReadSize = feed.trickle ? 1 : 0;
      files.SetPlan(plan);
      std::unique_ptr<File> file;
      ASSERT_TRUE(files.Open("text.txt", OpenMode::kRead, &file).ok());
      TextReader reader(*file, kReadSite, feed.chunkSize);
      use(reader);
    }
  }

  // Keeps empty lines, since here their number matters.
  std::vector<std::string> Lines(TextReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(&line)) lines.push_back(line);
    return lines;
  }

  MemoryFileSystem files_;
};

struct NumberCase {
  const char* text;
  // Empty when the text is refused; problem then says why.
  std::optional<std::int32_t> value;
  NumberProblem problem;
};

TEST(NumberRuleTest, AcceptsDecimalAndHexAndRefusesEverythingElse) {
  constexpr auto kNo = NumberProblem::kNotANumber;
  constexpr auto kBig = NumberProblem::kOutOfRange;
  constexpr auto kOk = NumberProblem::kNone;
  // Decimal must fit 32 signed bits, but hex may fill all 32 and wraps: $B2D05E00 is 3000000000,
  // less 4294967296 gives -1294967296. The sign is applied after the wrap, so -$FFFFFFFF is 1 and
  // -$80000000 stays the lowest value. Leading zeros do not count towards the size, and a bad
  // character outweighs an overflow, as in "99999999999999999999x".
  const NumberCase cases[] = {
      {"0", 0, kOk},
      {"7", 7, kOk},
      {"+7", 7, kOk},
      {"-0", 0, kOk},
      {"-16", -16, kOk},
      {"$FF", 255, kOk},
      {"$ff", 255, kOk},
      {"$aB", 171, kOk},
      {"-$10", -16, kOk},
      {"+$10", 16, kOk},
      {"2147483647", 2147483647, kOk},
      {"-2147483648", -2147483647 - 1, kOk},
      {"00000000000000000000000000000042", 42, kOk},
      {"$B2D05E00", -1294967296, kOk},
      {"$FFFFFFFF", -1, kOk},
      {"-$FFFFFFFF", 1, kOk},
      {"$80000000", -2147483647 - 1, kOk},
      {"-$80000000", -2147483647 - 1, kOk},
      {"$000000001", 1, kOk},
      {"$00000000000000000000FFFFFFFF", -1, kOk},
      {"2147483648", std::nullopt, kBig},
      {"-2147483649", std::nullopt, kBig},
      {"3000000000", std::nullopt, kBig},
      {"99999999999999999999999999999999", std::nullopt, kBig},
      {"$100000000", std::nullopt, kBig},
      {"-$100000000", std::nullopt, kBig},
      {"", std::nullopt, kNo},
      {"$", std::nullopt, kNo},
      {"-", std::nullopt, kNo},
      {"+", std::nullopt, kNo},
      {"-$", std::nullopt, kNo},
      {"5;visit", std::nullopt, kNo},
      {"1.5", std::nullopt, kNo},
      {"1e3", std::nullopt, kNo},
      {"0x10", std::nullopt, kNo},
      {"$-5", std::nullopt, kNo},
      {"$G", std::nullopt, kNo},
      {"+-5", std::nullopt, kNo},
      {"--5", std::nullopt, kNo},
      {"5-", std::nullopt, kNo},
      {"$FF$", std::nullopt, kNo},
      {"99999999999999999999x", std::nullopt, kNo},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(ParseNumberText(c.text), c.value);
    const ParsedNumber parsed = ParseNumber(c.text);
    EXPECT_EQ(parsed.problem, c.problem);
    // A refused text leaves 0 in value, so a caller has to look at problem to tell it from a real
    // 0.
    EXPECT_EQ(parsed.value, c.value.value_or(0));
  }
}

struct LinesCase {
  const char* name;
  std::string contents;
  std::vector<std::string> lines;
};

TEST_F(ReaderFixture, SplitsLinesAtCrLfAndCrLfAndStopsAtByte26) {
  const std::string longLine(300, 'x');
  const std::string maxLine(255, 'y');
  // CR LF is one end but LF CR is two, so "a\n\rb" has an empty line in the middle. A line end at
  // the very end adds no further line, and byte 26 hides whatever follows it, even the LF of a
  // pair.
  const LinesCase cases[] = {
      {"empty file", "", {}},
      {"no line end", "abc", {"abc"}},
      {"one CR LF line", "abc\r\n", {"abc"}},
      {"empty line between", "a\r\n\r\nb", {"a", "", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"LF then CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"CR then CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"LF LF", "\n\n", {"", ""}},
      {"byte 26 mid line", "ab\x1a" "cd\r\nef\r\n", {"ab"}},
      {"byte 26 first", "\x1a" "abc\r\n", {}},
      {"byte 26 after a line end", "a\r\n\x1a\r\nb", {"a"}},
      {"byte 26 between CR and LF", "a\r\x1a\nb", {"a"}},
      {"long line cut at 255", longLine + "\r\nz", {std::string(255, 'x'), "z"}},
      {"line of exactly 255", maxLine + "\r\nz", {maxLine, "z"}},
      {"long line ended by byte 26", longLine + "\x1a" "tail\r\n",
       {std::string(255, 'x')}},
      {"bytes above 127 and control bytes kept",
       std::string("\x01\x7f\xe9\t \r\n", 7), {std::string("\x01\x7f\xe9\t ", 5)}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    ForEachFeed(c.contents, [&](TextReader& reader) {
      EXPECT_EQ(Lines(reader), c.lines);
      // True even where bytes remain behind byte 26.
      EXPECT_TRUE(reader.AtEnd());
    });
  }
}

TEST_F(ReaderFixture, Byte26IsNeverConsumed) {
  ForEachFeed("12\x1a" "34\r\n", [&](TextReader& reader) {
    EXPECT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.ReadNumber(kNumberSite), 12);
    // Repeated because no call may step past byte 26; if one did, a later round would see "34". At
    // the end a number reads as 0 without an error, and ReadLine leaves its output alone.
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(reader.AtEnd());
      EXPECT_EQ(reader.ReadLineText(), "");
      reader.SkipRestOfLine();
      EXPECT_EQ(reader.ReadNumber(kNumberSite), 0);
      std::string line = "unchanged";
      EXPECT_FALSE(reader.ReadLine(&line));
      EXPECT_EQ(line, "unchanged");
    }
  });
}

TEST_F(ReaderFixture, SkipRestOfLineTakesOneLineEndOnly) {
  // ReadLineText stops before the line end and SkipRestOfLine takes that one end. Skipping two
  // would lose the empty second line. The last skip finds no line end, so the count stays at 5.
  ForEachFeed("5 comment\r\n\r\nnext\n\nlast", [&](TextReader& reader) {
    EXPECT_EQ(reader.ReadNumber(kNumberSite), 5);
    reader.SkipRestOfLine();
    EXPECT_EQ(reader.ReadLineText(), "");  // the empty second line
    reader.SkipRestOfLine();
    EXPECT_EQ(reader.ReadLineText(), "next");
    reader.SkipRestOfLine();
    EXPECT_EQ(reader.ReadLineText(), "");
    reader.SkipRestOfLine();
    EXPECT_EQ(reader.ReadLineText(), "last");
    reader.SkipRestOfLine();
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.LineNumber(), 5);
  });
}

TEST_F(ReaderFixture, ReadNumberSkipsBlanksAcrossLinesAndKeepsTheRestUnread) {
  const std::string zeros32(32, '0');
  ForEachFeed(" \t\r\n\r\n\x01 42 -$10\n" + zeros32 + "7 $FF\x02" "9",
              [&](TextReader& reader) {
                EXPECT_EQ(reader.ReadNumber(kNumberSite), 42);
                EXPECT_EQ(reader.LineNumber(), 3);
                EXPECT_EQ(reader.ReadNumber(kNumberSite), -16);
                // The 33rd byte of a run is left for the next read.
                EXPECT_EQ(reader.ReadNumber(kNumberSite), 0);
                EXPECT_EQ(reader.ReadNumber(kNumberSite), 7);
                EXPECT_EQ(reader.ReadNumber(kNumberSite), 255);
                EXPECT_EQ(reader.ReadNumber(kNumberSite), 9);
                EXPECT_EQ(reader.ReadNumber(kNumberSite), 0);
                EXPECT_TRUE(reader.AtEnd());
              });
}

TEST_F(ReaderFixture, BadNumberThrows106AtTheGivenSiteNamingTheText) {
  // The whole run up to the next blank is judged, so the 5 is not accepted and ";visit" left
  // behind; the message shows the run.
  ForEachFeed("\r\n  5;visit rest", [&](TextReader& reader) {
    const RuntimeError error = ErrorOf([&] { reader.ReadNumber(kNumberSite); });
    EXPECT_EQ(error.code(), 106);
    EXPECT_EQ(error.site().segment, kNumberSite.segment);
    EXPECT_EQ(error.site().offset, kNumberSite.offset);
    EXPECT_NE(error.detail().find("5;visit"), std::string::npos)
        << error.detail();
  });
}

TEST_F(ReaderFixture, CountsEachKindOfLineEndOnce) {
  ForEachFeed("a\r\nb\nc\rd\n\re", [&](TextReader& reader) {
    EXPECT_EQ(reader.LineNumber(), 1);
    EXPECT_EQ(Lines(reader).size(), 6u);
    EXPECT_EQ(reader.LineNumber(), 6);
  });
}

TEST(TextReaderTest, AReadFailureThrowsWithItsErrorAtTheReadSite) {
  MemoryFileSystem memory;
  memory.WriteFile("text.txt", "first\r\nsec");
  FaultInjectionFileSystem files(memory);
  // Operation 1 opens the file, 2 reads its first 8 bytes, 3 fails.
  files.SetPlan({/*failAt=*/3, dos_error::kAccessDenied});
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open("text.txt", OpenMode::kRead, &file).ok());
  // Eight bytes hold "first\r\ns", so the first line comes out whole and the second needs the read
  // that fails.
  TextReader reader(*file, kReadSite, 8);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "first");
  // Either call may be the one that throws; the test asks only that the failure is not lost.
  const RuntimeError error = ErrorOf([&] {
    reader.ReadLine(&line);
    reader.ReadLine(&line);
  });
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.site().offset, kReadSite.offset);
}

TEST(TextReaderTest, PassesOverAHugeLineInFixedSizeReads) {
  constexpr std::uint64_t kFiller = 300ull * 1024 * 1024;
  GeneratedFile file(kFiller, "\r\n  77\r\nlast\r\n");
  TextReader reader(file, kReadSite);
  // Only the kept length is returned. The rest of the line is still unread, and if the skip below
  // left part of it, ReadNumber would meet an 'x' and throw.
  EXPECT_EQ(reader.ReadLineText(), std::string(kMaxLineLength, 'x'));
  reader.SkipRestOfLine();
  EXPECT_EQ(reader.ReadNumber(kNumberSite), 77);
  reader.SkipRestOfLine();
  std::string line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(reader.ReadLine(&line));
  // The bound holds for each read asked for, so the length of a line does not decide how much is
  // held at once.
  EXPECT_LE(file.largestRead, kReadChunkSize);
}

}  // namespace
}  // namespace brackwen
