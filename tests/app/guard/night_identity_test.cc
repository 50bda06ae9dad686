// A root start becomes the game's before it opens a file, or refuses.
#include "app/guard/night_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/night/night_journal.h"
#include "app/guard/night_lock.h"
#include "app/door/program.h"
#include "platform/memory_platform.h"
#include "platform/posix_process.h"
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
         world.process.accounts[kGame] = Account{"bbs", kGame, {kGame}};
       },
       {"--check"}, 0, std::make_pair(kGame, kGame), "Verdict: tonight's night would run.",
       "Started as root: runs as bbs (uid 1000), group 1000, the owner of this directory",
       {}},
      {"DryRunAsRootSaysItStaysRoot", 0, 0, RootDirectories, {"--dry-run", "--seed=0"}, 0,
       std::nullopt, "", "Started as root: runs as root, as the night would", {}},
      // The check gives a verdict where the night is refused, and names
      // the missing brackwen.cfg first.
      {"CheckAsRootWhereTheNightIsRefused", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("", Owned(0, 0775, 20));
       },
       {"--check"}, 78, std::nullopt,
       "can be written by group 20 (the night ends with 77).\n",
       "can be written by group 20", {}},
      {"CheckAsRootWithoutSettingsNamesTheMissingFile", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("", Owned(0, 0775, 20));
         ASSERT_TRUE(world.files.Delete("brackwen.cfg").ok());
       },
       {"--check"}, 78, std::nullopt,
       "Verdict: the night would fail: no brackwen.cfg in /; run brackwen in the directory "
       "that holds it, or name that directory with -C DIR; and here a root night in this "
       "directory is refused",
       "brackwen: no brackwen.cfg in /", {}},
      {"DryRunAsRootFindsTheGameDirectoryUnsafe", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("game", Owned(kGame, 0755));
       },
       {"--dry-run", "--seed=0"}, 77, std::nullopt, "Run brackwen as the game's user", "", {}},
      // --check meets the night's 77 before it opens a file of the game's,
      // and says so in its verdict, with its own code.
      {"CheckAsRootFindsTheGameDirectoryUnsafe", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         world.files.SetDirectoryOwner("game", Owned(kGame, 0755));
       },
       {"--check"}, 78, std::nullopt,
       "Verdict: the night would fail: a root night over the game's files is refused: game "
       "belongs to uid 1000 (the night ends with 77).\n",
       "game belongs to uid 1000", {}},
      {"CheckStartedSetUserIdGivesItsVerdict", kGame, 0, RootDirectories, {"--check"}, 78,
       std::nullopt,
       refusal + "Verdict: the night would fail: started set-user-id root by uid 1000",
       "started set-user-id root by uid 1000", {}},
      {"CheckAsAGameUserOfRootsGroupGivesItsVerdict", 0, 0,
       [](NightWorld& world) {
         world.files.SetDirectoryOwner("", Owned(kGame, 0755));
         world.process.accounts[kGame] = Account{"bbs", 0, {0}};
       },
       {"--check"}, 78, std::nullopt,
       "has group 0 (root) as his group: a root night as him would keep root's group (the "
       "night ends with 77).\n",
       "has group 0 (root)", {}},
      {"UndoPreviewAsRootFindsTheGameDirectoryUnsafe", 0, 0,
       [](NightWorld& world) {
         RootDirectories(world);
         ASSERT_EQ(world.Run({"--seed=0"}), 0);
         world.console.out.clear();
         world.files.SetDirectoryOwner("game", Owned(kGame, 0755));
       },
       {"--undo", "-n"}, 77, std::nullopt, refusal, "game belongs to uid 1000",
       {kJournalFileName}},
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
  // Whom a root start runs as is no part of what a command prints.
  EXPECT_EQ(world.console.out.find("Started as root"), std::string::npos) << world.console.out;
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

// The groups a root night takes are the game's user's own, from the
// account database; the directory's group only when he belongs to it.
struct GroupCase {
  const char* name;
  std::optional<Account> account;
  std::uint32_t directoryGroup;
  int exitCode;
  std::uint32_t group;                // became, when exitCode is 0
  std::vector<std::uint32_t> groups;  // became, when exitCode is 0
  std::string errHolds;
};

std::vector<GroupCase> GroupCases() {
  const Account bbs{"bbs", 100, {100, 200}};
  return {
      {"AWorldLeftInRootsGroupTakesHisPrimaryGroup", bbs, 0, 0, 100, {100, 200}, ""},
      {"TheDirectorysGroupWhenHeBelongsToIt", bbs, 200, 0, 200, {100, 200}, ""},
      {"NotTheDirectorysGroupWhenHeDoesNot", bbs, 300, 0, 100, {100, 200}, ""},
      {"HisPrimaryGroupIsAddedToHisGroups", Account{"bbs", 100, {200}}, 0, 0, 100, {200, 100},
       ""},
      {"APrimaryGroupOfRootIsRefused", Account{"bbs", 0, {0, 100}}, 300, 77, 0, {},
       "bbs (uid 1000) has group 0 (root) as his group"},
      {"AMemberOfRootsGroupIsRefused", Account{"bbs", 100, {100, 0}}, 100, 77, 0, {},
       "bbs (uid 1000) is a member of group 0 (root)"},
      {"NoAccountTakesTheDirectorysGroup", std::nullopt, 50, 0, 50, {50}, ""},
      {"NoAccountOverADirectoryOfRootsGroupIsRefused", std::nullopt, 0, 77, 0, {},
       "uid 1000 has no account and"},
  };
}

class GroupCaseTest : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupCaseTest, TakesTheGameUsersOwnGroupsNeverRoots) {
  const GroupCase& c = GetParam();
  NightWorld world;
  world.SetPlayers({test_support::MakePlayer("Ann", 3)});
  world.process.realUser = world.process.effectiveUser = world.process.effectiveGroup = 0;
  world.files.SetDirectoryOwner("", DirectoryOwner{"", kGame, c.directoryGroup, 0755});
  if (c.account) world.process.accounts[kGame] = *c.account;
  const Tree before = Snapshot(world.files);
  EXPECT_EQ(world.Run({"--seed=0"}), c.exitCode) << world.console.out << world.console.err;
  if (c.exitCode != 0) {
    EXPECT_EQ(world.console.out, "Run brackwen as the game's user, not as root!\n");
    EXPECT_NE(world.console.err.find(c.errHolds), std::string::npos) << world.console.err;
    EXPECT_TRUE(world.process.became.empty());
    EXPECT_EQ(Snapshot(world.files), before);  // refused before a file is opened
    return;
  }
  EXPECT_EQ(world.process.became,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kGame, c.group}}));
  EXPECT_EQ(world.process.becameGroups, c.groups);
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupCaseTest, testing::ValuesIn(GroupCases()),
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
  // --check says the night would fail, with its own code.
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--check"}), 78);
  EXPECT_NE(world.console.out.find("Runtime error 005 at 0001:0039.\nVerdict: the night would "
                                   "fail: cannot run as the owner of"),
            std::string::npos)
      << world.console.out;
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
  // The night, as uid 4321, may not write root's file: the mail fails,
  // as a link it cannot follow.
  EXPECT_EQ(end.exitCode, 5) << end.out << end.err;
  EXPECT_NE(end.err.find("mail0.dat"), std::string::npos) << end.err;
  EXPECT_EQ(victim_.Get("passwd"), "root's own file\n");
  EXPECT_EQ(OwnerOf(victim_.Path("passwd")), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(world_.Path("game/mail0.dat")));
  for (const char* made : {"coptime.dat", kLockFileName}) {
    EXPECT_EQ(OwnerOf(world_.Path(made)), kOwner) << made;
  }
  // Found while the night is worked out, so nothing of it was written.
  EXPECT_EQ(world_.Get("game/lognow.txt"), "");
}

TEST_F(RootNightTest, AWholeNightLeavesEveryFileToTheGamesUser) {
  GiveAwayTheWorld();
  const test_support::ProcessEnd check = world_.Run(BRACKWEN_BINARY, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.identity,
            "Started as root: runs as uid 4321, group 4321, the owner of this directory, as the "
            "night would.\n");
  EXPECT_EQ(check.out.find("Started as root"), std::string::npos) << check.out;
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

// A link another user owns in a sticky directory is his to point
// elsewhere at any moment (he may remove it and make it again), so a root
// night whose game directory is named through it, or through a root's
// link that leads through it, stays root over a directory he picks after
// the check.
TEST_F(RootNightTest, ALinkAnotherUserOwnsInAStickyDirectoryIsRefused) {
  for (const char* gameDir : {"shared/link/", "entry/"}) {
    SCOPED_TRACE(gameDir);
    test_support::ScratchWorld world("brackwen-root");
    world.Put("game/player.dat", world_.Get("game/player.dat"));
    world.Put("game/lognow.txt", "");
    world.MakeDirectory("shared");
    ASSERT_EQ(::chmod(world.Path("shared").c_str(), 01777), 0);
    std::filesystem::create_symlink(world.Path("game"), world.Path("shared/link"));
    std::filesystem::create_symlink("shared/link", world.Path("entry"));
    Settings settings = test_support::QuietVisitSettings();
    settings.gameDir = gameDir;
    world.Put("brackwen.cfg", test_support::SettingsFile(settings));
    const auto before = world.Files();
    // Root's link there is root's alone to change.
    ASSERT_EQ(world.Run(BRACKWEN_BINARY, {"--check"}).exitCode, 0);
    ASSERT_EQ(::lchown(world.Path("shared/link").c_str(), kOwner, kOwner), 0);
    const test_support::ProcessEnd end = world.Run(BRACKWEN_BINARY, {"--seed=0"});
    EXPECT_EQ(end.exitCode, 77) << end.out << end.err;
    EXPECT_NE(end.err.find("/shared/link belongs to uid 4321"), std::string::npos) << end.err;
    auto after = world.Files();
    after.erase("coptime.dat");
    after.erase(kLockFileName);
    after.erase(kJournalFileName);
    EXPECT_EQ(after, before);
  }
}

// A journal the night's user does not own is one its undo refuses (82):
// the night sets it aside and starts one of its own before it writes a
// game file, carrying none of its lines over, so that the night it records
// can be taken back. One of his that others may write it narrows to 0600.
TEST_F(RootNightTest, ANightMakesAJournalItDoesNotOwnItsOwn) {
  struct Case {
    const char* name;
    bool giveAway;     // the world is another user's, the night runs as him
    uid_t journalOwner;
    mode_t journalMode;
    bool setAside;
  };
  const Case cases[] = {
      {"root's world, the journal another user's", false, kOwner, 0600, true},
      {"root's world, the journal root's but open to all", false, 0, 0666, false},
      {"his world, the journal root's but open to all", true, 0, 0666, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchWorld world("brackwen-root");
    world.Put("brackwen.cfg", world_.Get("brackwen.cfg"));
    world.Put("game/player.dat", world_.Get("game/player.dat"));
    world.Put("game/lognow.txt", "");
    if (c.giveAway) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(world.root())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kOwner, kOwner), 0) << entry.path();
      }
      ASSERT_EQ(::chown(world.root().c_str(), kOwner, kOwner), 0);
    }
    const uid_t nightUser = c.giveAway ? kOwner : 0;
    ASSERT_EQ(world.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"}).exitCode, 0);
    const std::string news = world.Get("game/lognow.txt");
    ASSERT_EQ(::chown(world.Path(kJournalFileName).c_str(), c.journalOwner, c.journalOwner), 0);
    ASSERT_EQ(::chmod(world.Path(kJournalFileName).c_str(), c.journalMode), 0);
    const test_support::ProcessEnd end = world.Run(BRACKWEN_BINARY, {"--seed=0", "--force", "MAINT"});
    ASSERT_EQ(end.exitCode, 0) << end.out << end.err;
    const std::string aside = "kept as brackwen.journal.damaged-1, and this night starts a journal "
                              "of its own";
    EXPECT_EQ(end.err.find(aside) != std::string::npos, c.setAside) << end.err;
    EXPECT_EQ(world.Get(kJournalFileName).find("\nnight 1 ") == std::string::npos, c.setAside);
    if (c.setAside) {
      EXPECT_NE(world.Get("brackwen.journal.damaged-1").find("\nnight 1 "), std::string::npos);
    }
    struct stat info {};
    ASSERT_EQ(::stat(world.Path(kJournalFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nightUser);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const test_support::ProcessEnd undo = world.Run(BRACKWEN_BINARY, {"--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(world.Get("game/lognow.txt"), news);
  }
}

// A user made for the test, with a group of his own, and a world given to
// him with `chown -R` alone: its group stays root's. Whatever he plants
// in it, a root night writes nothing outside it and reads nothing he may
// not. CI runs as root.
class MadeUserWorldTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    name_ = "brkgamer" + std::to_string(::getpid() % 100000);
    const std::string make = "useradd -M -U -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1";
    made_ = std::system(make.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (made_ && std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "could not remove the test user %s\n", name_.c_str());
    }
    made_ = false;
  }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not running as root: the root night is not tried";
    if (!made_) GTEST_SKIP() << "useradd could not make a user: the made-user cases are not tried";
    Settings settings = test_support::QuietVisitSettings();
    settings.cashLimit = 100;  // Ann (mail0.dat) is fined
    settings.arrestOdds = 1;   // Roswen is arrested: marry.dat and marrage.dat are written
    settings.jailTermMax = 3;
    world_.Put("brackwen.cfg", test_support::SettingsFile(settings));
    world_.Put("game/player.dat",
               test_support::PlayerFile({test_support::RecordBuilder("Ann").Level(2).Gold(500).Build(),
                                         test_support::MakePlayer("Bob", 2)}));
    world_.Put("game/lognow.txt", "");
    // Root's, but open to root's group, as much of a system is.
    victim_.Put("appended", "root's own file\n");
    victim_.Put("secret", "hushword is root's\n");
    ASSERT_EQ(::chmod(victim_.root().c_str(), 0775), 0);
    ASSERT_EQ(::chmod(victim_.Path("appended").c_str(), 0664), 0);
    ASSERT_EQ(::chmod(victim_.Path("secret").c_str(), 0440), 0);
  }

  // `owner` is "NAME" or "NAME:NAME".
  void GiveAwayTheWorld(const std::string& owner) {
    const std::string give = "chown -R " + owner + " '" + world_.root().string() + "'";
    ASSERT_EQ(std::system(give.c_str()), 0);
    ASSERT_EQ(::chmod(world_.root().c_str(), 0775), 0);
    ASSERT_EQ(::chmod(world_.Path("game").c_str(), 0775), 0);
  }

  // His uid, as the account database gives it.
  uid_t OwnerOfGame() const {
    struct stat info {};
    return ::stat(world_.Path("game").c_str(), &info) == 0 ? info.st_uid : 0;
  }

  static std::string name_;
  static bool made_;
  test_support::ScratchWorld world_{"brackwen-made"};
  test_support::ScratchWorld victim_{"brackwen-victim"};
};

std::string MadeUserWorldTest::name_;
bool MadeUserWorldTest::made_ = false;

struct PlantedLink {
  const char* name;
  const char* at;      // in the world
  const char* target;  // in the victim's directory
  bool hard;
};

TEST_F(MadeUserWorldTest, APlantedLinkWritesNothingOutsideTheWorld) {
  const std::vector<PlantedLink> links = {
      {"mail", "game/mail0.dat", "appended", false},
      {"news", "game/lognow.txt", "appended", false},
      {"a hard link at the lock", "brackwen.lock", "appended", true},
      {"a stamp leading nowhere", "coptime.dat", "made", false},
      {"a jail term leading nowhere", "marry.dat", "made", false},
      {"a marriage leading nowhere", "game/marrage.dat", "made", false},
      {"a jail term only root's group may read", "marry.dat", "secret", false},
  };
  // As `chown -R` leaves it, and with the player file given his group,
  // as he may do himself, so that the night gets as far as news and mail.
  for (const bool playerFileInHisGroup : {false, true}) {
    for (const PlantedLink& link : links) {
      SCOPED_TRACE(std::string(link.name) + (playerFileInHisGroup ? ", player file in his group" : ""));
      std::filesystem::remove(world_.Path(link.at));
      GiveAwayTheWorld(name_);
      if (playerFileInHisGroup) {
        ASSERT_EQ(std::system(("chgrp " + name_ + " '" +
                               world_.Path("game/player.dat").string() + "'").c_str()), 0);
      }
      // He plants the link in his world.
      if (link.hard) {
        std::filesystem::create_hard_link(victim_.Path(link.target), world_.Path(link.at));
      } else {
        std::filesystem::create_symlink(victim_.Path(link.target), world_.Path(link.at));
      }
      const auto before = victim_.Files();
      const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
      EXPECT_EQ(victim_.Files(), before) << end.out << end.err;
      EXPECT_EQ((end.out + end.err).find("hushword"), std::string::npos) << end.out << end.err;
      // The next link meets the world as it was.
      std::filesystem::remove(world_.Path(link.at));
      if (std::string(link.at) == "game/lognow.txt") world_.Put(link.at, "");
      for (const char* made : {"coptime.dat", "brackwen.lock", "brackwen.journal", "marry.dat",
                               "game/marrage.dat", "game/mail0.dat", "game/mail1.dat"}) {
        std::filesystem::remove(world_.Path(made));
      }
    }
  }
}

// The program's directory stays root's, the game's is given to him, and
// he plants links to a file only root may read. --check and --undo -n,
// started as root, stop where the night does, before they open a file of
// the game's: nothing of root's file is read or shown.
TEST_F(MadeUserWorldTest, ARootPreviewOverHisGameDirectoryStopsWhereTheNightDoes) {
  victim_.Put("rootonly", "hushword only root reads\n");
  ASSERT_EQ(::chmod(victim_.Path("rootonly").c_str(), 0400), 0);
  // A night of root's own, for --undo -n to look at.
  ASSERT_EQ(world_.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"}).exitCode, 0);
  const std::string give = "chown -R " + name_ + " '" + world_.Path("game").string() + "'";
  ASSERT_EQ(std::system(give.c_str()), 0);
  for (const char* at : {"game/marrage.dat", "game/lognow.txt", "game/mail0.dat"}) {
    std::filesystem::remove(world_.Path(at));
    std::filesystem::create_symlink(victim_.Path("rootonly"), world_.Path(at));
    ASSERT_EQ(::lchown(world_.Path(at).c_str(), OwnerOfGame(), static_cast<gid_t>(-1)), 0);
  }
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string outHolds;
  };
  const std::string refusal = "Run brackwen as the game's user, not as root!\n";
  const std::vector<Row> rows = {
      {{"--check"}, 78,
       refusal + "Verdict: the night would fail: a root night over the game's files is refused"},
      {{"--check", "--force"}, 78, "(the night ends with 77).\n"},
      {{"--undo", "-n"}, 77, refusal},
      {{"--seed=0", "--force", "MAINT"}, 77, refusal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front() + (row.args.size() > 1 ? " " + row.args[1] : ""));
    const auto before = world_.Files();
    const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, row.args);
    EXPECT_EQ(end.exitCode, row.exitCode) << end.out << end.err;
    EXPECT_NE(end.out.find(row.outHolds), std::string::npos) << end.out;
    EXPECT_NE(end.err.find("game belongs to uid"), std::string::npos) << end.err;
    EXPECT_EQ((end.out + end.err).find("hushword"), std::string::npos) << end.out << end.err;
    if (row.exitCode == 78) {
      EXPECT_EQ(world_.Files(), before);
    }
  }
}

// A player file left in root's group cannot be written back by him: the
// night stops before the news, saying so.
TEST_F(MadeUserWorldTest, APlayerFileOfRootsGroupStopsTheNightBeforeTheNews) {
  GiveAwayTheWorld(name_);
  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
  EXPECT_EQ(end.exitCode, 5) << end.out << end.err;
  EXPECT_NE(end.err.find("cannot keep the group 0 of game/player.dat"), std::string::npos)
      << end.err;
  EXPECT_EQ(world_.Get("game/lognow.txt"), "");
}

// With his group given to the world too, the night runs, as him and in
// his own group.
TEST_F(MadeUserWorldTest, TheNightRunsInHisOwnGroup) {
  GiveAwayTheWorld(name_ + ":" + name_);
  const test_support::ProcessEnd check = world_.Run(BRACKWEN_BINARY, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
  ASSERT_EQ(end.exitCode, 0) << end.out << end.err;
  struct stat stamp {};
  ASSERT_EQ(::stat(world_.Path("coptime.dat").c_str(), &stamp), 0);
  struct stat root {};
  ASSERT_EQ(::stat(world_.root().c_str(), &root), 0);
  const std::optional<Account> account = PosixProcess().FindAccount(root.st_uid);
  ASSERT_TRUE(account);
  EXPECT_EQ(stamp.st_uid, root.st_uid);
  EXPECT_EQ(stamp.st_gid, account->group) << "not made in his own group";
  EXPECT_NE(world_.Get("game/mail0.dat"), "<missing>");
}

}  // namespace
}  // namespace brackwen
