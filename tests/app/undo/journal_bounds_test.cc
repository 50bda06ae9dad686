// Forged or damaged journal lines cost bounded work and reach the
// terminal escaped: no length makes the undo search for minutes or cut a
// file where it should not, and no journal word prints a control code.
#include <gtest/gtest.h>

#include <string>

#include "journal/journal_file.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::RecordBuilder;

const std::string kNightLine = FrameLine("night 1 day 20240110 at 1798000000 seed 3 args 0");
const std::string kEndLine =
    FrameLine("end written-back exit 0 visit yes fines 0 compensation 0");

void MakeWorld(NightWorld& world, const std::string& news, const std::string& journal) {
  world.SetPlayers({RecordBuilder("Ann").Gold(100).Build(), RecordBuilder("Bob").Build()});
  world.SetNews(news);
  world.files.WriteFile(kJournalFileName, journal, kJournalMode);
}

// A killed append of a million bytes over a news file of two: once a
// checksum of the whole length at each of a million places (half an hour).
TEST(JournalBoundsTest, AKilledAppendOfAnyLengthIsLookedForInLinearTime) {
  std::string news(2'000'000, 'n');
  for (std::size_t at = 0; at < news.size(); at += 80) news[at] = '\n';
  NightWorld world;
  MakeWorld(world, news,
            FrameLine("brackwen-journal 2") + kNightLine +
                FrameLine("append game/lognow.txt at 10 length 1000000 sum 0badf00d") +
                kEndLine);
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find("game/lognow.txt: nothing of the night's left in it"),
            std::string::npos)
      << world.console.out;
  EXPECT_EQ(world.File("game/lognow.txt"), news);
}

// Lengths and offsets past any file: the line is no record, and the news
// file keeps every byte (once, a length near 2^64 wrapped the bound check
// and cut it after its first byte).
TEST(JournalBoundsTest, LengthsBeyondAnyFileTouchNothing) {
  for (const std::string& append :
       {std::string("append game/lognow.txt at 1 length 18446744073709551615 sum 00000000"),
        std::string("append game/lognow.txt at 18446744073709551615 length 2 sum 00000000"),
        std::string("appended game/lognow.txt at 1 length 18446744073709551614")}) {
    SCOPED_TRACE(append);
    NightWorld world;
    MakeWorld(world, "old news\r\n",
              FrameLine("brackwen-journal 2") + kNightLine +
                  FrameLine("append game/lognow.txt at 1 length 2 sum 00000000") +
                  FrameLine(append) + kEndLine);
    EXPECT_EQ(world.Run({"--undo"}), 81) << world.console.out << world.console.err;
    EXPECT_EQ(world.File("game/lognow.txt"), "old news\r\n");
  }
}

// Every word a journal gives reaches the console escaped.
TEST(JournalBoundsTest, NoJournalWordPrintsAControlCode) {
  const std::string evil = "%1B]0;owned%07%1B[2J%C2%9B31m";
  NightWorld world;
  MakeWorld(world, "old news\r\n",
            FrameLine("brackwen-journal 2") +
                FrameLine("night 1 day 20240110 at 1798000000 seed 3 args 1 " + evil) +
                FrameLine("append game/" + evil + " at 0 length 2 sum 00000000") +
                FrameLine("gold 1 -5 name " + evil) +
                FrameLine("replace game/player.dat after 472 00000000 from 472:00000000") +
                FrameLine("replaced game/player.dat") + kEndLine);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--history"}, {"--history", "--json"}, {"--undo", "-n"},
        {"--undo"}}) {
    world.console.out.clear();
    world.console.err.clear();
    world.Run(args);
    const std::string printed = world.console.out + world.console.err;
    SCOPED_TRACE(args.back());
    EXPECT_NE(printed.find("owned"), std::string::npos) << printed;
    for (const char code : {'\x1b', '\x07', '\x9b'}) {
      EXPECT_EQ(printed.find(code), std::string::npos) << printed;
    }
  }
}

}  // namespace
}  // namespace brackwen
