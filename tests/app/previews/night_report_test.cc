// --verbose: the real night's report, dated, set against the dry run of the
// same night; its numbers come from what the night wrote.
#include "app/previews/night_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "support/busy_night.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NightWorld;
using test_support::RecordBuilder;
using test_support::Snapshot;

// A night with an arrest, a shop raid, fines, an inn warning and a holding
// record made tonight.
Settings BusySettings() {
  return test_support::BusyNight().Arrest(2).Raid(2).Fines(100, 5000).Assaults(5, 1).settings();
}

void MakeBusy(NightWorld& world) {
  world.SetPlayers(test_support::BusyTown(5));
  world.SetNews("old news\r\n");
  world.files.WriteFile("game/logold.txt", "`2  Dee `0attacked `2Ed `0in the forest.\r\n");
}

// The dry run's words for what the real night's report says it did.
std::string AsTheNightTellsIt(std::string report) {
  const std::pair<const char*, const char*> words[] = {
      {"Dry run: the night was played on the real files and nothing was written.",
       "Night of 2024-01-10: what it did."},
      {"tonight's run may go on (coptime.dat would get today's stamp)",
       "let through (coptime.dat got today's stamp)"},
      {"(the player file would grow by one record)", "(the player file grew by one record)"},
      {"the police would visit", "the police visited"},
      {"plays this night again)", "replays this night)"},
      {"the roster would be written back", "the roster was written back"},
  };
  for (const auto& [would, did] : words) {
    const std::size_t at = report.find(would);
    if (at != std::string::npos) report.replace(at, std::string(would).size(), did);
  }
  return report;
}

TEST(NightReportTest, TellsWhatTheNightDidAsTheDryRunOfTheSameSeedForetold) {
  NightWorld dry(BusySettings());
  NightWorld real(BusySettings());
  NightWorld plain(BusySettings());
  for (NightWorld* world : {&dry, &real, &plain}) MakeBusy(*world);
  ASSERT_EQ(dry.Run({"-n", "--seed=3"}), 0) << dry.console.out;
  ASSERT_EQ(real.Run({"-v", "--seed=3"}), 0) << real.console.out;
  ASSERT_EQ(plain.Run({"--seed=3"}), 0);

  // The night's own console text, then a blank line and the report.
  const std::string& out = real.console.out;
  ASSERT_EQ(out.compare(0, plain.console.out.size(), plain.console.out), 0) << out;
  const std::string report = out.substr(plain.console.out.size());
  EXPECT_EQ(report, "\n" + AsTheNightTellsIt(dry.console.out));
  EXPECT_NE(report.find("fine, Assault"), std::string::npos) << report;
  EXPECT_NE(report.find("compensation"), std::string::npos) << report;
  EXPECT_NE(report.find("  End           the roster was written back; exit code 0"),
            std::string::npos) << report;
  // Reporting changes nothing of what the night writes.
  // The journal names the arguments, -v among them.
  auto reported = Snapshot(real.files);
  auto played = Snapshot(plain.files);
  reported.erase("brackwen.journal");
  played.erase("brackwen.journal");
  EXPECT_EQ(reported, played);
  EXPECT_EQ(real.console.err, plain.console.err);
}

// The ends that write nothing, or fail half-way, are reported as they were.
TEST(NightReportTest, ReportsEveryEnd) {
  struct Case {
    const char* what;
    std::function<void(NightWorld&)> arrange;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> holds;
  };
  const Case cases[] = {
      {"already run", [](NightWorld& w) { w.Run({"--seed=0"}); }, {"-v"}, 0,
       {"  Daily guard   refused: coptime.dat holds today's stamp",
        "  End           \"You've already run maintenance today! To run it again (today) "
        "delete \"COPTIME.DAT\"\"; exit code 0"}},
      {"forced", [](NightWorld& w) { w.Run({"--seed=0"}); }, {"-vf", "--seed=0"}, 0,
       {"today's run had been made; --force played the night again",
        "the roster was written back"}},
      {"no news file",
       [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/lognow.txt").ok()); },
       {"-v", "--seed=0"}, 2,
       {"  End           a run-time error; what came before it stays written; exit code 2"}},
  };
  for (const Case& c : cases) {
    NightWorld world(BusySettings());
    MakeBusy(world);
    c.arrange(world);
    world.console.out.clear();
    EXPECT_EQ(world.Run(c.args), c.exitCode) << c.what;
    const std::string& out = world.console.out;
    EXPECT_NE(out.find("Night of 2024-01-10: what it did.\n"), std::string::npos) << out;
    for (const std::string& line : c.holds) {
      EXPECT_NE(out.find(line), std::string::npos) << c.what << ": " << line << "\n" << out;
    }
    // A run-time error's report line is shown once, by the night.
    std::size_t reports = 0;
    for (std::size_t at = out.find("Runtime error "); at != std::string::npos;
         at = out.find("Runtime error ", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, c.exitCode == 2 ? 1u : 0u) << out;
  }
}

// The holding record a night without a visit makes is never written:
// neither report may say the player file grew.
TEST(NightReportTest, ANightWithoutAVisitWritesNoHoldingRecord) {
  Settings settings = BusySettings();
  settings.visitOdds = 200;
  for (const char* option : {"-v", "-n"}) {
    NightWorld world(settings);
    MakeBusy(world);
    const std::string players = world.File("game/player.dat");
    ASSERT_EQ(world.Run({option, "--seed=0"}), 0) << option;
    const std::string& out = world.console.out;
    ASSERT_NE(out.find("The Police did not visit today"), std::string::npos) << out;
    EXPECT_NE(out.find("  Holding       entry 6, \"X\", new for tonight only (the night "),
              std::string::npos) << option << "\n" << out;
    EXPECT_EQ(out.find("grew"), std::string::npos) << option << "\n" << out;
    EXPECT_EQ(out.find("would grow"), std::string::npos) << option << "\n" << out;
    EXPECT_EQ(world.File("game/player.dat"), players) << option;
  }
}

}  // namespace
}  // namespace brackwen
