// The journal read in pieces: read back from its end, the nights kept and
// the damage among them are those a whole parse finds there, under the
// same line numbers; read front to back a block at a time, the nights are
// the whole parse's, undo records far behind their night included.
#include "journal/journal_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace brackwen {
namespace {

std::string NightLine(std::uint64_t id) {
  NightRecord night;
  night.id = id;
  night.day = "20261224";
  night.at = 1798108047 + static_cast<std::int64_t>(id);
  night.seed = 3;
  night.args = {"--seed=3", "MAINT"};
  return RecordLine(night);
}

std::string Block(std::uint64_t id) {
  return NightLine(id) + RecordLine(GoldRecord{1, -100 * static_cast<std::int64_t>(id), "Bob"}) +
         RecordLine(EndRecord{"written-back", 0, true, 100, 0});
}

std::string UndoLines(std::uint64_t id) {
  return RecordLine(UndoBeginRecord{id, 5}) + RecordLine(UndoEndRecord{id, true});
}

// A journal of `nights` blocks, with `extra` put behind block `at` (0: in
// front of the first).
std::string Journal(std::uint64_t nights, std::uint64_t at = 0, const std::string& extra = "") {
  std::string text = RecordLine(FormatRecord{kJournalVersion});
  if (at == 0) text += extra;
  for (std::uint64_t id = 1; id <= nights; ++id) {
    text += Block(id);
    if (id == at) text += extra;
  }
  return text;
}

std::string DamageText(const JournalContents& contents, std::size_t from) {
  std::string text;
  for (const DamagedLine& damage : contents.damaged) {
    if (damage.line < from) continue;
    text += std::to_string(static_cast<int>(damage.kind)) + " " + std::to_string(damage.line) +
            " " + damage.why + "\n";
  }
  for (const JournalContents::Withheld& withheld : contents.withheld) {
    if (withheld.line >= from) text += "withheld " + std::to_string(withheld.line) + "\n";
  }
  return text + "cut " + contents.cut.value_or("-") + "\n";
}

// Enough once `count` nights are read.
EnoughNights Nights(std::size_t count) {
  return [count](const JournalContents& read) {
    return !read.undoFurtherBack && read.nights.size() >= count;
  };
}

JournalContents ReadBack(const std::string& journal, const EnoughNights& enough) {
  TestFileSystem files;
  files.WriteFile(kJournalFileName, journal);
  return ReadLastNights(files, enough);
}

// The last nights read back are the whole parse's last nights, with the
// damage the whole parse finds from the first of them on.
void ExpectTheWholeParsesTail(const std::string& journal, std::size_t want) {
  const JournalContents whole = ParseJournal(journal);
  const JournalContents tail = ReadBack(journal, Nights(want));
  ASSERT_GE(tail.nights.size(), std::min(want, whole.nights.size()));
  ASSERT_LE(tail.nights.size(), whole.nights.size());
  const std::size_t skipped = whole.nights.size() - tail.nights.size();
  const std::vector<JournalNight> last(whole.nights.begin() + static_cast<long>(skipped),
                                       whole.nights.end());
  EXPECT_EQ(JournalText(tail.nights), JournalText(last));
  // Line numbers are only shown with damage: then they are the journal's.
  if (!DamageText(tail, 0).starts_with("cut -")) {
    EXPECT_EQ(tail.nightLines, std::vector<std::size_t>(whole.nightLines.begin() +
                                                            static_cast<long>(skipped),
                                                        whole.nightLines.end()));
  }
  const std::size_t from = skipped == 0 ? 0 : whole.nightLines.at(skipped);
  EXPECT_EQ(DamageText(tail, 0), DamageText(whole, from));
  EXPECT_EQ(tail.version, whole.version);
}

std::string Flipped(std::string text, std::size_t at) {
  text[at] ^= 0x04;
  return text;
}

TEST(JournalReadTest, TheLastNightsReadBackAreTheWholeParsesWithTheirDamage) {
  const std::string plain = Journal(6);
  const std::size_t lastGold = plain.rfind("gold ");
  const std::size_t lastNight = plain.rfind("night ");
  const std::size_t nightBefore = plain.rfind("night ", lastNight - 1);
  struct Case {
    const char* name;
    std::string journal;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {"whole", plain, 1},
      {"three nights", plain, 3},
      {"more than it holds", plain, 9},
      {"a bad line inside the last night", Flipped(plain, lastGold + 2), 1},
      {"a cut end", plain.substr(0, lastGold + 10), 1},
      {"torn behind an end", plain + "gold 1 -5 na", 1},
      {"records behind a broken first line", Flipped(plain, lastNight + 1), 1},
      {"a line that checks but holds no record", Journal(6, 6, FrameLine("nonsense 1")), 1},
      {"a night out of order", plain + NightLine(4), 1},
      {"a bad line in the block in front", Flipped(plain, nightBefore - 20), 1},
      {"a broken format line", Flipped(plain, 1), 9},
      {"many chunks back", Journal(5000), 3000},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ExpectTheWholeParsesTail(each.journal, each.want);
  }
}

// Damage in front of the nights read is not theirs: it is not read.
TEST(JournalReadTest, DamageFurtherBackIsNotSeen) {
  const std::string journal = Journal(5, 1, FrameLine("nonsense 1"));
  ASSERT_NE(UnreadableDamage(ParseJournal(journal)), nullptr);
  const JournalContents tail = ReadBack(journal, Nights(1));
  ASSERT_EQ(tail.nights.size(), 1u);
  EXPECT_EQ(tail.nights[0].header.id, 5u);
  EXPECT_TRUE(tail.damaged.empty());
  // The block in front of the first kept one is read: a kept night whose
  // id is not above it is said.
  const JournalContents disorder = ReadBack(Journal(5) + NightLine(4), Nights(1));
  ASSERT_EQ(disorder.damaged.size(), 1u);
  EXPECT_EQ(disorder.damaged[0].kind, DamagedLine::Kind::kOutOfOrder);
}

// An undo's records stand behind later nights than the one they take
// back: reading goes on until that night's block is read.
TEST(JournalReadTest, AnUndoOfANightFurtherBackIsReadWithItsNight) {
  const std::string journal = Journal(100, 100, UndoLines(70));
  const JournalContents tail = ReadBack(journal, Nights(1));
  ASSERT_FALSE(tail.nights.empty());
  EXPECT_FALSE(tail.undoFurtherBack);
  ASSERT_LE(tail.nights.front().header.id, 70u);
  EXPECT_EQ(tail.nights[70 - tail.nights.front().header.id].records.size(), 4u);
  EXPECT_LT(tail.nights.size(), 100u);
  ExpectTheWholeParsesTail(journal, 1);
  // An undo of a night that is nowhere reads to the start, no further.
  const JournalContents nowhere = ReadBack(Journal(40, 40, UndoLines(99)), Nights(1));
  EXPECT_EQ(nowhere.nights.size(), 1u);
  const JournalContents before = ReadBack(Journal(40, 40, UndoLines(0)), Nights(1));
  EXPECT_EQ(before.nights.size(), 40u);
}

// However few nights make enough, no more than kMostReadBack bytes of a
// journal's end are read back: no night a night keeps stands further.
TEST(JournalReadTest, ReadingBackEndsWithinTheMostReadBack) {
  const std::string journal = Journal(30000);
  ASSERT_GT(journal.size(), kMostReadBack + kMostReadBack / 2);
  const JournalContents tail = ReadBack(journal, Nights(30000));
  ASSERT_FALSE(tail.nights.empty());
  EXPECT_EQ(tail.nights.back().header.id, 30000u);
  const std::size_t from = journal.find(NightLine(tail.nights.front().header.id));
  EXPECT_LE(journal.size() - from, kMostReadBack);
  EXPECT_GT(journal.size() - from, kMostReadBack - 2 * Block(30000).size());
  const JournalContents whole = ParseJournal(journal);
  EXPECT_EQ(JournalText(tail.nights),
            JournalText(std::vector<JournalNight>(
                whole.nights.end() - static_cast<long>(tail.nights.size()), whole.nights.end())));
}

TEST(JournalReadTest, ANewerFormatIsReadNoFurtherThanItsFirstLine) {
  const std::string journal = RecordLine(FormatRecord{kJournalVersion + 1}) + Block(1);
  const JournalContents tail = ReadBack(journal, Nights(1));
  EXPECT_TRUE(tail.nights.empty());
  const DamagedLine* damage = UnreadableDamage(tail);
  ASSERT_NE(damage, nullptr);
  EXPECT_EQ(damage->kind, DamagedLine::Kind::kNewerFormat);
  TestFileSystem none;
  EXPECT_TRUE(ReadLastNights(none, Nights(1)).nights.empty());
}

std::vector<JournalNight> Streamed(const std::string& journal, JournalContents* rest) {
  TestFileSystem files;
  files.WriteFile(kJournalFileName, journal);
  std::vector<JournalNight> nights;
  *rest = ForEachNight(files, [&](const JournalNight& night) { nights.push_back(night); });
  return nights;
}

// Front to back, a block at a time: every night as the whole parse has
// it, undo records far behind their nights and lines across the reads'
// chunks included, and the whole parse's damage.
TEST(JournalReadTest, EveryNightInOrderAsTheWholeParseHasIt) {
  std::string journal = Journal(3000, 2990, UndoLines(12) + UndoLines(2990));
  journal += RecordLine(UndoBeginRecord{2000, 6});
  journal = Flipped(journal, journal.find("gold ", journal.size() / 2) + 3);
  journal += "gold 1 -5 na";
  const JournalContents whole = ParseJournal(journal);
  ASSERT_FALSE(whole.damaged.empty());
  JournalContents rest;
  const std::vector<JournalNight> streamed = Streamed(journal, &rest);
  EXPECT_EQ(JournalText(streamed), JournalText(whole.nights));
  EXPECT_EQ(DamageText(rest, 0), DamageText(whole, 0));
  EXPECT_EQ(rest.tornTail, whole.tornTail);
  ASSERT_EQ(streamed.size(), whole.nights.size());
  EXPECT_EQ(streamed[11].records.size(), 4u);
  EXPECT_EQ(streamed[1999].records.size(), 3u);
}

// Damage that leaves the journal unreadable stops the reading: the nights
// in front of it are given, none from the block it stands in on.
TEST(JournalReadTest, UnreadableDamageEndsTheNightsGiven) {
  for (const std::string& bad : {FrameLine("nonsense 1"), NightLine(2)}) {
    SCOPED_TRACE(bad);
    JournalContents rest;
    const std::vector<JournalNight> streamed = Streamed(Journal(2000, 1500, bad), &rest);
    ASSERT_NE(UnreadableDamage(rest), nullptr);
    ASSERT_EQ(streamed.size(), 1499u);
    EXPECT_EQ(streamed.back().header.id, 1499u);
  }
  JournalContents rest;
  EXPECT_TRUE(Streamed(RecordLine(FormatRecord{kJournalVersion + 1}) + Block(1), &rest).empty());
  EXPECT_NE(UnreadableDamage(rest), nullptr);
}

// Random journals, damaged at random: read back or read front to back,
// every reading agrees with the whole parse on what it reads.
TEST(JournalReadTest, RandomDamagedJournalsReadAsTheWholeParseReadsThem) {
  std::mt19937 random(18);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint64_t nights = 1 + random() % 60;
    std::string journal = RecordLine(FormatRecord{kJournalVersion});
    for (std::uint64_t id = 1; id <= nights; ++id) {
      journal += Block(id);
      if (random() % 4 == 0) journal += UndoLines(1 + random() % id);
      if (random() % 30 == 0) journal += FrameLine("nonsense 1");
    }
    for (std::uint32_t flips = random() % 3; flips > 0; --flips) {
      journal = Flipped(journal, random() % journal.size());
    }
    if (random() % 3 == 0) journal.resize(1 + random() % journal.size());
    ExpectTheWholeParsesTail(journal, 1 + random() % 8);
    const JournalContents whole = ParseJournal(journal);
    JournalContents rest;
    const std::vector<JournalNight> streamed = Streamed(journal, &rest);
    if (UnreadableDamage(whole) == nullptr) {
      EXPECT_EQ(JournalText(streamed), JournalText(whole.nights));
      EXPECT_EQ(DamageText(rest, 0), DamageText(whole, 0));
    } else {
      EXPECT_NE(UnreadableDamage(rest), nullptr);
      EXPECT_LT(streamed.size(), std::max<std::size_t>(whole.nights.size(), 1));
    }
  }
}

}  // namespace
}  // namespace brackwen
