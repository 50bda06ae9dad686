// --check on the built program over setups that the night fails on with
// run-time error 5: the check fails them too (78) and names the file,
// and the night of the same setup ends as the check said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchWorld;

// Each setup puts a FIFO, a directory or a link to a device where the night expects a plain file,
// and the test runs the real binary over it twice. BinarySetups lists the cases; the test builds a
// world from the quiet settings, changed by the setup's own function if it has one, then lets
// arrange spoil the file. The check runs before the night because both share one directory, and
// the check must judge it before a night has played there.
struct BinarySetup {
  const char* name;
  std::function<bool(const ScratchWorld&)> arrange;  // false: cannot be made here
  std::string verdictHolds;
  std::function<void(Settings&)> settings = nullptr;  // a night that meets the file
};

std::vector<BinarySetup> BinarySetups() {
  // Ann holds 500 gold in the test's player file, so a cashLimit of 100 puts her over it; the mail
  // setups need a night that reaches a mail file.
  const auto fine = [](Settings& s) { s.cashLimit = 100; };
  const auto arrest = [](Settings& s) { s.arrestOdds = 1; };
  return {
      {"MailLinkedToDevNull",
       [](const ScratchWorld& w) {
         fs::create_symlink("/dev/null", w.Path("game/mail0.dat"));
         return true;
       },
       "/game/mail0.dat is not a regular file (a device, FIFO or socket, or a link to one)",
       fine},
      {"MailAsAFifo",
       [](const ScratchWorld& w) { return ::mkfifo(w.Path("game/mail0.dat").c_str(), 0666) == 0; },
       "/game/mail0.dat is not a regular file", fine},
      {"PlayerFileAsAFifo",
       [](const ScratchWorld& w) {
         // The plain file goes first, since mkfifo fails on a path that exists.
         fs::remove(w.Path("game/player.dat"));
         return ::mkfifo(w.Path("game/player.dat").c_str(), 0666) == 0;
       },
       "/game/player.dat is not a regular file (a device, FIFO or socket)"},
      {"JailTermAsADirectory",
       [](const ScratchWorld& w) { return fs::create_directory(w.Path("marry.dat")); },
       "/marry.dat, Roswen's jail term, is a directory"},
      {"MarriageFileAsADirectory",
       [](const ScratchWorld& w) { return fs::create_directory(w.Path("game/marrage.dat")); },
       "/game/marrage.dat, Roswen's marriage file, is a directory", arrest},
  };
}

class CheckBinaryTest : public testing::TestWithParam<BinarySetup> {};

TEST_P(CheckBinaryTest, FailsWhereTheNightFailsAndNamesTheFile) {
  const BinarySetup& c = GetParam();
  ScratchWorld world("brackwen-checkbin");
  Settings settings = test_support::QuietVisitSettings();
  if (c.settings) c.settings(settings);
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
  world.Put("game/player.dat",
            test_support::PlayerFile({test_support::RecordBuilder("Ann").Level(2).Gold(500).Build(),
                                      test_support::MakePlayer("Bob", 2)}));
  world.Put("game/lognow.txt", "");
  // Arranging comes after the plain files are written, because a setup may replace one of them, as
  // PlayerFileAsAFifo does.
  if (!c.arrange(world)) GTEST_SKIP() << "cannot make the setup here";
  // Opening a FIFO can block for want of a peer, so timeout kills the program after 20 seconds and
  // a hang becomes a wrong exit code.
  const test_support::ProcessEnd check =
      world.Run("timeout", {"-s", "KILL", "20", BRACKWEN_BINARY, "--check"});
  EXPECT_EQ(check.exitCode, 78) << check.out << check.err;
  const std::string verdict = check.out.substr(check.out.rfind("Verdict: "));
  EXPECT_EQ(verdict.rfind("Verdict: the night would fail: ", 0), 0u) << verdict;
  EXPECT_NE(verdict.find(c.verdictHolds), std::string::npos) << verdict;
  EXPECT_NE(check.err.find(c.verdictHolds), std::string::npos) << check.err;
  const test_support::ProcessEnd night =
      world.Run("timeout", {"-s", "KILL", "20", BRACKWEN_BINARY, "--seed=0"});
  EXPECT_EQ(night.exitCode, 5) << night.out << night.err;
}

INSTANTIATE_TEST_SUITE_P(Setups, CheckBinaryTest, testing::ValuesIn(BinarySetups()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackwen
