// Whole nights, in process, on the in-memory file system: each way a run
// can end, with its console text, exit code and files.
#include "app/night/run_night.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "app/door/program.h"
#include "journal/journal_file.h"
#include "messages/game_files.h"
#include "platform/replace_file.h"
#include "support/case_name.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/town_texts.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NightWorld;
using test_support::PlayerFile;
using test_support::RecordBuilder;
using test_support::Snapshot;

const std::string kVisitNews = test_support::News(test_support::kVisitNews);

TEST(RunNightTest, VisitNightAppendsVisitAndCreatesHoldingRecord) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 4)});
  world.SetNews("old news\r\n");
  ASSERT_EQ(world.Run({"--seed=0", "MAINT"}), 0) << world.console.out;
  EXPECT_EQ(world.File("game/lognow.txt"), "old news\r\n" + kVisitNews);
  const auto players = world.Players();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].bytes(), MakePlayer("Ann", 3).bytes());
  EXPECT_EQ(players[2].name(), "X");
  EXPECT_EQ(players[2].altName(), "Rehab");
  EXPECT_EQ(players[2].level(), 12);
  EXPECT_EQ(world.File("coptime.dat"), "2035\r\n20240110\r\nfinished\r\n");
  EXPECT_NE(world.console.out.find("Working on: Bob"), std::string::npos);
  // The created holding record stays out of tonight's pass.
  EXPECT_EQ(world.console.out.find("Working on: X"), std::string::npos);
}

TEST(RunNightTest, NextNightFindsTheCreatedHoldingRecordAgain) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const std::string afterFirst = world.File("game/player.dat");
  world.clock.date = CalendarDate{2024, 1, 11};
  ASSERT_EQ(world.Run({"--seed=0"}), 0) << world.console.out;
  EXPECT_EQ(world.File("game/player.dat"), afterFirst);
  EXPECT_EQ(world.File("game/lognow.txt"), kVisitNews + kVisitNews);
  // Found in the file, the holding record is visited like any entry.
  EXPECT_NE(world.console.out.find("Working on: X"), std::string::npos);
}

TEST(RunNightTest, SecondRunOnTheSameDayIsRefusedAndChangesNothing) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const auto before = Snapshot(world.files);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--seed=0"}), 0);
  EXPECT_EQ(world.console.out,
            "You've already run maintenance today!\n"
            "To run it again (today) delete \"COPTIME.DAT\"\n");
  EXPECT_EQ(world.console.err,
            "brackwen: today's run has been made, as /coptime.dat says; --force plays "
            "the night again (deleting the stamp instead would also let a night that "
            "stopped half-way be played twice, which --force refuses)\n");
  EXPECT_EQ(Snapshot(world.files), before);
}

struct ForcedRun {
  const char* what;
  std::string stampToday;  // coptime.dat as today's earlier run left it
  int exitCode;
  bool played;
  std::vector<std::string> errHolds;
  // How the journal's block of today's earlier run ended; none: no journal.
  std::optional<EndRecord> journalEnd = std::nullopt;
};

// A journal whose one block is today's earlier night, ended as `end` says.
std::string JournalOfToday(const EndRecord& end) {
  return JournalText({JournalNight{NightRecord{1, "20240110", 1704880000, 0, {}}, {end}, {}}});
}

class ForceTest : public testing::TestWithParam<ForcedRun> {};

// --force plays today's night again unless today's night stopped while it
// was writing the game's files; then it refuses and changes nothing.
TEST_P(ForceTest, PlaysAgainOnlyOverANightThatWroteNothingOrFinished) {
  const ForcedRun& c = GetParam();
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  world.files.WriteFile("coptime.dat", c.stampToday);
  if (c.journalEnd) world.files.WriteFile("brackwen.journal", JournalOfToday(*c.journalEnd));
  const auto before = Snapshot(world.files);
  for (const char* force : {"--force", "-f"}) {
    SCOPED_TRACE(std::string(c.what) + ", " + force);
    world.console.err.clear();
    EXPECT_EQ(world.Run({force, "--seed=0"}), c.exitCode) << world.console.out;
    for (const std::string& words : c.errHolds) {
      EXPECT_NE(world.console.err.find(words), std::string::npos) << world.console.err;
    }
    if (c.played) {
      EXPECT_EQ(world.File("game/lognow.txt"), kVisitNews);
      EXPECT_EQ(world.File("coptime.dat"), "2035\r\n20240110\r\nfinished\r\n");
    } else {
      EXPECT_EQ(world.console.out, "");
      // The lock, taken before the daily guard, is every night's.
      auto after = Snapshot(world.files);
      after.erase("brackwen.lock");
      after.erase("brackwen.journal");
      auto unchanged = before;
      unchanged.erase("brackwen.journal");
      EXPECT_EQ(after, unchanged);
    }
    for (const auto& [path, contents] : before) world.files.WriteFile(path, contents);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, ForceTest,
    testing::Values(
        ForcedRun{"a finished night", "2035\r\n20240110\r\nfinished\r\n", 0, true,
                  {"today's run has been made, as /coptime.dat says"}},
        ForcedRun{"a night that wrote nothing", "2035\r\n20240110\r\nstarted\r\n", 0, true,
                  {"--force plays the night again"}},
        ForcedRun{"a stamp of the old form", "2035\r\n", 0, true, {}},
        ForcedRun{"a night that stopped half-way",
                  "2035\r\n20240110\r\nwriting the game's files\r\n", 69, false,
                  {"--force refused", "/game/lognow.txt", "/marry.dat", "/game/marrage.dat",
                   "/game/player.dat was not written back"}},
        // A cut kept the night's end in the journal and lost its last mark.
        ForcedRun{"a night whose end outlived its last mark",
                  "2035\r\n20240110\r\nwriting the game's files\r\n", 0, true,
                  {"today's run has been made"},
                  EndRecord{"written-back", 0, true, 0, 0}},
        ForcedRun{"a night that ended in a run-time error half-way",
                  "2035\r\n20240110\r\nwriting the game's files\r\n", 69, false,
                  {"--force refused"}, EndRecord{"runtime-error", 101, true, 0, 0}},
        ForcedRun{"another day's stamp", "2034\r\n20240109\r\nwriting the game's files\r\n",
                  0, true, {}}));

// What a night leaves in the stamp is what --force later goes by.
TEST(RunNightTest, TheStampSaysHowFarTheNightGot) {
  struct Case {
    const char* what;
    std::function<void(NightWorld&)> arrange;
    std::string progress;
  };
  const Case cases[] = {
      {"no visit", [](NightWorld& w) { w.files.WriteFile("brackwen.cfg",
                                                          "3\r\ngame/\r\n"); },
       "started"},
      {"news file missing",
       [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/lognow.txt").ok()); }, "started"},
      {"a mail file taken by a directory",
       [](NightWorld& w) {
         Settings settings = test_support::QuietVisitSettings();
         settings.shopRaidOdds = 1;
         w.files.WriteFile("brackwen.cfg", test_support::SettingsFile(settings));
         w.files.MakeDirectory("game/mail0.dat");
       },
       // Found while the night is worked out: nothing was written.
       "started"},
      {"a whole night", [](NightWorld&) {}, "finished"},
  };
  for (const Case& c : cases) {
    NightWorld world;
    world.SetPlayers({MakePlayer("Ann", 3)});
    c.arrange(world);
    world.Run({"--seed=0"});
    EXPECT_EQ(world.File("coptime.dat"), "2035\r\n20240110\r\n" + c.progress + "\r\n")
        << c.what;
  }
}

TEST(RunNightTest, NoVisitLeavesEveryGameFileAsItWas) {
  Settings settings = test_support::QuietVisitSettings();
  settings.visitOdds = 3;  // the tenth draw from state 0 is no visit
  NightWorld world(settings);
  world.SetPlayers({MakePlayer("Rehabilitation", 3)});
  const auto before = Snapshot(world.files);
  EXPECT_EQ(world.Run({"--seed=0"}), 0);
  EXPECT_EQ(world.console.out, "The Police did not visit today\n");
  auto after = Snapshot(world.files);
  EXPECT_EQ(after.erase("coptime.dat"), 1u);
  EXPECT_EQ(after.erase("brackwen.lock"), 1u);
  EXPECT_EQ(after.erase("brackwen.journal"), 1u);
  EXPECT_EQ(after, before);
}

struct EarlyEnd {
  const char* what;
  std::function<void(NightWorld&)> arrange;
  int exitCode;
  std::string consoleStart;
  bool stampWritten;
  std::string errHolds;  // why and where, on standard error
  // A failure met in the game's files, not a refusal nor the settings.
  bool saysNothingWritten = false;
};

constexpr std::string_view kNothingWritten =
    "the night stopped before it wrote, so every game file is as it was";

class EarlyEndTest : public testing::TestWithParam<EarlyEnd> {};

TEST_P(EarlyEndTest, EndsWithItsMessageAndLeavesThePlayerFile) {
  const EarlyEnd& c = GetParam();
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 4)});
  c.arrange(world);
  const std::string players = world.File("game/player.dat");
  EXPECT_EQ(world.Run({"--seed=0"}), c.exitCode) << c.what;
  EXPECT_EQ(world.console.out.substr(0, c.consoleStart.size()), c.consoleStart) << c.what;
  EXPECT_EQ(world.File("game/player.dat"), players) << c.what;
  EXPECT_EQ(world.File("coptime.dat") != "<missing>", c.stampWritten) << c.what;
  EXPECT_NE(world.console.err.find(c.errHolds), std::string::npos) << world.console.err;
  EXPECT_EQ(world.console.err.find(kNothingWritten) != std::string::npos, c.saysNothingWritten)
      << world.console.err;
  EXPECT_EQ(std::count(world.console.err.begin(), world.console.err.end(), '\n'), 1)
      << world.console.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EarlyEndTest,
    testing::Values(
        EarlyEnd{"settings missing",
                 [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("brackwen.cfg").ok()); }, 2,
                 "Runtime error 002 at ", true,
                 "no brackwen.cfg in /; run brackwen in the directory that holds it, or "
                 "name that directory with -C DIR"},
        EarlyEnd{"settings not a number",
                 [](NightWorld& w) { w.files.WriteFile("brackwen.cfg", "5;visit\r\n"); }, 106,
                 "Runtime error 106 at ", true, "5;visit"},
        EarlyEnd{"player file missing",
                 [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/player.dat").ok()); }, 0,
                 "PLAYER.DAT does not exist!\n", true,
                 "no player file at /game/player.dat: there is no such file"},
        EarlyEnd{"player on-line",
                 [](NightWorld& w) {
                   w.SetPlayers({MakePlayer("Ann"), RecordBuilder("Bob").Online(7).Build()});
                 },
                 0, "A player's on-line!!!\n", true,
                 "entry 2 of /game/player.dat, \"Bob\", is flagged on-line"},
        EarlyEnd{"too many players",
                 [](NightWorld& w) {
                   w.files.WriteFile("game/player.dat",
                                     PlayerFile(test_support::NumberedPlayers(150)));
                 },
                 1, "PLAYER.DAT holds too many players!\n", true, "/game/player.dat holds more"},
        EarlyEnd{"news file missing",
                 [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/lognow.txt").ok()); }, 2,
                 "Runtime error 002 at ", true, "lognow.txt", true},
        EarlyEnd{"short player file",
                 [](NightWorld& w) { w.files.WriteFile("game/player.dat", std::string(235, 'x')); },
                 100, "Runtime error 100 at ", true, "player.dat", true}),
    [](const auto& info) { return test_support::CaseName(info.param.what); });

TEST(RunNightTest, RuntimeErrorNamesTheFileOnStandardError) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann")});
  ASSERT_TRUE(world.files.Delete("game/lognow.txt").ok());
  EXPECT_EQ(world.Run({}), 2);
  EXPECT_NE(world.console.err.find("lognow.txt"), std::string::npos) << world.console.err;
  EXPECT_EQ(world.console.out.find('\n'), world.console.out.size() - 1);
}

TEST(RunNightTest, StatusFiveEndsThePassButStillWritesBack) {
  Settings settings = test_support::QuietVisitSettings();
  settings.hitLimit = 10;
  NightWorld world(settings);
  world.SetPlayers({RecordBuilder("Ann").Status(5).HitPoints(50).Lodging(5).Gold(100).Build(),
                    RecordBuilder("Bob").HitPoints(50).Gold(100).Build()});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const auto players = world.Players();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].gold(), 100);
  EXPECT_EQ(players[1].gold(), 100);  // never reached
  EXPECT_EQ(world.File("game/mail0.dat"), "<missing>");  // no inn warning either
  EXPECT_EQ(world.console.out.find("Working on: Bob"), std::string::npos);
}

TEST(RunNightTest, LodgerIsWarnedAndThePlayersBehindStillMeetThePolice) {
  Settings settings = test_support::QuietVisitSettings();
  settings.hitLimit = 10;
  NightWorld world(settings);
  world.SetPlayers({RecordBuilder("Ann").Lodging(5).HitPoints(50).Level(1).Gold(1000).Build(),
                    RecordBuilder("Bob").Lodging(5).Level(1).Gold(1000).Build(),
                    RecordBuilder("Cid").HitPoints(11).Level(1).Gold(1000).Build()});
  ASSERT_EQ(world.Run({"--seed=0"}), 0);
  const std::string warning = test_support::InnWarningMail();
  EXPECT_EQ(world.File("game/mail0.dat"), warning);
  EXPECT_EQ(world.File("game/mail1.dat"), warning);
  const auto players = world.Players();
  EXPECT_EQ(players[0].gold(), 1000);  // warned, so not fined
  EXPECT_EQ(players[2].gold(), 1000 - 50);
}

// What a night leaves: its exit code, its console text and every file.
struct NightEnd {
  int exitCode;
  std::string console;
  std::map<std::string, std::string> files;
  bool operator==(const NightEnd&) const = default;
};

void PrintTo(const NightEnd& end, std::ostream* out) {
  *out << "exit code " << end.exitCode << ", console:\n" << end.console;
}

// A night in a town where every event is drawn: the visit, the inn raid,
// the shop raid and its kind, Roswen's arrest and her term.
NightEnd DrawnNight(std::uint32_t entropy, const std::vector<std::string>& args) {
  Settings settings = test_support::QuietVisitSettings();
  settings.visitOdds = 2;
  settings.innRaidOdds = 2;
  settings.shopRaidOdds = 2;
  settings.compensationRate = 1;
  settings.arrestOdds = 2;
  settings.jailTermMax = 9;
  NightWorld world(settings);
  world.clock.entropy = entropy;
  world.SetPlayers({RecordBuilder("Ann").Level(3).Lodging(5).Build(), MakePlayer("Bob", 4)});
  const int exitCode = world.Run(args);
  auto files = Snapshot(world.files);
  files.erase("brackwen.journal");  // it names the arguments
  return {exitCode, world.console.out, files};
}

TEST(RunNightTest, SeedMakesTheNightReproducibleAndEntropySeedsOtherwise) {
  std::set<std::map<std::string, std::string>> outcomes;
  for (const std::uint32_t seed : {0u, 1u, 2u, 3u, 5u, 77u, 4000000000u, 4294967295u}) {
    SCOPED_TRACE(seed);
    const std::string seedOption = "--seed=" + std::to_string(seed);
    const NightEnd seeded = DrawnNight(12345, {seedOption});
    // The same seed plays the same night, whatever the clock gives.
    EXPECT_EQ(DrawnNight(999, {seedOption}), seeded);
    // Without --seed the clock's entropy is the seed.
    EXPECT_EQ(DrawnNight(seed, {}), seeded);
    outcomes.insert(seeded.files);
  }
  // The seed decides the night: those that bring the police do not all
  // play one night.
  EXPECT_GE(outcomes.size(), 3u);

  // From a fixed state every night would draw the same.
  int visits = 0;
  for (std::uint32_t entropy = 0; entropy < 40; ++entropy) {
    const NightEnd night = DrawnNight(entropy * 2654435761u, {});
    visits += night.console.find("did not visit") == std::string::npos;
  }
  EXPECT_GT(visits, 5);
  EXPECT_LT(visits, 35);
}

// On a terminal every end of a night gives the terminal its colours back,
// as the very last thing written.
TEST(RunNightTest, EveryEndOnATerminalResetsTheAttribute) {
  struct End {
    const char* what;
    std::function<void(NightWorld&)> arrange;
    std::vector<std::string> args;
  };
  const End ends[] = {
      {"a whole night", [](NightWorld&) {}, {"--seed=0"}},
      {"already run", [](NightWorld& w) { w.Run({"--seed=0"}); }, {"--seed=0"}},
      {"no player file", [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/player.dat").ok()); },
       {}},
      {"a run-time error", [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/lognow.txt").ok()); },
       {"--seed=0"}},
      {"--force refused",
       [](NightWorld& w) {
         w.files.WriteFile("coptime.dat", "2035\r\n20240110\r\nwriting the game's files\r\n");
       },
       {"-f"}},
  };
  for (const auto& [what, arrange, args] : ends) {
    NightWorld world;
    world.SetPlayers({MakePlayer("Ann", 3)});
    arrange(world);
    world.console = MemoryConsole{};
    world.console.terminal = true;
    world.Run(args);
    const std::string& out = world.console.out;
    EXPECT_FALSE(out.empty()) << what;
    EXPECT_EQ(out.size() >= 4 ? out.substr(out.size() - 4) : out, "\x1b[0m") << what;
  }
}

// The game renames a player while the night runs: the night's fines would
// land on someone else, so the player file is left as the game wrote it
// and the end says which entry.
TEST(RunNightTest, AnEntryTheGameRenamedIsAConflictWithItsOwnExitCode) {
  struct Case {
    const char* newName;
    const char* named;  // as standard error shows it: escaped, never raw
  };
  const Case cases[] = {
      {"Anna", "entry 1 was \"Ann\" and is now \"Anna\""},
      {"A\x1b[2Jnn", "entry 1 was \"Ann\" and is now \"A\\x1B[2Jnn\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Settings settings = test_support::QuietVisitSettings();
    settings.hitLimit = 10;
    NightWorld world(settings);
    world.SetPlayers({RecordBuilder("Ann").Level(1).HitPoints(20).Gold(100),
                      MakePlayer("Rehab", 12)});
    const std::string renamed =
        PlayerFile({RecordBuilder(c.newName).Level(1).HitPoints(20).Gold(100),
                    MakePlayer("Rehab", 12)});
    // At the write-back's first read of the file, once its temporary exists.
    struct GameRenames : FileSystemWrapper {
      GameRenames(MemoryFileSystem& memory, std::string bytes)
          : FileSystemWrapper(memory), memory(memory), bytes(std::move(bytes)) {}
      IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                               std::unique_ptr<File>* file) override {
        if (path == TemporaryNameOf("game/player.dat")) armed = true;
        return target().CreateTemporary(path, mode, file);
      }
      IoStatus Open(const std::string& path, OpenMode mode,
                    std::unique_ptr<File>* file) override {
        if (armed && path == "game/player.dat" && mode == OpenMode::kReadWrite) {
          memory.WriteFile(path, bytes);
          armed = false;
        }
        return target().Open(path, mode, file);
      }
      MemoryFileSystem& memory;
      std::string bytes;
      bool armed = false;
    } game(world.files, renamed);
    Platform platform{game, world.console, world.clock, world.process};
    EXPECT_EQ(RunProgram(platform, {"--seed=0"}), 65);  // the write-back conflict
    EXPECT_EQ(world.File("game/player.dat"), renamed);
    EXPECT_NE(world.console.err.find(c.named), std::string::npos) << world.console.err;
    EXPECT_EQ(world.console.err.find('\x1b'), std::string::npos) << world.console.err;
    EXPECT_EQ(world.console.out.find("Runtime error"), std::string::npos);
    for (const std::string& path : world.files.FilePaths()) {
      EXPECT_EQ(path.find(".brackwen-"), std::string::npos) << path;
    }
  }
}

// Files the night makes in the game's directory are the game's: its group
// and the player file's permission bits, not the umask's.
TEST(RunNightTest, NewGameFilesTakeThePlayerFilesGroupAndMode) {
  Settings settings = test_support::QuietVisitSettings();
  settings.hitLimit = 10;
  settings.arrestOdds = 1;
  settings.jailTermMax = 2;
  NightWorld world(settings);
  world.files.WriteFile("game/player.dat",
                        PlayerFile({RecordBuilder("Ann").Level(1).HitPoints(20)}), 0660);
  world.files.SetOwnership("game/player.dat", 1000, 77);
  ASSERT_EQ(world.Run({"--seed=0"}), 0) << world.console.out << world.console.err;
  for (const char* made : {"game/mail0.dat", "game/marrage.dat", "game/player.dat"}) {
    SCOPED_TRACE(made);
    const std::optional<FileInfo> info = world.files.InfoOf(made);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->group, 77u);
    EXPECT_EQ(info->mode, 0660u);
  }
  // The program's own files keep to its own directory's ways.
  EXPECT_EQ(world.files.InfoOf("marry.dat")->group, 1000u);
  EXPECT_EQ(world.console.err, "");
}

// A leftover of a killed night beside each replaced file goes; a file of
// another name that merely looks like one stays.
TEST(RunNightTest, ANightRemovesTheTemporariesAKilledOneLeftAndOnlyThose) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  for (const char* left : {"coptime.dat.brackwen-new", "marry.dat.brackwen-new",
                           "game/marrage.dat.brackwen-new", "game/player.dat.brackwen-new"}) {
    world.files.WriteFile(left, "half a file");
  }
  world.files.WriteFile("game/player.dat.brackwen-0001", "an old version's");
  world.files.WriteFile("game/mail0.dat.brackwen-new", "not ours");
  ASSERT_EQ(world.Run({"--seed=0"}), 0) << world.console.out << world.console.err;
  std::vector<std::string> left;
  for (const std::string& path : world.files.FilePaths()) {
    if (path.find(".brackwen-") != std::string::npos) left.push_back(path);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"game/mail0.dat.brackwen-new",
                                            "game/player.dat.brackwen-0001"}));
}

// What would stop the night on its way stops it before its first news
// line, with only the stamp written and a line naming the file.
TEST(RunNightTest, WhatWouldStopTheNightStopsItBeforeTheNews) {
  struct Case {
    const char* label;
    std::function<void(TestFileSystem&)> damage;
    int exitCode;
    const char* names;
  };
  const Case cases[] = {
      {"marry.dat is a directory",
       [](TestFileSystem& m) { m.MakeDirectory("marry.dat"); }, 5, "marry.dat"},
      {"marry.dat holds no number",
       [](TestFileSystem& m) { m.WriteFile("marry.dat", "soon\r\n"); }, 106,
       "marry.dat: not a number: \"soon\""},
      {"player.dat has a second name",
       [](TestFileSystem& m) { m.HardLink("game/player.dat", "game/player.bak"); }, 5,
       "hard links"},
      {"player.dat may not be replaced",
       [](TestFileSystem& m) { m.MakeDirectory("game/player.dat.brackwen-new"); }, 5,
       "player.dat.brackwen-new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NightWorld world;
    world.SetPlayers({MakePlayer("Ann", 3)});
    world.SetNews("old news\r\n");
    c.damage(world.files);
    auto before = Snapshot(world.files);
    EXPECT_EQ(world.Run({"--seed=0"}), c.exitCode) << world.console.out;
    EXPECT_NE(world.console.err.find(c.names), std::string::npos) << world.console.err;
    const std::size_t said = world.console.err.find(kNothingWritten);
    EXPECT_NE(said, std::string::npos) << world.console.err;
    EXPECT_EQ(world.console.err.find(kNothingWritten, said + 1), std::string::npos)
        << world.console.err;
    auto after = Snapshot(world.files);
    before.erase("coptime.dat");
    after.erase("coptime.dat");
    EXPECT_EQ(after.erase("brackwen.lock"), 1u);
    after.erase("brackwen.journal");
    EXPECT_EQ(after, before);
    EXPECT_EQ(world.File("coptime.dat"), "2035\r\n20240110\r\nstarted\r\n");
  }
}

}  // namespace
}  // namespace brackwen
