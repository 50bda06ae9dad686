// The records: each kind's words as the journal has always written them,
// decoded back to the same record; anything else refused, with a reason.
#include "journal/records.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

// Holds the journal's record encoding to fixed text in both directions. One table pairs records
// with their exact words, and each pair is encoded, framed, decoded and compared; a second table
// lists word sequences that DecodeRecord must turn down, with a part of the reason it gives.
// Because the expected words are spelled out here, a change made to encoder and decoder alike
// still fails, where a mere round trip would pass.
struct Written {
  JournalRecord record;
  const char* text;  // the words, escaped, without the checksum
};

// Kinds with optional parts appear more than once, with the part present and absent. An absent
// seed or visit is written as a dash, while an absent before, from, record sum, size or names
// drops its keyword too. An empty word is written %-, so an empty removed text differs from a
// missing one. Sums take eight digits, 7 becoming 00000007, and a default FileSum reads as
// missing. Device numbers reach 18446744073709551615, the largest unsigned 64-bit value, unlike
// offsets and sizes, which are refused far below it.
std::vector<Written> EveryKind() {
  return {
      {FormatRecord{2}, "brackwen-journal 2"},
      {NightRecord{4, "20240110", 1798000000, 3, {"--seed=3", "MAINT"}},
       "night 4 day 20240110 at 1798000000 seed 3 args 2 --seed=3 MAINT"},
      {NightRecord{5, "20240111", -1, std::nullopt, {}},
       "night 5 day 20240111 at -1 seed - args 0"},
      {EndRecord{"written-back", 0, true, 40020, 3512},
       "end written-back exit 0 visit yes fines 40020 compensation 3512"},
      {EndRecord{"runtime-error", 101, std::nullopt, 0, 0},
       "end runtime-error exit 101 visit - fines 0 compensation 0"},
      {AppendRecord{"game/lognow.txt", 10, 24, 0x0badf00d},
       "append game/lognow.txt at 10 length 24 sum 0badf00d"},
      {AppendedRecord{"game/mail 1.dat", 0, 0}, "appended game/mail%201.dat at 0 length 0"},
      {CutRecord{"game/lognow.txt", 34, "\x1a"}, "cut game/lognow.txt at 34 removed %1A"},
      {CutRecord{"game/lognow.txt", 34, ""}, "cut game/lognow.txt at 34 removed %-"},
      {PatchRecord{"game/player.dat", 472, 236, 1}, "patch game/player.dat at 472 length 236 sum 00000001"},
      {PatchedRecord{"game/player.dat"}, "patched game/player.dat"},
      {ReplaceRecord{"marry.dat", 3, 0x8e51abd1, "2\r\n", std::nullopt},
       "replace marry.dat after 3 8e51abd1 before 2%0D%0A"},
      {ReplaceRecord{"game/player.dat", 708, 0x25af99fe, std::nullopt, FileSum{true, 472, 7}},
       "replace game/player.dat after 708 25af99fe from 472:00000007"},
      {ReplaceRecord{"game/player.dat", 236, 0, std::nullopt, FileSum{}},
       "replace game/player.dat after 236 00000000 from missing"},
      {ReplaceRecord{"coptime.dat", 25, 0x7014f3e7, std::nullopt, std::nullopt},
       "replace coptime.dat after 25 7014f3e7"},
      {ReplacedRecord{"coptime.dat"}, "replaced coptime.dat"},
      {CreateRecord{"game/mail0.dat"}, "create game/mail0.dat"},
      {CreateFailedRecord{"game/mail0.dat"}, "create-failed game/mail0.dat"},
      {DeleteRecord{"game/mail0.dat"}, "delete game/mail0.dat"},
      {DeletedRecord{"game/mail0.dat"}, "deleted game/mail0.dat"},
      {GoldRecord{1, -17280, "Bob"}, "gold 1 -17280 name Bob"},
      {GoldRecord{2, 40, "record", 0x89abcdef}, "gold 2 40 name record record 89abcdef"},
      {HoldingRenamedRecord{2, "Rehabilitation", "X"},
       "holding-renamed 2 from Rehabilitation to X"},
      {HoldingCreatedRecord{3, 0xe3324843, "X"}, "holding-created 3 sum e3324843 name X"},
      {UndoBeginRecord{1, 1798108047}, "undo 1 begin at 1798108047"},
      {UndoStepRecord{1, "marry.dat", FileSum{true, 3, 0x8e51abd1}, FileSum{}},
       "undo 1 step marry.dat from 3:8e51abd1 to missing"},
      {UndoDoneRecord{1, "marry.dat", std::nullopt}, "undo 1 done marry.dat"},
      {UndoEndRecord{1, true}, "undo 1 end complete"},
      {UndoEndRecord{1, false}, "undo 1 end partial"},
      {UndoDoneRecord{1, "game/player.dat", FileIdentity{2049, 131074}},
       "undo 1 done game/player.dat as 2049:131074"},
      {GameRecord{FileIdentity{2049, 12}, FileIdentity{64768, 0}, std::nullopt, std::nullopt},
       "game program 2049:12 directory 64768:0"},
      {GameRecord{FileIdentity{1, 2}, FileIdentity{1, 3}, FileIdentity{18446744073709551615u, 4},
                  0x00c0ffee},
       "game program 1:2 directory 1:3 players 18446744073709551615:4 names 00c0ffee"},
      {GameRecord{FileIdentity{1, 2}, FileIdentity{1, 3}, FileIdentity{1, 4}, 0x00c0ffee, 1416},
       "game program 1:2 directory 1:3 players 1:4 size 1416 names 00c0ffee"},
  };
}

TEST(RecordsTest, EachKindIsWrittenAsBeforeAndReadBack) {
  for (const Written& w : EveryKind()) {
    SCOPED_TRACE(w.text);
    // Compares the escaped words without their frame, so a mismatch shows the wording and not just
    // a different checksum.
    EXPECT_EQ(WordsText(EncodeRecord(w.record)), w.text);
    // The journal's line is the same words framed, with nothing else added by RecordLine.
    EXPECT_EQ(RecordLine(w.record), FrameLine(w.text));
    std::string why;
    // The dereference relies on each text in the table being well escaped; a bad escape there
    // would make SplitWords return nothing.
    const std::optional<JournalRecord> back = DecodeRecord(*SplitWords(w.text), &why);
    ASSERT_TRUE(back) << why;
    // Equality covers the optional fields as well, so a value that was absent must come back
    // absent and not as zero or empty.
    EXPECT_EQ(*back, w.record);
    EXPECT_EQ(KindOf(*back), KindOf(w.record));
  }
}

// The kinds' numbers are on disk in nobody's journal yet, but tools and
// tests may hold them: they never change.
TEST(RecordsTest, KindNumbersStay) {
  // Samples from the first number to 22. A kind inserted or removed between two of them shifts the
  // later ones, so a new kind has to take a number behind those in use.
  EXPECT_EQ(static_cast<int>(KindOf(FormatRecord{})), 1);
  EXPECT_EQ(static_cast<int>(KindOf(GoldRecord{})), 15);
  EXPECT_EQ(static_cast<int>(KindOf(UndoEndRecord{})), 21);
  EXPECT_EQ(static_cast<int>(KindOf(GameRecord{})), 22);
  // Only an undo's own kinds belong to the night they name.
  EXPECT_EQ(UndoneNightOf(GameRecord{}), std::nullopt);
  EXPECT_EQ(UndoneNightOf(UndoEndRecord{7, true}), std::optional<std::uint64_t>(7));
}

// Each text splits into words without trouble, so the refusal has to come from DecodeRecord and
// not from the escaping.
struct Refused {
  const char* text;
  const char* why;  // a part of the reason
};

// Three rules run through the table. A record cut short names the part it lacks, words behind a
// finished record are left over, and a number has one accepted spelling, so 05, -0 and +5 are
// refused where 5 and -5 would do. Optional parts also keep their order: size stands in front of
// names, and the other way round it is left over.
TEST(RecordsTest, AnythingElseIsRefused) {
  // The large numbers sit just past a limit or would wrap to something plausible. 281474976710657
  // is one more than 2^48. The length 281474976710650 is below that by itself, but from offset 10
  // it ends at 281474976710660, so offset and length are judged together. 18446744073709551616 is
  // 2^64 and would wrap to 0 in 64 bits; the seed 4294967296 would do so in 32 bits, and the gold
  // change 4294967297 would become 1. The count behind args must match the words that follow: two
  // with one word fails, and so does none with one.
  const Refused cases[] = {
      {"night 5", "no day"},
      {"end", "no end"},
      {"gold 1", "no gold change"},
      {"gold 0 5 name Ann", "entry 0"},
      {"gold 1 05 name Ann", "gold change"},
      {"gold 1 -0 name Ann", "gold change"},
      {"gold 1 +5 name Ann", "gold change"},
      {"gold 1 4294967297 name Ann", "gold change"},
      {"gold 1 5 name Ann extra", "left over"},
      {"gold 1 5 nom Ann", "\"name\""},
      {"gold 1 5 name Ann record", "no record's sum"},
      {"gold 1 5 name Ann record 0000000g", "record's sum"},
      {"gold 1 5 name Ann record 00000001 record 00000001", "left over"},
      {"append p at 281474976710657 length 0 sum 00000000", "offset"},
      {"append p at 10 length 281474976710650 sum 00000000", "length"},
      {"appended p at 18446744073709551616 length 0", "offset"},
      {"appended p at 99999999999999999999999 length 0", "offset"},
      {"append p at 0 length 1 sum 0000000G", "sum"},
      {"night 1 day 2024011 at 0 seed - args 0", "day"},
      {"night 1 day 2024o110 at 0 seed - args 0", "day"},
      {"night 1 day 20240110 at 0 seed 4294967296 args 0", "seed"},
      {"night 1 day 20240110 at 0 seed - args 2 MAINT", "argument"},
      {"night 1 day 20240110 at 0 seed - args 0 MAINT", "argument"},
      {"night 281474976710657 day 20240110 at 0 seed - args 0", "night id"},
      {"end written-back exit 256 visit yes fines 0 compensation 0", "exit code"},
      {"end written-back exit 0 visit maybe fines 0 compensation 0", "visit"},
      {"end Written%20back exit 0 visit yes fines 0 compensation 0", "end's name"},
      {"replace p after 3", "no sum"},
      {"replace p after 3 00000000 from 3", "size and checksum"},
      {"replace p after 3 00000000 before", "no bytes before"},
      {"undo 1 end maybe", "complete or partial"},
      {"undo 1 finish", "no record kind"},
      {"undo x begin at 0", "night id"},
      {"undo 1 step p from missing", "no to"},
      {"frobnicate 1", "no record kind \"frobnicate\""},
      {"game program 1:2", "no directory"},
      {"game program 1 directory 1:3", "device and inode"},
      {"game program 1:02 directory 1:3", "device and inode"},
      {"game program 1:2 directory 1:3 players", "no player file"},
      {"game program 1:2 directory 1:3 players 1:4 more", "left over"},
      {"game program 1:2 directory 1:3 players 1:4 names 12", "names' sum"},
      {"game program 1:2 directory 1:3 players 1:4 size 01 names 00c0ffee", "size"},
      {"game program 1:2 directory 1:3 players 1:4 size 281474976710657", "size"},
      {"game program 1:2 directory 1:3 players 1:4 names 00c0ffee size 1", "left over"},
      {"undo 1 done p as 5", "device and inode"},
      {"%-", "no record kind"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<JournalWords> words = SplitWords(c.text);
    // Even %- passes here: it splits into a single empty word, which is then refused as a kind.
    ASSERT_TRUE(words);
    // Declared inside the loop, so a reason left from the case before cannot satisfy the search
    // below.
    std::string why;
    EXPECT_FALSE(DecodeRecord(*words, &why));
    // Being refused is not enough: the reason must point at the faulty part, or a text turned down
    // for some other cause would pass unnoticed. Only a part is compared, which leaves the wording
    // around it free to change.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace brackwen
