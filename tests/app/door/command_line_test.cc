/*
 * Feeds lists of arguments to ParseCommandLine and compares the CommandLine it returns with what a
 * table row expects, so nothing here starts a program or plays a night. Accepted lines are rows of
 * a parameterised test that checks the parsed fields. Refused lines are looped over in plain tests
 * that check for kUsageError and, where the wording matters, the error text. A square table at the
 * end covers pairs of words in both orders, checking only whether the pair is taken. The lists
 * hold the arguments alone, without the program's name in front.
 */
#include "app/door/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace brackwen {
namespace {

// One accepted command line and the fields it must parse to. The values are filled in by position
// and the last three have defaults, so a row may stop early, but one that names only a directory
// must still write "false, false" before it.
struct Case {
  std::vector<std::string> args;
  Action action;
  std::string firstArgument;
  // No value means that no seed was given, which is not the same as seed 0: "--seed=0" expects 0u
  // here.
  std::optional<std::uint32_t> seed;
  // -f, -v and -C, in that order.
  bool force = false;
  bool verbose = false;
  std::optional<std::string> directory = std::nullopt;
};

class CommandLineTest : public testing::TestWithParam<Case> {};

// The case's arguments make its name, one word each, the blanks and the
// punctuation spelled out so that no two command lines share a name.
std::string ArgumentsName(const testing::TestParamInfo<Case>& info) {
  // Test names may hold only letters, digits and underscores, so the other characters are written
  // as words. A new row with some other character needs an entry here, because at() throws when
  // the character is absent, and that happens while the tests are being named, before any of them
  // runs.
  const std::map<char, std::string> spelled = {
      {'-', "Dash"}, {' ', "Blank"}, {'=', "Eq"}, {'/', "Slash"}, {'?', "Query"}};
  std::string name;
  for (const std::string& arg : info.param.args) {
    // An empty argument adds "Empty", so the name is blank only before the first argument and the
    // separator is never lost: {"", "MAINT"} becomes "Empty_MAINT", and {"--seed=0", "MAINT"}
    // becomes "DashDashseedEq0_MAINT".
    if (!name.empty()) name += "_";
    if (arg.empty()) name += "Empty";
    for (const char c : arg) {
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      name += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : spelled.at(c);
    }
  }
  // The row without arguments would otherwise have an empty name, which the test framework
  // rejects.
  return name.empty() ? "NoArguments" : name;
}

TEST_P(CommandLineTest, ReadsOptionsAndFirstArgument) {
  const Case& c = GetParam();
  const CommandLine command = ParseCommandLine(c.args);
  // The parser's own message is printed on a mismatch, so a row refused by mistake shows the
  // reason.
  EXPECT_EQ(command.action, c.action) << command.error;
  EXPECT_EQ(command.firstArgument, c.firstArgument);
  EXPECT_EQ(command.seed, c.seed);
  EXPECT_EQ(command.force, c.force);
  EXPECT_EQ(command.verbose, c.verbose);
  EXPECT_EQ(command.directory, c.directory);
}

// The rows also fix how values are taken. An option that needs a value takes the next argument
// whole, even if it begins with a dash or holds a blank: "--directory -n" names the directory "-n"
// and stays a real night, and "-fC" with "x y" keeps the blank. A repeated -C keeps the last
// value, and 4294967295 is the largest seed that fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(
        Case{{}, Action::kRunNight, "", std::nullopt},
        Case{{"MAINT"}, Action::kRunNight, "MAINT", std::nullopt},
        Case{{"maint"}, Action::kRunNight, "maint", std::nullopt},
        Case{{"x", "MAINT"}, Action::kRunNight, "x", std::nullopt},
        Case{{"MAINT", "extra"}, Action::kRunNight, "MAINT", std::nullopt},
        // DOS sees no quotes: a blank inside an argument splits it.
        Case{{"MAINT now"}, Action::kRunNight, "MAINT", std::nullopt},
        Case{{" MAINT"}, Action::kRunNight, "MAINT", std::nullopt},
        Case{{"", "MAINT"}, Action::kRunNight, "MAINT", std::nullopt},
        Case{{"--seed=0", "MAINT"}, Action::kRunNight, "MAINT", 0u},
        Case{{"--seed", "4294967295"}, Action::kRunNight, "", 4294967295u},
        Case{{"MAINT", "--seed=7"}, Action::kRunNight, "MAINT", 7u},
        Case{{"--", "--seed=7"}, Action::kRunNight, "--seed=7", std::nullopt},
        Case{{"--help"}, Action::kHelp, "", std::nullopt},
        Case{{"-h"}, Action::kHelp, "", std::nullopt},
        Case{{"/?"}, Action::kHelp, "", std::nullopt},
        Case{{"--version"}, Action::kVersion, "", std::nullopt},
        // -C goes with everything, so that an alias may carry it.
        Case{{"-C", "d", "--version"}, Action::kVersion, "", std::nullopt, false, false, "d"},
        Case{{"--history", "-C", "d"}, Action::kHistory, "", std::nullopt, false, false, "d"},
        Case{{"-n", "-f", "--seed=3", "MAINT"}, Action::kDryRun, "MAINT", 3u, true},
        Case{{"--check", "-f", "MAINT"}, Action::kCheck, "MAINT", std::nullopt, true},
        Case{{"--check"}, Action::kCheck, "", std::nullopt},
        Case{{"--check", "--check"}, Action::kCheck, "", std::nullopt},
        Case{{"--dry-run", "MAINT"}, Action::kDryRun, "MAINT", std::nullopt},
        Case{{"MAINT", "--seed", "5", "--dry-run"}, Action::kDryRun, "MAINT", 5u},
        // Asking for help never starts anything, wherever it stands.
        Case{{"--check", "--help"}, Action::kHelp, "", std::nullopt},
        Case{{"--help", "--undo", "MAINT"}, Action::kHelp, "MAINT", std::nullopt},
        // Short forms, alone and combined.
        Case{{"-n", "MAINT"}, Action::kDryRun, "MAINT", std::nullopt},
        Case{{"-f"}, Action::kRunNight, "", std::nullopt, true},
        Case{{"--force", "--verbose"}, Action::kRunNight, "", std::nullopt, true, true},
        Case{{"-nv"}, Action::kDryRun, "", std::nullopt, false, true},
        Case{{"-vfn", "MAINT"}, Action::kDryRun, "MAINT", std::nullopt, true, true},
        Case{{"-C", "/srv/bbs", "MAINT"}, Action::kRunNight, "MAINT", std::nullopt, false, false,
             "/srv/bbs"},
        Case{{"-C/srv/bbs"}, Action::kRunNight, "", std::nullopt, false, false, "/srv/bbs"},
        Case{{"-fC", "x y"}, Action::kRunNight, "", std::nullopt, true, false, "x y"},
        Case{{"--directory=d", "--check"}, Action::kCheck, "", std::nullopt, false, false, "d"},
        Case{{"--directory", "-n"}, Action::kRunNight, "", std::nullopt, false, false, "-n"},
        Case{{"-C", "a", "-C", "b"}, Action::kRunNight, "", std::nullopt, false, false, "b"},
        Case{{"-hn"}, Action::kHelp, "", std::nullopt},
        Case{{"--", "-n", "-x"}, Action::kRunNight, "-n", std::nullopt}),
    ArgumentsName);

TEST(CommandLineErrorTest, RefusesWhatCouldStartAWrongNight) {
  // 4294967296 is one more than 32 bits can hold, so it must be refused and not wrap round to seed
  // 0. "-N" shows that letter case counts, and "--force=yes" that a plain switch accepts no value.
  const std::vector<std::vector<std::string>> bad = {
      {"--sed=1"},          {"--seed=4294967296"}, {"--seed=-1"},
      {"--seed="},          {"--seed=12x"},        {"--seed"},
      {"MAINT", "--dryrun"}, {"--check", "--dry-run"}, {"--dry-run", "MAINT", "--check"},
      // Any word that begins with "-" is an option, known or refused.
      {"-x"},               {"MAINT", "-check"},   {"-dry-run"},
      {"-"},                {"-nx"},               {"-N"},
      {"-c"},               {"-C"},                {"-n", "-C"},
      {"-C", ""},           {"--directory"},       {"--directory="},
      {"--force=yes"},      {"-n", "--check"},     {"--help=x"},
      {"--undo", "--check"}, {"--history", "-n"},  {"--undo=1"}};
  for (const auto& args : bad) {
    const CommandLine command = ParseCommandLine(args);
    EXPECT_EQ(command.action, Action::kUsageError) << args.front();
    EXPECT_FALSE(command.error.empty());
  }
  EXPECT_NE(ParseCommandLine({"--sed=1"}).error.find("'--sed=1'"), std::string::npos);
  // Letters in a short group are read from the left, so "-check" fails at its "c", and the message
  // gives both the letter and the whole word. A lone "-x" needs only the word.
  EXPECT_EQ(ParseCommandLine({"MAINT", "-check"}).error, "unknown option '-c' in '-check'");
  EXPECT_EQ(ParseCommandLine({"-x"}).error, "unknown option '-x'");
  // -n with --undo previews the undo; --history goes alone.
  for (const auto& [args, preview] :
       std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"--undo"}, false}, {{"--undo", "-n"}, true}, {{"-n", "--undo", "-C", "d"}, true}}) {
    // With -n the action stays kUndo and only the preview flag changes, in either order, so the
    // pair is not mistaken for a dry run of a night.
    const CommandLine command = ParseCommandLine(args);
    EXPECT_EQ(command.action, Action::kUndo) << args.size();
    EXPECT_EQ(command.preview, preview) << args.size();
  }
  EXPECT_EQ(ParseCommandLine({"--history"}).action, Action::kHistory);
  EXPECT_EQ(ParseCommandLine({"--history", "--check"}).error, "option '--history' goes alone");
  // Every combination means something: what would be ignored is refused.
  for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--history", "--undo"}, "option '--history' goes alone"},
           {{"--undo", "--history"}, "option '--history' goes alone"},
           {{"--undo", "--force"}, "option '--force' does not go with '--undo'"},
           {{"--undo", "--seed=5"}, "option '--seed' does not go with '--undo'"},
           {{"--undo", "MAINT"}, "'--undo' takes no argument, not 'MAINT'"},
           {{"--undo", "-n", "2"}, "'--undo -n' takes no argument, not '2'"},
           {{"-v", "--undo"}, "option '-v' does not go with '--undo'"},
           {{"--history", "--seed=3"}, "option '--seed' does not go with '--history'"},
           {{"--history", "MAINT"}, "'--history' takes no argument, not 'MAINT'"},
           {{"--history", "-f"}, "option '-f' does not go with '--history'"},
           {{"--check", "-v"}, "option '-v' does not go with '--check'"},
           {{"--check", "--seed", "1"}, "option '--seed' does not go with '--check'"},
           {{"--version", "--check"}, "option '--version' goes alone"},
           {{"--version", "--dry-run"}, "option '--version' goes alone"},
           {{"MAINT", "--version"}, "'--version' takes no argument, not 'MAINT'"},
           {{"--version", "-f"}, "option '-f' does not go with '--version'"},
           {{"--json"}, "option '--json' goes only with '--check' and '--history'"},
           {{"-n", "--json"}, "option '--json' goes only with '--check' and '--history'"},
           {{"--undo", "--json"}, "option '--json' goes only with '--check' and '--history'"}}) {
    const CommandLine command = ParseCommandLine(args);
    EXPECT_EQ(command.action, Action::kUsageError) << args.front() << " " << args.back();
    // The whole text is compared, including the option as it was typed: "--force" and "-f" are
    // each quoted back in their own spelling.
    EXPECT_EQ(command.error, error);
  }
  // The first error is the one reported, and --help does not hide it.
  EXPECT_EQ(ParseCommandLine({"-x", "--help"}).action, Action::kUsageError);
}

// Every pair of the words a command line is made of, in both orders: a
// pair is taken only where both of its words mean something together.
TEST(CommandLineErrorTest, EveryPairIsTakenOnlyWhereBothMeanSomething) {
  // The position of a word here is its row and its column in the table below, so a new word needs
  // a new row and one more letter in every row. "-C" carries its value "d" because it would
  // otherwise swallow the second word of the pair as its directory.
  const std::vector<std::vector<std::string>> words = {
      {"MAINT"}, {"-f"}, {"-v"}, {"-n"}, {"--check"}, {"--undo"},
      {"--history"}, {"--version"}, {"--seed=1"}, {"-C", "d"}, {"-q"}, {"--json"}};
  // Row i, column j: 'y' when words i and j go together.
  const std::vector<std::string> goes = {
      "yyyyynnnyyyn",  // MAINT
      "yyyyynnnyyyn",  // -f
      "yyyynnnnyyyn",  // -v
      "yyyynynnyyyn",  // -n
      "yynnynnnnyny",  // --check
      "nnnynynnnynn",  // --undo
      "nnnnnnynnyny",  // --history
      "nnnnnnnynynn",  // --version
      "yyyynnnnyyyn",  // --seed=1
      "yyyyyyyyyyyn",  // -C d
      "yyyynnnnyyyn",  // -q
      "nnnnynynnnnn",  // --json
  };
  // The diagonal gives the same word twice, which is accepted except for "--json", since neither
  // copy supplies the "--check" or "--history" it needs. The table reads the same across and down:
  // order does not decide whether a pair is taken.
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (std::size_t j = 0; j < words.size(); ++j) {
      std::vector<std::string> args = words[i];
      args.insert(args.end(), words[j].begin(), words[j].end());
      const CommandLine command = ParseCommandLine(args);
      // Row 3, column 5 is "-n --undo", marked 'y', so any action but kUsageError passes. Row 4,
      // column 3 is "--check -n", marked 'n', so it must be refused. A failed pair does not stop
      // the loop, and the rest are still tried.
      EXPECT_EQ(command.action != Action::kUsageError, goes[i][j] == 'y')
          << words[i].front() << " " << words[j].front() << ": " << command.error;
    }
  }
}

}  // namespace
}  // namespace brackwen
