/*
 * Checks that reading Roswen's two number files for a preview agrees with what the night does with
 * the same bytes. Each table sets up a file, reads it through ReadRoswenFiles or
 * NumberOfFileBytes, then runs ArrestRoswen, ServeJailTerm or ReadNumberFile on it and compares
 * the outcomes. The preview gives no value where the night throws. The remaining tests cover
 * failed reads, the error for a bad number, writing a number, and matching it to a roster entry.
 */
#include "town/roswen_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "messages/game_files.h"
#include "platform/memory_platform.h"
#include "settings/settings.h"
#include "support/fault_injection.h"
#include "town/roswen.h"

namespace brackwen {
namespace {

constexpr const char* kMarriagePath = "game/marrage.dat";
constexpr const char* kJailPath = "marry.dat";
// An offset of the tests' own, so an error's site can be traced back to the one passed in.
constexpr Site kSite{segment::kTown, 0x0F00};

// The quotes keep an empty file apart from a missing one in a failure's trace.
std::string Shown(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "missing";
}

// The preview reads the marriage file by the night's rule: whatever it
// calls free, the night arrests her on; whatever it cannot read, the night
// cannot either.
TEST(RoswenFilesTest, ThePreviewReadsTheMarriageFileAsTheArrestDoes) {
  // In marriage nullopt means that the file is missing; in read it means that the file holds no
  // usable number.
  struct Case {
    std::optional<std::string> marriage;
    std::optional<std::uint8_t> read;
  };
  // Only the low eight bits count: 511 is 256 + 255 and reads as 255, the mark for free, while
  // "$104" is hexadecimal for 260 and reads as 4. The last number does not fit in 32 bits and is
  // refused, not cut down.
  const Case cases[] = {
      {std::nullopt, 255}, {"-1\r\n", 255}, {"511\n", 255},
      {"", 0},                     {"5\r\n", 5},            {"$104", 4},
      {"free\r\n", std::nullopt},  {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("marrage.dat " + Shown(c.marriage));
    MemoryFileSystem files;
    // An arrest writes news, and a missing news file would fail it for a reason this table does
    // not test.
    files.WriteFile("game/lognow.txt", "");
    if (c.marriage) files.WriteFile(kMarriagePath, *c.marriage);
    EXPECT_EQ(ReadRoswenFiles(files, GamePaths("game/"), kSite).marriage, c.read);

    Settings settings;
    // Odds of 1 make the arrest draw succeed, so the marriage file alone decides.
    settings.arrestOdds = 1;
    GameFiles game(files, GamePaths("game/"));
    Random random(1);
    bool failed = false;
    try {
      ArrestRoswen(game, settings, random, /*holdingIndex=*/7);
    } catch (const RuntimeError&) {
      failed = true;
    }
    EXPECT_EQ(failed, !c.read.has_value());
    // Holding index 7 is written as player number 6. No case starts with that text, so finding it
    // proves an arrest.
    const bool arrested = files.ReadFile(kMarriagePath) == "6\r\n";
    EXPECT_EQ(arrested, c.read == 255);
    if (arrested) {
      EXPECT_TRUE(BindsToEntry(*ReadRoswenFiles(files, GamePaths("game/"), kSite).marriage, 7));
    }
  }
}

TEST(RoswenFilesTest, ThePreviewReadsTheJailTermAsTheCountdownDoes) {
  struct Case {
    std::optional<std::string> jail;
    std::optional<std::uint8_t> read;
  };
  // Blanks and line ends before the number are skipped, and a blank ends it: " 258 days" reads as
  // 258, which is 2 in eight bits. In "2x" the letter touches the digit, so nothing is read.
  const Case cases[] = {
      {std::nullopt, 0}, {"", 0},         {"256\r\n", 0},
      {"3\r\n", 3},                {"  \r\n 258 days", 2},    {"2x\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("marry.dat " + Shown(c.jail));
    MemoryFileSystem files;
    files.WriteFile("game/lognow.txt", "");
    if (c.jail) files.WriteFile(kJailPath, *c.jail);
    EXPECT_EQ(ReadRoswenFiles(files, GamePaths("game/"), kSite).jailTerm, c.read);

    GameFiles game(files, GamePaths("game/"));
    bool failed = false;
    try {
      ServeJailTerm(game);
    } catch (const RuntimeError&) {
      failed = true;
    }
    EXPECT_EQ(failed, !c.read.has_value());
    // A term counts down by one night; none leaves the file alone.
    if (c.read && *c.read > 1) {
      // The 258 that read as 2 is written back as 1, not as 257.
      EXPECT_EQ(files.ReadFile(kJailPath), std::to_string(*c.read - 1) + "\r\n");
    } else if (c.read == 0) {
      // A missing file is created holding 0, but "256" keeps its text although it reads as 0.
      EXPECT_EQ(files.ReadFile(kJailPath), c.jail.value_or("0\r\n"));
    }
  }
}

TEST(RoswenFilesTest, AnUnreadableFileIsNothingAndTheOtherIsStillRead) {
  MemoryFileSystem memory;
  memory.WriteFile(kMarriagePath, "-1\r\n");
  memory.WriteFile(kJailPath, "4\r\n");
  FaultInjectionFileSystem files(memory);
  FaultPlan plan;
  // Fails reads of the marriage file only; other operations pass through to memory.
  plan.failWhen = [](const OperationRecord& op) {
    return op.operation == FileOperation::kRead && op.path == kMarriagePath;
  };
  files.SetPlan(plan);
  const RoswenFiles read = ReadRoswenFiles(files, GamePaths("game/"), kSite);
  // A missing file would have read as 255, so a failed read is not taken for her being free.
  EXPECT_EQ(read.marriage, std::nullopt);
  EXPECT_EQ(read.jailTerm, 4);
}

// A number file's bytes read as the night reads the file: junk in front of
// the digits stops the night, and so gives no value.
TEST(RoswenFilesTest, ANumberFilesBytesReadAsTheNightReadsTheFile) {
  struct Case {
    std::string bytes;
    std::optional<std::uint8_t> value;
  };
  // 300 is 256 + 44. The character 0x1A ends a DOS text, so the 7 behind it is not seen; its
  // literal is split because the 7 would otherwise join the hex escape.
  const Case cases[] = {
      {"5\r\n", 5},   {"x5", std::nullopt}, {"5x", std::nullopt}, {"", 0},
      {" \t\r\n", 0}, {"300", 44},          {"-1\r\n", 255},    {"$FF", 255},
      {"2 junk", 2},  {"\x1a" "7", 0},         {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    EXPECT_EQ(NumberOfFileBytes(c.bytes), c.value);
    MemoryFileSystem files;
    files.WriteFile(kMarriagePath, c.bytes);
    // Stays without a value when the reader throws, which is what the table expects for bad bytes.
    std::optional<std::uint8_t> read;
    try {
      read = ReadNumberFile(files, kMarriagePath, kSite);
    } catch (const RuntimeError&) {
    }
    EXPECT_EQ(read, c.value);
  }
}

// Both number files hold the same kind of text, so a bad one is named;
// its error number, site and words stay those of the number's reader.
TEST(RoswenFilesTest, ABadNumberNamesItsFile) {
  struct Case {
    const char* path;
    std::string bytes;
    std::string detail;
  };
  const Case cases[] = {
      {kJailPath, "two\r\n", "marry.dat: not a number: \"two\""},
      {kMarriagePath, "nobody\r\n", "game/marrage.dat: not a number: \"nobody\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MemoryFileSystem files;
    files.WriteFile(c.path, c.bytes);
    try {
      ReadNumberFile(files, c.path, kSite);
      // Reached only if the reader accepted the text.
      ADD_FAILURE() << "read a number";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), dos_error::kInvalidNumber);
      // The reader places a bad number two past the offset it is given, here at 0x0F02.
      EXPECT_EQ(error.site().offset, kSite.offset + 2);
      EXPECT_EQ(error.detail(), c.detail);
    }
  }
}

TEST(RoswenFilesTest, TheWriteReplacesTheFileWithOneNumberLine) {
  MemoryFileSystem files;
  files.MakeDirectory("game");
  // Longer than the new text, so anything left of the old file would show.
  files.WriteFile(kJailPath, "12 and some words\r\nmore\r\n");
  WriteNumberFile(files, kJailPath, "3", kSite);
  EXPECT_EQ(files.ReadFile(kJailPath), "3\r\n");
  WriteNumberFile(files, kMarriagePath, "-1", kSite);
  EXPECT_EQ(ReadRoswenFiles(files, GamePaths("game/"), kSite).marriage, 255);
}

// Player numbers count from 0 and roster entries from 1, so number 6 belongs to entry 7. The pairs
// (255, 0) and (0, 0) must not match: adding 1 to 255 in eight bits would wrap to 0 and bind her
// to an entry that is not there.
TEST(RoswenFilesTest, TheMarriageBindsTheEntryWhosePlayerNumberItHolds) {
  EXPECT_TRUE(BindsToEntry(0, 1));
  EXPECT_TRUE(BindsToEntry(6, 7));
  EXPECT_FALSE(BindsToEntry(6, 6));
  EXPECT_FALSE(BindsToEntry(255, 0));  // no holding record yet
  EXPECT_FALSE(BindsToEntry(0, 0));
}

}  // namespace
}  // namespace brackwen
