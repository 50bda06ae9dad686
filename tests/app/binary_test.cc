// The built program, run as the operator runs it, in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch directory with an empty game directory in it; out_ and err_ hold
// the output of the latest Run only.
class BinaryTest : public testing::Test {
 protected:
  void SetUp() override { world_.MakeDirectory("game"); }

  // Runs the program in the scratch directory; returns its exit code.
  int Run(const std::vector<std::string>& args) {
    const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, args);
    out_ = end.out;
    err_ = end.err;
    return end.exitCode;
  }
  std::string Get(const std::string& name) const { return world_.Get(name); }
  // The names of every file and directory under the root, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Contents are dropped, so comparing two lists shows files made or removed, not files changed.
    for (const auto& entry : world_.Files()) names.push_back(entry.first);
    return names;
  }
  void PutWorld(const Settings& settings) {
    world_.Put("brackwen.cfg", test_support::SettingsFile(settings));
    world_.Put("game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Ann", 3),
                                                       test_support::MakePlayer("Bob", 2)}));
    // Starts empty, so the news read after a night is just what that night wrote.
    world_.Put("game/lognow.txt", "");
  }

  test_support::ScratchWorld world_{"brackwen-bin"};
  std::string out_;
  std::string err_;
};

TEST_F(BinaryTest, HelpVersionAndBadOptionsTouchNothing) {
  PutWorld(test_support::QuietVisitSettings());
  const auto before = Files();
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("Usage: brackwen"), std::string::npos);
  EXPECT_EQ(Run({"/?"}), 0);
  EXPECT_NE(out_.find("Usage: brackwen"), std::string::npos);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_, "brackwen 1.90\n");
  // A misspelt option is refused even after a valid MAINT: nothing goes to standard output, and
  // the option is quoted on the error output.
  EXPECT_EQ(Run({"MAINT", "--dry-rn"}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_NE(err_.find("'--dry-rn'"), std::string::npos);
  EXPECT_EQ(Run({"--seed=x"}), 2);
  EXPECT_EQ(Files(), before);
}

TEST_F(BinaryTest, VisitNightWritesTheFilesByteForByte) {
  PutWorld(test_support::QuietVisitSettings());
  // Stops here on failure, with the program's output shown, since the checks below need a finished
  // night.
  ASSERT_EQ(Run({"--seed=0", "MAINT"}), 0) << out_ << err_;
  EXPECT_EQ(Get("game/lognow.txt"),
            test_support::NewsEntry("`0  The Police `2visited the town today."));
  const std::string players = Get("game/player.dat");
  // Two records went in and three come out, 3 * 236 = 708 bytes: the holding record is added at
  // the end, and the first 472 bytes stay as they were.
  ASSERT_EQ(players.size(), 3u * 236);
  EXPECT_EQ(players.substr(0, 2 * 236),
            test_support::PlayerFile({test_support::MakePlayer("Ann", 3), test_support::MakePlayer("Bob", 2)}));
  // No temporary file is left beside the player file.
  EXPECT_EQ(Files(), (std::vector<std::string>{"brackwen.cfg", "brackwen.lock", "coptime.dat", "game",
                                               "game/lognow.txt", "game/player.dat", "marry.dat"}));
  // Not a terminal: plain lines, no escape sequences.
  EXPECT_EQ(out_.find('\x1b'), std::string::npos);
  EXPECT_NE(out_.find("Working on: Bob\n"), std::string::npos);
  // Relies on the files the first run left: the night counts as done, and the exit code is still
  // 0.
  EXPECT_EQ(Run({"--seed=0", "MAINT"}), 0);
  // Searching backwards from position 0 matches only at the very start of the output.
  EXPECT_EQ(out_.rfind("You've already run maintenance today!\n", 0), 0u);
}

TEST_F(BinaryTest, RuntimeErrorReportIsOneLineAndItsNumberIsTheExitCode) {
  // Only the game directory exists here, so brackwen.cfg is missing, which is error 2.
  EXPECT_EQ(Run({}), 2);
  // Only the length is compared, since the address may differ; 32 characters leave no room for a
  // second line.
  EXPECT_EQ(out_.size(), std::string("Runtime error 002 at 0000:0000.\n").size());
  EXPECT_EQ(out_.rfind("Runtime error 002 at ", 0), 0u);
  EXPECT_NE(err_.find("brackwen.cfg"), std::string::npos);
  EXPECT_EQ(Get("coptime.dat").size(), 16u);  // the stamp was written first
}

TEST_F(BinaryTest, PermissionBitsOfThePlayerFileSurviveTheWriteBack) {
  PutWorld(test_support::QuietVisitSettings());
  // Mode 0640 differs from the 0644 a new file commonly gets, so a replacement that did not copy
  // the mode would show.
  fs::permissions(world_.Path("game/player.dat"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run({"--seed=0"}), 0) << out_ << err_;
  EXPECT_EQ(fs::status(world_.Path("game/player.dat")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(BinaryTest, GameFilesAreFoundUnderUpperCaseNames) {
  PutWorld(test_support::QuietVisitSettings());
  fs::rename(world_.Path("game/player.dat"), world_.Path("game/PLAYER.DAT"));
  fs::rename(world_.Path("game/lognow.txt"), world_.Path("game/LOGNOW.TXT"));
  ASSERT_EQ(Run({"--seed=0"}), 0) << out_ << err_;
  EXPECT_EQ(Get("game/PLAYER.DAT").size(), 3u * 236);
  EXPECT_EQ(Get("game/LOGNOW.TXT"),
            test_support::NewsEntry("`0  The Police `2visited the town today."));
  // Get gives this text for a file that is not there: no second player file was made under the
  // lower-case name.
  EXPECT_EQ(Get("game/player.dat"), "<missing>");
}

}  // namespace
}  // namespace brackwen
