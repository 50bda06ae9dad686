// How --undo ends when it takes nothing back, or cannot: each end an
// operator's script must tell apart has its own code and its own words.
#include "app/undo/undo_ends.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/busy_night.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::Snapshot;

Settings RichSettings() {
  return test_support::BusyNight().Raid(2).Fines(100, 5000).Arrest(3).settings();
}

// Returns void because ASSERT_EQ needs that. A failed night leaves only this helper, and the
// caller goes on with the world as it then is.
void PlayNight(NightWorld& world) {
  world.SetPlayers(test_support::BusyTown(3));
  // The news ends in an end-of-file mark, so the night has a byte to cut as well as lines to
  // append.
  world.SetNews("old news\r\n\x1a");
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
}

// Builds a journal in which each night was written back and then undone completely, so none is
// left to take back. JournalOf(12, 3) holds nights 12, 13 and 14: its first id above 1 is what
// shows that earlier nights were dropped, while JournalOf(1, 3) starts at night 1.
std::string JournalOf(std::uint64_t firstId, int nights) {
  std::string text = FrameLine("brackwen-journal 2");
  for (int k = 0; k < nights; ++k) {
    const std::string id = std::to_string(firstId + static_cast<std::uint64_t>(k));
    text += FrameLine("night " + id + " day 20240110 at 0 seed - args 0");
    text += FrameLine("create game/mail0.dat");
    text += FrameLine("end written-back exit 0 visit yes fines 0 compensation 0");
    text += FrameLine("undo " + id + " begin at 9");
    text += FrameLine("undo " + id + " end complete");
  }
  return text;
}

struct EndCase {
  const char* name;
  std::function<void(NightWorld&)> make;
  int code;
  const char* says;
};

// Two of these ends share code 0 and differ only in their words. The journals are written with
// mode 0600 because one that others may write is refused with 82.
std::vector<EndCase> EndCases() {
  return {
      {"APlayerOnline",
       [](NightWorld& w) {
         // A night is played first so that there is one to take back when the second player's flag
         // stops the undo.
         PlayNight(w);
         std::vector<PlayerRecord> records = WholeRecords(w.File("game/player.dat"));
         records[1].SetOnlineFlag(1);
         w.files.WriteFile("game/player.dat", test_support::PlayerFile(records));
       },
       83, "A player's on-line!!!"},
      {"NoJournal", [](NightWorld& w) { w.SetPlayers(test_support::BusyTown(3)); }, 0,
       "there is no journal brackwen.journal here, so no night has written"},
      {"OlderNightsHaveLeftTheJournal",
       [](NightWorld& w) { w.files.WriteFile(kJournalFileName, JournalOf(12, 3), 0600); }, 80,
       "the nights before night 12 have left it"},
      {"EveryNightTakenBack",
       [](NightWorld& w) { w.files.WriteFile(kJournalFileName, JournalOf(1, 3), 0600); }, 0,
       "holds none that wrote the game's files and was not taken back."},
  };
}

class UndoEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(UndoEndTest, HasItsOwnCodeAndChangesNothing) {
  const EndCase& c = GetParam();
  NightWorld world(RichSettings());
  c.make(world);
  auto before = Snapshot(world.files);
  // The lock file is left out on both sides: where no night was played, it may appear only with
  // the undo itself.
  before.erase("brackwen.lock");
  // Drops what the night printed, so the words searched for below can only come from the undo.
  world.console.out.clear();
  world.console.err.clear();
  EXPECT_EQ(world.Run({"--undo"}), c.code) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find(c.says), std::string::npos) << world.console.out;
  auto after = Snapshot(world.files);
  after.erase("brackwen.lock");
  EXPECT_EQ(after, before);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Ends, UndoEndTest, testing::ValuesIn(EndCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Anything but a regular file at marrage.dat holds no number: it is
// listed and left, and the next --undo is not stuck on it.
TEST(UndoEndTest, ADirectoryAtMarrageDatIsNoNumberAndListed) {
  NightWorld world(RichSettings());
  PlayNight(world);
  world.files.Delete("game/marrage.dat");
  world.files.MakeDirectory("game/marrage.dat");
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 80) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find("game/marrage.dat (not a regular file now)"),
            std::string::npos)
      << world.console.out;
  world.console.out.clear();
  // Only code 5 is ruled out; the test leaves open how else the second undo ends.
  const int again = world.Run({"--undo"});
  EXPECT_NE(again, 5) << world.console.out << world.console.err;
}

}  // namespace
}  // namespace brackwen
