#include "app/door/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace brackwen {
namespace {

struct Case {
  std::vector<std::string> args;
  Action action;
  std::string firstArgument;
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
  const std::map<char, std::string> spelled = {
      {'-', "Dash"}, {' ', "Blank"}, {'=', "Eq"}, {'/', "Slash"}, {'?', "Query"}};
  std::string name;
  for (const std::string& arg : info.param.args) {
    if (!name.empty()) name += "_";
    if (arg.empty()) name += "Empty";
    for (const char c : arg) {
      name += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : spelled.at(c);
    }
  }
  return name.empty() ? "NoArguments" : name;
}

TEST_P(CommandLineTest, ReadsOptionsAndFirstArgument) {
  const Case& c = GetParam();
  const CommandLine command = ParseCommandLine(c.args);
  EXPECT_EQ(command.action, c.action) << command.error;
  EXPECT_EQ(command.firstArgument, c.firstArgument);
  EXPECT_EQ(command.seed, c.seed);
  EXPECT_EQ(command.force, c.force);
  EXPECT_EQ(command.verbose, c.verbose);
  EXPECT_EQ(command.directory, c.directory);
}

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
        Case{{"MAINT", "--version"}, Action::kVersion, "MAINT", std::nullopt},
        Case{{"--check"}, Action::kCheck, "", std::nullopt},
        Case{{"--check", "--check"}, Action::kCheck, "", std::nullopt},
        Case{{"--dry-run", "MAINT"}, Action::kDryRun, "MAINT", std::nullopt},
        Case{{"MAINT", "--seed", "5", "--dry-run"}, Action::kDryRun, "MAINT", 5u},
        // Asking for help never starts anything, wherever it stands.
        Case{{"--check", "--help"}, Action::kHelp, "", std::nullopt},
        Case{{"--version", "--dry-run"}, Action::kVersion, "", std::nullopt},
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
  EXPECT_EQ(ParseCommandLine({"MAINT", "-check"}).error, "unknown option '-c' in '-check'");
  EXPECT_EQ(ParseCommandLine({"-x"}).error, "unknown option '-x'");
  // -n with --undo previews the undo; --history goes alone.
  for (const auto& [args, preview] :
       std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"--undo"}, false}, {{"--undo", "-n"}, true}, {{"-n", "--undo", "-C", "d"}, true}}) {
    const CommandLine command = ParseCommandLine(args);
    EXPECT_EQ(command.action, Action::kUndo) << args.size();
    EXPECT_EQ(command.preview, preview) << args.size();
  }
  EXPECT_EQ(ParseCommandLine({"--history"}).action, Action::kHistory);
  EXPECT_EQ(ParseCommandLine({"--history", "--check"}).error, "option '--history' goes alone");
  // The first error is the one reported, and --help does not hide it.
  EXPECT_EQ(ParseCommandLine({"-q", "--help"}).action, Action::kUsageError);
}

}  // namespace
}  // namespace brackwen
