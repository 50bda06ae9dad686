// The journal at the seam: what a night writes is in it, in lines that
// check, with the player file's mode; it keeps the last nights.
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

template <typename T>
std::vector<T> OfKind(const JournalNight& night) {
  std::vector<T> found;
  for (const JournalRecord& record : night.records) {
    if (const T* r = std::get_if<T>(&record)) found.push_back(*r);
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
  EXPECT_EQ(text.rfind("brackwen-journal 2 #", 0), 0u) << text.substr(0, 40);
  const JournalContents journal = ParseJournal(text);
  EXPECT_EQ(journal.version, 2u);
  EXPECT_TRUE(journal.damaged.empty());
  ASSERT_EQ(journal.nights.size(), 1u);
  const JournalNight& night = journal.nights[0];
  EXPECT_EQ(night.header,
            (NightRecord{1, "20240110", 1798000000, 3, {"--seed=3", "MAINT"}}));
  EXPECT_EQ(std::get<EndRecord>(night.records.back()),
            (EndRecord{"written-back", 0, true, 40020, 3512}));
  // Each news line where it went, with its length and sum.
  const std::string news = world.File("game/lognow.txt");
  std::size_t appended = 0;
  for (const AppendedRecord& record : OfKind<AppendedRecord>(night)) {
    if (record.path != "game/lognow.txt") continue;
    EXPECT_EQ(record.at, 10u + appended);
    appended += record.length;
  }
  EXPECT_EQ(10u + appended, news.size());
  EXPECT_EQ(OfKind<CreateRecord>(night).size(), 3u);  // mail0, mail1, mail2 for the holding record
  // The gold of each entry, and the holding record made tonight.
  EXPECT_EQ(OfKind<GoldRecord>(night),
            (std::vector<GoldRecord>{{1, 54, "Ann"}, {2, -40018, "Cid"}}));
  ASSERT_EQ(OfKind<HoldingCreatedRecord>(night).size(), 1u);
  // Roswen's files with the bytes they had, each replaced once with what
  // the night leaves in it: marry.dat (made by the countdown, then given
  // the term) and marrage.dat.
  std::size_t roswen = 0;
  for (const ReplaceRecord& record : OfKind<ReplaceRecord>(night)) {
    if (record.path == "marry.dat" || record.path == "game/marrage.dat") ++roswen;
  }
  EXPECT_EQ(roswen, 2u);
  EXPECT_EQ(world.files.InfoOf(kJournalFileName)->mode, 0600u);
}

TEST(NightJournalTest, KeepsTheLastTenNights) {
  NightWorld world(RaidSettings());
  MakeTown(world);
  for (int day = 1; day <= 12; ++day) {
    world.clock.date = CalendarDate{2024, 2, day};
    ASSERT_EQ(world.Run({"--seed=" + std::to_string(day)}), 0) << world.console.err;
  }
  const std::vector<JournalNight> nights = ParseJournal(world.File(kJournalFileName)).nights;
  ASSERT_EQ(nights.size(), kNightsKept);
  EXPECT_EQ(nights.front().header.id, 3u);
  EXPECT_EQ(nights.back().header.id, 12u);
  EXPECT_EQ(nights.back().header.day, "20240212");
}

}  // namespace
}  // namespace brackwen
