// What the journal is told before a planned file is written: an append
// starts at the size the plan saw, and only a cut reads the file again.
#include "app/night/plan_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "journal/line_format.h"
#include "platform/memory_platform.h"

namespace brackwen {
namespace {

PlannedFile Appended(std::uint64_t keep, bool cut, std::string bytes) {
  PlannedFile file;
  file.kind = PlannedFile::Kind::kAppended;
  file.path = "game/mail3.dat";
  file.keep = keep;
  file.cut = cut;
  file.bytes = std::move(bytes);
  return file;
}

TEST(PlanRecordsTest, AnAppendStartsWhereThePlanSawTheEnd) {
  struct Case {
    const char* name;
    std::optional<std::string> onDisk;  // the file when the journal is told
    PlannedFile file;
    std::vector<JournalRecord> expected;
  };
  const std::string notice = "`2  A notice\r\n";
  const Case cases[] = {
      {"as the plan saw it", std::string("old\r\n"), Appended(5, false, notice),
       {AppendRecord{"mail3.dat", 5, notice.size(), Crc32(notice)}}},
      // The game's line since then lies before the night's: the undo looks
      // for the night's bytes from the plan's size on.
      {"grown since", std::string("old\r\ngame\r\n"), Appended(5, false, notice),
       {AppendRecord{"mail3.dat", 5, notice.size(), Crc32(notice)}}},
      {"gone since", std::nullopt, Appended(5, false, notice),
       {AppendRecord{"mail3.dat", 5, notice.size(), Crc32(notice)}}},
      {"nothing to add", std::string("old\r\n"), Appended(5, false, ""), {}},
      // A cut is read again for the bytes it removes.
      {"cut at its mark", std::string("old\r\n\x1a"), Appended(5, true, notice),
       {CutRecord{"mail3.dat", 5, "\x1a"}, AppendRecord{"mail3.dat", 5, notice.size(), Crc32(notice)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.MakeDirectory("game");
    if (c.onDisk) files.WriteFile(c.file.path, *c.onDisk);
    std::vector<JournalRecord> records;
    ASSERT_TRUE(PlanRecordsOf(files, c.file, "mail3.dat", &records).ok());
    EXPECT_EQ(records, c.expected);
  }
}

TEST(PlanRecordsTest, ACutOfAFileThatIsGoneFails) {
  MemoryFileSystem files;
  files.MakeDirectory("game");
  std::vector<JournalRecord> records;
  EXPECT_FALSE(PlanRecordsOf(files, Appended(5, true, "x"), "mail3.dat", &records).ok());
}

}  // namespace
}  // namespace brackwen
