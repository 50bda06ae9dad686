// A damaged journal is never taken for the whole story: over every cut
// and every flipped bit of a rich night's journal, --undo either takes the
// night back whole or names the damage and ends with 80; a journal the
// undo finds damaged is kept beside it as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <utility>
#include <string>

#include "journal/journal_file.h"
#include "support/busy_night.h"
#include "support/night_world.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::Snapshot;
using Tree = std::map<std::string, std::string>;

Settings RichSettings() {
  return test_support::BusyNight().Raid(2).Fines(100, 5000).Arrest(3).settings();
}

// The game's files and Roswen's: what an undo must give back.
Tree GameFiles(const Tree& all) {
  Tree tree = all;
  for (auto at = tree.begin(); at != tree.end();) {
    const bool own = at->first == "coptime.dat" || at->first == "brackwen.lock" ||
                     at->first.rfind(kJournalFileName, 0) == 0;
    at = own ? tree.erase(at) : std::next(at);
  }
  return tree;
}

// A rich night played once: the files before it and after it.
struct PlayedNight {
  Tree before;
  Tree after;
  std::map<std::string, std::uint64_t> inodes;  // the undo knows a file by its node
  std::string journal;
};

const PlayedNight& Played() {
  static const PlayedNight played = [] {
    NightWorld world(RichSettings());
    world.SetPlayers(test_support::BusyTown(3));
    world.SetNews("old news\r\n\x1a");
    world.files.WriteFile("game/mail1.dat", "`2  An old letter for Bob\r\n");
    PlayedNight night;
    night.before = GameFiles(Snapshot(world.files));
    EXPECT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
    night.after = Snapshot(world.files);
    for (const auto& [path, bytes] : night.after) {
      FileIdentity identity;
      if (world.files.Identify(path, &identity).ok()) night.inodes[path] = identity.inode;
    }
    night.journal = world.File(kJournalFileName);
    return night;
  }();
  return played;
}

struct Outcome {
  int code = 0;
  std::string out;
  Tree files;
};

// --undo over the night's files, with `journal` as the journal.
Outcome UndoWith(const std::string& journal) {
  NightWorld world(RichSettings());
  for (const auto& [path, bytes] : Played().after) world.files.WriteFile(path, bytes);
  for (const auto& [path, inode] : Played().inodes) world.files.SetInode(path, inode);
  world.files.WriteFile(kJournalFileName, journal);
  world.files.SetMode(kJournalFileName, kJournalMode);
  Outcome outcome;
  outcome.code = world.Run({"--undo"});
  outcome.out = world.console.out + world.console.err;
  outcome.files = Snapshot(world.files);
  return outcome;
}

// Whole, or the damage named with 80: never a part taken back in silence.
::testing::AssertionResult WholeOrSaid(const Outcome& outcome) {
  if (outcome.code == 0 && GameFiles(outcome.files) == Played().before) {
    return ::testing::AssertionSuccess();
  }
  if (outcome.code == 80 && outcome.out.find("damaged") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "exit " << outcome.code << "\n" << outcome.out;
}

TEST(JournalDamageTest, TheWholeJournalTakesTheNightBack) {
  const Outcome outcome = UndoWith(Played().journal);
  EXPECT_EQ(outcome.code, 0) << outcome.out;
  EXPECT_EQ(GameFiles(outcome.files), Played().before);
  EXPECT_EQ(outcome.out.find("damaged"), std::string::npos) << outcome.out;
}

TEST(JournalDamageTest, EveryCutIsTakenBackWholeOrNamed) {
  const std::string& journal = Played().journal;
  ASSERT_GT(journal.size(), 1000u);
  int named = 0;
  for (std::size_t size = 1; size < journal.size(); ++size) {
    const Outcome outcome = UndoWith(journal.substr(0, size));
    ASSERT_TRUE(WholeOrSaid(outcome)) << "cut at " << size;
    if (outcome.code == 80) ++named;
  }
  // Nearly every cut loses something the night did.
  EXPECT_GT(named, static_cast<int>(journal.size()) / 2);
  std::printf("%zu cuts: %d named with 80, the rest taken back whole\n", journal.size() - 1,
              named);
}

TEST(JournalDamageTest, EveryFlippedBitIsTakenBackWholeOrNamed) {
  const std::string& journal = Played().journal;
  int named = 0;
  for (std::size_t at = 0; at < journal.size(); ++at) {
    std::string flipped = journal;
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
    const Outcome outcome = UndoWith(flipped);
    ASSERT_TRUE(WholeOrSaid(outcome)) << "bit " << at % 8 << " of byte " << at;
    if (outcome.code == 80) ++named;
  }
  std::printf("%zu flipped bits: %d named with 80, the rest taken back whole\n", journal.size(),
              named);
}

// The line of `journal` that starts with `word`, from 1, and where it
// starts.
std::pair<std::size_t, std::size_t> LineOf(const std::string& journal, const std::string& word,
                                           std::size_t nth = 1) {
  std::size_t number = 1;
  for (std::size_t at = 0; at < journal.size(); ++number) {
    if (journal.compare(at, word.size(), word) == 0 && --nth == 0) return {number, at};
    at = journal.find('\n', at) + 1;
  }
  ADD_FAILURE() << "no line " << word;
  return {0, 0};
}

TEST(JournalDamageTest, ALineThatFailsItsCheckIsNamedAndWhatFollowsIsListed) {
  std::string journal = Played().journal;
  const auto [line, at] = LineOf(journal, "gold ");
  journal[at + 2] ^= 0x08;
  const Outcome outcome = UndoWith(journal);
  EXPECT_EQ(outcome.code, 80) << outcome.out;
  EXPECT_NE(outcome.out.find("brackwen.journal: line " + std::to_string(line) +
                             ": its checksum does not hold (damaged)"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("records behind the damage, not known to be the night's"),
            std::string::npos);
  EXPECT_NE(outcome.out.find("line " + std::to_string(line + 1) + ": "), std::string::npos);
  // Kept as it was, before the undo added its records.
  const auto kept = outcome.files.find("brackwen.journal.damaged-1");
  ASSERT_NE(kept, outcome.files.end()) << outcome.out;
  EXPECT_EQ(kept->second, journal);
}

TEST(JournalDamageTest, ABlockCutShortIsNamed) {
  const std::string& journal = Played().journal;
  const auto [line, at] = LineOf(journal, "end ");
  const Outcome outcome = UndoWith(journal.substr(0, at));
  EXPECT_EQ(outcome.code, 80) << outcome.out;
  EXPECT_NE(outcome.out.find("its last line (" + std::to_string(line - 1) +
                             ") is no end and nothing stands behind it: it was cut short"),
            std::string::npos)
      << outcome.out;
}

// Two nights, the second's first line damaged: its records would pass
// for the first night's. Nothing is taken back.
TEST(JournalDamageTest, RecordsBehindABrokenFirstLineTouchNothing) {
  NightWorld world(RichSettings());
  for (const auto& [path, bytes] : Played().after) world.files.WriteFile(path, bytes);
  for (const auto& [path, inode] : Played().inodes) world.files.SetInode(path, inode);
  world.files.SetMode(kJournalFileName, kJournalMode);
  world.clock.date = CalendarDate{2024, 1, 11};
  ASSERT_EQ(world.Run({"--seed=4", "MAINT"}), 0) << world.console.err;
  std::string journal = world.File(kJournalFileName);
  const auto [line, at] = LineOf(journal, "night ", 2);
  journal[at + 1] ^= 0x01;
  world.files.WriteFile(kJournalFileName, journal, kJournalMode);
  Tree before = Snapshot(world.files);
  before.erase("brackwen.lock");
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 80);
  EXPECT_NE(world.console.out.find("line " + std::to_string(line) +
                                   ": its checksum does not hold"),
            std::string::npos)
      << world.console.out;
  EXPECT_NE(world.console.out.find("a later night whose first line was lost"),
            std::string::npos)
      << world.console.out;
  Tree after = Snapshot(world.files);
  after.erase("brackwen.lock");
  EXPECT_EQ(after, before);
}

TEST(JournalDamageTest, TheHistorySaysTheDamageAndListsTheIntactNights) {
  NightWorld world(RichSettings());
  const std::string& played = Played().journal;
  world.files.WriteFile(kJournalFileName, played.substr(0, LineOf(played, "end ").second),
                        kJournalMode);
  EXPECT_EQ(world.Run({"--history"}), 0);
  EXPECT_NE(world.console.out.find("night 1  "), std::string::npos) << world.console.out;
  EXPECT_NE(world.console.err.find("brackwen: the journal is damaged: brackwen.journal: its "
                                   "last line"),
            std::string::npos)
      << world.console.err;
}

// The next night keeps the damaged journal aside, as it was, begins one
// of its own and says so; the night after says nothing of it.
TEST(JournalDamageTest, TheNextNightKeepsItAsideAndSaysSoOnce) {
  NightWorld world(RichSettings());
  for (const auto& [path, bytes] : Played().after) world.files.WriteFile(path, bytes);
  for (const auto& [path, inode] : Played().inodes) world.files.SetInode(path, inode);
  // A bit flipped inside the night's block: damage, not a stop.
  std::string cut = Played().journal;
  cut[LineOf(cut, "gold ").second + 2] ^= 0x08;
  world.files.WriteFile(kJournalFileName, cut, kJournalMode);
  world.clock.date = CalendarDate{2024, 1, 11};
  ASSERT_EQ(world.Run({"--seed=4", "MAINT"}), 0) << world.console.err;
  EXPECT_NE(world.console.err.find("the journal brackwen.journal is damaged; kept as "
                                   "brackwen.journal.damaged-1"),
            std::string::npos)
      << world.console.err;
  EXPECT_EQ(world.File("brackwen.journal.damaged-1"), cut);
  const JournalContents fresh = ParseJournal(world.File(kJournalFileName));
  ASSERT_EQ(fresh.nights.size(), 1u);
  EXPECT_EQ(fresh.nights[0].header.id, 2u);
  EXPECT_FALSE(IsDamaged(fresh));
  world.console.err.clear();
  world.clock.date = CalendarDate{2024, 1, 12};
  ASSERT_EQ(world.Run({"--seed=5", "MAINT"}), 0) << world.console.err;
  EXPECT_EQ(world.console.err.find("damaged"), std::string::npos) << world.console.err;
}

}  // namespace
}  // namespace brackwen
