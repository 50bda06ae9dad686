// A root start becomes the game's before it opens a file, or refuses.
#include "app/guard/night_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/night/night_journal.h"
#include "app/guard/night_lock.h"
#include "app/door/program.h"
#include "platform/memory_platform.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using test_support::Snapshot;
using Tree = std::map<std::string, std::string>;

constexpr std::uint32_t kGame = 1000;

DirectoryOwner Owned(std::uint32_t user, std::uint32_t mode, std::uint32_t group = 0) {
  return DirectoryOwner{"", user, group == 0 && user != 0 ? user : group, mode};
}

struct IdentityCase {
  const char* name;
  std::uint32_t realUser;
  std::uint32_t effectiveUser;
  std::function<void(NightWorld&)> arrange;
  std::vector<std::string> args;
  int exitCode;
  // Whom the night became, or nobody.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> became;
  std::string outHolds;
  std::string errHolds;
  // Files that the run may have written; all when empty and exitCode is 0.
  std::vector<std::string> written;
};

void RootDirectories(NightWorld& world) {
  world.files.SetDirectoryOwner("", Owned(0, 0755));
  world.files.SetDirectoryOwner("game", Owned(0, 0755));
}

std::vector<IdentityCase> IdentityCases() {
  const std::string refusal = "Run brackwen as the game's user, not as root!\n";
  return {
      {"AnOrdinaryUserStaysWhoItIs", kGame, kGame, RootDirectories, {"--seed=0"}, 0,
       std::nullopt, "", "", {"*"}},
      {"RootBecomesTheOwnerOfItsDirectory", 0, 0,
       [](NightWorld& world) { world.files.SetDirectoryOwner("", Owned(kGame, 0755, 50)); },
       {"--seed=0"}, 0, std::make_pair(kGame, 50u), "", "", {"*"}},
      {"ASetUserIdStartIsRefused", kGame, 0, RootDirectories, {"--seed=0"}, 77, std::nullopt,
       refusal, "started set-user-id root by uid 1000", {}},
      {"RootStaysRootOverDirectoriesOnlyRootChanges", 0, 0, RootDirectories, {"--seed=0"}, 0,
       std::nullopt, "", "", {"*"}},
      {"RootRefusesItsOwnDirectoryWritableByItsGroup", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("", Owned(0, 0775, 20));
       },
       {"--seed=0"}, 77, std::nullopt, refusal, "can be written by group 20", {}},
      {"RootRefusesAGameDirectoryOfAnotherUser", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("game", Owned(kGame, 0755));
       },
       {"--seed=0"}, 77, std::nullopt, refusal, "game belongs to uid 1000",
       {"coptime.dat", kLockFileName}},
      {"RootRefusesAGameDirectoryEveryoneCanWrite", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("game", Owned(0, 0777));
       },
       {"--seed=0"}, 77, std::nullopt, refusal, "can be written by everyone",
       {"coptime.dat", kLockFileName}},
      // As /tmp does: a sticky directory above lets no one move root's away.
      {"RootAcceptsAStickyDirectoryAbove", 0, 0,
       [](NightWorld& world) {
         world.files.SetDirectoryOwner("", Owned(0, 0755));
         world.files.SetDirectoryOwner("top", Owned(0, 01777));
         world.files.SetDirectoryOwner("top/game", Owned(0, 0755));
         world.files.WriteFile("brackwen.cfg", "1\r\ntop/game/\r\n");
         world.files.WriteFile("top/game/lognow.txt", "");
         world.files.WriteFile("top/game/player.dat",
                               test_support::PlayerFile({test_support::MakePlayer("Ann", 3)}));
       },
       {"--seed=0"}, 0, std::nullopt, "", "", {"*"}},
      {"RootRefusesAStickyGameDirectoryItself", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("game", Owned(0, 01777));
       },
       {"--seed=0"}, 77, std::nullopt, refusal, "game can be written by everyone",
       {"coptime.dat", kLockFileName}},
      {"CheckAsRootSaysWhomItRunsAs", 0, 0,
       [](NightWorld& world) {
         world.files.SetDirectoryOwner("", Owned(kGame, 0755));
         world.process.accounts[kGame] = "bbs";
       },
       {"--check"}, 0, std::make_pair(kGame, kGame),
       "Started as root: runs as bbs (uid 1000), group 1000, the owner of this directory", "",
       {}},
      {"DryRunAsRootSaysItStaysRoot", 0, 0, RootDirectories, {"--dry-run", "--seed=0"}, 0,
       std::nullopt, "Started as root: runs as root, as the night would", "", {}},
      {"DryRunAsRootFindsTheGameDirectoryUnsafe", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("game", Owned(kGame, 0755));
       },
       {"--dry-run", "--seed=0"}, 77, std::nullopt, "Run brackwen as the game's user", "", {}},
  };
}

class IdentityCaseTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityCaseTest, TakesTheNightsIdentityOrRefuses) {
  const IdentityCase& c = GetParam();
  NightWorld world;
  world.SetPlayers({test_support::MakePlayer("Ann", 3)});
  world.process.realUser = c.realUser;
  world.process.effectiveUser = c.effectiveUser;
  world.process.effectiveGroup = c.effectiveUser;
  c.arrange(world);
  FaultInjectionFileSystem watched(world.files);
  std::vector<OperationRecord> beforeBecoming;
  world.process.whenBecoming = [&] { beforeBecoming = watched.operations(); };
  const Tree before = Snapshot(world.files);
  Platform platform{watched, world.console, world.clock, world.process};
  EXPECT_EQ(RunProgram(platform, c.args), c.exitCode) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find(c.outHolds), std::string::npos) << world.console.out;
  EXPECT_NE(world.console.err.find(c.errHolds), std::string::npos) << world.console.err;
  if (c.became) {
    EXPECT_EQ(world.process.became,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{*c.became}));
    // Nothing was opened before: only the directory's owner was looked at.
    for (const OperationRecord& op : beforeBecoming) {
      EXPECT_EQ(op.operation, FileOperation::kDirectoryChain) << op.path;
    }
  } else {
    EXPECT_TRUE(world.process.became.empty());
  }
  if (c.written.size() == 1 && c.written[0] == std::string("*")) {
    EXPECT_NE(Snapshot(world.files), before);
    return;
  }
  Tree after = Snapshot(world.files);
  after.erase(kJournalFileName);
  Tree expected = before;
  for (const std::string& path : c.written) {
    after.erase(path);
    expected.erase(path);
  }
  EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentityCaseTest, testing::ValuesIn(IdentityCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Any failure to become the game's user ends the run before a file is
// opened, with error 5.
TEST(NightIdentityTest, AnIdentityThatCannotBeTakenIsErrorFive) {
  NightWorld world;
  world.SetPlayers({test_support::MakePlayer("Ann", 3)});
  world.process.realUser = world.process.effectiveUser = 0;
  world.files.SetDirectoryOwner("", Owned(kGame, 0755));
  world.process.becomeFails =
      IoStatus::Error(dos_error::kAccessDenied, "root could be taken back after becoming user 1000");
  const Tree before = Snapshot(world.files);
  EXPECT_EQ(world.Run({"--seed=0"}), 5);
  EXPECT_NE(world.console.out.find("Runtime error 005 at 0001:0039."), std::string::npos)
      << world.console.out;
  EXPECT_NE(world.console.err.find("root could be taken back"), std::string::npos);
  EXPECT_EQ(Snapshot(world.files), before);
}

TEST(NightIdentityTest, ChangeableByOthersNamesTheFirstUnsafeDirectory) {
  const std::vector<DirectoryOwner> safe = {
      {"/srv/bbs/game", 0, 0, 0755}, {"/srv/bbs", 0, 0, 0750}, {"/srv", 0, 0, 01777}, {"/", 0, 0, 0755}};
  EXPECT_FALSE(ChangeableByOthers(safe));
  std::vector<DirectoryOwner> chain = safe;
  chain[1].mode = 0770;
  EXPECT_EQ(ChangeableByOthers(chain), "/srv/bbs can be written by group 0");
  chain = safe;
  chain[2].user = 1000;
  EXPECT_EQ(ChangeableByOthers(chain), "/srv belongs to uid 1000");
  chain = safe;
  chain[0].mode = 01777;
  EXPECT_EQ(ChangeableByOthers(chain), "/srv/bbs/game can be written by everyone");
}

// ---- On the built binary, as root -------------------------------------------

// A world owned by another user, with a link planted at a mail file that
// points at a root-owned file outside it. CI runs as root.
class RootNightTest : public testing::Test {
 protected:
  static constexpr std::uint32_t kOwner = 4321;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not running as root: the root night is not tried";
    Settings settings = test_support::QuietVisitSettings();
    settings.cashLimit = 100;  // Ann (mail0.dat) is fined
    world_.Put("brackwen.cfg", test_support::SettingsFile(settings));
    world_.Put("game/player.dat",
               test_support::PlayerFile({test_support::RecordBuilder("Ann").Level(2).Gold(500).Build(),
                                         test_support::MakePlayer("Bob", 2)}));
    world_.Put("game/lognow.txt", "");
    victim_.Put("passwd", "root's own file\n");
  }

  void GiveAwayTheWorld() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world_.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kOwner, kOwner), 0) << entry.path();
    }
    ASSERT_EQ(::chown(world_.root().c_str(), kOwner, kOwner), 0);
  }

  static std::uint32_t OwnerOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : 0xFFFFFFFF;
  }

  test_support::ScratchWorld world_{"brackwen-root"};
  test_support::ScratchWorld victim_{"brackwen-victim"};
};

TEST_F(RootNightTest, APlantedLinkGainsNothingAndTheFilesStayTheGames) {
  std::filesystem::create_symlink(victim_.Path("passwd"), world_.Path("game/mail0.dat"));
  GiveAwayTheWorld();
  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
  // The night, as uid 4321, may not write root's file: the mail fails.
  EXPECT_EQ(end.exitCode, 5) << end.out << end.err;
  EXPECT_NE(end.err.find("mail0.dat"), std::string::npos) << end.err;
  EXPECT_EQ(victim_.Get("passwd"), "root's own file\n");
  EXPECT_EQ(OwnerOf(victim_.Path("passwd")), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(world_.Path("game/mail0.dat")));
  for (const char* made : {"coptime.dat", kLockFileName}) {
    EXPECT_EQ(OwnerOf(world_.Path(made)), kOwner) << made;
  }
  EXPECT_EQ(world_.Get("game/lognow.txt"),
            test_support::NewsEntry("`0  The Police `2visited the town today."));
}

TEST_F(RootNightTest, AWholeNightLeavesEveryFileToTheGamesUser) {
  GiveAwayTheWorld();
  const test_support::ProcessEnd check = world_.Run(BRACKWEN_BINARY, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("Started as root: runs as uid 4321, group 4321, the owner of this "
                           "directory"), std::string::npos) << check.out;
  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
  ASSERT_EQ(end.exitCode, 0) << end.out << end.err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(world_.root())) {
    EXPECT_EQ(OwnerOf(entry.path()), kOwner) << entry.path();
  }
  EXPECT_NE(world_.Get("game/mail0.dat"), "<missing>");
}

TEST_F(RootNightTest, RootOverAGameDirectoryOfAnotherUserIsRefused) {
  // The program's directory stays root's; the game's is another user's.
  ASSERT_EQ(::chown(world_.Path("game").c_str(), kOwner, kOwner), 0);
  const auto before = world_.Files();
  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0"});
  EXPECT_EQ(end.exitCode, 77) << end.out << end.err;
  EXPECT_EQ(end.out, "Run brackwen as the game's user, not as root!\n");
  EXPECT_NE(end.err.find("/game belongs to uid 4321"), std::string::npos) << end.err;
  auto after = world_.Files();
  EXPECT_EQ(after.erase("coptime.dat"), 1u);  // only the stamp
  EXPECT_EQ(after.erase(kLockFileName), 1u);
  EXPECT_EQ(after.erase(kJournalFileName), 1u);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace brackwen
