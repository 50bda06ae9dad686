// --dry-run: the night played over an overlay, compared with the same
// night played for real on a copy of the world. In memory first, then the
// built program on a real directory, which must stay byte for byte as it
// was after --check and --dry-run.
#include "app/previews/dry_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/common/console_text.h"
#include "tools/sample_world.h"
#include "support/busy_night.h"
#include "support/case_name.h"
#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/text_lines.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NightWorld;
using test_support::RecordBuilder;
using test_support::Snapshot;
using test_support::SplitLines;

// The lines of the report's block that opens with `heading`, up to the
// next empty line.
std::vector<std::string> Block(const std::string& report, const std::string& heading) {
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& line : SplitLines(report, "\n")) {
    if (!inside) {
      inside = line.rfind(heading, 0) == 0;
      continue;
    }
    if (line.empty()) break;
    block.push_back(line);
  }
  return block;
}

std::size_t CountLines(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    ++count;
  }
  return count;
}

// A visit night with a bit of everything: Roswen's arrest, the shop raid
// and its compensation, fines of the limit clauses and for an assault, and
// an inn warning. None of it depends on the seed but the shop's kind.
Settings BusySettings() {
  return test_support::BusyNight().Arrest(1).Raid(2).Fines(100, 5000).Assaults(5, 1).settings();
}

void MakeBusy(NightWorld& world) {
  world.SetPlayers(test_support::BusyTown(6));
  world.SetNews("`2  Dee `0attacked `2Ed `0in the forest.\r\n");
}

// The dry run and the real night on two copies of one world.
struct Twins {
  explicit Twins(const Settings& settings = BusySettings(),
                 const std::function<void(NightWorld&)>& arrange = MakeBusy)
      : dry(settings), real(settings) {
    arrange(dry);
    arrange(real);
    before = Snapshot(real.files);
  }
  void Run(const std::vector<std::string>& args) {
    std::vector<std::string> dryArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    dryCode = dry.Run(dryArgs);
    realCode = real.Run(args);
  }
  std::string Added(const std::string& path) const {
    const std::string now = real.files.ReadFile(path).value_or("");
    const auto old = before.find(path);
    return old == before.end() ? now : now.substr(old->second.size());
  }

  NightWorld dry;
  NightWorld real;
  std::map<std::string, std::string> before;
  int dryCode = -1;
  int realCode = -1;
};

TEST(DryRunTest, ReportsWhatTheRealNightDoesAndWritesNothing) {
  Twins twins;
  twins.Run({"--seed=3", "MAINT"});
  const std::string& report = twins.dry.console.out;
  EXPECT_EQ(Snapshot(twins.dry.files), twins.before) << "the dry run wrote a file";
  EXPECT_EQ(twins.dryCode, twins.realCode);
  EXPECT_EQ(twins.dryCode, 0) << report;

  // Every news line, in order.
  std::vector<std::string> news;
  for (const std::string& line : SplitLines(twins.Added("game/lognow.txt"), "\r\n")) {
    news.push_back("  " + line);
  }
  EXPECT_EQ(Block(report, "News added to game/lognow.txt"), news) << report;
  EXPECT_EQ(news.size(), 6u);  // visit, arrest and shop raid, each with its separator

  // Every player whose gold changed, old and new, with each fine and
  // compensation: Ann's hit points 5 over at level 3, Cid's and Dee's gold
  // over after their compensation, Dee's assault, Bob's inn warning.
  EXPECT_EQ(Block(report, "Gold in game/player.dat"),
            (std::vector<std::string>{
                "   No.  Name                    Old gold      New gold",
                "     1  Ann                          100         -6596",
                "          compensation               +54",
                "          fine, HitLimit           -6750",
                "     2  Bob                           50            66",
                "          compensation               +16",
                "          inn warning, passed over tonight",
                "     3  Cid                         9000        -31018",
                "          compensation                +2",
                "          fine, CashLimit         -40020",
                "     4  Dee                        20000       -149000",
                "          compensation             +2000",
                "          fine, CashLimit        -170000",
                "          fine, Assault            -1000",
                "     5  Ed                             0             2",
                "          compensation                +2",
                "     6  Zo?                            7           135",
                "          compensation              +128",
                "     7  X                              -          3456   (holding record, new tonight)",
                "          compensation             +3456",
            }))
      << report;
  // The real night agrees.
  std::vector<std::int32_t> gold;
  for (const PlayerRecord& player : twins.real.Players()) gold.push_back(player.gold());
  EXPECT_EQ(gold, (std::vector<std::int32_t>{-6596, 66, -31018, -149000, 2, 135, 3456}));

  // How many lines each mail file gets, and the real night wrote as many.
  EXPECT_EQ(Block(report, "Mail:"), (std::vector<std::string>{
                                         "  game/mail0.dat  9 lines, new file",
                                         "  game/mail1.dat  12 lines, new file",
                                         "  game/mail2.dat  9 lines, new file",
                                         "  game/mail3.dat  12 lines, new file",
                                         "  game/mail4.dat  6 lines, new file",
                                         "  game/mail5.dat  6 lines, new file",
                                         "  game/mail6.dat  6 lines, new file",
                                     }))
      << report;
  std::vector<std::size_t> mailLines;
  for (const std::string& path : twins.real.files.FilePaths()) {
    if (path.rfind("game/mail", 0) == 0) mailLines.push_back(CountLines(twins.Added(path)));
  }
  EXPECT_EQ(mailLines, (std::vector<std::size_t>{9, 12, 9, 12, 6, 6, 6}));

  const auto roswen = Block(report, "Roswen:");
  ASSERT_EQ(roswen.size(), 2u) << report;
  EXPECT_EQ(roswen[0], "  before        free; no jail term");
  EXPECT_EQ(roswen[1], "  after         bound to the holding record, entry 7, \"X\", player 6 "
                       "(in jail); 1 day of jail left");
  EXPECT_NE(report.find("  Holding       entry 7, \"X\", created tonight (the player file "
                        "would grow by one record)\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("  End           the roster would be written back; exit code 0"),
            std::string::npos);
}

TEST(DryRunTest, ShowsNamesInTheConsolesCodePage) {
  Twins twins;
  twins.dry.console.utf8 = true;
  twins.Run({"--seed=3"});
  EXPECT_NE(twins.dry.console.out.find("     6  Zo\xC3\xAB" + std::string(17, ' ') + "           7"),
            std::string::npos)
      << twins.dry.console.out;
}

TEST(DryRunTest, TheSeedItShowsPlaysTheSameNightAgain) {
  Settings settings = BusySettings();
  settings.visitOdds = 2;
  for (const std::uint32_t entropy : {1u, 77u, 4000000000u}) {
    NightWorld world(settings);
    MakeBusy(world);
    world.clock.entropy = entropy;
    world.Run({"--dry-run"});
    const std::string first = world.console.out;
    EXPECT_NE(first.find("(seed " + std::to_string(entropy) + ";"), std::string::npos) << first;
    world.console.out.clear();
    world.clock.entropy = entropy + 1;
    world.Run({"--dry-run", "--seed=" + std::to_string(entropy)});
    EXPECT_EQ(world.console.out, first);
  }
}

TEST(DryRunTest, TheDailyGuardIsReportedButTheNightStillShown) {
  Twins twins;
  // A night already run today.
  twins.dry.files.WriteFile("coptime.dat", "2035\r\n20240110\r\n");
  const auto before = Snapshot(twins.dry.files);
  EXPECT_EQ(twins.dry.Run({"--dry-run", "--seed=3"}), 0);
  EXPECT_EQ(Snapshot(twins.dry.files), before);
  const std::string& report = twins.dry.console.out;
  EXPECT_NE(report.find("  Daily guard   a real run today would be refused"), std::string::npos)
      << report;
  EXPECT_NE(report.find("`0  The Police `2visited the town today."), std::string::npos);
}

TEST(DryRunTest, AFailedNightShowsOnlyTheStepsItFinished) {
  NightWorld noNews(BusySettings());
  MakeBusy(noNews);
  ASSERT_TRUE(noNews.files.Delete("game/lognow.txt").ok());
  EXPECT_EQ(noNews.Run({"--dry-run", "--seed=3"}), 2);
  EXPECT_EQ(noNews.console.out.find("  Inn "), std::string::npos) << noNews.console.out;
  EXPECT_EQ(noNews.console.out.find("  Shop "), std::string::npos);

  // The shop raid's mail fails: the inn is done, the shop is not.
  NightWorld mailDirectory(BusySettings());
  MakeBusy(mailDirectory);
  mailDirectory.files.MakeDirectory("game/mail2.dat");
  EXPECT_EQ(mailDirectory.Run({"--dry-run", "--seed=3"}), 5);
  EXPECT_NE(mailDirectory.console.out.find("  Inn           not raided"), std::string::npos)
      << mailDirectory.console.out;
  EXPECT_EQ(mailDirectory.console.out.find("  Shop "), std::string::npos);
}

struct End {
  const char* what;
  std::function<void(NightWorld&)> arrange;
  std::string endLine;
};

void PrintTo(const End& end, std::ostream* out) { *out << end.what; }

class DryRunEndTest : public testing::TestWithParam<End> {};

// Each way the night ends: the same exit code, the end said in the
// report, nothing written; a run-time error ends the report with the
// night's own report line.
TEST_P(DryRunEndTest, EndsAsTheRealNightWould) {
  const End& c = GetParam();
  Twins twins(BusySettings(), [&](NightWorld& world) {
    MakeBusy(world);
    c.arrange(world);
  });
  twins.Run({"--seed=3", "MAINT"});
  const std::string& report = twins.dry.console.out;
  EXPECT_EQ(Snapshot(twins.dry.files), twins.before) << c.what;
  EXPECT_EQ(twins.dryCode, twins.realCode) << c.what << "\n" << report;
  EXPECT_NE(report.find("  End           " + c.endLine + "; exit code " +
                        std::to_string(twins.realCode)),
            std::string::npos)
      << c.what << "\n" << report;
  if (twins.realCode > 1) {
    // The night's report line comes last, its reason on stderr.
    const auto realLines = SplitLines(twins.real.console.out, "\n");
    const auto dryLines = SplitLines(report, "\n");
    EXPECT_EQ(dryLines.back(), realLines.back()) << c.what;
    EXPECT_EQ(twins.dry.console.err.rfind("brackwen: ", 0), 0u) << c.what;
    EXPECT_EQ(std::count(twins.dry.console.err.begin(), twins.dry.console.err.end(), '\n'), 1)
        << twins.dry.console.err;
    // The news written before the failure stays written in a real night,
    // and the report says so line for line.
    std::vector<std::string> news;
    for (const std::string& line : SplitLines(twins.Added("game/lognow.txt"), "\r\n")) {
      news.push_back("  " + line);
    }
    EXPECT_EQ(Block(report, "News added to game/lognow.txt"), news) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DryRunEndTest,
    testing::Values(
        End{"no visit",
            [](NightWorld& w) {
              Settings settings = BusySettings();
              settings.visitOdds = 200;
              w.files.WriteFile("brackwen.cfg", test_support::SettingsFile(settings));
            },
            "\"The Police did not visit today\""},
        End{"no player file", [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/player.dat").ok()); },
            "\"PLAYER.DAT does not exist!\""},
        End{"a player on-line",
            [](NightWorld& w) { w.SetPlayers({MakePlayer("Ann"), RecordBuilder("Bob").Online().Build()}); },
            "\"A player's on-line!!!\""},
        End{"too many players",
            [](NightWorld& w) { w.SetPlayers(test_support::NumberedPlayers(150)); },
            "\"PLAYER.DAT holds too many players!\""},
        End{"a bad settings line",
            [](NightWorld& w) { w.files.WriteFile("brackwen.cfg", "1\r\ngame/\r\n5;x\r\n"); },
            "a run-time error; what comes before it would stay written"},
        End{"no news file", [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/lognow.txt").ok()); },
            "a run-time error; what comes before it would stay written"},
        End{"a mail file that is a directory",
            [](NightWorld& w) { w.files.MakeDirectory("game/mail2.dat"); },
            "a run-time error; what comes before it would stay written"},
        End{"a read-only player file",
            [](NightWorld& w) { w.files.SetMode("game/player.dat", 0444); },
            "a run-time error; what comes before it would stay written"}),
    [](const auto& info) { return test_support::CaseName(info.param.what); });

// --- The built program on a real directory ---

namespace fs = std::filesystem;

struct DiskEntry {
  std::string contents;
  fs::file_time_type written;
  fs::perms perms;
  bool operator==(const DiskEntry&) const = default;
};

// Every entry of the world with its contents, time of writing and mode.
std::map<std::string, DiskEntry> DiskTree(const test_support::ScratchWorld& world) {
  std::map<std::string, DiskEntry> tree;
  for (const auto& [name, contents] : world.Files()) {
    const fs::path path = world.Path(name);
    tree[name] = {contents, fs::last_write_time(path), fs::status(path).permissions()};
  }
  return tree;
}

class DryRunBinaryTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, contents] : MakeSampleWorld({40, 11})) world_.Put(path, contents);
  }

  // The scratch world's console is not UTF-8, so the names show as their bytes.
  int Run(const std::vector<std::string>& args) {
    const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, args);
    out_ = end.out;
    return end.exitCode;
  }
  std::string Get(const std::string& name) const { return world_.Get(name); }

  test_support::ScratchWorld world_{"brackwen-dry"};
  std::string out_;
};

TEST_F(DryRunBinaryTest, CheckAndDryRunLeaveTheTreeByteForByteAsItWas) {
  // Files the night rewrites, and one it may not write.
  world_.Put("marry.dat", "2\r\n");
  world_.Put("game/mail3.dat", "old mail\r\n");
  fs::permissions(world_.Path("game/logold.txt"), fs::perms::owner_read | fs::perms::group_read);
  const auto before = DiskTree(world_);
  EXPECT_EQ(Run({"--check"}), 0);
  EXPECT_NE(out_.find("player.dat   found as game/player.dat, 40 records"), std::string::npos)
      << out_;
  const std::vector<std::vector<std::string>> previews = {{"--dry-run", "--seed=5", "MAINT"},
                                                          {"--dry-run"},
                                                          {"--dry-run", "--seed=9"},
                                                          {"MAINT", "--dry-run", "--seed=123456"}};
  for (const std::vector<std::string>& args : previews) {
    const std::string shown = testing::PrintToString(args);
    EXPECT_EQ(Run(args), 0) << shown << "\n" << out_;
    EXPECT_NE(out_.find("  End           the roster would be written back"), std::string::npos)
        << shown << "\n" << out_;
  }
  EXPECT_EQ(DiskTree(world_), before);

  // After a real night, the day's stamp refuses a run, but not a preview.
  ASSERT_EQ(Run({"--seed=5", "MAINT"}), 0);
  const auto afterNight = DiskTree(world_);
  EXPECT_EQ(Run({"--dry-run", "--seed=5", "MAINT"}), 0);
  EXPECT_NE(out_.find("a real run today would be refused"), std::string::npos) << out_;
  EXPECT_EQ(DiskTree(world_), afterNight);
}

TEST_F(DryRunBinaryTest, ThePreviewMatchesTheNightThatFollows) {
  const std::string newsBefore = Get("game/lognow.txt");
  const std::string playersBefore = Get("game/player.dat");
  ASSERT_EQ(Run({"--dry-run", "--seed=5", "MAINT"}), 0) << out_;
  const std::string report = out_;
  ASSERT_EQ(Run({"--seed=5", "MAINT"}), 0) << out_;
  std::vector<std::string> news;
  for (const std::string& line : SplitLines(Get("game/lognow.txt").substr(newsBefore.size()), "\r\n")) {
    news.push_back("  " + ConsoleText(line, false));
  }
  EXPECT_EQ(Block(report, "News added to game/lognow.txt"), news) << report;
  EXPECT_NE(playersBefore, Get("game/player.dat"));
  const std::string players = Get("game/player.dat");
  EXPECT_NE(report.find("game/player.dat   rewritten: 40 records before, " +
                        std::to_string(players.size() / 236) + " after"),
            std::string::npos)
      << report;
}

TEST_F(DryRunBinaryTest, ABadSettingsFileEndsTheCheckAndThePreviewLikeTheNight) {
  world_.Put("brackwen.cfg", "1\r\ngame/\r\n3000000000\r\n");
  const auto before = DiskTree(world_);
  EXPECT_EQ(Run({"--check"}), 78);  // "would fail", below the night's own report
  const std::string check = out_.substr(0, out_.rfind("Verdict: "));
  EXPECT_EQ(Run({"--dry-run"}), 106);
  const std::string dry = out_;
  EXPECT_EQ(DiskTree(world_), before);
  EXPECT_EQ(Run({}), 106);
  const std::string night = out_;
  EXPECT_EQ(check.substr(check.rfind('\n', check.size() - 2) + 1), night);
  EXPECT_EQ(dry.substr(dry.rfind('\n', dry.size() - 2) + 1), night);
}

// The report names the holding record the load found, renamed or made, and
// Roswen's entry by number and name.
TEST(DryRunTest, NamesTheHoldingRecordAndRoswensEntry) {
  struct Case {
    const char* what;
    std::vector<PlayerRecord> players;
    std::string marriage;  // game/marrage.dat
    std::string holding;   // the report's "Holding" line
    std::string roswen;    // and Roswen's state before
  };
  const Case cases[] = {
      {"found",
       {MakePlayer("Ann"), RecordBuilder("X").AltName("Rehab").Build()},
       "1\r\n",
       "  Holding       entry 2, \"X\"",
       "  before        bound to the holding record, entry 2, \"X\", player 1 (in jail); "
       "no jail term"},
      {"renamed",
       {MakePlayer("Rehabilitation"), MakePlayer("Ann")},
       "1\r\n",
       "  Holding       entry 1, \"X\", renamed tonight from \"Rehabilitation\"",
       "  before        bound to entry 2, \"Ann\", player 1; no jail term"},
  };
  for (const Case& c : cases) {
    NightWorld world;
    world.SetPlayers(c.players);
    world.files.WriteFile("game/marrage.dat", c.marriage);
    ASSERT_EQ(world.Run({"--dry-run", "--seed=0"}), 0) << c.what;
    const std::string& report = world.console.out;
    EXPECT_NE(report.find(c.holding + "\n"), std::string::npos) << c.what << "\n" << report;
    EXPECT_NE(report.find(c.roswen + "\n"), std::string::npos) << c.what << "\n" << report;
  }
}

// Gold is kept within 32 bits: a change held there is marked, since the
// amounts listed under it do not add up to it.
TEST(DryRunTest, MarksAGoldChangeHeldAtTheThirtyTwoBitLimit) {
  Settings settings = test_support::QuietVisitSettings();
  settings.shopRaidOdds = 1;
  settings.compensationRate = 1000000;
  NightWorld world(settings);
  world.SetPlayers({RecordBuilder("Rich").Level(20).Gold(2147480000).Build(),
                    RecordBuilder("Poor").Level(1).Gold(-2147483000).Build()});
  ASSERT_EQ(world.Run({"--dry-run", "--seed=0"}), 0);
  const auto gold = Block(world.console.out, "Gold in game/player.dat");
  const auto row = [&](const char* name) {
    const auto it = std::find_if(gold.begin(), gold.end(), [&](const std::string& line) {
      return line.find(std::string("  ") + name + " ") != std::string::npos;
    });
    return it == gold.end() ? std::string() : *it;
  };
  // 20^3 x 1000000 of compensation runs far past the top.
  EXPECT_NE(row("Rich").find("2147483647   (held within 32 bits on the way; the amounts add up to "
                             "+2147483647)"),
            std::string::npos) << world.console.out;
  EXPECT_EQ(row("Poor").find("held"), std::string::npos) << world.console.out;
}

}  // namespace
}  // namespace brackwen
