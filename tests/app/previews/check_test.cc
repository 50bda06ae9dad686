// --check on the in-memory file system: the settings as the night reads
// them, where the game's files are found, the night's error report for a
// bad line, and never a file written.
#include "app/previews/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "support/case_name.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/text_lines.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NightWorld;
using test_support::Snapshot;

// The tests run the program inside a NightWorld, whose files and console live in memory, and
// compare what --check prints and returns with fixed text or with a night. Exit code 0 means the
// night would run, 78 that it would fail and 79 that it would do nothing. Where a night is the
// yardstick for a single setup, it gets a second world arranged in the same way, so neither run
// sees the other's files or output. Snapshots taken around many of the checks hold them to writing
// nothing. Lines builds the settings files, ending each line with CR LF.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The line of the check's output that begins with `start`, or "".
std::string LineStarting(const std::string& out, const std::string& start) {
  // The newline before `start` ties the match to the beginning of a line, so the very first line
  // of the output is never found. Stepping past that newline leaves the line's own text, and a
  // last line without a newline is returned to its end.
  std::size_t at = out.find("\n" + start);
  if (at == std::string::npos) return "";
  ++at;
  return out.substr(at, out.find('\n', at) - at);
}

// Entry n is line n of brackwen.cfg, 14 in all, chosen to reach the edges of the widths. In 8 bits
// -1 becomes 255 and 300 becomes 300 - 256 = 44; in 16 bits 40000 becomes 40000 - 65536 = -25536;
// $B2D05E00 is 3000000000, which in 32 bits becomes -1294967296. Tests that change an entry work
// on a copy, and its index is one less than the line number they expect.
const std::vector<std::string> kSettingLines = {
    "-1 visitOdds, kept in 8 bits", "game/", "$FF", "40000", "$B2D05E00",
    "+7", "-0", "-5", "300", "100", "0", "-12", "1", "3"};

// GoogleTest builds a new fixture for each test, so a test may delete or rewrite the world's files
// without touching another's.
class CheckTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.files.WriteFile("brackwen.cfg", Lines(kSettingLines));
    world_.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 2)});
  }
  // Runs --check on the world as it stands and returns its exit code. Both streams are cleared
  // first, so a test that calls this twice reads only the latest run, and the snapshots make every
  // call also a test that no file changed.
  int Check() {
    world_.console.out.clear();
    world_.console.err.clear();
    const auto before = Snapshot(world_.files);
    const int code = world_.Run({"--check"});
    EXPECT_EQ(Snapshot(world_.files), before) << "--check wrote a file";
    return code;
  }
  // A reference to the live console text, so it follows each new run; a test that needs an earlier
  // run's text must copy it.
  const std::string& out() const { return world_.console.out; }

  NightWorld world_;
};

// Each pair holds how a line begins and how it ends; the padding between them is checked by the
// column alone. The "(written ...)" part appears where the kept value reads differently from the
// line's text, so -5 has none while +7 and -0 do.
TEST_F(CheckTest, ShowsEachSettingInItsWidthWithTheLineItCameFrom) {
  ASSERT_EQ(Check(), 0) << out() << world_.console.err;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"     1  visitOdds", "8-bit   255  (written -1)"},
      {"     2  gameDir", "text    \"game/\""},
      {"     3  innRaidOdds", "8-bit   255  (written $FF)"},
      {"     4  hitLimit", "16-bit  -25536  (written 40000)"},
      {"     5  cashLimit", "32-bit  -1294967296  (written $B2D05E00)"},
      {"     6  experienceLimit", "32-bit  7  (written +7)"},
      {"     7  defenseLimit", "16-bit  0  (written -0)"},
      {"     8  strengthLimit", "16-bit  -5"},
      {"     9  minorLevelGap", "8-bit   44  (written 300)"},
      {"    14  jailTermMax", "8-bit   3"},
  };
  for (const auto& [start, rest] : expected) {
    const std::string line = LineStarting(out(), start);
    ASSERT_FALSE(line.empty()) << start << "\n" << out();
    // Compares the tail of the line with `rest`, so nothing may follow the expected text.
    EXPECT_EQ(line.substr(line.size() - rest.size()), rest) << line;
    // The values stand in one column.
    EXPECT_EQ(line.find(rest.substr(0, rest.find(' '))), 26u) << line;
  }
}

TEST_F(CheckTest, ShowsWhereTheNumbersComeFromWhenALineIsMissing) {
  std::vector<std::string> lines = kSettingLines;
  lines[8] = "";  // minorLevelGap's line left empty
  world_.files.WriteFile("brackwen.cfg", Lines(lines));
  ASSERT_EQ(Check(), 0) << out();
  EXPECT_NE(LineStarting(out(), "    10  minorLevelGap").find("100  (its own line is 9)"),
            std::string::npos) << out();
  EXPECT_NE(LineStarting(out(), "    14  arrestOdds").find("3  (its own line is 13)"),
            std::string::npos) << out();
  EXPECT_EQ(LineStarting(out(), "     -  jailTermMax"),
            "     -  jailTermMax       8-bit   0  (the file ended: 0)");
}

TEST_F(CheckTest, FindsTheGameFilesUnderAnyCaseAndSaysWhatIsMissing) {
  // Copied out before the file is deleted, so the same records can come back under an upper-case
  // name.
  const std::string players = *world_.files.ReadFile("game/player.dat");
  ASSERT_TRUE(world_.files.Delete("game/player.dat").ok());
  // One byte more than two whole records: the file is still found and its records counted, but the
  // leftover byte makes the verdict a failure, 78.
  world_.files.WriteFile("game/PLAYER.DAT", players + "x");
  ASSERT_EQ(Check(), 78) << out();
  EXPECT_EQ(LineStarting(out(), "  player.dat"),
            "  player.dat   found as game/PLAYER.DAT, 2 records and 1 byte over "
            "(a night ends with run-time error 100)");
  EXPECT_EQ(LineStarting(out(), "  lognow.txt"), "  lognow.txt   found as game/lognow.txt");
  EXPECT_EQ(LineStarting(out(), "  logold.txt"),
            "  logold.txt   not found: a night without MAINT finds no assault");

  // With no player file under either name the night has nothing to play, so the code moves from 78
  // to 79. The directory now at logold.txt is reported on its own line and does not turn the
  // verdict into a failure.
  ASSERT_TRUE(world_.files.Delete("game/PLAYER.DAT").ok());
  world_.files.MakeDirectory("game/logold.txt");
  ASSERT_EQ(Check(), 79) << out();
  EXPECT_EQ(LineStarting(out(), "  player.dat"),
            "  player.dat   not found: a night ends with \"PLAYER.DAT does not exist!\"");
  EXPECT_EQ(LineStarting(out(), "  logold.txt").rfind("  logold.txt   is a directory", 0), 0u);
}

TEST_F(CheckTest, WarnsOfAGameDirThatRunsIntoTheNames) {
  // The directory and the file name are simply joined, so both values miss the player file: "game"
  // gives gameplayer.dat, and "game/ " gives a name with a blank in front inside game.
  for (const std::string dir : {"game", "game/ "}) {
    std::vector<std::string> lines = kSettingLines;
    lines[1] = dir;
    world_.files.WriteFile("brackwen.cfg", Lines(lines));
    ASSERT_EQ(Check(), 79);
    EXPECT_NE(out().find("Note: gameDir does not end with \"/\""), std::string::npos) << dir;
    // The note on blanks must appear for "game/ " and stay away for "game", so the loop tests both
    // its presence and its absence.
    EXPECT_EQ(out().find("Note: gameDir begins or ends with a blank") != std::string::npos,
              dir.back() == ' ')
        << dir;
    EXPECT_NE(out().find("  player.dat   not found"), std::string::npos) << out();
  }
}

// One brackwen.cfg that the night cannot read, with the words that its explanation must contain.
struct BadFile {
  const char* what;
  // Absent and empty are different cases: nothing here deletes the file, while an empty string
  // would write an empty one.
  std::optional<std::string> contents;  // nothing: no brackwen.cfg at all
  std::vector<std::string> inReason;    // words the stderr line must hold
};

class CheckBadFileTest : public testing::TestWithParam<BadFile> {};

// The check ends where the night would, with the night's own report line
// and exit code, and says on stderr which line and why.
TEST_P(CheckBadFileTest, EndsWithTheNightsReportAndSaysWhy) {
  const BadFile& c = GetParam();
  NightWorld night;
  NightWorld check;
  // Both worlds get the same files, but the night runs in one and the check in the other, because
  // a night may write and would change what the check sees.
  for (NightWorld* world : {&night, &check}) {
    world->SetPlayers({MakePlayer("Ann")});
    if (c.contents) {
      world->files.WriteFile("brackwen.cfg", *c.contents);
    } else {
      // A new NightWorld already has a brackwen.cfg, so the case without one has to remove it.
      ASSERT_TRUE(world->files.Delete("brackwen.cfg").ok());
    }
  }
  const int nightCode = night.Run({"--seed=0"});
  const auto before = Snapshot(check.files);
  const int checkCode = check.Run({"--check"});
  EXPECT_EQ(Snapshot(check.files), before);
  EXPECT_EQ(checkCode, 78) << c.what;
  EXPECT_NE(nightCode, 0) << c.what;
  const std::string& out = check.console.out;
  ASSERT_FALSE(out.empty());
  // The night's own report line, then the verdict.
  const std::size_t verdict = out.rfind('\n', out.size() - 2) + 1;
  // The same step back once more gives the line before the verdict. For "5;visit" the report is 32
  // characters with its newline, so verdict is 32, the search from 30 finds no newline and report
  // is 0.
  const std::size_t report = verdict < 2 ? 0 : out.rfind('\n', verdict - 2) + 1;
  // The night's whole output is compared, so the night must have printed its report line and
  // nothing else.
  EXPECT_EQ(out.substr(report, verdict - report), night.console.out) << c.what;
  // 30 is the length of the literal, which makes this a test of how the last line begins.
  EXPECT_EQ(out.compare(verdict, 30, "Verdict: the night would fail:"), 0) << out;
  const std::string& err = check.console.err;
  // One newline means one line on standard error: the reason is given once, with no warnings
  // beside it.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  for (const std::string& word : c.inReason) {
    EXPECT_NE(err.find(word), std::string::npos) << c.what << ": " << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckBadFileTest,
    testing::Values(
        BadFile{"too large for 32 bits",
                Lines({"1", "game/", "0", "0", "3000000000", "0"}),
                {"line 5", "cashLimit", "3000000000", "out of range"}},
        BadFile{"a semicolon in the number", Lines({"5;visit", "game/"}),
                {"line 1", "visitOdds", "5;visit", "not a number"}},
        BadFile{"an empty first line", Lines({"", "game/", "0"}),
                {"line 2", "visitOdds", "game/", "not a number"}},
        BadFile{"no file", std::nullopt, {"brackwen.cfg"}}),
    [](const auto& info) { return test_support::CaseName(info.param.what); });

// The output is compared as a whole, so a settings table or a list of game files printed before
// the failure would show up here.
TEST_F(CheckTest, ABadFirstLineLeavesOnlyTheReportAndTheVerdict) {
  world_.files.WriteFile("brackwen.cfg", Lines({"5;visit", "game/"}));
  EXPECT_EQ(Check(), 78);
  EXPECT_EQ(out(), "Runtime error 106 at 0001:0022.\n"
                   "Verdict: the night would fail: brackwen.cfg line 1 (visitOdds): "
                   "\"5;visit\" is not a number (run-time error 106).\n");
}

TEST_F(CheckTest, ShowsTheLinesReadBeforeTheBadOne) {
  world_.files.WriteFile("brackwen.cfg", Lines({"1", "game/", "3", "x4"}));
  EXPECT_EQ(Check(), 78);
  EXPECT_NE(out().find("     3  innRaidOdds"), std::string::npos) << out();
  EXPECT_EQ(out().find("  hitLimit"), std::string::npos) << out();
  EXPECT_EQ(out().find("The game's files"), std::string::npos);
}

// --- the verdict ---------------------------------------------------------

struct CheckSetup {
  const char* what;
  // Called once for the check's world and, if nightExitCode is set, again for the night's, so it
  // must work from the world it is given and keep no state of its own. It runs after the two
  // players are written and may replace them.
  std::function<void(NightWorld&)> arrange;
  int exitCode;           // 0 runs, 78 fails, 79 does nothing
  // Matched as a substring, so a setup can give just the part of the sentence that matters to it.
  std::string verdict;    // the verdict line holds this
  std::vector<std::string> errHolds;  // and standard error these
  // The real night of the same setup, where it shows the same truth:
  // its exit code, or nothing to skip it.
  std::optional<int> nightExitCode = std::nullopt;
};

std::vector<PlayerRecord> TwoPlayers() { return {MakePlayer("Ann", 3), MakePlayer("Bob", 2)}; }

// Replaces one line of the world's brackwen.cfg.
void WriteSettingLine(NightWorld& w, std::size_t line, const std::string& text) {
  // Lines count from 1, as in the messages of the program. The whole file is split and written
  // back with CR LF, so the other lines keep their text, and at() throws if the file has no such
  // line.
  std::vector<std::string> lines = test_support::SplitLines(*w.files.ReadFile("brackwen.cfg"), "\r\n");
  lines.at(line - 1) = text;
  w.files.WriteFile("brackwen.cfg", Lines(lines));
}

// The last number of a setup is the exit code of a real night. Each setup that the check answers
// with 79 has 0 there: such a night ends without an error, and only the check tells it from one
// that played. Setups answered with 78 have either the run-time error's number or nothing.
std::vector<CheckSetup> Setups() {
  return {
      {"the sample world", [](NightWorld&) {}, 0, "Verdict: tonight's night would run.", {}, 0},
      {"today's run done",
       [](NightWorld& w) { w.files.WriteFile("coptime.dat", "2035\r\n20240110\r\nfinished\r\n"); },
       0, "would run, but not again today: today's run has been made, as /coptime.dat says",
       {}, 0},
      {"today's night stopped half-way",
       [](NightWorld& w) {
         // The third line of the stamp tells how far today's night came. "finished" lets --force
         // play again, while this text makes --force refuse until the writes are taken back.
         w.files.WriteFile("coptime.dat", "2035\r\n20240110\r\nwriting the game's files\r\n");
       },
       0, "but not again today: today's night stopped while writing the game's files, as "
          "/coptime.dat says; --force refuses to play it again: see what it wrote with "
          "brackwen --undo -n, take it back with brackwen --undo, then --force plays it",
       {}, 0},
      {"gameDir without its final /", [](NightWorld& w) { WriteSettingLine(w, 2, "game"); }, 79,
       "would do nothing: no player file at /gameplayer.dat: gameDir \"game\" on line 2 of "
       "brackwen.cfg does not end with \"/\"",
       {}, 0},
      {"a comment on line 2",
       [](NightWorld& w) { WriteSettingLine(w, 2, "game/   the game's directory"); }, 79,
       "seems to carry a comment",
       {"warning: brackwen.cfg line 2: gameDir \"game/   the game's directory\" seems to carry "
        "a comment"},
       0},
      {"a missing game directory", [](NightWorld& w) { WriteSettingLine(w, 2, "nowhere/"); }, 79,
       "the directory /nowhere does not exist", {}, 0},
      {"a player on-line",
       [](NightWorld& w) {
         // Replaces both records, and Bob is the second, which is the "entry 2" that the verdict
         // names.
         w.SetPlayers({MakePlayer("Ann"), test_support::RecordBuilder("Bob").Online(1).Build()});
       },
       79, "would do nothing: entry 2 of /game/player.dat, \"Bob\", is flagged on-line; the "
           "night writes today's stamp before it stops, so once nobody plays run it again "
           "with --force (a plain run is refused for today)",
       {}, 0},
      // The current directory always exists: what is wrong is the line.
      {"an empty gameDir", [](NightWorld& w) { WriteSettingLine(w, 2, ""); }, 79,
       "no player file at /player.dat: gameDir on line 2 of brackwen.cfg is empty, so the "
       "game's files are looked for in /, which holds no player file",
       {}, 0},
      {"an empty brackwen.cfg", [](NightWorld& w) { w.files.WriteFile("brackwen.cfg", ""); },
       79, "no player file at /player.dat: brackwen.cfg is empty, so gameDir (line 2) is empty",
       {"warning: brackwen.cfg is empty: visitOdds to jailTermMax are missing and read as 0"},
       0},
      {"a brackwen.cfg of one line", [](NightWorld& w) { w.files.WriteFile("brackwen.cfg", "1\r\n"); },
       79, "brackwen.cfg ends after line 1, so gameDir (line 2) is empty", {}, 0},
      // The night runs on them, so the verdict stays 0, and names them.
      {"a value that wraps", [](NightWorld& w) { WriteSettingLine(w, 4, "40000"); }, 0,
       "Verdict: the night would run, but brackwen.cfg line 4: hitLimit 40000 does not fit in "
       "16 bits and is kept as -25536.",
       {"warning: brackwen.cfg line 4: hitLimit 40000"}, 0},
      {"two values that wrap and today's run done",
       [](NightWorld& w) {
         // Three cautions at once: the verdict must join them all in one sentence, the stamp first
         // and then the settings in line order, and still return 0.
         WriteSettingLine(w, 4, "40000");
         WriteSettingLine(w, 9, "300");
         w.files.WriteFile("coptime.dat", "2035\r\n20240110\r\nfinished\r\n");
       },
       0, "would run, but not again today: today's run has been made, as /coptime.dat says; "
          "--force plays the night again (deleting the stamp instead would also let a night "
          "that stopped half-way be played twice, which --force refuses); and brackwen.cfg "
          "line 4: hitLimit 40000 does not fit in 16 bits and is kept as -25536; and "
          "brackwen.cfg line 9: minorLevelGap 300 does not fit in 8 bits and is kept as 44.",
       {}, 0},
      {"a brackwen.cfg cut short after line 5",
       [](NightWorld& w) {
         std::vector<std::string> lines =
             test_support::SplitLines(*w.files.ReadFile("brackwen.cfg"), "\r\n");
         lines.resize(5);
         w.files.WriteFile("brackwen.cfg", Lines(lines));
       },
       0, "Verdict: the night would run, but brackwen.cfg ends after line 5: experienceLimit "
          "to jailTermMax are missing and read as 0.",
       {"brackwen: warning: brackwen.cfg ends after line 5"}, 0},
      // Files the night cannot write as they stand.
      {"a FIFO at player.dat", [](NightWorld& w) { w.files.MakeDevice("game/player.dat"); }, 78,
       "would fail: /game/player.dat is not a regular file (a device, FIFO or socket): a night "
       "ends with run-time error 5",
       {}, 5},
      {"a device at a mail file", [](NightWorld& w) { w.files.MakeDevice("game/mail1.dat"); }, 78,
       "would fail: /game/mail1.dat is not a regular file (a device, FIFO or socket, or a link "
       "to one): a night that mails this player ends with run-time error 5",
       {}, std::nullopt},
      {"a directory at marry.dat", [](NightWorld& w) { w.files.MakeDirectory("marry.dat"); }, 78,
       "would fail: /marry.dat, Roswen's jail term, is a directory", {}, 5},
      {"a directory at marrage.dat",
       [](NightWorld& w) { w.files.MakeDirectory("game/marrage.dat"); }, 78,
       "would fail: /game/marrage.dat, Roswen's marriage file, is a directory", {},
       std::nullopt},
      {"a device at marrage.dat", [](NightWorld& w) { w.files.MakeDevice("game/marrage.dat"); },
       78, "/game/marrage.dat, Roswen's marriage file, is not a regular file", {},
       std::nullopt},
      // The night's own lock comes before everything.
      {"a lock file of another user",
       [](NightWorld& w) {
         w.files.WriteFile("brackwen.lock", "", 0600);
         // The file must exist before its owner can be changed. Its mode is already 0600, so the
         // foreign owner is what the verdict has to report.
         w.files.SetOwnership("brackwen.lock", 2000, 2000, 0);
       },
       78, "would fail: /brackwen.lock belongs to uid 2000, not to uid 1000 who runs the night: "
           "a night cannot take its lock and ends with run-time error 5",
       {}, 5},
      {"a lock file with two names",
       [](NightWorld& w) {
         w.files.WriteFile("brackwen.lock", "", 0600);
         // The second name raises the link count to 2 while owner and mode stay in order, so the
         // count alone is the reason for the failure.
         w.files.HardLink("brackwen.lock", "old.lock");
       },
       78, "/brackwen.lock has 2 names (hard links): a night cannot take its lock", {}, 5},
      {"151 records",
       [](NightWorld& w) {
         // One record above the limit of 150; the records themselves are whole, so the count is
         // what fails.
         w.files.WriteFile("game/player.dat",
                           test_support::PlayerFile(test_support::NumberedPlayers(151)));
       },
       78, "/game/player.dat holds 151 records; a night takes 150", {}, 1},
      {"a player file cut short",
       [](NightWorld& w) { w.files.WriteFile("game/player.dat", std::string(300, '\0')); }, 78,
       "ends in the middle of a record", {}, 100},
      {"lognow.txt missing",
       [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("game/lognow.txt").ok()); }, 78,
       "no news file at /game/lognow.txt", {}, 2},
      {"a read-only news file",
       [](NightWorld& w) { w.files.SetMode("game/lognow.txt", 0444); }, 78,
       "this user cannot write /game/lognow.txt", {}, 5},
      {"a read-only player file",
       [](NightWorld& w) { w.files.SetMode("game/player.dat", 0444); }, 78,
       "this user cannot write /game/player.dat", {}, 5},
      {"a read-only stamp",
       [](NightWorld& w) { w.files.WriteFile("coptime.dat", "1\r\n", 0444); }, 78,
       "this user cannot write /coptime.dat", {}, 5},
      {"a read-only current directory", [](NightWorld& w) { w.files.SetMode("", 0555); }, 78,
       "this user cannot create files in /, the daily stamp", {}, 5},
      {"a read-only game directory", [](NightWorld& w) { w.files.SetMode("game", 0555); }, 78,
       "this user cannot create files in /game, where the night writes the new player file",
       {}, std::nullopt},
      {"a read-only mail file",
       [](NightWorld& w) { w.files.WriteFile("game/mail1.dat", "", 0444); }, 78,
       "this user cannot write /game/mail1.dat, a player's mail file", {}, std::nullopt},
      {"a read-only marrage.dat",
       [](NightWorld& w) { w.files.WriteFile("game/marrage.dat", "-1\r\n", 0444); }, 78,
       "this user cannot write /game/marrage.dat", {}, std::nullopt},
      {"a read-only marry.dat",
       [](NightWorld& w) { w.files.WriteFile("marry.dat", "0\r\n", 0444); }, 78,
       "this user cannot write /marry.dat", {}, std::nullopt},
      {"a damaged marry.dat",
       [](NightWorld& w) { w.files.WriteFile("marry.dat", "\x01\x02junk\r\n"); }, 78,
       "/marry.dat, Roswen's jail term, is damaged", {}, 106},
      {"a damaged marrage.dat",
       [](NightWorld& w) { w.files.WriteFile("game/marrage.dat", "Bob\r\n"); }, 78,
       "/game/marrage.dat, Roswen's marriage file, is damaged", {}, std::nullopt},
      {"a byte-order mark",
       [](NightWorld& w) {
         w.files.WriteFile("brackwen.cfg", "\xEF\xBB\xBF" + *w.files.ReadFile("brackwen.cfg"));
       },
       78, "would fail: brackwen.cfg line 1 (visitOdds): \"\\xEF\\xBB\\xBF1\" is not a number",
       {"warning: brackwen.cfg line 1 begins with a UTF-8 byte-order mark"}, 106},
      {"no brackwen.cfg", [](NightWorld& w) { ASSERT_TRUE(w.files.Delete("brackwen.cfg").ok()); },
       78, "no brackwen.cfg in /; run brackwen in the directory that holds it, or name that "
           "directory with -C DIR",
       {}, 2},
  };
}

class CheckVerdictTest : public testing::TestWithParam<CheckSetup> {};

// The verdict is the last line, its exit code says the same, each reason
// is a line on standard error, and nothing is written.
TEST_P(CheckVerdictTest, SaysWhatTheNightWouldDo) {
  const CheckSetup& c = GetParam();
  NightWorld world;
  world.SetPlayers(TwoPlayers());
  c.arrange(world);
  // Taken after arrange, so that the setup's own writes do not count as the check's.
  const auto before = Snapshot(world.files);
  EXPECT_EQ(world.Run({"--check"}), c.exitCode) << world.console.out << world.console.err;
  EXPECT_EQ(Snapshot(world.files), before) << "--check wrote a file";
  const std::string& out = world.console.out;
  ASSERT_FALSE(out.empty());
  // Starts the search before the final newline, which would otherwise be the one found, and so
  // gets the start of the last line.
  const std::size_t last = out.rfind('\n', out.size() - 2) + 1;
  const std::string verdict = out.substr(last);
  EXPECT_EQ(verdict.rfind("Verdict: ", 0), 0u) << out;
  EXPECT_NE(verdict.find(c.verdict), std::string::npos) << verdict;
  EXPECT_EQ(std::count(verdict.begin(), verdict.end(), '\n'), 1);
  // Reasons are built into a sentence that ends with a full stop, so a reason bringing its own
  // would show as two.
  EXPECT_EQ(verdict.find(".."), std::string::npos) << verdict;
  for (const std::string& words : c.errHolds) {
    EXPECT_NE(world.console.err.find(words), std::string::npos) << world.console.err;
  }
  // What is wrong is said on standard error too, each thing once.
  if (c.exitCode != 0) {
    EXPECT_NE(world.console.err.find("brackwen: "), std::string::npos);
  }
  if (c.nightExitCode) {
    // The night plays in a world of its own, so its console holds just its own output and its
    // files start exactly as arranged.
    NightWorld night;
    night.SetPlayers(TwoPlayers());
    c.arrange(night);
    EXPECT_EQ(night.Run({"--seed=0"}), *c.nightExitCode) << night.console.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, CheckVerdictTest, testing::ValuesIn(Setups()),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names
                           // and needs them distinct. Blanks and signs are dropped, so "gameDir
                           // without its final /" becomes gameDirwithoutitsfinal; two setups whose
                           // texts differ only in signs would collide.
                           std::string name;
                           for (const char c : std::string(info.param.what)) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char may hold.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// --check --force judges the night that --force would play.
TEST_F(CheckTest, WithForceTodaysRunIsNoObstacleUnlessItStoppedHalfWay) {
  world_.files.WriteFile("coptime.dat", "2035\r\n20240110\r\nfinished\r\n");
  // Check() passes --check alone, so this test calls Run itself and has to clear the console and
  // take the snapshot by hand.
  EXPECT_EQ(world_.Run({"--check", "-f"}), 0);
  // Only the values that wrap stand in its way.
  EXPECT_NE(out().find("Verdict: the night would run, but brackwen.cfg line 1: visitOdds"),
            std::string::npos) << out();
  EXPECT_EQ(out().find("not again today"), std::string::npos) << out();
  // The same date with an unfinished stage: forcing would play over files that are partly written,
  // so the verdict changes from 0 to 78.
  world_.files.WriteFile("coptime.dat", "2035\r\n20240110\r\nwriting the game's files\r\n");
  world_.console.out.clear();
  const auto before = Snapshot(world_.files);
  EXPECT_EQ(world_.Run({"--check", "--force"}), 78);
  EXPECT_NE(out().find("Verdict: the night would fail: --force refused"), std::string::npos)
      << out();
  EXPECT_EQ(Snapshot(world_.files), before);
}

// --check --json: one object a finding in the night's order, then the
// verdict's, and nothing else on standard output.
TEST(CheckJsonTest, OneObjectAFindingThenTheVerdict) {
  NightWorld world;
  world.SetPlayers(TwoPlayers());
  WriteSettingLine(world, 4, "40000");
  ASSERT_EQ(world.Run({"--check", "--json"}), 0);
  const std::string wrap =
      "brackwen.cfg line 4: hitLimit 40000 does not fit in 16 bits and is kept as -25536";
  // Compares the whole output, so an extra object or a line of the usual tables would fail. A
  // caution leaves the verdict at "runs" with exit 0, and its text is repeated inside the
  // verdict's.
  EXPECT_EQ(world.console.out,
            "{\"finding\":\"caution\",\"text\":\"" + wrap + "\"}\n"
            "{\"verdict\":\"runs\",\"exit\":0,\"text\":\"the night would run, but " + wrap +
                "\"}\n");
  EXPECT_NE(world.console.err.find("brackwen: warning: " + wrap), std::string::npos);

  world.console.out.clear();
  WriteSettingLine(world, 2, "game");
  world.files.WriteFile("coptime.dat", "2035\r\n20240110\r\nfinished\r\n");
  ASSERT_EQ(world.Run({"--check", "--json"}), 79);
  const std::vector<std::string> lines = test_support::SplitLines(world.console.out, "\n");
  ASSERT_EQ(lines.size(), 4u) << world.console.out;
  EXPECT_EQ(lines[0].rfind("{\"finding\":\"caution\",\"text\":\"today's run has been made", 0),
            0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("{\"finding\":\"caution\",\"text\":\"brackwen.cfg line 4", 0), 0u);
  // The quotes of the message are escaped.
  EXPECT_EQ(lines[2],
            "{\"finding\":\"does-nothing\",\"text\":\"no player file at /gameplayer.dat: "
            "gameDir \\\"game\\\" on line 2 of brackwen.cfg does not end with \\\"/\\\", so "
            "the name runs on from it\"}");
  EXPECT_EQ(lines[3].rfind("{\"verdict\":\"does-nothing\",\"exit\":79,\"text\":\"the night "
                           "would do nothing: no player file", 0), 0u) << lines[3];
  // The tables went nowhere.
  EXPECT_EQ(world.console.err.find("Settings from"), std::string::npos);
}

// The night repeats the check's warnings of values that wrap, so a cron
// log has them.
TEST(CheckWarningsTest, TheNightRepeatsTheWrapWarnings) {
  NightWorld world;
  world.SetPlayers(TwoPlayers());
  world.files.WriteFile("brackwen.cfg", Lines(kSettingLines));
  // The return value is left aside because this test is about standard error. The night can follow
  // in the same world, since the check leaves the files as they were.
  world.Run({"--check"});
  const std::string checkErr = world.console.err;
  for (const char* wrap : {"line 1: visitOdds -1 does not fit in 8 bits and is kept as 255",
                           "line 4: hitLimit 40000 does not fit in 16 bits and is kept as -25536",
                           "line 9: minorLevelGap 300 does not fit in 8 bits and is kept as 44"}) {
    EXPECT_NE(checkErr.find(std::string("brackwen: warning: brackwen.cfg ") + wrap),
              std::string::npos) << checkErr;
  }
  // $FF and $B2D05E00 fit their widths as they are written.
  EXPECT_EQ(checkErr.find("innRaidOdds"), std::string::npos);
  EXPECT_EQ(checkErr.find("cashLimit"), std::string::npos);
  // Cleared so that the comparison below sees the night's standard error alone. It must equal the
  // check's exactly, so a warning that only one of them gives fails the test.
  world.console.err.clear();
  world.Run({"--seed=0"});
  EXPECT_EQ(world.console.err, checkErr);
}

}  // namespace
}  // namespace brackwen
