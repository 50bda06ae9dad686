// The journal file: one written by an earlier program reads as it always
// did; damage is reported where it stands, a torn last line tolerated; a
// night adds its block behind the others, and only a big journal is
// rewritten, trimmed.
#include "journal/journal_file.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/replace_file.h"
#include "support/fault_injection.h"
#include "support/test_platform.h"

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
  // Behind the line that does not check, the records are not known to be
  // the night's: that line may have been a later night's first.
  EXPECT_TRUE(journal.nights[0].records.empty());
  ASSERT_EQ(journal.withheld.size(), 2u);
  EXPECT_EQ(journal.withheld[0].line, 4u);
  EXPECT_EQ(journal.withheld[1].line, 6u);
  EXPECT_EQ(journal.withheld[1].night, 0u);
  EXPECT_FALSE(journal.cut) << "room follows the last line";
  EXPECT_TRUE(IsDamaged(journal));
}

TEST(JournalFileTest, AJournalCutShortIsToldFromOneAStoppedRunLeft) {
  const std::string night = Line("night 4 day 20240110 at 0 seed - args 0");
  const std::string create = Line("create game/mail0.dat");
  const std::string end = Line("end written-back exit 0 visit no fines 0 compensation 0");
  const std::string undoEnd = Line("undo 4 end complete");
  struct Case {
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {night + create + end, false},                     // closed
      {night + create + end + Line("undo 4 begin at 9") + undoEnd, false},
      {night + create + std::string(50, '\n'), false},   // stopped: its room behind
      {night + create + create.substr(0, 7) + "\n\n", false},  // torn in its room
      {night + create, true},                            // cut at a line's end
      {night + create + end.substr(0, 12), true},        // cut inside a line
      {night + create + "x" + end, true},                // its last line damaged
  };
  for (const Case& c : cases) {
    const JournalContents journal = ParseJournal(c.text);
    EXPECT_EQ(journal.cut.has_value(), c.cut) << c.text;
    EXPECT_EQ(IsDamaged(journal), c.cut) << c.text;
  }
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

// The writer's cases: the journal as it stands, one night's block added.
std::string Night(std::uint64_t id) {
  return Line("night " + std::to_string(id) + " day 20240110 at 0 seed - args 0");
}
const std::string kFormat = Line("brackwen-journal 2");
const std::string kEnd = Line("end no-visit exit 0 visit no fines 0 compensation 0");
const NightRecord kTonight{0, "20240111", 5, std::nullopt, {"MAINT"}};
const WroteGameFiles kAllWrote = [](const JournalNight&) { return true; };

std::string Journal(TestFileSystem& files) {
  std::unique_ptr<File> file;
  EXPECT_TRUE(files.Open(kJournalFileName, OpenMode::kRead, &file).ok());
  std::string text;
  EXPECT_TRUE(ReadToEnd(*file, &text).ok());
  file->Close();
  return text;
}

// Adds tonight's block (header and end) behind `before` and returns the
// journal it leaves, tonight's id in `id`.
// `movedAside`, when given, gets what the night kept aside as damaged.
std::string AddTonight(const std::string& before, std::uint64_t* id,
                       std::uint64_t trimSize = kJournalTrimSize,
                       std::string* movedAside = nullptr) {
  TestFileSystem files;
  files.WriteFile(kJournalFileName, before);
  JournalWriter writer(files, trimSize);
  NightRecord header = kTonight;
  EXPECT_TRUE(writer.OpenNight(&header, kAllWrote).ok());
  EXPECT_TRUE(writer.Add(EndRecord{"no-visit", 0, false, 0, 0}).ok());
  EXPECT_TRUE(writer.Close().ok());
  *id = header.id;
  const std::string aside =
      std::string(kJournalFileName) + ".damaged-" + std::to_string(header.id - 1);
  const std::optional<std::string> kept = files.ReadFile(aside);
  EXPECT_EQ(writer.notice().has_value(), kept.has_value());
  if (movedAside && kept) *movedAside = *kept;
  return Journal(files);
}

TEST(JournalWriterTest, ANightAddsItsBlockBehindWhatAStoppedRunLeft) {
  const std::string stopped = kFormat + Night(3) + kEnd + Night(7) + Line("create game/mail0.dat");
  const std::string kept = stopped + kEnd;
  const std::string torn = Line("create game/mail1.dat").substr(0, 12);
  const std::string room(300, '\n');
  const struct {
    const char* name;
    std::string before;
    std::string kept;  // what stands in front of tonight's block
  } cases[] = {
      {"a clean end", kept, kept},
      {"room", stopped + std::string(kJournalRoom, '\n'), stopped},
      {"a torn line in the room", stopped + torn + std::string(5000, '\n'), stopped},
      {"room, then a torn line, then room", stopped + room + torn + room, stopped},
      {"a last line without its end", kept.substr(0, kept.size() - 1), kept},
      {"an undo of an earlier night behind", stopped + Line("undo 3 end complete"),
       stopped + Line("undo 3 end complete")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t id = 0;
    const std::string after = AddTonight(c.before, &id);
    EXPECT_EQ(id, 8u);
    EXPECT_EQ(after, c.kept + RecordLine(NightRecord{8, "20240111", 5, std::nullopt, {"MAINT"}}) +
                         kEnd);
    const JournalContents journal = ParseJournal(after);
    EXPECT_TRUE(journal.damaged.empty());
    EXPECT_FALSE(journal.tornTail);
  }
}

// Journals a run may leave, cut anywhere (a kill in the middle of a
// write), with or without room behind: the night added behind reads as
// the nights that were there, then its own, whichever way it was written.
TEST(JournalWriterTest, ANightBehindAnyCutJournalReadsAsTheNightsThenItself) {
  std::mt19937 random(17);
  for (int round = 0; round < 400; ++round) {
    std::vector<JournalNight> nights;
    const int count = static_cast<int>(random() % 5);
    for (int k = 0; k < count; ++k) {
      const std::uint64_t id = static_cast<std::uint64_t>(2 * k + 1);
      JournalNight night{NightRecord{id, "20240110", 9, std::nullopt, {"MAINT"}}, {}, {}};
      for (std::uint32_t r = random() % 40; r > 0; --r) {
        switch (random() % 4) {
          case 0: night.records.push_back(CreateRecord{"game/mail" + std::to_string(r) + ".dat"}); break;
          case 1: night.records.push_back(GoldRecord{r, -static_cast<std::int64_t>(random() % 999), "Bob"}); break;
          case 2: night.records.push_back(CutRecord{"game/lognow.txt", r, std::string(random() % 3000, 'y')}); break;
          default: night.records.push_back(EndRecord{"written-back", 0, true, 1, 2}); break;
        }
      }
      nights.push_back(std::move(night));
    }
    std::string text = JournalText(nights);
    text.resize(kFormat.size() + random() % (text.size() - kFormat.size() + 1));
    if (random() % 2 == 0) text += std::string(1 + random() % 9000, '\n');
    std::uint64_t id = 0;
    std::string kept;
    const std::string after = AddTonight(text, &id, kJournalTrimSize, &kept);
    const JournalContents before = ParseJournal(text);
    std::vector<JournalNight> want = before.nights;
    ASSERT_EQ(id, NextNightId(want)) << round;
    // Cut short at its end, room and all, as a power cut before a night's
    // first flush leaves it: tonight's block follows what stands, and
    // nothing is moved aside.
    ASSERT_TRUE(kept.empty()) << round;
    want.push_back({NightRecord{id, "20240111", 5, std::nullopt, {"MAINT"}},
                    {EndRecord{"no-visit", 0, false, 0, 0}},
                    {}});
    const JournalContents got = ParseJournal(after);
    ASSERT_TRUE(got.damaged.empty()) << round;
    ASSERT_FALSE(got.tornTail) << round;
    ASSERT_EQ(JournalText(got.nights), JournalText(want)) << round;
  }
}

TEST(JournalWriterTest, TheLastNightIsFoundBehindALongBlock) {
  // More than a chunk of the tail's read between the night and the end.
  std::string before = kFormat + Night(41);
  while (before.size() < 200 * 1024) before += Line("create game/mail0.dat");
  before += kEnd;
  std::uint64_t id = 0;
  EXPECT_EQ(AddTonight(before, &id).compare(0, before.size(), before), 0);
  EXPECT_EQ(id, 42u);
  // A journal of no night yet, with the room its writer left.
  EXPECT_EQ(AddTonight(kFormat + "\n", &id), kFormat + RecordLine(NightRecord{1, "20240111", 5,
                                                                        std::nullopt, {"MAINT"}}) +
                                          kEnd);
  EXPECT_EQ(id, 1u);
}

TEST(JournalWriterTest, OnlyAMissingOldOrBigJournalIsRewritten) {
  std::uint64_t id = 0;
  // Missing: made with the format line.
  {
    TestFileSystem files;
    JournalWriter writer(files);
    NightRecord header = kTonight;
    ASSERT_TRUE(writer.OpenNight(&header, kAllWrote).ok());
    ASSERT_TRUE(writer.Close().ok());
    EXPECT_EQ(Journal(files), kFormat + RecordLine(NightRecord{1, "20240111", 5, std::nullopt,
                                                                {"MAINT"}}));
    EXPECT_EQ(files.InfoOf(kJournalFileName)->mode, 0600u);
  }
  // The first version: given the format line, its lines kept.
  const std::string old = AddTonight(kFirstVersionJournal, &id);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(old.rfind(kFormat + kFirstVersionJournal, 0), 0u);
  // Past the trim size: the nights in front of the tenth last that wrote
  // go (all wrote here), and the torn line.
  std::string big = kFormat;
  for (std::uint64_t k = 1; k <= 12; ++k) big += Night(k) + kEnd;
  const std::string trimmed = AddTonight(big + "crea", &id, big.size() - 1);
  EXPECT_EQ(id, 13u);
  const JournalContents journal = ParseJournal(trimmed);
  ASSERT_EQ(journal.nights.size(), 11u);
  EXPECT_EQ(journal.nights.front().header.id, 3u);
  EXPECT_EQ(journal.nights.back().header.id, 13u);
  EXPECT_FALSE(journal.tornTail);
  // At the trim size itself: added behind.
  EXPECT_EQ(AddTonight(big, &id, big.size()).compare(0, big.size(), big), 0);
}

std::vector<std::uint64_t> IdsOf(const std::vector<JournalNight>& nights) {
  std::vector<std::uint64_t> ids;
  for (const JournalNight& night : nights) ids.push_back(night.header.id);
  return ids;
}

TEST(JournalWriterTest, ATrimKeepsTheTenLastThatWroteAndTenThatDidNotApart) {
  std::vector<JournalNight> nights;
  for (std::uint64_t k = 1; k <= 40; ++k) nights.push_back({NightRecord{k, "", 0, {}, {}}, {}, {}});
  // Nights 2, 5, 9 and 14 wrote nothing; so did every night from 20 on.
  const WroteGameFiles wrote = [](const JournalNight& night) {
    const std::uint64_t id = night.header.id;
    return id != 2 && id != 5 && id != 9 && id != 14 && id < 20;
  };
  std::vector<JournalNight> trimmed(nights.begin(), nights.begin() + 15);
  TrimNights(&trimmed, wrote);
  // The ten last that wrote are nights 3 to 15 but 5, 9 and 14; the four
  // that did not write are kept apart.
  EXPECT_EQ(IdsOf(trimmed), (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                        14, 15}));
  // Fewer than ten of each: all stay.
  std::vector<JournalNight> few(nights.begin(), nights.begin() + 12);
  TrimNights(&few, wrote);
  EXPECT_EQ(few.size(), 12u);
  // Twenty-one nights without a visit push no night that wrote out, and
  // only their ten last stay.
  TrimNights(&nights, wrote);
  EXPECT_EQ(IdsOf(nights), (std::vector<std::uint64_t>{8, 10, 11, 12, 13, 15, 16, 17, 18, 19,
                                                       31, 32, 33, 34, 35, 36, 37, 38, 39, 40}));
}

TEST(JournalWriterTest, AnUndoAddsBehindAndNeverTrims) {
  std::string big = kFormat;
  for (std::uint64_t k = 1; k <= 12; ++k) big += Night(k) + kEnd;
  TestFileSystem files;
  files.WriteFile(kJournalFileName, big + std::string(100, '\n'));
  JournalWriter writer(files, 10);
  ASSERT_TRUE(writer.OpenBehind().ok());
  ASSERT_TRUE(writer.Add(UndoBeginRecord{12, 9}).ok());
  ASSERT_TRUE(writer.Close().ok());
  EXPECT_EQ(Journal(files), big + RecordLine(UndoBeginRecord{12, 9}));
}

TEST(JournalWriterTest, ANewerJournalIsLeftAsItIs) {
  const std::string newer = Line("brackwen-journal 3") + Night(4);
  TestFileSystem files;
  files.WriteFile(kJournalFileName, newer);
  JournalWriter writer(files);
  NightRecord header = kTonight;
  const IoStatus status = writer.OpenNight(&header, kAllWrote);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.detail.find("format version 3"), std::string::npos) << status.detail;
  EXPECT_FALSE(writer.open());
  EXPECT_EQ(Journal(files), newer);
}

// The room is reserved in the same write as the night's first line: a
// disk that fills there stops the night with the journal as it was.
TEST(JournalWriterTest, AFullDiskAtTheRoomLeavesTheJournalAsItWas) {
  const std::string before = kFormat + Night(3) + kEnd + std::string(50, '\n');
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "half written" : "nothing written");
    TestFileSystem disk;
    disk.WriteFile(kJournalFileName, before);
    FaultInjectionFileSystem files(disk);
    FaultPlan plan;
    plan.dosError = dos_error::kWriteFault;
    plan.shortWrite = half;
    plan.failWhen = [](const OperationRecord& op) { return op.operation == FileOperation::kWrite; };
    files.SetPlan(plan);
    JournalWriter writer(files);
    NightRecord header = kTonight;
    EXPECT_FALSE(writer.OpenNight(&header, kAllWrote).ok());
    EXPECT_FALSE(writer.open());
    EXPECT_EQ(Journal(disk), kFormat + Night(3) + kEnd);
  }
}

// A damaged journal of many blocks' length is kept whole, a block at a
// time; a copy that fails on the way is not kept, and the next is whole.
TEST(JournalFileTest, ADamagedJournalIsKeptWholeOrNotAtAll) {
  std::string journal = kFormat;
  while (journal.size() < 3 * (1u << 20) + 7) journal += Night(3) + kEnd;
  for (const FileOperation failing : {FileOperation::kRead, FileOperation::kWrite}) {
    SCOPED_TRACE(OperationName(failing));
    TestFileSystem disk;
    disk.WriteFile(kJournalFileName, journal);
    FaultInjectionFileSystem files(disk);
    FaultPlan plan;
    int seen = 0;
    plan.failWhen = [&](const OperationRecord& op) {
      return op.operation == failing && ++seen == 2;
    };
    files.SetPlan(plan);
    std::string name;
    EXPECT_FALSE(KeepDamagedJournal(files, 7, &name).ok());
    EXPECT_EQ(disk.Stat(name), EntryKind::kMissing) << name;
    files.SetPlan(FaultPlan{});
    ASSERT_TRUE(KeepDamagedJournal(files, 7, &name).ok());
    EXPECT_EQ(disk.ReadFile(name), journal);
    EXPECT_EQ(disk.ReadFile(kJournalFileName), journal);
  }
}

}  // namespace
}  // namespace brackwen
