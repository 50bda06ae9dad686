// The journal: what a night writes is in it, in lines that check, with the
// player file's mode; it keeps the last nights, and a torn line counts as
// never written.
#include "app/night/night_journal.h"

#include <gtest/gtest.h>

#include "support/busy_night.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::RecordBuilder;

Settings RaidSettings() {
  return test_support::BusyNight().Raid(2).Fines(0, 5000).Arrest(2).settings();
}

void MakeTown(NightWorld& world) {
  world.SetPlayers(test_support::BusyTownOf({"Ann", "Cid"}));
  world.files.SetMode("game/player.dat", 0640);
  world.SetNews("old news\r\n");
}

std::vector<JournalRecord> OfKind(const JournalNight& night, const std::string& kind) {
  std::vector<JournalRecord> found;
  for (const JournalRecord& record : night.records) {
    if (record.front() == kind) found.push_back(record);
  }
  return found;
}

TEST(NightJournalTest, ARichNightIsInItStepByStep) {
  NightWorld world(RaidSettings());
  MakeTown(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  const std::string text = world.File(kJournalFileName);
  // The room is cut at the end: every line is a record that checks.
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  const std::vector<JournalNight> nights = ParseJournal(text);
  ASSERT_EQ(nights.size(), 1u);
  const JournalNight& night = nights[0];
  EXPECT_EQ(night.records.front(),
            (JournalRecord{"night", "1", "day", "20240110", "at", "1798000000", "seed", "3",
                           "args", "2", "--seed=3", "MAINT"}));
  EXPECT_EQ(night.records.back(),
            (JournalRecord{"end", "written-back", "exit", "0", "visit", "yes", "fines", "40020",
                           "compensation", "3512"}));
  // Each news line where it went, with its length and sum.
  const std::string news = world.File("game/lognow.txt");
  std::size_t appended = 0;
  for (const JournalRecord& record : OfKind(night, "appended")) {
    if (record[1] != "game/lognow.txt") continue;
    const std::size_t at = std::stoul(WordAfter(record, "at"));
    const std::size_t length = std::stoul(WordAfter(record, "length"));
    EXPECT_EQ(at, 10u + appended);
    appended += length;
  }
  EXPECT_EQ(10u + appended, news.size());
  EXPECT_EQ(OfKind(night, "create").size(), 3u);  // mail0, mail1, mail2 for the holding record
  // The gold of each entry, and the holding record made tonight.
  EXPECT_EQ(OfKind(night, "gold"),
            (std::vector<JournalRecord>{{"gold", "1", "54", "name", "Ann"},
                                        {"gold", "2", "-40018", "name", "Cid"}}));
  ASSERT_EQ(OfKind(night, "holding-created").size(), 1u);
  // Roswen's files with the bytes they had: marry.dat twice (made, then the
  // term), marrage.dat once.
  std::size_t roswen = 0;
  for (const JournalRecord& record : OfKind(night, "replace")) {
    if (record[1] == "marry.dat" || record[1] == "game/marrage.dat") ++roswen;
  }
  EXPECT_EQ(roswen, 3u);
  EXPECT_EQ(world.files.InfoOf(kJournalFileName)->mode, 0640u);
}

TEST(NightJournalTest, KeepsTheLastTenNights) {
  NightWorld world(RaidSettings());
  MakeTown(world);
  for (int day = 1; day <= 12; ++day) {
    world.clock.date = CalendarDate{2024, 2, day};
    ASSERT_EQ(world.Run({"--seed=" + std::to_string(day)}), 0) << world.console.err;
  }
  const std::vector<JournalNight> nights = ParseJournal(world.File(kJournalFileName));
  ASSERT_EQ(nights.size(), kNightsKept);
  EXPECT_EQ(nights.front().id, 3u);
  EXPECT_EQ(nights.back().id, 12u);
  EXPECT_EQ(WordAfter(nights.back().records.front(), "day"), "20240212");
}

TEST(NightJournalTest, ALineThatDoesNotCheckCountsAsNeverWritten) {
  const std::string line = RecordLine({"append", "game/mail 1.dat", "at", "0"});
  EXPECT_EQ(line.substr(0, 31), "append game/mail%201.dat at 0 #");
  EXPECT_EQ(ParseRecordLine(line), (JournalRecord{"append", "game/mail 1.dat", "at", "0"}));
  const std::string night = RecordLine({"night", "4"});
  // Torn in the middle, cut short, or one byte changed.
  for (const std::string& broken :
       {line.substr(0, 12), line.substr(0, line.size() - 3), "x" + line.substr(1)}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(ParseRecordLine(broken));
    const std::vector<JournalNight> nights = ParseJournal(night + broken + "\n\n\n");
    ASSERT_EQ(nights.size(), 1u);
    EXPECT_EQ(nights[0].records.size(), 1u);
  }
  for (const std::string& bytes : {std::string("\0\r\n%# ~", 7), std::string()}) {
    EXPECT_EQ(UnescapeWord(EscapeWord(bytes)), bytes);
  }
}

}  // namespace
}  // namespace brackwen
