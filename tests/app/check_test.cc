// --check on the in-memory file system: the settings as the night reads
// them, where the game's files are found, the night's error report for a
// bad line, and never a file written.
#include "app/check.h"

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NightWorld;
using test_support::Snapshot;

// Every entry gets its own CR LF, so an entry of "" still takes up a line of the file and the
// entries after it keep their line numbers.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The line of the check's output that begins with `start`, or "".
std::string LineStarting(const std::string& out, const std::string& start) {
  // The newline in front of the search text ties the match to the start of a line, so a setting's
  // name inside another line is not taken. The very first line of the output has no newline before
  // it and is therefore never found.
  std::size_t at = out.find("\n" + start);
  if (at == std::string::npos) return "";
  ++at;
  // If no newline follows, find gives npos, and the huge length that results makes substr take the
  // rest of the text.
  return out.substr(at, out.find('\n', at) - at);
}

// One line per setting, fourteen in all, so entry i is line i + 1 of brackwen.cfg. Many are
// written so that the text and the value kept differ: a sign, a $ hexadecimal form, or a number
// too big for its width, such as 300, which in 8 bits leaves 300 - 256 = 44.
const std::vector<std::string> kSettingLines = {
    "-1 visitOdds, kept in 8 bits", "game/", "$FF", "40000", "$B2D05E00",
    "+7", "-0", "-5", "300", "100", "0", "-12", "1", "3"};

// Starts each test with a full settings file and two players. A test that needs other settings
// writes brackwen.cfg again before it calls Check.
class CheckTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.files.WriteFile("brackwen.cfg", Lines(kSettingLines));
    world_.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 2)});
  }
  // Clears the console first, so a test may call this more than once and read only the last run's
  // output. The snapshots around the run hold every caller to the rule that --check leaves the
  // files as they were.
  int Check() {
    world_.console.out.clear();
    world_.console.err.clear();
    const auto before = Snapshot(world_.files);
    const int code = world_.Run({"--check"});
    EXPECT_EQ(Snapshot(world_.files), before) << "--check wrote a file";
    return code;
  }
  const std::string& out() const { return world_.console.out; }

  NightWorld world_;
};

TEST_F(CheckTest, ShowsEachSettingInItsWidthWithTheLineItCameFrom) {
  ASSERT_EQ(Check(), 0) << out() << world_.console.err;
  EXPECT_EQ(world_.console.err, "");
  // "(written ...)" is expected only where the line's text is not the plain decimal form of the
  // value: +7 and -0 have it, -5 and 3 do not. The 16-bit value is 40000 - 65536 = -25536, and
  // $B2D05E00 is 3000000000, which in 32 bits becomes 3000000000 - 4294967296 = -1294967296.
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
    // Only the end of the line is compared, which leaves the padding after the name open; the next
    // check pins the column where the width or "text" begins.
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
  const std::string players = *world_.files.ReadFile("game/player.dat");
  ASSERT_TRUE(world_.files.Delete("game/player.dat").ok());
  // The fixture's two records plus one byte, under a name in capitals, test the search by name and
  // the count of whole records in one go.
  world_.files.WriteFile("game/PLAYER.DAT", players + "x");
  // The check still ends with 0 here, although it reports that a night would end with an error:
  // the state of the game's files is told in the text, not in the exit code.
  ASSERT_EQ(Check(), 0) << out();
  EXPECT_EQ(LineStarting(out(), "  player.dat"),
            "  player.dat   found as game/PLAYER.DAT, 2 records and 1 byte over "
            "(a night ends with run-time error 100)");
  EXPECT_EQ(LineStarting(out(), "  lognow.txt"), "  lognow.txt   found as game/lognow.txt");
  EXPECT_EQ(LineStarting(out(), "  logold.txt"),
            "  logold.txt   not found: a night without MAINT finds no assault");

  ASSERT_TRUE(world_.files.Delete("game/PLAYER.DAT").ok());
  // A directory under the wanted name must be told apart from a missing file, which the first half
  // of this test covers.
  world_.files.MakeDirectory("game/logold.txt");
  ASSERT_EQ(Check(), 0) << out();
  EXPECT_EQ(LineStarting(out(), "  player.dat"),
            "  player.dat   not found: a night ends with \"PLAYER.DAT does not exist!\"");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the line open.
  EXPECT_EQ(LineStarting(out(), "  logold.txt").rfind("  logold.txt   is a directory", 0), 0u);
}

TEST_F(CheckTest, WarnsOfAGameDirThatRunsIntoTheNames) {
  // The directory is put straight before the file name: "game" leads to "gameplayer.dat" and
  // "game/ " to "game/ player.dat". Neither ends with "/", so both get the first note, but only
  // the second has a blank to report.
  for (const std::string dir : {"game", "game/ "}) {
    std::vector<std::string> lines = kSettingLines;
    lines[1] = dir;
    world_.files.WriteFile("brackwen.cfg", Lines(lines));
    ASSERT_EQ(Check(), 0);
    EXPECT_NE(out().find("Note: gameDir does not end with \"/\""), std::string::npos) << dir;
    // Comparing two truth values asks for the note when the directory ends with a blank and for
    // its absence when it does not.
    EXPECT_EQ(out().find("Note: gameDir begins or ends with a blank") != std::string::npos,
              dir.back() == ' ')
        << dir;
    EXPECT_NE(out().find("  player.dat   not found"), std::string::npos) << out();
  }
}

// One settings file that stops the reading, with the words the reason must contain.
struct BadFile {
  const char* what;
  std::optional<std::string> contents;  // nothing: no brackwen.cfg at all
  std::vector<std::string> inReason;    // words the stderr line must hold
};

class CheckBadFileTest : public testing::TestWithParam<BadFile> {};

// The check ends where the night would, with the night's own report line
// and exit code, and says on stderr which line and why.
TEST_P(CheckBadFileTest, EndsWithTheNightsReportAndSaysWhy) {
  const BadFile& c = GetParam();
  // Two worlds with the same contents, because the night may write files and the check must start
  // from the state the night started from.
  NightWorld night;
  NightWorld check;
  for (NightWorld* world : {&night, &check}) {
    world->SetPlayers({MakePlayer("Ann")});
    if (c.contents) {
      world->files.WriteFile("brackwen.cfg", *c.contents);
    } else {
      ASSERT_TRUE(world->files.Delete("brackwen.cfg").ok());
    }
  }
  const int nightCode = night.Run({"--seed=0"});
  const auto before = Snapshot(check.files);
  const int checkCode = check.Run({"--check"});
  EXPECT_EQ(Snapshot(check.files), before);
  EXPECT_EQ(checkCode, nightCode) << c.what;
  EXPECT_NE(nightCode, 0) << c.what;
  const std::string& out = check.console.out;
  ASSERT_FALSE(out.empty());
  // The search starts before the final newline, so it finds the end of the line before the last.
  // With a single line rfind gives npos, and adding 1 wraps it to 0, the start of the text.
  const std::size_t last = out.rfind('\n', out.size() - 2) + 1;
  // The night's whole output is compared with the check's last line, so the night may print
  // nothing but its report here, while the check may show settings above it.
  EXPECT_EQ(out.substr(last), night.console.out) << c.what;
  const std::string& err = check.console.err;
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

TEST_F(CheckTest, ABadFirstLineLeavesOnlyTheReport) {
  world_.files.WriteFile("brackwen.cfg", Lines({"5;visit", "game/"}));
  EXPECT_EQ(Check(), 106);
  // Compared as a whole: with no setting read, not even a heading may come before the report.
  EXPECT_EQ(out(), "Runtime error 106 at 0001:0022.\n");
}

TEST_F(CheckTest, ShowsTheLinesReadBeforeTheBadOne) {
  world_.files.WriteFile("brackwen.cfg", Lines({"1", "game/", "3", "x4"}));
  EXPECT_EQ(Check(), 106);
  EXPECT_NE(out().find("     3  innRaidOdds"), std::string::npos) << out();
  // The setting that failed is not listed on stdout, and the section on the game's files, which
  // would follow the settings, is never reached.
  EXPECT_EQ(out().find("hitLimit"), std::string::npos) << out();
  EXPECT_EQ(out().find("The game's files"), std::string::npos);
}

}  // namespace
}  // namespace brackwen
