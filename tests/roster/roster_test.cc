/*
 * Exercises loading the player file into a roster, finding or creating the holding record, and
 * writing the roster back. Most tests put a file into a file system held in memory, load it
 * through a wrapper that counts reads and can make them fail, and compare the roster and the file
 * with expected bytes. A write-back needs a load before it, because it writes the roster which
 * that load filled. The record reader is tested alone on small fake files, and the last test
 * repeats the write-back on a real disk.
 */
#include "roster/roster.h"
#include "roster/write_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_world.h"
#include "platform/dos_names.h"
#include "support/fault_injection.h"
#include "platform/memory_platform.h"
#include "platform/posix_platform.h"
#include "platform/run_error.h"
#include "support/error_of.h"
#include "support/record_builder.h"
#include "roster/record_layout.h"

namespace brackwen {
namespace {

using test_support::ErrorOf;
using test_support::MakePlayer;
using test_support::NumberedPlayers;
using test_support::PlayerFile;
using test_support::RecordBuilder;
using test_support::RecordBytes;

namespace layout = record_layout;

constexpr const char* kGameDir = "/game/";
// Must stay the path that GamePaths builds from kGameDir: the tests write the file under this name
// and the load looks it up through GamePaths.
constexpr const char* kPlayerPath = "/game/player.dat";

// Counts the bytes read through it, to see where a load stops; and from
// `unreadableFrom` on, the file's bytes cannot be read, as behind a bad
// block: a read that reaches it returns what comes before, the next fails.
class ReadCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // A running total over the files opened through this object. Opening a file does not reset it,
  // so a test sets it to zero before the load it wants to measure.
  std::size_t bytesRead = 0;
  // A file offset, not a count. The default is the largest size_t, which no position reaches, so
  // reads pass through whole.
  std::size_t unreadableFrom = std::string::npos;

  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    IoStatus status = target().Open(path, mode, file);
    // Only a successful open is wrapped. The wrapper keeps a reference to this ReadCounter, which
    // therefore has to outlive the files it opened.
    if (status.ok()) *file = std::make_unique<Counted>(std::move(*file), *this);
    return status;
  }

 private:
  class Counted : public FileWrapper {
   public:
    Counted(std::unique_ptr<File> inner, ReadCounter& counter)
        : FileWrapper(std::move(inner)), counter_(counter) {}
    IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
      // This test also protects the subtraction below: past it the position is smaller than the
      // limit, so the unsigned difference cannot wrap around.
      if (position_ >= counter_.unreadableFrom) {
        *got = 0;
        return IoStatus::Error(dos_error::kReadFault, "bad block");
      }
      // Shortens a read that would cross the limit. With the limit at 100, a read of 150 from the
      // start gives 100 bytes and succeeds, and the next read fails with none.
      n = std::min(n, counter_.unreadableFrom - position_);
      IoStatus status = inner().Read(buffer, n, got);
      // Counts what was delivered, not what was asked for, so a short read at the end of the file
      // adds only its real bytes.
      counter_.bytesRead += *got;
      position_ += *got;
      return status;
    }
    IoStatus Seek(std::uint64_t offset) override {
      // Follows the seek so that the limit keeps applying to offsets in the file and not to the
      // number of bytes read so far.
      position_ = static_cast<std::size_t>(offset);
      return inner().Seek(offset);
    }

   private:
    ReadCounter& counter_;
    std::size_t position_ = 0;
  };
};

// Fails the `nth` operation of `kind` with `dosError`; a failed write
// leaves half of its data behind, as on a disk that fills up.
FaultPlan FailNth(FileOperation kind, int nth, std::uint16_t dosError) {
  FaultPlan plan;
  plan.dosError = dosError;
  // Lets a failed write leave a partial file, so a test can tell whether such a remnant ever
  // reaches the player file.
  plan.shortWrite = true;
  // The count lives in the closure and rises only for operations of `kind`, because && skips the
  // increment for others. Comparing with == makes exactly one operation fail, and later ones of
  // that kind succeed again.
  plan.failWhen = [kind, nth, seen = 0](const OperationRecord& op) mutable {
    return op.operation == kind && ++seen == nth;
  };
  return plan;
}

// Holds the disk, the wrapper the loads go through and the roster they fill. The helpers that
// write and inspect the player file use `memory` directly, so their traffic is not counted and
// cannot meet the simulated bad block.
class RosterTest : public testing::Test {
 protected:
  void WritePlayers(const std::vector<PlayerRecord>& records,
                    std::uint32_t mode = 0644) {
    memory.WriteFile(kPlayerPath, PlayerFile(records), mode);
  }
  LoadOutcome Load(const HoldingDefaults& defaults = {}) {
    // Fills the same `roster` each time. Tests that load in a loop rely on a load replacing the
    // entries of the one before.
    return LoadRoster(counter, GamePaths(kGameDir), defaults, &roster);
  }
  std::string PlayerFileNow() const {
    // A missing file yields a text that equals no player file, so a comparison fails with a
    // readable message.
    return memory.ReadFile(kPlayerPath).value_or("<missing>");
  }

  // Declared before `counter`, which is built on it: members are initialized in the order of their
  // declaration.
  MemoryFileSystem memory;
  ReadCounter counter{memory};
  Roster roster;
};

std::vector<std::string> Names(const Roster& roster) {
  std::vector<std::string> names;
  // Roster entries are numbered from 1, so the last one is entry(count()).
  for (std::size_t i = 1; i <= roster.count(); ++i) {
    names.push_back(roster.entry(i).name());
  }
  return names;
}

TEST_F(RosterTest, FindsOrCreatesTheHoldingRecord) {
  struct Case {
    const char* label;
    std::vector<PlayerRecord> records;
    std::vector<std::string> namesAfter;
    std::size_t holdingIndex;
    bool appended;
  };
  const PlayerRecord createdBefore = RecordBuilder("X").AltName("Rehab");
  // "Rehabilitation" set to "X" keeps "ehabilitation" behind the new name.
  const PlayerRecord renamedBefore = RecordBuilder("Rehabilitation").Name("X");
  // A record counts as the holding record by the name Rehab or Rehabilitation, by X with Rehab as
  // its AltName, or by X with the letters "ehabilitation" left behind it. Matching is exact, in
  // case and blanks too. When several match, the last gives the index; when none does, a new
  // record is appended. In the case of six near misses the new one is therefore number 7.
  const Case cases[] = {
      {"Rehab alone", {MakePlayer("Rehab")}, {"Rehab"}, 1, false},
      {"one ordinary player", {MakePlayer("Ann")}, {"Ann", "X"}, 2, true},
      {"Rehabilitation is renamed",
       {MakePlayer("Ann"), MakePlayer("Rehabilitation"), MakePlayer("Bo")},
       {"Ann", "X", "Bo"}, 2, false},
      {"the form this program creates",
       {MakePlayer("Ann"), createdBefore, MakePlayer("Bo")},
       {"Ann", "X", "Bo"}, 2, false},
      {"Rehabilitation renamed by an earlier night or the game",
       {MakePlayer("Ann"), renamedBefore, MakePlayer("Bo")},
       {"Ann", "X", "Bo"}, 2, false},
      {"a renamed one after the created form",
       {createdBefore, MakePlayer("Ann"), renamedBefore},
       {"X", "Ann", "X"}, 3, false},
      {"only the whole rest of Rehabilitation behind an X counts",
       {RecordBuilder("Rehabilitatio").Name("X"), RecordBuilder("Rehabilitation").Name("x"),
        RecordBuilder("Rehabilitation").Name("Y"), RecordBuilder("Rehabilitation").Name("XY"),
        RecordBuilder("Rehab").Name("X"), RecordBuilder("Rehabilitation").Name("")},
       {"X", "x", "Y", "XY", "X", "", "X"},
       7, true},
      {"the last of several wins",
       {MakePlayer("Rehab"), MakePlayer("Rehabilitation"), MakePlayer("Cy")},
       {"Rehab", "X", "Cy"}, 2, false},
      {"every Rehabilitation is renamed",
       {MakePlayer("Rehabilitation"), MakePlayer("Rehab"),
        MakePlayer("Rehabilitation")},
       {"X", "Rehab", "X"}, 3, false},
      {"case and trailing blanks do not count",
       {MakePlayer("rehab"), MakePlayer("REHABILITATION"), MakePlayer("Rehab "),
        MakePlayer("Rehabs"), MakePlayer("X"),
        RecordBuilder("Y").AltName("Rehab"), RecordBuilder("X").AltName("rehab")},
       {"rehab", "REHABILITATION", "Rehab ", "Rehabs", "X", "Y", "X", "X"},
       8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Replaces the file of the previous case, so each round starts from its own records alone.
    WritePlayers(c.records);
    ASSERT_EQ(Load(), LoadOutcome::kLoaded);
    EXPECT_EQ(Names(roster), c.namesAfter);
    EXPECT_EQ(roster.holdingIndex(), c.holdingIndex);
    EXPECT_EQ(roster.holdingAppended(), c.appended);
    // Loading changes nothing on disk.
    EXPECT_EQ(PlayerFileNow(), PlayerFile(c.records));
  }
}

TEST_F(RosterTest, RenamedHoldingRecordKeepsItsOtherBytes) {
  const PlayerRecord original =
      RecordBuilder("Rehabilitation").FillUnnamed(0xA5).Gold(77);
  WritePlayers({original});
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  PlayerRecord expected = original;
  // Renaming may touch only the length byte, 14 to 1, and the first letter, R to X. The other 13
  // letters, the gold and the filler must come through as they were.
  expected.bytes()[0] = 1;
  expected.bytes()[1] = 'X';
  EXPECT_EQ(roster.entry(1).bytes(), expected.bytes());
}

TEST_F(RosterTest, RenamedHoldingRecordOfAFullFileIsFoundAgainUnchanged) {
  // Uses a full file on purpose: if the renamed record were not recognized, the load would need a
  // place beyond the capacity and answer kTooManyPlayers.
  std::vector<PlayerRecord> players = NumberedPlayers(kRosterCapacity);
  players[40] = RecordBuilder("Rehabilitation").FillUnnamed(0xA5).Gold(77);
  WritePlayers(players);
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  WriteBackRoster(counter, GamePaths(kGameDir), roster);
  const std::string afterFirst = PlayerFileNow();

  // The next load takes the renamed record as it stands and adds none.
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  EXPECT_EQ(roster.count(), kRosterCapacity);
  // Element 40 of the vector is entry 41, as entries are numbered from 1.
  EXPECT_EQ(roster.holdingIndex(), 41u);
  EXPECT_FALSE(roster.holdingAppended());
  EXPECT_EQ(RecordBytes(roster.entry(41)), afterFirst.substr(40 * layout::kRecordSize,
                                                           layout::kRecordSize));
  // A second write-back of an unchanged roster must give the same bytes, so repeated nights do not
  // alter the file.
  WriteBackRoster(counter, GamePaths(kGameDir), roster);
  EXPECT_EQ(PlayerFileNow(), afterFirst);
}

TEST(IsHoldingRecordTest, TellsTheHoldingRecordByItsNameFields) {
  struct Case {
    PlayerRecord record;
    bool holding;
  };
  // With "ehabilitation" behind the X the AltName does not matter, as the Ann case shows. A bare
  // X, a remainder that is one letter short and a longer name such as Xe are ordinary players.
  const Case cases[] = {
      {MakePlayer("Rehab"), true},
      {MakePlayer("Rehabilitation"), true},
      {RecordBuilder("X").AltName("Rehab"), true},
      {RecordBuilder("Rehabilitation").Name("X"), true},
      {RecordBuilder("Rehabilitation").Name("X").AltName("Ann"), true},
      {MakePlayer("X"), false},
      {RecordBuilder("Rehabilitatio").Name("X"), false},
      {RecordBuilder("Rehab").Name("X"), false},
      {RecordBuilder("Rehabilitation").Name("Xe"), false},
  };
  for (const Case& c : cases) {
    // The first 21 bytes are the name's length byte and its 20 characters, so the trace also shows
    // letters left behind a shorter name.
    SCOPED_TRACE(testing::PrintToString(RecordBytes(c.record).substr(0, 21)));
    EXPECT_EQ(IsHoldingRecord(c.record), c.holding);
  }
}

// Reads a little-endian integer of `width` bytes, independently of the
// record's own accessors.
std::int64_t RawLE(const PlayerRecord& r, std::size_t offset, int width) {
  std::uint64_t value = 0;
  // Starts at the highest byte and shifts each one up. The bytes 00 08 AF 2F give 0x2F, 0x2FAF,
  // 0x2FAF08 and at last 0x2FAF0800, which is 800000000.
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | r.bytes()[offset + static_cast<std::size_t>(i)];
  }
  // Narrowing to the field's own width restores the sign: 0xFFFE becomes -2. Any width other than
  // 2 is taken as 32 bits, so callers pass 2 or 4.
  if (width == 2) return static_cast<std::int16_t>(value);
  return static_cast<std::int32_t>(value);
}

TEST_F(RosterTest, CreatedHoldingRecordHasExactlyTheGivenBytes) {
  struct Case {
    HoldingDefaults limits;
    std::int32_t experience;
    std::int16_t strength;
    std::int16_t defense;
  };
  // A limit of zero or less selects the built-in value: 800000000 for experience and 2000 for the
  // other two. The limits list defense before strength, while the expected columns have strength
  // first. So {-1, -5, 500} gives experience 800000000, strength 500 and defense 2000.
  const Case cases[] = {
      {{0, 0, 0}, 800000000, 2000, 2000},
      {{-1, -5, 500}, 800000000, 500, 2000},
      {{1, 1, -32768}, 1, 2000, 1},
      {{2147483647, 32767, 32767}, 2147483647, 32767, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.experience);
    WritePlayers({MakePlayer("Ann")});
    ASSERT_EQ(Load(c.limits), LoadOutcome::kLoaded);
    // Stops here if nothing was appended, because the next line takes entry 2.
    ASSERT_EQ(roster.count(), 2u);
    const PlayerRecord& made = roster.entry(2);

    // Starts from zeros, so a byte that is not set below is required to be zero in the created
    // record.
    PlayerRecord::Bytes expected{};
    auto text = [&](std::size_t offset, const std::string& value) {
      expected[offset] = static_cast<std::uint8_t>(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        expected[offset + 1 + i] = static_cast<std::uint8_t>(value[i]);
      }
    };
    // The conversion to unsigned keeps the two's complement bits, and each step stores the next 8
    // of them, lowest first: 2000 is 0x07D0 and becomes D0 07.
    auto number = [&](std::size_t offset, std::int64_t value, int width) {
      auto bits = static_cast<std::uint64_t>(value);
      for (int i = 0; i < width; ++i) {
        expected[offset + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(bits >> (8 * i));
      }
    };
    // Plain offsets are used from here on, so a shift in the record layout shows up as a
    // difference in the bytes.
    text(0, "X");
    text(21, "Rehab");
    text(82, "Billy Club");
    text(131, "Bullet Proof Vest");
    number(158, c.experience, 4);
    number(119, c.strength, 2);
    number(117, c.defense, 2);
    number(127, 12, 2);
    EXPECT_EQ(made.bytes(), expected);
    // Ties layout::kExperience to the offset 158 written out above.
    EXPECT_EQ(RawLE(made, layout::kExperience, 4), c.experience);
  }
}

// The load stops at the on-line player, and nothing behind that record
// counts: neither its bytes, nor where the file ends, nor a block that
// cannot be read, however many records a read takes.
TEST_F(RosterTest, PlayerOnLineStopsTheLoadAtThatRecord) {
  std::vector<PlayerRecord> players = NumberedPlayers(10);
  players[2] = RecordBuilder("Third").Online(1);
  const std::string file = PlayerFile(players);
  // The offset of the first byte after the on-line record, which is the third.
  const std::size_t behind = 3 * layout::kRecordSize;
  struct Case {
    const char* label;
    std::string contents;
    std::size_t unreadableFrom;
  };
  // The second file ends 100 bytes into the sixth record. The bad blocks begin 17 bytes into the
  // fifth record and at the first byte of the fourth, so even a read that takes several records at
  // once and comes back short must not turn into an error.
  const Case cases[] = {
      {"whole records behind it", file, std::string::npos},
      {"a record cut short behind it", file.substr(0, 5 * layout::kRecordSize + 100),
       std::string::npos},
      {"a bad block in the fifth record", file, 4 * layout::kRecordSize + 17},
      {"a bad block right behind it", file, behind},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    memory.WriteFile(kPlayerPath, c.contents);
    counter.unreadableFrom = c.unreadableFrom;
    EXPECT_EQ(Load(), LoadOutcome::kPlayerOnline);
    // The on-line record itself is kept as the last entry, and loadedBytes ends with it even if a
    // read fetched more.
    EXPECT_EQ(roster.count(), 3u);
    EXPECT_EQ(roster.loadedBytes, file.substr(0, behind));
    EXPECT_EQ(PlayerFileNow(), c.contents);
  }
  // A bad block inside the on-line record itself is met at that record.
  counter.unreadableFrom = behind - 1;
  EXPECT_EQ(ErrorOf([&] { Load(); }).code(), 100);
}

TEST_F(RosterTest, OnLineTestComesBeforeTheNameTests) {
  // Any nonzero flag means on-line, not just 1. The samples include 128 and 255, which would be
  // negative in a signed byte.
  for (std::uint8_t flag : {1, 2, 128, 255}) {
    SCOPED_TRACE(int(flag));
    // This name would otherwise be taken as the holding record and renamed. The outcome shows that
    // the flag is looked at first.
    WritePlayers({RecordBuilder("Rehabilitation").Online(flag)});
    EXPECT_EQ(Load(), LoadOutcome::kPlayerOnline);
    std::string expected = RecordBytes(RecordBuilder("Rehabilitation"));
    expected[layout::kOnlineFlag] = static_cast<char>(flag);
    EXPECT_EQ(PlayerFileNow(), expected);
  }
}

TEST_F(RosterTest, RecordThatFallsShortIsError100) {
  const std::string one = RecordBytes(MakePlayer("Ann"));
  // The four files are empty, one byte short of a record, one byte over it, and one byte short of
  // two. An empty file is an error for the load, although RecordReader alone treats it as a clean
  // end.
  for (const std::string& contents :
       {std::string(), one.substr(0, 235), one + "x", one + one.substr(0, 235)}) {
    SCOPED_TRACE(contents.size());
    memory.WriteFile(kPlayerPath, contents);
    const RuntimeError e = ErrorOf([&] { Load(); });
    EXPECT_EQ(e.code(), 100);
    EXPECT_EQ(e.site().segment, segment::kRoster);
    // The message has to name the file, so that whoever reads the error knows which one is
    // damaged.
    EXPECT_NE(e.detail().find(kPlayerPath), std::string::npos);
    EXPECT_EQ(memory.ReadFile(kPlayerPath), contents);
  }
}

// A preview loads the bytes it read by the same rules as the night's load
// of the file: the same outcome, entries and error at every stop.
TEST_F(RosterTest, LoadFromBytesStopsWhereTheFileLoadStops) {
  const std::string one = RecordBytes(MakePlayer("Ann"));
  std::vector<PlayerRecord> online = NumberedPlayers(160);
  online[4] = RecordBuilder("Fifth").Online(1);
  std::vector<PlayerRecord> lateOnline = NumberedPlayers(160);
  // The 156th record lies beyond the capacity of 150. A load from bytes that scanned the whole
  // text would answer kPlayerOnline, where the file load has already given up with
  // kTooManyPlayers.
  lateOnline[155] = RecordBuilder("Late").Online(1);
  std::vector<PlayerRecord> full = NumberedPlayers(150);
  std::vector<PlayerRecord> fullHeld = full;
  fullHeld[7] = MakePlayer("Rehabilitation");
  // The stray "x" is tried behind 150 records and behind 149, that is just past the capacity and
  // inside the last place that is still free.
  const std::string files[] = {
      "",
      one.substr(0, 100),
      one + one.substr(0, 235),
      PlayerFile(NumberedPlayers(3)),
      PlayerFile(online),
      PlayerFile(lateOnline),
      PlayerFile(full),
      PlayerFile(fullHeld),
      PlayerFile(fullHeld) + "x",
      PlayerFile(NumberedPlayers(149)) + "x",
  };
  for (const std::string& bytes : files) {
    SCOPED_TRACE(bytes.size());
    memory.WriteFile(kPlayerPath, bytes);
    Roster fromBytes;
    // Stays empty when the load throws. Two empty values compare equal, so an error on both sides
    // passes here and is then told apart by its text.
    std::optional<LoadOutcome> fileOutcome;
    std::optional<LoadOutcome> bytesOutcome;
    std::string fileError = "none";
    std::string bytesError = "none";
    try {
      fileOutcome = Load();
    } catch (const RuntimeError& e) {
      fileError = std::to_string(e.code()) + " " + e.detail();
    }
    try {
      // Gets the same path as the file load, because the error details are compared word for word.
      bytesOutcome = LoadRosterFromBytes(bytes, kPlayerPath, {}, &fromBytes);
    } catch (const RuntimeError& e) {
      bytesError = std::to_string(e.code()) + " " + e.detail();
    }
    EXPECT_EQ(bytesOutcome, fileOutcome);
    EXPECT_EQ(bytesError, fileError);
    // Both loads ended in an error, so there is no finished roster to compare.
    if (!fileOutcome) continue;
    EXPECT_EQ(Names(fromBytes), Names(roster));
    EXPECT_EQ(fromBytes.holdingIndex(), roster.holdingIndex());
    EXPECT_EQ(fromBytes.loadedBytes, roster.loadedBytes);
  }
}

TEST_F(RosterTest, PlayerFileThatCannotBeOpenedGivesTheOpenError) {
  // The directory has to exist, so that the missing file is the only reason for DOS error 2, file
  // not found.
  memory.MakeDirectory(kGameDir);
  EXPECT_EQ(ErrorOf([&] { Load(); }).code(), 2);
  // Read permission alone is not enough: the load asks for a file it may also write, and gets
  // error 5, access denied, before the night's work begins.
  WritePlayers({MakePlayer("Ann")}, 0444);
  EXPECT_EQ(ErrorOf([&] { Load(); }).code(), 5);
}

TEST_F(RosterTest, CapacityCountsTheHoldingRecord) {
  struct Case {
    std::size_t players;
    bool withHolding;
    LoadOutcome outcome;
    // Compared only when the load succeeds.
    std::size_t count;
  };
  // The created record needs a place of its own: 149 players and the new one make 150 and fit,
  // while 150 players without a holding record would need 151.
  const Case cases[] = {
      {149, false, LoadOutcome::kLoaded, 150},
      {150, false, LoadOutcome::kTooManyPlayers, 0},
      {150, true, LoadOutcome::kLoaded, 150},
      {151, true, LoadOutcome::kTooManyPlayers, 0},
      {151, false, LoadOutcome::kTooManyPlayers, 0},
      {300, true, LoadOutcome::kTooManyPlayers, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << " players, holding "
                                      << c.withHolding);
    std::vector<PlayerRecord> players = NumberedPlayers(c.players);
    if (c.withHolding) players[0] = MakePlayer("Rehabilitation");
    WritePlayers(players);
    // The counter adds up over all rounds, so it must be cleared for the bound below to concern
    // this load alone.
    counter.bytesRead = 0;
    EXPECT_EQ(Load(), c.outcome);
    if (c.outcome == LoadOutcome::kLoaded) {
      EXPECT_EQ(roster.count(), c.count);
    } else {
      // The 151st record is never read.
      EXPECT_LE(counter.bytesRead, 150 * layout::kRecordSize);
    }
    EXPECT_EQ(PlayerFileNow(), PlayerFile(players));
  }
}

TEST_F(RosterTest, OnLineTestOfEachRecordReadComesBeforeTheCapacity) {
  std::vector<PlayerRecord> players = NumberedPlayers(151);
  // Record 150 is the last one that is read. Both files here would be too many players, yet its
  // flag must decide the outcome first.
  players[149] = RecordBuilder("Last").Online(1);
  WritePlayers(players);
  EXPECT_EQ(Load(), LoadOutcome::kPlayerOnline);

  players = NumberedPlayers(150);
  players[149] = RecordBuilder("Last").Online(1);
  WritePlayers(players);
  EXPECT_EQ(Load(), LoadOutcome::kPlayerOnline);
}

TEST_F(RosterTest, WriteBackReproducesTheFileWithTheCreatedRecord) {
  std::vector<PlayerRecord> players = {
      RecordBuilder("Ann").FillUnnamed(0x5A).Gold(-3),
      RecordBuilder("Bo").FillUnnamed(0xC3).Level(7)};
  // Characters behind a text value survive too.
  PlayerRecord withLeftovers = players[1];
  withLeftovers.SetName("Bobbington");
  // Leaves "bbington" behind the two letters of "Bo". The file must get these eight characters
  // back too.
  withLeftovers.SetName("Bo");
  players[1] = withLeftovers;
  WritePlayers(players);
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  WriteBackRoster(counter, GamePaths(kGameDir), roster);
  EXPECT_EQ(PlayerFileNow(),
            PlayerFile(players) + RecordBytes(roster.entry(3)));
  // The player file is the only one left, so the temporary file has become it or is gone.
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{kPlayerPath});

  // The next night finds that record instead of making another.
  Roster again;
  ASSERT_EQ(LoadRoster(counter, GamePaths(kGameDir), {}, &again), LoadOutcome::kLoaded);
  EXPECT_EQ(again.count(), 3u);
  EXPECT_EQ(again.holdingIndex(), 3u);
  EXPECT_FALSE(again.holdingAppended());
}

TEST_F(RosterTest, WriteBackCarriesTheRunsChanges) {
  WritePlayers({MakePlayer("Ann", 3, 100), MakePlayer("Rehabilitation")});
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  roster.entry(1).SetGold(40);
  WriteBackRoster(counter, GamePaths(kGameDir), roster);
  PlayerRecord renamed = MakePlayer("Rehabilitation");
  // Built by renaming, not by making a player X, because the expected bytes include the letters
  // left behind the new name.
  renamed.SetName("X");
  EXPECT_EQ(PlayerFileNow(), PlayerFile({MakePlayer("Ann", 3, 40), renamed}));
}

TEST_F(RosterTest, WriteBackKeepsThePermissionBits) {
  // The write-back puts a new file in place of the old one, so the old permission bits have to be
  // carried over to it.
  for (std::uint32_t mode : {0600u, 0640u, 0664u}) {
    WritePlayers({MakePlayer("Rehab")}, mode);
    ASSERT_EQ(Load(), LoadOutcome::kLoaded);
    WriteBackRoster(counter, GamePaths(kGameDir), roster);
    std::uint32_t after = 0;
    ASSERT_TRUE(memory.GetMode(kPlayerPath, &after).ok());
    EXPECT_EQ(after, mode);
  }
}

TEST_F(RosterTest, WriteBackStepsAroundAnExistingTemporaryName) {
  WritePlayers({MakePlayer("Rehab")});
  // Takes up a name of the kind the write-back uses for its temporary file. The write-back has to
  // pick another one and leave this content alone.
  memory.WriteFile("/game/player.dat.brackwen-0000", "someone else's");
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  WriteBackRoster(counter, GamePaths(kGameDir), roster);
  EXPECT_EQ(memory.ReadFile("/game/player.dat.brackwen-0000"), "someone else's");
  EXPECT_EQ(PlayerFileNow(), PlayerFile({MakePlayer("Rehab")}));
  EXPECT_EQ(memory.FilePaths().size(), 2u);
}

TEST_F(RosterTest, FailedWriteBackLeavesThePlayerFileAsItWas) {
  struct Case {
    const char* label;
    FileOperation kind;
    int nth;
    // Serves both as the error that is injected and as the code that WriteBackRoster must report.
    std::uint16_t code;
  };
  // Each `nth` counts operations of one kind in the order the write-back performs them, so adding
  // or moving a read, write or close there shifts these numbers. Failed reads come back as 100,
  // failed writes, flushes, cuts and closes as 101, and the others as 5.
  const Case cases[] = {
      {"the room's write", FileOperation::kWrite, 1, 101},
      {"the roster's write", FileOperation::kWrite, 2, 101},
      {"the night's flush", FileOperation::kSyncFileSystems, 1, 101},
      {"the cut to size", FileOperation::kTruncate, 1, 101},
      {"the old file's close", FileOperation::kClose, 1, 101},
      {"the re-read's close", FileOperation::kClose, 3, 101},
      {"the last look's close", FileOperation::kClose, 4, 101},
      {"the temporary's close", FileOperation::kClose, 5, 101},
      {"the re-read", FileOperation::kRead, 1, 100},
      {"the last look", FileOperation::kRead, 5, 100},
      {"the temporary's owner", FileOperation::kSetMode, 1, 5},
      {"creation", FileOperation::kCreateTemporary, 1, 5},
      {"rename", FileOperation::kRename, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FaultInjectionFileSystem fresh{memory};
    const std::vector<PlayerRecord> players = {
        MakePlayer("Ann", 1, 10), MakePlayer("Bo"), MakePlayer("Cy")};
    WritePlayers(players);
    ASSERT_EQ(LoadRoster(fresh, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
    // Makes the roster differ from the file, so a write that got through in spite of the failure
    // would be noticed.
    roster.entry(1).SetGold(5);
    // Set only after the load, so that the load's own reads and closes are neither counted nor
    // failed.
    fresh.SetPlan(FailNth(c.kind, c.nth, c.code));
    const RuntimeError e =
        ErrorOf([&] { WriteBackRoster(fresh, GamePaths(kGameDir), roster); });
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.site().segment, segment::kRoster);
    EXPECT_EQ(PlayerFileNow(), PlayerFile(players));
    // The temporary file must be cleaned up on each of these paths as well.
    EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{kPlayerPath});
  }
}

// The game changes the player file while the night's writes are flushed,
// after the merge: the file is looked at again before the rename, so the
// game's change stands beside tonight's.
TEST_F(RosterTest, AChangeByTheGameDuringTheFlushIsKept) {
  WritePlayers({MakePlayer("Ann", 1, 10), MakePlayer("Bo", 1, 20)});
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  roster.entry(1).SetGold(5);
  FaultInjectionFileSystem files{memory};
  FaultPlan plan;
  // Used as a hook, not to fail anything: it returns false each time. `done` limits the change to
  // the first flush; without it the flush after the rename would overwrite the new file and hide
  // the result.
  plan.failWhen = [&, done = false](const OperationRecord& op) mutable {
    if (op.operation == FileOperation::kSyncFileSystems && !done) {
      done = true;
      WritePlayers({MakePlayer("Ann", 1, 10), MakePlayer("Bo", 1, 77)});
    }
    return false;
  };
  files.SetPlan(plan);
  const WriteBackResult result = WriteBackRoster(files, GamePaths(kGameDir), roster);
  EXPECT_EQ(result.how, WriteBackHow::kMerged);
  // Ann has tonight's 5, Bo has the 77 written during the flush, and the created holding record
  // follows as the third.
  EXPECT_EQ(PlayerFileNow(), PlayerFile({MakePlayer("Ann", 1, 5), MakePlayer("Bo", 1, 77)}) +
                                 RecordBytes(roster.entry(3)));
}

// The second flush of the file systems is the one after the rename.
TEST_F(RosterTest, FlushFailureAfterTheRenameIsReportedAfterTheReplace) {
  WritePlayers({MakePlayer("Ann")});
  ASSERT_EQ(Load(), LoadOutcome::kLoaded);
  FaultInjectionFileSystem files{memory};
  files.SetPlan(FailNth(FileOperation::kSyncFileSystems, 2, dos_error::kWriteFault));
  const RuntimeError e =
      ErrorOf([&] { WriteBackRoster(files, GamePaths(kGameDir), roster); });
  // Here an error does not mean that the player file is unchanged: the rename has already
  // happened, and the error only says that it may not have reached the disk.
  EXPECT_EQ(e.code(), 101);
  // The new roster is in place; nothing is left beside it.
  EXPECT_EQ(PlayerFileNow(),
            PlayerFile({MakePlayer("Ann")}) + RecordBytes(roster.entry(2)));
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{kPlayerPath});
}

TEST_F(RosterTest, UpperCasePlayerFileIsReadAndReplacedUnderItsOwnName) {
  memory.WriteFile("/game/PLAYER.DAT", PlayerFile({MakePlayer("Rehab")}), 0640);
  // Lets the load find the file although GamePaths asks for it in lower case.
  DosNameFileSystem dos{memory};
  ASSERT_EQ(LoadRoster(dos, GamePaths(kGameDir), {}, &roster), LoadOutcome::kLoaded);
  roster.entry(1).SetGold(9);
  WriteBackRoster(dos, GamePaths(kGameDir), roster);
  // Replacing the file under the lower-case name would leave two files here.
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{"/game/PLAYER.DAT"});
  EXPECT_EQ(memory.ReadFile("/game/PLAYER.DAT"),
            PlayerFile({MakePlayer("Rehab", 1, 9)}));
  std::uint32_t mode = 0;
  ASSERT_TRUE(memory.GetMode("/game/PLAYER.DAT", &mode).ok());
  EXPECT_EQ(mode, 0640u);
}

// A file that hands out its bytes and then, after `readable` of them, fails.
class FailingAfterFile : public File {
 public:
  FailingAfterFile(std::string data, std::size_t readable)
      : data_(std::move(data)), readable_(readable) {}
  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    // The readable part ends at the limit or at the end of the data, whichever comes first.
    const std::size_t end = std::min(data_.size(), readable_);
    *got = std::min(n, end - position_);
    std::copy_n(data_.data() + position_, *got, static_cast<char*>(buffer));
    position_ += *got;
    // Fails in the same call that hands out the last readable bytes. With 10 bytes of data and a
    // limit of 4, a read of 6 gives 4 bytes and the error together. A read cut short by the true
    // end of the data is no failure.
    if (*got < n && readable_ < data_.size()) {
      return IoStatus::Error(dos_error::kReadFault, "bad sector");
    }
    return IoStatus::Ok();
  }
  IoStatus Write(std::string_view) override { return IoStatus::Ok(); }
  // Accepts the call without moving the position, so this file can only be read from front to
  // back.
  IoStatus Seek(std::uint64_t) override { return IoStatus::Ok(); }
  IoStatus Size(std::uint64_t* size) override {
    *size = data_.size();
    return IoStatus::Ok();
  }
  IoStatus Truncate(std::uint64_t) override { return IoStatus::Ok(); }
  IoStatus Sync() override { return IoStatus::Ok(); }
  IoStatus Close() override { return IoStatus::Ok(); }
  IoStatus Info(FileInfo* info) override {
    *info = FileInfo{};
    info->size = data_.size();
    return IoStatus::Ok();
  }
  IoStatus Append(std::string_view, std::uint64_t*, std::size_t*) override {
    return IoStatus::Ok();
  }
  IoStatus SetOwner(std::uint32_t, std::uint32_t) override { return IoStatus::Ok(); }
  IoStatus SetMode(std::uint32_t) override { return IoStatus::Ok(); }

 private:
  std::string data_;
  std::size_t readable_;
  std::size_t position_ = 0;
};

// However many records a read takes, the records before a failing read or
// a short end come out whole and the failure comes at the record it hit.
TEST(RecordReaderTest, HandsOutWholeRecordsThenTheFailure) {
  const std::size_t size = layout::kRecordSize;
  const std::string three = PlayerFile(NumberedPlayers(3));
  struct Case {
    const char* label;
    std::string data;
    std::size_t readable;
    std::size_t whole;      // records handed out
    const char* ending;     // "" for a clean end, else what the error says
  };
  // The second case holds two and a half records, so two come out before the "cut short" error. In
  // the third the limit lies 10 bytes into the second record, so one comes out.
  const Case cases[] = {
      {"three records", three, three.size(), 3, ""},
      {"half a record at the end", three.substr(0, 2 * size + size / 2),
       std::string::npos, 2, "cut short"},
      {"failure inside the second record", three, size + 10, 1, "bad sector"},
      {"failure at the first byte", three, 0, 0, "bad sector"},
      {"empty file", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    // The value 64 takes the whole file in one read. Then whole records and the error arrive
    // together, and the reader has to hand out the records before it reports the error.
    for (std::size_t perRead : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
      SCOPED_TRACE(testing::Message() << c.label << ", " << perRead << " per read");
      FailingAfterFile file(c.data, c.readable);
      RecordReader reader(file, "game/player.dat", Site{segment::kPolice, 0x21},
                          perRead);
      PlayerRecord record;
      std::size_t whole = 0;
      try {
        while (reader.Next(&record)) {
          EXPECT_EQ(record.name(), NumberedPlayers(3)[whole].name());
          ++whole;
        }
        // Reached only when Next returned false, which must not happen in a case that expects an
        // error.
        EXPECT_STREQ(c.ending, "");
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_EQ(e.site().offset, 0x21);
        EXPECT_NE(e.detail().find(c.ending), std::string::npos) << e.detail();
        // An empty `ending` is found in every text, so the search above alone would accept an
        // error where a clean end is expected.
        EXPECT_STRNE(c.ending, "");
      }
      EXPECT_EQ(whole, c.whole);
    }
  }
}

// However the reads come back (here 100 bytes at most each), no byte past
// the first `mostRecords` records is asked for.
TEST(RecordReaderTest, NeverReadsPastItsMostRecords) {
  class Trickle : public FailingAfterFile {
   public:
    using FailingAfterFile::FailingAfterFile;
    IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
      // Works with the size asked for, not the size delivered. A request past the third record is
      // noticed even though it gets 100 bytes at most.
      reach = std::max(reach, at + n);  // the last byte this read may take
      const IoStatus status = FailingAfterFile::Read(buffer, std::min<std::size_t>(n, 100), got);
      at += *got;
      return status;
    }
    std::size_t at = 0;
    std::size_t reach = 0;
  };
  for (std::size_t perRead : {std::size_t{1}, std::size_t{2}, std::size_t{150}}) {
    SCOPED_TRACE(perRead);
    const std::string five = PlayerFile(NumberedPlayers(5));
    Trickle file(five, five.size());
    // Allows 3 of the 5 records. With 2 per read the second round must ask for one record only,
    // and with 150 per read the first must be cut to three.
    RecordReader reader(file, "game/player.dat", Site{segment::kRoster, 3}, perRead, 3);
    PlayerRecord record;
    std::size_t whole = 0;
    while (reader.Next(&record)) ++whole;
    EXPECT_EQ(whole, 3u);
    // Equality also shows that the reader asks right up to the end of the third record.
    EXPECT_EQ(file.reach, 3 * layout::kRecordSize);
  }
}

TEST(PlayerNumberTest, IsTheIndexLessOne) {
  // Entries count from 1 and player numbers from 0. The result is decimal text without padding.
  EXPECT_EQ(PlayerNumber(1), "0");
  EXPECT_EQ(PlayerNumber(13), "12");
  EXPECT_EQ(PlayerNumber(150), "149");
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// The write-back on the machine's own disk: rename, permission bits under
// any umask, and nothing left beside the player file.
TEST(RosterOnDiskTest, WriteBackReplacesThePlayerFileInPlace) {
  namespace fs = std::filesystem;
  const test_support::ScratchWorld scratch("brackwen-roster");
  // The closing slash is needed as in kGameDir, since GamePaths gets the directory in that form.
  const std::string gameDir = scratch.root().string() + "/";
  const std::string original =
      PlayerFile({MakePlayer("Ann", 2, 50), MakePlayer("Bo")});
  scratch.Put("player.dat", original);
  // Set explicitly, because the mode of a newly written file depends on the umask of whoever runs
  // the test.
  fs::permissions(scratch.Path("player.dat"), fs::perms(0640));

  PosixFileSystem disk;
  Roster roster;
  ASSERT_EQ(LoadRoster(disk, GamePaths(gameDir), {}, &roster), LoadOutcome::kLoaded);
  WriteBackRoster(disk, GamePaths(gameDir), roster);

  const std::string after = scratch.Get("player.dat");
  // Neither player is a holding record, so the created one is entry 3 and stands behind the
  // untouched bytes of the first two.
  EXPECT_EQ(after, original + RecordBytes(roster.entry(3)));
  EXPECT_EQ(static_cast<unsigned>(fs::status(scratch.Path("player.dat")).permissions()),
            0640u);
  // Counts the files in the scratch directory: a temporary file left behind would make it 2.
  const std::size_t entries = scratch.Files().size();
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace brackwen
