// The journal at the seam: what a night writes is in it, in lines that
// check, with the player file's mode; it keeps the last nights.
#include "app/night/night_journal.h"

#include <gtest/gtest.h>

#include "app/door/program.h"
#include "app/night/night_game.h"
#include "platform/replace_file.h"
#include "support/busy_night.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/player_logs_on.h"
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

// Once the settings name it, the player file is that path (but for its
// name's letter case), not any file whose name ends the same.
TEST(NightJournalTest, KnowsThePlayerFileByItsPath) {
  MemoryFileSystem files;
  JournalRecorder recorder(files, CalendarDate{2024, 1, 10}, 0, std::nullopt, {});
  EXPECT_TRUE(recorder.IsPlayerFile("game/player.dat"));
  struct Case {
    const char* playerFile;
    const char* path;
    bool players;
  };
  for (const Case& c : {Case{"game/player.dat", "game/player.dat", true},
                        Case{"game/player.dat", "game/PLAYER.DAT", true},
                        Case{"game/player.dat", "other/player.dat", false},
                        Case{"game/player.dat", "Game/player.dat", false},
                        Case{"gameplayer.dat", "gameplayer.dat", true},
                        Case{"gameplayer.dat", "gamePLAYER.dat", true},
                        Case{"gameplayer.dat", "player.dat", false},
                        Case{"/srv/game/player.dat", "/srv/game/player.dat", true}}) {
    recorder.KnowPlayerFile(c.playerFile);
    EXPECT_EQ(recorder.IsPlayerFile(c.path), c.players) << c.playerFile << " " << c.path;
  }
}

// A write-back in place (a player logged on) ends by naming the file its
// writes went into, its size and its names: no rename tells an undo which
// file that was.
TEST(NightJournalTest, AWriteInPlaceNamesTheFileItWentInto) {
  NightWorld world(RaidSettings());
  MakeTown(world);
  test_support::PlayerLogsOn game(world.files, 0);
  Platform platform{game, world.console, world.clock, world.process};
  ASSERT_EQ(RunProgram(platform, {"--seed=3", "MAINT"}), 0) << world.console.err;
  const JournalContents journal = ParseJournal(world.File(kJournalFileName));
  ASSERT_EQ(journal.nights.size(), 1u);
  const std::vector<JournalRecord>& records = journal.nights[0].records;
  std::size_t lastPatched = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (std::holds_alternative<PatchedRecord>(records[k])) lastPatched = k;
  }
  ASSERT_NE(lastPatched, 0u);
  std::optional<GameRecord> named;
  for (std::size_t k = lastPatched + 1; k < records.size() && !named; ++k) {
    if (const auto* r = std::get_if<GameRecord>(&records[k]); r && r->players) named = *r;
  }
  ASSERT_TRUE(named) << world.File(kJournalFileName);
  FileIdentity players;
  ASSERT_TRUE(world.files.Identify("game/player.dat", &players).ok());
  EXPECT_EQ(*named->players, players);
  // With what it holds then, for the proof of the records' places.
  const std::string bytes = world.File("game/player.dat");
  EXPECT_EQ(named->size, std::optional<std::uint64_t>(bytes.size()));
  EXPECT_EQ(named->names, std::optional<std::uint32_t>(NamesSumOf(bytes)));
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
  // The gold of each entry, with a sum of its names' 72 bytes as the night
  // left them, and the holding record made tonight.
  const std::string players = world.File("game/player.dat");
  EXPECT_EQ(OfKind<GoldRecord>(night),
            (std::vector<GoldRecord>{{1, 54, "Ann", Crc32(players.substr(0, 72))},
                                     {2, -40018, "Cid", Crc32(players.substr(236, 72))}}));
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

// The journal's writes of a night that mails each of `players` players
// and the holding record, and what its block says of the mail files.
struct MailedNight {
  int journalWrites = 0;
  std::vector<AppendedRecord> mailAppended;
};

MailedNight MailEveryone(std::size_t players) {
  Settings settings = test_support::QuietVisitSettings();
  settings.shopRaidOdds = 1;
  settings.compensationRate = 2;
  NightWorld world(settings);
  world.SetPlayers(test_support::NumberedPlayers(players));
  world.SetNews("old news\r\n");
  world.files.WriteFile("game/mail1.dat", "old mail\r\n");
  FaultInjectionFileSystem watched(world.files);
  Platform platform{watched, world.console, world.clock, world.process};
  EXPECT_EQ(RunProgram(platform, {"--seed=0", "MAINT"}), 0) << world.console.err;
  MailedNight night;
  for (const OperationRecord& op : watched.operations()) {
    if (op.operation == FileOperation::kWrite && op.path == kJournalFileName) ++night.journalWrites;
  }
  const JournalContents journal = ParseJournal(world.File(kJournalFileName));
  EXPECT_EQ(journal.nights.size(), 1u);
  if (journal.nights.empty()) return night;
  for (const AppendedRecord& record : OfKind<AppendedRecord>(journal.nights[0])) {
    if (record.path.rfind("game/mail", 0) == 0) night.mailAppended.push_back(record);
  }
  return night;
}

// Where each mail went is journaled for the whole night at once: a night
// of more mailed players writes the journal no more often, and still
// says of each mail file where its lines went.
TEST(NightJournalTest, WhereTheMailsWentCostsOneJournalWriteForAll) {
  const MailedNight few = MailEveryone(2);
  const MailedNight many = MailEveryone(7);
  EXPECT_GT(few.journalWrites, 0);
  EXPECT_EQ(many.journalWrites, few.journalWrites);
  // mail0 for the holding record and one for each player.
  ASSERT_EQ(many.mailAppended.size(), 8u);
  for (const AppendedRecord& record : many.mailAppended) {
    // mail1.dat held a line already; every other file was made tonight.
    const std::uint64_t at = record.path == "game/mail1.dat" ? 10u : 0u;
    EXPECT_EQ(record.at, at) << record.path;
    EXPECT_GT(record.length, 0u) << record.path;
  }
}

// Earlier nights as a journal: each that `wrote` cut 90 KB of the news,
// the others only played their stamp.
std::string EarlierNights(const std::vector<bool>& wrote) {
  std::vector<JournalNight> nights;
  for (std::size_t k = 0; k < wrote.size(); ++k) {
    JournalNight night{NightRecord{k + 1, "202401" + std::string(k < 9 ? "0" : "") +
                                              std::to_string(k + 1),
                                   1797000000 + static_cast<std::int64_t>(k), 1, {"MAINT"}},
                       {},
                       {}};
    if (wrote[k]) night.records.push_back(CutRecord{"game/lognow.txt", 0, std::string(90000, 'x')});
    night.records.push_back(EndRecord{"written-back", 0, wrote[k], 0, 0});
    nights.push_back(std::move(night));
  }
  return JournalText(nights);
}

TEST(NightJournalTest, AddsItsBlockBehindTheOthers) {
  NightWorld world(RaidSettings());
  MakeTown(world);
  for (int day = 1; day <= 12; ++day) {
    world.clock.date = CalendarDate{2024, 2, day};
    const std::string before = world.files.Stat(kJournalFileName) == EntryKind::kFile ? world.File(kJournalFileName) : std::string();
    ASSERT_EQ(world.Run({"--seed=" + std::to_string(day)}), 0) << world.console.err;
    const std::string after = world.File(kJournalFileName);
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "night " << day << " rewrote it";
  }
  const JournalContents journal = ParseJournal(world.File(kJournalFileName));
  EXPECT_TRUE(journal.damaged.empty());
  ASSERT_EQ(journal.nights.size(), 12u);
  EXPECT_EQ(journal.nights.back().header.id, 12u);
  EXPECT_EQ(journal.nights.back().header.day, "20240212");
}

TEST(NightJournalTest, PastItsSizeKeepsTheLastTenNightsThatWrote) {
  NightWorld world(RaidSettings());
  MakeTown(world);
  // Thirteen nights of 90 KB and less, the eighth one without a write.
  std::vector<bool> wrote(13, true);
  wrote[7] = false;
  world.files.WriteFile(kJournalFileName, EarlierNights(wrote));
  ASSERT_GT(world.File(kJournalFileName).size(), kJournalTrimSize);
  world.clock.date = CalendarDate{2024, 2, 1};
  ASSERT_EQ(world.Run({"--seed=1"}), 0) << world.console.err;
  const std::string trimmed = world.File(kJournalFileName);
  std::vector<JournalNight> nights = ParseJournal(trimmed).nights;
  // The ten that wrote (3 to 13) and the one between them that did not.
  ASSERT_EQ(nights.size(), 12u);
  EXPECT_EQ(nights.front().header.id, 3u);
  EXPECT_EQ(nights[5].header.id, 8u);
  EXPECT_EQ(nights.back().header.id, 14u);
  EXPECT_EQ(world.files.Stat(TemporaryNameOf(kJournalFileName)), EntryKind::kMissing);
  // Under the size again: the next night adds behind.
  world.clock.date = CalendarDate{2024, 2, 2};
  ASSERT_EQ(world.Run({"--seed=2"}), 0) << world.console.err;
  const std::string after = world.File(kJournalFileName);
  EXPECT_EQ(after.compare(0, trimmed.size(), trimmed), 0);
  nights = ParseJournal(after).nights;
  ASSERT_EQ(nights.size(), 13u);
  EXPECT_EQ(nights.back().header.id, 15u);
}

}  // namespace
}  // namespace brackwen
