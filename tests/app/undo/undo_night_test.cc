// --undo: a night and its undo leave every game file as it was, but for
// what the game changed meanwhile; --undo -n changes nothing; --history
// lists the nights.
#include "app/undo/undo_night.h"

#include <gtest/gtest.h>

#include <optional>

#include <functional>

#include "app/night/night_journal.h"
#include "app/door/program.h"
#include "support/busy_night.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/player_logs_on.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::RecordBuilder;
using test_support::Snapshot;
using Tree = std::map<std::string, std::string>;

// A rich night: the news, Roswen's arrest, a shop raid with mail for all,
// fines, an inn warning, a holding record made tonight, and an end-of-file
// mark to cut.
Settings RichSettings() {
  return test_support::BusyNight().Raid(2).Fines(100, 5000).Arrest(3).settings();
}

void MakeTown(NightWorld& world) {
  world.SetPlayers(test_support::BusyTown(3));
  world.SetNews("old news\r\n\x1a");
  world.files.WriteFile("game/mail1.dat", "`2  An old letter for Bob\r\n");
}

// The game's files and Roswen's: what an undo must give back.
Tree GameFiles(const NightWorld& world) {
  Tree tree = Snapshot(world.files);
  for (const char* own : {"coptime.dat", "brackwen.lock", kJournalFileName}) tree.erase(own);
  return tree;
}

std::string WithGold(const std::string& players, std::size_t index, std::int32_t gold) {
  std::vector<PlayerRecord> records = WholeRecords(players);
  records[index - 1].SetGold(gold);
  return test_support::PlayerFile(records);
}

struct HostChange {
  const char* name;
  // What the game does between the night and the undo.
  std::function<void(NightWorld&)> change;
  // The same change on the files as they were before the night.
  std::function<void(Tree&)> expect;
  int exitCode = 0;
  const char* says = "";
};

std::vector<HostChange> HostChanges() {
  return {
      {"Nothing", [](NightWorld&) {}, [](Tree&) {}},
      {"NewsLineAfterTheNight",
       [](NightWorld& w) {
         w.files.WriteFile("game/lognow.txt", w.File("game/lognow.txt") + "`2  Eve slew a dragon\r\n");
       },
       // The mark the night cut stays out: a line follows it.
       [](Tree& t) { t["game/lognow.txt"] = "old news\r\n`2  Eve slew a dragon\r\n"; }},
      {"MailAppendedToANewFile",
       [](NightWorld& w) {
         w.files.WriteFile("game/mail0.dat", w.File("game/mail0.dat") + "`2  Hi Ann\r\n");
       },
       [](Tree& t) { t["game/mail0.dat"] = "`2  Hi Ann\r\n"; }},
      {"MailReadAndDeleted", [](NightWorld& w) { w.files.Delete("game/mail1.dat"); },
       [](Tree& t) { t.erase("game/mail1.dat"); }, 0, "game/mail1.dat: already read"},
      {"GoldSpentByAPlayer",
       [](NightWorld& w) {
         const auto players = WholeRecords(w.File("game/player.dat"));
         w.files.WriteFile("game/player.dat",
                           WithGold(w.File("game/player.dat"), 2, players[1].gold() - 30));
       },
       [](Tree& t) { t["game/player.dat"] = WithGold(t["game/player.dat"], 2, 20); }},
      {"PlayerRenamed",
       [](NightWorld& w) {
         std::vector<PlayerRecord> records = WholeRecords(w.File("game/player.dat"));
         records[2].SetName("Cyd");
         w.files.WriteFile("game/player.dat", test_support::PlayerFile(records));
       },
       nullptr, 80, "entry 3 \"Cid\" is gone or renamed"},
  };
}

class UndoHostChangeTest : public testing::TestWithParam<HostChange> {};

TEST_P(UndoHostChangeTest, GivesBackTheFilesButForTheGamesChanges) {
  const HostChange& c = GetParam();
  NightWorld world(RichSettings());
  MakeTown(world);
  Tree expected = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  ASSERT_NE(GameFiles(world), expected);
  c.change(world);
  world.console.out.clear();
  const int code = world.Run({"--undo"});
  EXPECT_EQ(code, c.exitCode) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find(c.says), std::string::npos) << world.console.out;
  EXPECT_NE(world.console.out.find("Taking back the night of 2024-01-10"), std::string::npos);
  if (c.expect) {
    c.expect(expected);
    EXPECT_EQ(GameFiles(world), expected) << world.console.out;
  } else {
    // Only what could be taken back: Cid keeps the night's fine.
    EXPECT_NE(world.console.out.find("Left as it is"), std::string::npos) << world.console.out;
    EXPECT_EQ(WholeRecords(world.File("game/player.dat"))[0].gold(), 100);
  }
  // The night is taken back: a second --undo finds nothing.
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0);
  EXPECT_NE(world.console.out.find("No night to take back"), std::string::npos)
      << world.console.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoHostChangeTest, testing::ValuesIn(HostChanges()),
                         [](const auto& info) { return std::string(info.param.name); });

// The game spends gold at a flush of the night's: at the second, after the
// player file's records were made durable for the first time, the
// write-back merges again and journals a second set of records. The undo
// takes the night back whole, keeping the game's change.
class GameWriteAtFlushTest : public testing::TestWithParam<int> {};

TEST_P(GameWriteAtFlushTest, TheUndoKeepsTheGamesChangeAndTakesBackTheRest) {
  const int atFlush = GetParam();
  NightWorld world(RichSettings());
  MakeTown(world);
  Tree expected = GameFiles(world);
  FaultInjectionFileSystem files{world.files};
  FaultPlan plan;
  plan.failWhen = [&, flushes = 0](const OperationRecord& op) mutable {
    if (op.operation == FileOperation::kSyncFileSystems && ++flushes == atFlush) {
      const std::string now = world.File("game/player.dat");
      world.files.WriteFile("game/player.dat", WithGold(now, 2, WholeRecords(now)[1].gold() - 30));
    }
    return false;
  };
  files.SetPlan(plan);
  Platform platform{files, world.console, world.clock, world.process};
  ASSERT_EQ(RunProgram(platform, {"--seed=3", "MAINT"}), 0) << world.console.err;
  ASSERT_NE(GameFiles(world), expected);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
  expected["game/player.dat"] = WithGold(expected["game/player.dat"], 2, 20);
  EXPECT_EQ(GameFiles(world), expected) << world.console.out;
}

INSTANTIATE_TEST_SUITE_P(Flushes, GameWriteAtFlushTest, testing::Values(1, 2, 3),
                         [](const auto& info) {
                           return "AtFlush" + std::to_string(info.param);
                         });

TEST(UndoTest, TwoNightsAndTwoUndos) {
  NightWorld world(RichSettings());
  MakeTown(world);
  const Tree first = GameFiles(world);
  world.process.now = 1704859200;  // 2024-01-10 04:00:00 UTC
  ASSERT_EQ(world.Run({"--seed=3"}), 0);
  const Tree second = GameFiles(world);
  world.clock.date = CalendarDate{2024, 1, 11};
  world.process.now = 1704945605;
  ASSERT_EQ(world.Run({"--seed=4"}), 0);
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_EQ(GameFiles(world), second);
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_EQ(GameFiles(world), first);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--history"}), 0);
  EXPECT_EQ(world.console.out,
            "night 1  2024-01-10 04:00:00 +0000  seed 3  args --seed=3  visit yes  fines 46770  "
            "compensation 3528  mails 4  ended written-back (exit 0)  undone yes\n"
            "night 2  2024-01-11 04:00:05 +0000  seed 4  args --seed=4  visit yes  fines 25870  "
            "compensation 3528  mails 4  ended written-back (exit 0)  undone yes\n");
}

TEST(UndoTest, ANightThatFailedHalfWayIsTakenBackAndMayBePlayedAgain) {
  NightWorld world(RichSettings());
  MakeTown(world);
  const Tree before = GameFiles(world);
  // Bob's mail cannot be written: the night, worked out whole, stops while
  // it applies, after the news and Ann's mail.
  FaultInjectionFileSystem faulty(world.files);
  FaultPlan plan;
  plan.failWhen = [](const OperationRecord& op) {
    return op.operation == FileOperation::kAppend && op.path == "game/mail2.dat";
  };
  faulty.SetPlan(plan);
  Platform platform{faulty, world.console, world.clock, world.process};
  ASSERT_NE(RunProgram(platform, {"--seed=3"}), 0);
  ASSERT_NE(GameFiles(world), before);
  EXPECT_EQ(world.Run({"--force", "--seed=3"}), 69);
  auto forceRefused = [&world] {
    world.console.out.clear();
    world.console.err.clear();
    world.Run({"--check", "--force"});
    return (world.console.out + world.console.err).find("--force refused") != std::string::npos;
  };
  EXPECT_TRUE(forceRefused());
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
  EXPECT_EQ(GameFiles(world), before);
  // --check agrees, and --force plays the day again, whole this time.
  EXPECT_FALSE(forceRefused()) << world.console.out;
  world.console.err.clear();
  EXPECT_EQ(world.Run({"--force", "--seed=3"}), 0) << world.console.err;
}

// Found while the night is worked out: nothing of the game's is written,
// and --force may play the day again.
TEST(UndoTest, ANightThatFailedBeforeItWroteLeavesNothingToTakeBack) {
  NightWorld world(RichSettings());
  MakeTown(world);
  world.files.MakeDirectory("game/mail2.dat");
  const Tree before = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3"}), 5);
  EXPECT_EQ(GameFiles(world), before);
  EXPECT_NE(world.console.err.find("every game file is as it was"), std::string::npos)
      << world.console.err;
  world.console.err.clear();
  EXPECT_EQ(world.Run({"--force", "--seed=3"}), 5) << world.console.err;
  EXPECT_EQ(GameFiles(world), before);
}

TEST(UndoTest, APreviewChangesNothingAndAPlayerOnlineStopsTheUndo) {
  NightWorld world(RichSettings());
  MakeTown(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0);
  const Tree night = Snapshot(world.files);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo", "-n"}), 0);
  EXPECT_EQ(Snapshot(world.files), night);
  EXPECT_NE(world.console.out.find("Would take back the night of 2024-01-10"),
            std::string::npos)
      << world.console.out;
  EXPECT_NE(world.console.out.find("game/mail0.dat: the night made it and it holds nothing "
                                   "else: would be removed"),
            std::string::npos)
      << world.console.out;

  std::vector<PlayerRecord> records = WholeRecords(world.File("game/player.dat"));
  records[0].SetOnlineFlag(1);
  world.files.WriteFile("game/player.dat", test_support::PlayerFile(records));
  const Tree online = Snapshot(world.files);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 83);
  EXPECT_EQ(world.console.out, "A player's on-line!!!\n");
  EXPECT_EQ(Snapshot(world.files), online);
}

// Counts the openings of brackwen.cfg.
class SettingsReads : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    if (path == kSettingsFileName) ++reads;
    return FileSystemWrapper::Open(path, mode, file);
  }
  int reads = 0;
};

// The preview's locks read brackwen.cfg to find the game directory; the
// undo takes the settings from them instead of reading the file again.
TEST(UndoTest, ReadsBrackwenCfgOnce) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--undo", "-n"}, std::vector<std::string>{"--undo"}}) {
    SCOPED_TRACE(args.size());
    NightWorld world(RichSettings());
    MakeTown(world);
    ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0);
    SettingsReads files(world.files);
    Platform platform{files, world.console, world.clock, world.process};
    EXPECT_EQ(RunProgram(platform, args), 0) << world.console.out;
    EXPECT_EQ(files.reads, 1);
  }
}

// A holding record the night renamed, and paid compensation under its new
// name, gets its gold and its old name back.
TEST(UndoTest, ARenamedHoldingRecordGetsItsGoldAndNameBack) {
  NightWorld world(RichSettings());
  world.SetPlayers({RecordBuilder("Ann").Level(3).Gold(100).Build(),
                    RecordBuilder("Rehabilitation").Level(12).Gold(7).Build()});
  const Tree before = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3"}), 0);
  ASSERT_EQ(WholeRecords(world.File("game/player.dat"))[1].name(), "X");
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_EQ(GameFiles(world), before) << world.console.out;
}

// Records planted in the journal reach no file a night does not write:
// the undo opens only paths it builds from gameDir and the names it
// knows, the directory byte for byte.
TEST(UndoTest, TouchesOnlyTheFilesANightWrites) {
  NightWorld world(RichSettings());
  MakeTown(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0);
  const std::string secret = "root:x:0:0\n";
  // Beside the mail files' names, but none of them; a game directory
  // spelt in another case (a directory the game's user may make, with a
  // link to a root file in it), or by another way to the same place.
  const char* const texts[] = {"secret.txt",     "game/mail0.txt",  "game/mail1234.dat",
                               "game/mail.dat",  "game/mail1x.dat", "game/mail01.dat",
                               "GAME/mail1.dat", "Game/lognow.txt", "game/x/mail1.dat"};
  const char* const roswens[] = {"GAME/marrage.dat", "Game/marry.dat", "game/marry.dat",
                                 "marrage.dat"};
  // Other spellings of the night's own files: listed, never followed.
  const char* const aliases[] = {"./game/mail1.dat", "game//lognow.txt", "./marry.dat"};
  std::string journal = world.File(kJournalFileName);
  auto plantText = [&](const char* path) {
    journal += RecordLine(CreateRecord{path}) +
               RecordLine(AppendRecord{path, 0, secret.size(), Crc32(secret)}) +
               RecordLine(AppendedRecord{path, 0, secret.size()});
  };
  for (const char* path : texts) {
    world.files.WriteFile(path, secret);
    plantText(path);
  }
  for (const char* path : roswens) {
    world.files.WriteFile(path, secret);
    journal += RecordLine(ReplaceRecord{path, secret.size(), Crc32(secret), "uid0::0:0\n",
                                        std::nullopt});
  }
  for (const char* path : aliases) plantText(path);
  journal += RecordLine(ReplaceRecord{"../outside", 1, 0, "x", std::nullopt});
  world.files.WriteFile(kJournalFileName, journal);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 80);  // a partial undo
  for (const char* path : texts) EXPECT_EQ(world.File(path), secret) << path;
  for (const char* path : roswens) EXPECT_EQ(world.File(path), secret) << path;
  for (const char* path : {"secret.txt", "GAME/marrage.dat", "./game/mail1.dat", "./marry.dat"}) {
    EXPECT_NE(world.console.out.find(std::string(path) + ": not one of the files a night writes"),
              std::string::npos)
        << path << "\n" << world.console.out;
  }
  // The night's own files are taken back all the same.
  EXPECT_EQ(world.File("game/mail0.dat"), "<missing>") << world.console.out;
  EXPECT_EQ(world.File("marry.dat"), "<missing>") << world.console.out;
}

// The game's files under another letter case are the night's own: its
// undo takes them back under the names the night found.
TEST(UndoTest, TakesBackTheGamesFilesUnderAnyLetterCase) {
  NightWorld world(RichSettings());
  world.SetPlayers(test_support::BusyTown(3));
  world.files.Rename("game/player.dat", "game/PLAYER.DAT");
  world.files.Delete("game/lognow.txt");
  world.files.WriteFile("game/LogNow.Txt", "old news\r\n\x1a");
  world.files.WriteFile("game/MAIL1.DAT", "`2  An old letter for Bob\r\n");
  const Tree before = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  ASSERT_NE(GameFiles(world), before);
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_EQ(GameFiles(world), before) << world.console.out;
}

struct JournalOwnerCase {
  const char* name;
  std::uint32_t owner;
  std::uint32_t mode;
  int exitCode;
  const char* says;
};

// A journal someone else could have written is not followed: it names
// the files a root undo writes.
class JournalOwnerTest : public testing::TestWithParam<JournalOwnerCase> {};

TEST_P(JournalOwnerTest, AnUndoTrustsOnlyTheNightUsersOwnJournal) {
  const JournalOwnerCase& c = GetParam();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--undo", "-n"}, std::vector<std::string>{"--undo"}}) {
    SCOPED_TRACE(args.size());
    NightWorld world(RichSettings());
    MakeTown(world);
    ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0);
    world.files.SetMode(kJournalFileName, c.mode);
    world.files.SetOwnership(kJournalFileName, c.owner, 1000);
    const Tree night = GameFiles(world);
    world.console.err.clear();
    EXPECT_EQ(world.Run(args), c.exitCode) << world.console.out << world.console.err;
    EXPECT_NE(world.console.err.find(c.says), std::string::npos) << world.console.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(GameFiles(world), night);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalOwnerTest,
    testing::Values(JournalOwnerCase{"TheNightUsersAlone", 1000, 0600, 0, ""},
                    JournalOwnerCase{"ReadableByOthers", 1000, 0644, 0, ""},
                    JournalOwnerCase{"WritableByTheGroup", 1000, 0660, 82,
                                     "others may write it (mode 0660)"},
                    JournalOwnerCase{"WritableByAll", 1000, 0606, 82, "others may write it"},
                    JournalOwnerCase{"AnotherUsers", 1001, 0600, 82,
                                     "it belongs to user 1001, not to the night's user 1000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The journal is the night's user's alone, whatever the player file's
// mode or an older journal's.
TEST(UndoTest, ANightLeavesTheJournalItsUsersAlone) {
  NightWorld world(RichSettings());
  MakeTown(world);
  world.files.SetMode("game/player.dat", 0664);
  world.files.WriteFile(kJournalFileName, RecordLine(FormatRecord{kJournalVersion}));
  world.files.SetMode(kJournalFileName, 0666);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  EXPECT_EQ(world.files.InfoOf(kJournalFileName)->mode, 0600u);
}

struct NotItsFilesCase {
  const char* name;
  // After the night: puts the world where the journal is no longer its story.
  std::function<void(NightWorld&, const Tree& beforeNight)> arrange;
};

// A journal whose night the files no longer hold (taken back already, or
// put back from a backup) changes no byte: no gold is given back twice.
class NotItsFilesTest : public testing::TestWithParam<NotItsFilesCase> {};

TEST_P(NotItsFilesTest, ChangesNoByte) {
  NightWorld world(RichSettings());
  MakeTown(world);
  const Tree before = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  GetParam().arrange(world, before);
  ASSERT_EQ(GameFiles(world), before);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 80) << world.console.out << world.console.err;
  EXPECT_EQ(GameFiles(world), before) << world.console.out;
  EXPECT_NE(world.console.out.find("game/player.dat: as it was before the night"),
            std::string::npos)
      << world.console.out;
  EXPECT_EQ(world.console.out.find("gold given back"), std::string::npos) << world.console.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotItsFilesTest,
    testing::Values(
        NotItsFilesCase{"TheJournalCopiedBackAfterItsUndo",
                        [](NightWorld& w, const Tree&) {
                          const std::string copy = w.File(kJournalFileName);
                          ASSERT_EQ(w.Run({"--undo"}), 0) << w.console.out;
                          w.files.WriteFile(kJournalFileName, copy);
                          w.files.SetMode(kJournalFileName, 0600);
                        }},
        NotItsFilesCase{"TheGamesFilesPutBackFromABackup",
                        [](NightWorld& w, const Tree& before) {
                          for (const auto& [path, bytes] : GameFiles(w)) {
                            if (before.count(path) == 0) w.files.Delete(path);
                          }
                          for (const auto& [path, bytes] : before) w.files.WriteFile(path, bytes);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UndoTest, AWriteBackInPlaceIsReversedToo) {
  NightWorld world(RichSettings());
  MakeTown(world);
  const Tree before = GameFiles(world);
  // A player logs on while the night sends its mail; the undo reverses
  // the write-back made in place once he is gone.
  test_support::PlayerLogsOn game(world.files, 1);
  Platform platform{game, world.console, world.clock, world.process};
  ASSERT_EQ(RunProgram(platform, {"--seed=3", "MAINT"}), 0) << world.console.err;
  const std::string journal = world.File(kJournalFileName);
  ASSERT_NE(journal.find("\npatched game/player.dat"), std::string::npos) << journal;
  ASSERT_NE(WholeRecords(world.File("game/player.dat"))[2].gold(), 9000);
  test_support::PlayerLogsOn::SetOnline(world.files, 1, 0);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_EQ(GameFiles(world), before) << world.console.out;
}

}  // namespace
}  // namespace brackwen
