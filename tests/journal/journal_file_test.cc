// The journal file: one written by an earlier program reads as it always
// did; damage is reported where it stands, a torn last line tolerated.
#include "journal/journal_file.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

// Written by the program before the journal had a format line: a visit
// night with a holding record, then its undo.
constexpr const char* kFirstVersionJournal =
    "night 1 day 20261224 at 1798108047 seed 3 args 2 --seed=3 MAINT #f02be0fa\n"
    "replace coptime.dat after 25 7014f3e7 #c90cbf26\n"
    "replaced coptime.dat #846df996\n"
    "replace coptime.dat after 42 41bd425a before 2062%0D%0A20261224%0D%0Astarted%0D%0A #ba23813f\n"
    "replaced coptime.dat #846df996\n"
    "append game/lognow.txt at 628 length 99 sum 147a2f91 #87c9387b\n"
    "appended game/lognow.txt at 628 length 99 #47267a52\n"
    "replace marry.dat after 3 8e51abd1 #cd5362ff\n"
    "replaced marry.dat #15048c35\n"
    "append game/lognow.txt at 727 length 109 sum 7dc8966c #53b5032f\n"
    "appended game/lognow.txt at 727 length 109 #386fe5d1\n"
    "create game/mail0.dat #9b7529f7\n"
    "append game/mail0.dat at 0 length 100 sum f23d6a5a #6af5f8a4\n"
    "appended game/mail0.dat at 0 length 100 #4def33f7\n"
    "gold 1 -17280 name Bob #0daab091\n"
    "holding-created 3 sum e3324843 name X #ad7fab55\n"
    "replace game/player.dat after 708 25af99fe from 472:76d3bfdc #5e035acb\n"
    "replaced game/player.dat #9a5b8d58\n"
    "replace coptime.dat after 26 7956a5ad before 2062%0D%0A20261224%0D%0Awriting%20the%20game's%20files%0D%0A #ad856125\n"
    "replaced coptime.dat #846df996\n"
    "end written-back exit 0 visit yes fines 17280 compensation 0 #47530f2b\n"
    "undo 1 begin at 1798108047 #d58e6c0e\n"
    "undo 1 step marry.dat from 3:8e51abd1 to missing #39b63a53\n"
    "undo 1 done marry.dat #f7105496\n"
    "undo 1 step game/player.dat from 708:25af99fe to 472:76d3bfdc #c7be263f\n"
    "undo 1 done game/player.dat #c94b1e86\n"
    "undo 1 step game/lognow.txt from 836:f7df4795 to 628:7f85258e #418f5af4\n"
    "undo 1 done game/lognow.txt #471f4e9c\n"
    "undo 1 step game/mail0.dat from 100:f23d6a5a to missing #58cc4221\n"
    "undo 1 done game/mail0.dat #f2a5f580\n"
    "undo 1 end complete #1765fa2a\n"
    ;

std::string Line(const std::string& text) { return FrameLine(text); }

TEST(JournalFileTest, AJournalOfTheFirstVersionReadsAsItAlwaysDid) {
  const JournalContents journal = ParseJournal(kFirstVersionJournal);
  EXPECT_EQ(journal.version, 1u);
  EXPECT_TRUE(journal.damaged.empty());
  EXPECT_FALSE(journal.tornTail);
  ASSERT_EQ(journal.nights.size(), 1u);
  const JournalNight& night = journal.nights[0];
  EXPECT_EQ(night.header, (NightRecord{1, "20261224", 1798108047, 3, {"--seed=3", "MAINT"}}));
  ASSERT_EQ(night.records.size(), 30u);
  EXPECT_EQ(std::get<GoldRecord>(night.records[13]), (GoldRecord{1, -17280, "Bob"}));
  EXPECT_EQ(std::get<ReplaceRecord>(night.records[15]),
            (ReplaceRecord{"game/player.dat", 708, 0x25af99fe, std::nullopt,
                           FileSum{true, 472, 0x76d3bfdc}}));
  EXPECT_EQ(std::get<EndRecord>(night.records[19]),
            (EndRecord{"written-back", 0, true, 17280, 0}));
  EXPECT_EQ(std::get<UndoEndRecord>(night.records.back()), (UndoEndRecord{1, true}));
  // Written again: the same lines behind the format line.
  EXPECT_EQ(JournalText(journal.nights),
            Line("brackwen-journal 2") + std::string(kFirstVersionJournal));
  EXPECT_EQ(ParseJournal(JournalText(journal.nights)).version, 2u);
}

TEST(JournalFileTest, DamageIsReportedWhereItStands) {
  const std::string night = Line("night 4 day 20240110 at 0 seed - args 0");
  const std::string create = Line("create game/mail0.dat");
  std::string flipped = Line("create game/mail1.dat");
  flipped[3] ^= 0x01;
  const std::string forged = Line("gold 1");
  const JournalContents journal = ParseJournal(Line("brackwen-journal 2") + night + flipped +
                                               create + forged + create + "\n\n");
  ASSERT_EQ(journal.damaged.size(), 2u);
  EXPECT_EQ(journal.damaged[0].kind, DamagedLine::Kind::kBadChecksum);
  EXPECT_EQ(journal.damaged[0].line, 3u);
  EXPECT_EQ(journal.damaged[1].kind, DamagedLine::Kind::kNoRecord);
  EXPECT_EQ(journal.damaged[1].line, 5u);
  EXPECT_EQ(UnreadableDamage(journal), &journal.damaged[1]);
  ASSERT_EQ(journal.nights.size(), 1u);
  EXPECT_EQ(journal.nights[0].records.size(), 2u);
  // A night keeps the line that checks where it stood; the torn one goes.
  EXPECT_EQ(JournalText(journal.nights),
            Line("brackwen-journal 2") + night + create + forged + create);
}

TEST(JournalFileTest, ATornLastLineIsNoDamage) {
  const std::string night = Line("night 4 day 20240110 at 0 seed - args 0");
  const std::string create = Line("create game/mail0.dat");
  const JournalContents journal =
      ParseJournal(night + create + create.substr(0, 9) + std::string(100, '\n'));
  EXPECT_TRUE(journal.tornTail);
  EXPECT_TRUE(journal.damaged.empty());
  ASSERT_EQ(journal.nights.size(), 1u);
  EXPECT_EQ(journal.nights[0].records.size(), 1u);
}

TEST(JournalFileTest, ANewerFormatOrARecordOutsideANightIsSaid) {
  const std::string night = Line("night 4 day 20240110 at 0 seed - args 0");
  const JournalContents newer = ParseJournal(Line("brackwen-journal 3") + night);
  ASSERT_EQ(newer.damaged.size(), 1u);
  EXPECT_EQ(newer.damaged[0].kind, DamagedLine::Kind::kNewerFormat);
  EXPECT_TRUE(newer.nights.empty());
  EXPECT_NE(UnreadableDamage(newer), nullptr);

  const JournalContents outside =
      ParseJournal(Line("create game/mail0.dat") + night + Line("brackwen-journal 2"));
  ASSERT_EQ(outside.damaged.size(), 2u);
  EXPECT_EQ(outside.damaged[0].kind, DamagedLine::Kind::kOutsideNight);
  EXPECT_EQ(outside.damaged[1].kind, DamagedLine::Kind::kNoRecord);  // a second format line
  EXPECT_EQ(outside.nights.size(), 1u);
}

// Found by the fuzz target: two nights of one id took the same undo's
// records, and once written again, each took them twice.
TEST(JournalFileTest, NightsOutOfOrderAreDamage) {
  const std::string text = Line("night 4 day 20240110 at 0 seed - args 0") +
                           Line("night 4 day 20240111 at 0 seed - args 0") +
                           Line("undo 4 begin at 9");
  const JournalContents journal = ParseJournal(text);
  ASSERT_EQ(journal.damaged.size(), 1u);
  EXPECT_EQ(journal.damaged[0].kind, DamagedLine::Kind::kOutOfOrder);
  EXPECT_EQ(journal.damaged[0].line, 2u);
  EXPECT_EQ(UnreadableDamage(journal), &journal.damaged[0]);
  ASSERT_EQ(journal.nights.size(), 2u);
  EXPECT_TRUE(journal.nights[0].records.empty());
  EXPECT_EQ(journal.nights[1].records.size(), 1u);
  EXPECT_EQ(JournalText(journal.nights), Line("brackwen-journal 2") + text);
}

TEST(JournalFileTest, AnUndosRecordsGoToTheNightTheyTakeBack) {
  const JournalContents journal = ParseJournal(
      Line("night 4 day 20240110 at 0 seed - args 0") + Line("create game/mail0.dat") +
      Line("night 5 day 20240111 at 0 seed - args 0") + Line("undo 4 begin at 9") +
      Line("undo 6 begin at 9"));
  ASSERT_EQ(journal.nights.size(), 2u);
  EXPECT_EQ(journal.nights[0].records.size(), 2u);
  EXPECT_EQ(std::get<UndoBeginRecord>(journal.nights[0].records[1]), (UndoBeginRecord{4, 9}));
  EXPECT_TRUE(journal.nights[1].records.empty());
  EXPECT_EQ(NextNightId(journal.nights), 6u);
}

}  // namespace
}  // namespace brackwen
