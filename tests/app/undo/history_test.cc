// --history: each night's start in one stated zone, its seed, its
// arguments and whether it was forced; --json gives one object a night;
// what it prints does not hang on who starts it.
#include "app/undo/history.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/common/exit_codes.h"
#include "journal/journal_file.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NightWorld;

// Three nights of 2024-01-10 04:00 UTC and after: a plain one, one forced
// with its options combined, one forced before a word "-f" after "--".
void PlayThreeNights(NightWorld& world) {
  world.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 2)});
  world.process.now = 1704859200;
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0);
  world.process.now += 60;
  ASSERT_EQ(world.Run({"-qf", "--seed=4"}), 0);
  world.process.now += 60;
  ASSERT_EQ(world.Run({"-f", "--seed", "5", "--", "x \"-f\""}), 0);
  world.console.out.clear();
  world.console.err.clear();
}

TEST(HistoryTest, EachNightWithItsZoneSeedArgumentsAndForcedMark) {
  NightWorld world;
  PlayThreeNights(world);
  ASSERT_EQ(world.Run({"--history"}), 0) << world.console.err;
  const std::string tail = "  visit yes  fines 0  compensation 0  mails 0  ended written-back "
                           "(exit 0)  undone no\n";
  EXPECT_EQ(world.console.out,
            "night 1  2024-01-10 04:00:00 +0000  seed 3  args --seed=3 MAINT" + tail +
                "night 2  2024-01-10 04:01:00 +0000  seed 4  args -qf --seed=4  forced" + tail +
                "night 3  2024-01-10 04:02:00 +0000  seed 5  args -f --seed 5 -- "
                "\"x \\\"-f\\\"\"  forced" + tail);
}

TEST(HistoryTest, ForcedOnlyByTheOptionItself) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  ASSERT_EQ(world.Run({"--seed=1", "-C.", "--", "-f"}), 0);
  world.console.out.clear();
  ASSERT_EQ(world.Run({"--history"}), 0);
  EXPECT_NE(world.console.out.find("args --seed=1 -C. -- -f  visit"), std::string::npos)
      << world.console.out;
}

TEST(HistoryTest, JsonGivesOneObjectANightAndNothingElse) {
  NightWorld world;
  ASSERT_EQ(world.Run({"--history", "--json"}), 0);
  EXPECT_EQ(world.console.out, "") << "an empty journal is no night";
  PlayThreeNights(world);
  ASSERT_EQ(world.Run({"--history", "--json"}), 0);
  const std::string lines = world.console.out;
  const std::size_t third = lines.rfind("{");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_EQ(lines.substr(third),
            "{\"night\":3,\"started\":\"2024-01-10 04:02:00 +0000\",\"at\":1704859320,"
            "\"day\":\"20240110\",\"seed\":5,\"args\":[\"-f\",\"--seed\",\"5\","
            "\"--\",\"x \\\"-f\\\"\"],\"forced\":true,\"visit\":true,\"fines\":0,"
            "\"compensation\":0,\"mails\":0,\"ended\":\"written-back\",\"exit\":0,"
            "\"undone\":\"no\"}\n");
  const std::string first = lines.substr(0, lines.find('\n'));
  EXPECT_NE(first.find("\"args\":[\"--seed=3\",\"MAINT\"],\"forced\":false,"),
            std::string::npos) << first;
  EXPECT_EQ(world.console.err, "");
}

TEST(HistoryTest, WhatItPrintsDoesNotHangOnWhoStartsIt) {
  NightWorld world;
  PlayThreeNights(world);
  ASSERT_EQ(world.Run({"--history"}), 0);
  const std::string asUser = world.console.out;
  world.console.out.clear();
  world.process.realUser = world.process.effectiveUser = 0;
  world.files.SetDirectoryOwner("", DirectoryOwner{"", 0, 0, 0755});
  ASSERT_EQ(world.Run({"--history"}), 0) << world.console.err;
  EXPECT_EQ(world.console.out, asUser);
  EXPECT_EQ(world.console.err, "Started as root: runs as root, as the night would (this "
                               "directory is root's).\n");
}

// A journal of many blocks, read a block at a time: `nights` nights that
// wrote nothing, with `behind` after the last.
std::string QuietJournal(std::uint64_t nights, const std::string& behind,
                         std::uint64_t damagedAfter = 0) {
  std::string text = RecordLine(FormatRecord{kJournalVersion});
  for (std::uint64_t id = 1; id <= nights; ++id) {
    NightRecord night{id, "20240110", 1704859200 + static_cast<std::int64_t>(id), 1, {"MAINT"}};
    text += RecordLine(night) + RecordLine(EndRecord{"no-visit", 0, false, 0, 0});
    if (id == damagedAfter) text += FrameLine("nonsense 1");
  }
  return text + behind;
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// An undo's records stand behind every later night: the night they take
// back is listed in its place, undone, however far in front it stands.
TEST(HistoryTest, EveryNightOfALongJournalWithItsUndoFarBehindIt) {
  NightWorld world;
  const std::string undo =
      RecordLine(UndoBeginRecord{2, 5}) + RecordLine(UndoEndRecord{2, true});
  world.files.WriteFile(kJournalFileName, QuietJournal(5000, undo), kJournalMode);
  ASSERT_EQ(world.Run({"--history"}), 0) << world.console.err;
  const std::string& out = world.console.out;
  EXPECT_EQ(Lines(out), 5000u);
  const std::size_t second = out.find("night 2  ");
  ASSERT_EQ(second, out.find('\n') + 1) << out.substr(0, 500);
  EXPECT_NE(out.substr(second, out.find('\n', second) - second).find("undone yes"),
            std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'y'), 1) << "one night undone, none visited";
  world.console.out.clear();
  ASSERT_EQ(world.Run({"--history", "--json"}), 0);
  EXPECT_EQ(Lines(world.console.out), 5000u);
  EXPECT_NE(world.console.out.find("{\"night\":2,"), std::string::npos);
  EXPECT_EQ(world.console.err, "");
}

// The list is written as the journal is read: damage that leaves it
// unreadable ends the list there, with the nights in front of it listed.
TEST(HistoryTest, DamageThatLeavesTheJournalUnreadableEndsTheList) {
  NightWorld world;
  world.files.WriteFile(kJournalFileName, QuietJournal(3000, "", 2000), kJournalMode);
  EXPECT_EQ(world.Run({"--history"}), kDamagedJournalExitCode);
  EXPECT_EQ(Lines(world.console.out), 1999u);
  EXPECT_NE(world.console.out.rfind("night 1999  "), std::string::npos);
  EXPECT_NE(world.console.err.find("line 4002: "), std::string::npos) << world.console.err;
}

// The undo reads the journal back only as far as the night it takes back:
// damage in front of that night is not its to say; the history says it.
TEST(HistoryTest, DamageInFrontOfTheLastNightIsSaidByTheHistoryNotTheUndo) {
  NightWorld world;
  PlayThreeNights(world);
  std::string journal = world.File(kJournalFileName);
  const std::size_t second = journal.find("\nnight 2 ") + 1;
  journal.insert(second, FrameLine("nonsense 1"));
  world.files.WriteFile(kJournalFileName, journal, kJournalMode);
  EXPECT_EQ(world.Run({"--history"}), kDamagedJournalExitCode);
  EXPECT_NE(world.console.err.find("is damaged: line "), std::string::npos) << world.console.err;
  world.console.out.clear();
  world.console.err.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find("(night 3, "), std::string::npos) << world.console.out;
  EXPECT_EQ(world.console.err.find("damaged"), std::string::npos) << world.console.err;
}

}  // namespace
}  // namespace brackwen
