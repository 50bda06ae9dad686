// The built tools, run as the operator runs them, in a scratch directory.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

// One wrong command line: label names the test case, and tool is both the choice of binary and the
// name expected in its messages.
struct UsageRow {
  const char* label;
  const char* tool;
  std::vector<std::string> args;
  std::string wrong;  // the first line of standard error, after "TOOL: "
};

// GoogleTest finds this by the argument's type and prints the label when a row fails, instead of
// the struct's bytes.
void PrintTo(const UsageRow& row, std::ostream* out) { *out << row.label; }

class ToolUsageTest : public testing::TestWithParam<UsageRow> {};

TEST_P(ToolUsageTest, AWrongCommandLineIsOneLineAndExitCode64) {
  const UsageRow& row = GetParam();
  test_support::ScratchWorld world("brackwen-tool");
  // A player file is there for the rows that name one, so those rows fail for their arguments and
  // not for a missing file. It goes in before the listing below, which must include it.
  world.Put("players.dat", std::string(236, '\0'));
  const auto before = world.Files();
  // Any name other than brackwen-sample runs the players tool, so a row for a third tool needs a
  // branch here.
  const std::string binary = std::string(row.tool) == "brackwen-sample"
                                 ? BRACKWEN_SAMPLE_BINARY
                                 : BRACKWEN_PLAYERS_BINARY;
  const test_support::ProcessEnd end = world.Run(binary, row.args);
  // 64 is EX_USAGE in sysexits.h.
  EXPECT_EQ(end.exitCode, 64);
  // The complaint belongs on standard error alone, so a caller that pipes the output gets nothing
  // from a usage error.
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(end.err, std::string(row.tool) + ": " + row.wrong + "\nTry '" + row.tool +
                         " --help' for more information.\n");
  EXPECT_EQ(world.Files(), before) << "a usage error wrote a file";
}

// The number rows sit just outside the accepted ranges: 0 and 151 around 1 to 150, and -1 and
// 4294967296, which is one more than 32 bits hold. Values come both as "--seed -1" and as
// "--seed=3", with options before or after the directory. GoogleTest needs each generated name to
// be unique, so two labels must not come out alike from CaseName.
INSTANTIATE_TEST_SUITE_P(
    Rows, ToolUsageTest,
    testing::Values(
        UsageRow{"sample without a directory", "brackwen-sample", {},
                 "no directory given: name the one to write the world into"},
        UsageRow{"sample with only options", "brackwen-sample", {"--seed=3"},
                 "no directory given: name the one to write the world into"},
        UsageRow{"sample unknown option", "brackwen-sample", {"w", "-x"}, "unknown option '-x'"},
        UsageRow{"sample no players", "brackwen-sample", {"w", "--players", "0"},
                 "'--players' takes a number from 1 to 150, not '0'"},
        UsageRow{"sample too many players", "brackwen-sample", {"w", "--players=151"},
                 "'--players' takes a number from 1 to 150, not '151'"},
        UsageRow{"sample players without a value", "brackwen-sample", {"w", "--players"},
                 "'--players' takes a number from 1 to 150, not ''"},
        UsageRow{"sample negative seed", "brackwen-sample", {"w", "--seed", "-1"},
                 "'--seed' takes a number from 0 to 4294967295, not '-1'"},
        UsageRow{"sample seed too large", "brackwen-sample", {"--seed=4294967296", "w"},
                 "'--seed' takes a number from 0 to 4294967295, not '4294967296'"},
        UsageRow{"sample two directories", "brackwen-sample", {"a", "b"},
                 "one directory only, not 'a' and 'b'"},
        UsageRow{"sample empty directory", "brackwen-sample", {""},
                 "the directory is an empty word"},
        UsageRow{"players without a file", "brackwen-players", {"--csv"},
                 "no file given: name the player file to list"},
        UsageRow{"players unknown option", "brackwen-players", {"players.dat", "--tsv"},
                 "unknown option '--tsv'"},
        UsageRow{"players two files", "brackwen-players", {"players.dat", "players.dat"},
                 "one file only, not 'players.dat' and 'players.dat'"},
        UsageRow{"players empty file name", "brackwen-players", {""},
                 "the file is an empty word"}),
    [](const auto& info) { return test_support::CaseName(info.param.label); });

// The closing advice names the build tree's program, and can be typed as
// it stands.
TEST(SampleToolTest, ItsAdviceRunsAsWritten) {
  test_support::ScratchWorld world("brackwen-tool");
  const test_support::ProcessEnd made =
      world.Run(BRACKWEN_SAMPLE_BINARY, {"town", "--players", "5"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string prefix = "Try it: ";
  const std::size_t at = made.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << made.out;
  // The advice runs from behind the prefix to the end of its line. With the prefix at 10 and the
  // line end at 40, its eight characters leave a text of 40 - 10 - 8 = 22 from position 18.
  const std::string advice = made.out.substr(at + prefix.size(),
                                             made.out.find('\n', at) - at - prefix.size());
  EXPECT_EQ(advice, std::string("cd town && ") + BRACKWEN_BINARY + " --check && " +
                        BRACKWEN_BINARY + " --dry-run MAINT");
  // From a PATH without the program, as after the README's build.
  const test_support::ProcessEnd tried =
      world.Run("/usr/bin/env", {"PATH=/usr/bin:/bin", "sh", "-c", advice});
  // The "&&" chain ends with 0 only if the change of directory, the check and the dry run all
  // succeed.
  EXPECT_EQ(tried.exitCode, 0) << tried.out << tried.err;
  EXPECT_NE(tried.out.find("Verdict: tonight's night would run."), std::string::npos)
      << tried.out;
}

}  // namespace
}  // namespace brackwen
