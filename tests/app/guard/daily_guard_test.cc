/*
 * Checks the once-a-day guard, which keeps its memory in coptime.dat: a sum of year, month and
 * day, then the date in full, then a progress line. A run is refused when the sum matches today's
 * and the date line does not contradict it; otherwise the guard rewrites the file and lets the
 * night go on. Each case starts from a fresh in-memory file system, so the stamp a test plants, or
 * an earlier call in it leaves, is the only state the verdict depends on.
 */
#include "app/guard/daily_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_platform.h"
#include "platform/run_error.h"
#include "support/night_world.h"

namespace brackwen {
namespace {

using test_support::Snapshot;

constexpr CalendarDate kJan10{2024, 1, 10};  // stamp 2035
constexpr CalendarDate kFeb9{2024, 2, 9};    // stamp 2035 as well

TEST(DayStampTest, SumsTheDateAndSpellsItOut) {
  EXPECT_EQ(DayStamp(kJan10), 2035);
  EXPECT_EQ(DayStamp(kFeb9), 2035);
  // 65535 + 1 + 1 is 65537, which wraps past 65536 to 1.
  EXPECT_EQ(DayStamp(CalendarDate{65535, 1, 1}), 1);  // 16-bit sum
  EXPECT_EQ(DateText(kJan10), "20240110");
  EXPECT_EQ(DateText(CalendarDate{2024, 12, 31}), "20241231");
  // The year is padded to four digits, so the text is eight characters long.
  EXPECT_EQ(DateText(CalendarDate{987, 3, 4}), "09870304");
}

TEST(DailyGuardTest, FirstRunGoesOnAndWritesTheStampMarkedStarted) {
  MemoryFileSystem files;
  EXPECT_EQ(CheckDailyGuard(files, kJan10), GuardVerdict::kGoOn);
  EXPECT_EQ(files.ReadFile("coptime.dat"), "2035\r\n20240110\r\nstarted\r\n");
}

// The third line records how far the night got; the guard's test ignores it.
TEST(DailyGuardTest, TheProgressLineIsReadBackAndNeverChangesTheVerdict) {
  const std::pair<const char*, NightProgress> cases[] = {
      {"2035\r\n20240110\r\nstarted\r\n", NightProgress::kStarted},
      {"2035\r\n20240110\r\nwriting the game's files\r\n", NightProgress::kWriting},
      {"2035\r\n20240110\r\nfinished\r\n", NightProgress::kFinished},
      // Older versions wrote no such line, and anything else is no marker.
      {"2035\r\n20240110\r\n", NightProgress::kFinished},
      {"2035\r\n", NightProgress::kFinished},
      {"2035\r\n20240110\r\nwriting\r\n", NightProgress::kFinished},
  };
  for (const auto& [contents, progress] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(contents)));
    MemoryFileSystem files;
    files.WriteFile("coptime.dat", contents);
    EXPECT_EQ(ReadNightProgress(files), progress);
    EXPECT_EQ(CheckDailyGuard(files, kJan10), GuardVerdict::kRefused);
  }
  // No stamp exists here, so recording progress has to write all three lines itself.
  MemoryFileSystem files;
  RecordNightProgress(files, kJan10, NightProgress::kWriting);
  EXPECT_EQ(files.ReadFile("coptime.dat"), "2035\r\n20240110\r\nwriting the game's files\r\n");
  EXPECT_EQ(ReadNightProgress(files), NightProgress::kWriting);
}

TEST(DailyGuardTest, RefusesTodaysStampAndChangesNoFile) {
  // The first line is exactly 2035 in each, and the date line is missing, empty or today's. The
  // \x1a ends the text as in DOS, so the 2023 date after it does not count.
  const char* const refused[] = {
      "2035\r\n20240110\r\n",
      "2035\n20240110\n",  // a Unix editor's line ends
      "2035\r\n",          // the old one-line form
      "2035",
      "2035\r\n\r\n",
      "2035\r\n20240110",
      "2035\r\n20240110\r\nmore lines\r\n",
      "2035\r\n\x1a" "20230101\r\n",
  };
  for (const char* contents : refused) {
    SCOPED_TRACE(testing::PrintToString(std::string(contents)));
    MemoryFileSystem files;
    files.WriteFile("coptime.dat", contents);
    files.WriteFile("brackwen.cfg", "1\r\n");
    // The settings file is in the snapshot too, so a refusal that touched more than the stamp
    // would show.
    const auto before = Snapshot(files);
    EXPECT_EQ(CheckDailyGuard(files, kJan10), GuardVerdict::kRefused);
    EXPECT_EQ(Snapshot(files), before);
  }
}

TEST(DailyGuardTest, AnyOtherStampGoesOnAndIsRewritten) {
  // Lines are compared as text, not as numbers: a space or a leading zero is enough to make
  // another stamp.
  const char* const letThrough[] = {
      "",
      "2034\r\n20240109\r\n",
      "2035 \r\n20240110\r\n",
      " 2035\r\n20240110\r\n",
      "02035\r\n20240110\r\n",
      "2035\r\n20240110 \r\n",
      "2035\r\n20230110\r\n",
      "\r\n2035\r\n",
      "\x1a" "2035\r\n",
      "not a number at all\r\n",
  };
  for (const char* contents : letThrough) {
    SCOPED_TRACE(testing::PrintToString(std::string(contents)));
    MemoryFileSystem files;
    files.WriteFile("coptime.dat", contents);
    EXPECT_EQ(CheckDailyGuard(files, kJan10), GuardVerdict::kGoOn);
    EXPECT_EQ(files.ReadFile("coptime.dat"), "2035\r\n20240110\r\nstarted\r\n");
  }
}

TEST(DailyGuardTest, AnotherDayWithTheSameSumGoesOn) {
  MemoryFileSystem files;
  ASSERT_EQ(CheckDailyGuard(files, kJan10), GuardVerdict::kGoOn);
  // 2024 + 2 + 9 equals the stored 2024 + 1 + 10, so only the date line tells the days apart.
  EXPECT_EQ(CheckDailyGuard(files, kFeb9), GuardVerdict::kGoOn);
  EXPECT_EQ(files.ReadFile("coptime.dat"), "2035\r\n20240209\r\nstarted\r\n");
  EXPECT_EQ(CheckDailyGuard(files, kFeb9), GuardVerdict::kRefused);
}

TEST(DailyGuardTest, AStampThatCannotBeWrittenIsARuntimeError) {
  MemoryFileSystem files;
  // Yesterday's stamp gets the guard as far as writing, where the read-only mode stops it.
  files.WriteFile("coptime.dat", "2034\r\n20240109\r\n", 0444);
  try {
    CheckDailyGuard(files, kJan10);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), 5);
    EXPECT_EQ(error.site().segment, segment::kApp);
  }
  EXPECT_EQ(files.ReadFile("coptime.dat"), "2034\r\n20240109\r\n");
}

}  // namespace
}  // namespace brackwen
