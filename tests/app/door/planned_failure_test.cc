// A night that fails while it is worked out, on the built program: a rich
// night (a visit, a shop raid that mails every player, an arrest) meets a
// file it cannot use. Every game file and the jail term stay byte for
// byte as they were, standard error says what was found and that nothing
// was written, and once the file is mended `--force` plays the day again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchWorld;

// Root reads any file, so as root the runs go to an ordinary user that
// owns the world.
constexpr uid_t kOrdinaryUser = 4321;
constexpr gid_t kOrdinaryGroup = 4322;

struct PlannedFailure {
  const char* name;
  // Breaks the rich world; false when this machine cannot.
  std::function<bool(const ScratchWorld&)> breakIt;
  // Puts right what breakIt did.
  std::function<void(const ScratchWorld&)> mend;
  int exitCode;
  std::vector<std::string> errHolds;  // what was found, in the run's words
};

void PrintTo(const PlannedFailure& c, std::ostream* out) { *out << c.name; }

const char* const kNothingWritten =
    "the night stopped before it wrote, so every game file is as it was";

std::vector<PlannedFailure> PlannedFailures() {
  return {
      {"DeviceAtAMailPath",
       [](const ScratchWorld& w) {
         // Bob's: Ann's mail is worked out before it.
         const std::string path = w.Path("game/mail1.dat").string();
         if (::geteuid() == 0) return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
         fs::create_symlink("/dev/null", path);
         return true;
       },
       [](const ScratchWorld& w) { w.Remove("game/mail1.dat"); }, 5,
       {"mail1.dat", "not a regular file", kNothingWritten}},
      {"LinkToNowhereAtAMailPath",
       [](const ScratchWorld& w) {
         fs::create_symlink("nowhere/mail1.dat", w.Path("game/mail1.dat"));
         return true;
       },
       [](const ScratchWorld& w) { w.Remove("game/mail1.dat"); }, 5,
       {"mail1.dat", "a link that leads to no file", kNothingWritten}},
      {"BadJailTerm",
       [](const ScratchWorld& w) {
         w.Put("marry.dat", "two\r\n");
         return true;
       },
       // Found before the night is worked out.
       [](const ScratchWorld& w) { w.Put("marry.dat", "0\r\n"); }, 106,
       {"marry.dat: not a number: \"two\"", kNothingWritten}},
      {"BadMarriageFile",
       [](const ScratchWorld& w) {
         w.Put("game/marrage.dat", "nobody\r\n");
         return true;
       },
       [](const ScratchWorld& w) { w.Put("game/marrage.dat", "255\r\n"); }, 106,
       {"marrage.dat: not a number: \"nobody\"", kNothingWritten}},
      {"MissingNewsFile",
       [](const ScratchWorld& w) {
         w.Remove("game/lognow.txt");
         return true;
       },
       [](const ScratchWorld& w) { w.Put("game/lognow.txt", "`2  Old news\r\n"); }, 2,
       {"lognow.txt", kNothingWritten}},
      {"UnreadablePlayerFile",
       [](const ScratchWorld& w) {
         fs::permissions(w.Path("game/player.dat"), fs::perms::none);
         return true;
       },
       [](const ScratchWorld& w) {
         fs::permissions(w.Path("game/player.dat"),
                         fs::perms::owner_read | fs::perms::owner_write);
       },
       // Found while the roster is loaded, before the night is worked out.
       5, {"player.dat", "Permission denied", kNothingWritten}},
  };
}

// What stands at a path: its kind, and a regular file's bytes.
std::string EntryAt(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "<missing>";
  if (S_ISDIR(info.st_mode)) return "<directory>";
  if (S_ISLNK(info.st_mode)) return "<link to " + fs::read_symlink(path).string() + ">";
  if (S_ISCHR(info.st_mode)) return "<device " + std::to_string(info.st_rdev) + ">";
  if (!S_ISREG(info.st_mode)) return "<not a regular file>";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The game's directory, entry by entry, and the jail term beside the
// program: what a failed night must leave alone.
std::map<std::string, std::string> GameFiles(const ScratchWorld& world) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(world.Path("game"))) {
    const std::string name = "game/" + entry.path().filename().string();
    if (test_support::IsGameLockFile(name)) continue;
    files[name] = EntryAt(entry.path());
  }
  files["marry.dat"] = EntryAt(world.Path("marry.dat"));
  return files;
}

class PlannedFailureTest : public testing::TestWithParam<PlannedFailure> {
 protected:
  void PutRichWorld() {
    Settings settings = test_support::QuietVisitSettings();
    settings.shopRaidOdds = 1;  // a compensation mail to every player
    settings.compensationRate = 1;
    settings.arrestOdds = 1;  // Roswen's pair read and replaced
    settings.jailTermMax = 3;
    world_.Put("brackwen.cfg", test_support::SettingsFile(settings));
    world_.Put("game/player.dat",
               test_support::PlayerFile({test_support::MakePlayer("Ann", 2, 500),
                                         test_support::MakePlayer("Bob", 3, 700)}));
    world_.Put("game/lognow.txt", "`2  Old news\r\n");
    world_.Put("game/logold.txt", "`2  Older news\r\n");
    world_.Put("game/marrage.dat", "255\r\n");
    world_.Put("marry.dat", "0\r\n");
  }

  // Run as the world's owner: an ordinary user when the suite runs as root.
  test_support::ProcessEnd RunNight(const std::vector<std::string>& args) {
    if (::geteuid() != 0) return world_.Run(BRACKWEN_BINARY, args);
    std::vector<std::string> command = {"--reuid=" + std::to_string(kOrdinaryUser),
                                        "--regid=" + std::to_string(kOrdinaryGroup),
                                        "--clear-groups", BRACKWEN_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return world_.Run("setpriv", command);
  }

  void GiveTheWorldAway() {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::lchown(world_.root().c_str(), kOrdinaryUser, kOrdinaryGroup), 0);
    for (const auto& entry : fs::recursive_directory_iterator(world_.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kOrdinaryUser, kOrdinaryGroup), 0)
          << entry.path();
    }
  }

  ScratchWorld world_{"brackwen-planned"};
};

TEST_P(PlannedFailureTest, LeavesEveryGameFileAndMayBePlayedAgain) {
  const PlannedFailure& c = GetParam();
  PutRichWorld();
  if (!c.breakIt(world_)) GTEST_SKIP() << "cannot break the world this way here";
  GiveTheWorldAway();
  const std::map<std::string, std::string> before = GameFiles(world_);

  const test_support::ProcessEnd failed = RunNight({"--seed=0", "MAINT"});
  ASSERT_EQ(failed.signal, 0);
  EXPECT_EQ(failed.exitCode, c.exitCode) << failed.out << failed.err;
  EXPECT_EQ(GameFiles(world_), before);
  for (const std::string& said : c.errHolds) {
    EXPECT_NE(failed.err.find(said), std::string::npos) << failed.err;
  }
  const std::size_t first = failed.err.find(kNothingWritten);
  EXPECT_EQ(failed.err.find(kNothingWritten, first + 1), std::string::npos)
      << "said more than once: " << failed.err;

  c.mend(world_);
  GiveTheWorldAway();
  const test_support::ProcessEnd again = RunNight({"--seed=0", "--force", "MAINT"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(again.err.find(kNothingWritten), std::string::npos) << again.err;
  const std::string news = world_.Get("game/lognow.txt");
  EXPECT_NE(news.find("The Police `2visited the town today."), std::string::npos) << news;
  EXPECT_NE(world_.Get("game/mail0.dat").find("compensation"), std::string::npos);
  EXPECT_NE(world_.Get("game/mail1.dat").find("compensation"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlannedFailureTest, testing::ValuesIn(PlannedFailures()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackwen
