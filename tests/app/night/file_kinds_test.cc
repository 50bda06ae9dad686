// A FIFO, socket or device where the night expects one of its files, or
// the game's, directly or through a link: the built binary never opens it,
// never creates over it and never deletes it; the step that needs it ends
// with error 5 and says which file. Each run has a time limit, so a night
// that would hang on a FIFO fails instead of blocking the suite.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;

enum class Kind { kFifo, kSocket, kCharacterDevice, kLinkToDevNull, kLinkToDevZero, kLinkToDevFull, kLinkToFifo };

struct KindCase {
  const char* name;
  const char* path;  // under the world's root
  Kind kind;
  std::vector<std::string> args;
  int exitCode;
  // Settings beyond a quiet visit night.
  std::function<void(Settings&)> settings = nullptr;
};

std::vector<KindCase> KindCases() {
  const auto arrest = [](Settings& s) { s.arrestOdds = 1; };
  const auto fine = [](Settings& s) { s.cashLimit = 100; };
  return {
      {"SettingsAsAFifo", "brackwen.cfg", Kind::kFifo, {"--seed=0"}, 5},
      {"SettingsLinkedToDevZero", "brackwen.cfg", Kind::kLinkToDevZero, {"--seed=0"}, 5},
      // --check's verdict: the night would fail.
      {"SettingsAsAFifoForCheck", "brackwen.cfg", Kind::kFifo, {"--check"}, 78},
      {"SettingsAsAFifoForDryRun", "brackwen.cfg", Kind::kFifo, {"--dry-run"}, 5},
      {"StampAsAFifo", "coptime.dat", Kind::kFifo, {"--seed=0"}, 5},
      {"StampAsASocket", "coptime.dat", Kind::kSocket, {"--seed=0"}, 5},
      {"JailTermAsAFifo", "marry.dat", Kind::kFifo, {"--seed=0"}, 5},
      {"JailTermLinkedToDevZero", "marry.dat", Kind::kLinkToDevZero, {"--seed=0"}, 5},
      {"JailTermAsADevice", "marry.dat", Kind::kCharacterDevice, {"--seed=0"}, 5},
      {"PlayerFileLinkedToDevZero", "game/player.dat", Kind::kLinkToDevZero, {"--seed=0"}, 5},
      {"PlayerFileAsAFifoForDryRun", "game/player.dat", Kind::kFifo, {"--dry-run"}, 5},
      {"NewsAsAFifo", "game/lognow.txt", Kind::kFifo, {"--seed=0"}, 5},
      {"NewsAsASocket", "game/lognow.txt", Kind::kSocket, {"--seed=0"}, 5},
      {"NewsLinkedToDevFullForDryRun", "game/lognow.txt", Kind::kLinkToDevFull, {"--dry-run", "--seed=0"}, 5},
      {"NewsLinkedToAFifoForDryRun", "game/lognow.txt", Kind::kLinkToFifo, {"--dry-run", "--seed=0"}, 5},
      {"YesterdaysNewsAsAFifo", "game/logold.txt", Kind::kFifo, {"--seed=0"}, 5},
      {"MailLinkedToDevNull", "game/mail0.dat", Kind::kLinkToDevNull, {"--seed=0"}, 5, fine},
      {"MailAsAFifo", "game/mail0.dat", Kind::kFifo, {"--seed=0"}, 5, fine},
      {"MarriageAsAFifo", "game/marrage.dat", Kind::kFifo, {"--seed=0"}, 5, arrest},
  };
}

// What stands at the path, to compare before and after.
std::string Describe(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISSOCK(info.st_mode)) return "socket";
  if (S_ISCHR(info.st_mode)) return "device";
  return "file";
}

class FileKindTest : public testing::TestWithParam<KindCase> {
 protected:
  // False when this machine cannot make the kind (a device node needs root).
  bool Make(const fs::path& path, Kind kind) {
    fs::remove(path);
    switch (kind) {
      case Kind::kFifo:
        return ::mkfifo(path.c_str(), 0666) == 0;
      case Kind::kSocket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool bound =
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
      }
      case Kind::kCharacterDevice:
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;  // as /dev/zero
      case Kind::kLinkToDevNull:
        fs::create_symlink("/dev/null", path);
        return true;
      case Kind::kLinkToDevZero:
        fs::create_symlink("/dev/zero", path);
        return true;
      case Kind::kLinkToDevFull:
        fs::create_symlink("/dev/full", path);
        return true;
      case Kind::kLinkToFifo:
        if (::mkfifo(outside_.Path("fifo").c_str(), 0666) != 0) return false;
        fs::create_symlink(outside_.Path("fifo"), path);
        return true;
    }
    return false;
  }

  test_support::ScratchWorld world_{"brackwen-kinds"};
  test_support::ScratchWorld outside_{"brackwen-kinds-outside"};
};

TEST_P(FileKindTest, IsNeverOpenedAndTheStepEndsWithErrorFive) {
  const KindCase& c = GetParam();
  Settings settings = test_support::QuietVisitSettings();
  if (c.settings) c.settings(settings);
  world_.Put("brackwen.cfg", test_support::SettingsFile(settings));
  world_.Put("game/player.dat",
             test_support::PlayerFile({test_support::RecordBuilder("Ann").Level(2).Gold(500).Build(),
                                       test_support::MakePlayer("Bob", 2)}));
  world_.Put("game/lognow.txt", "");
  world_.Put("game/logold.txt", "");
  // Read by the test before: the test must not hang on a device either.
  const std::string players = world_.Get("game/player.dat");
  if (!Make(world_.Path(c.path), c.kind)) GTEST_SKIP() << "cannot make " << c.path << " here";
  const std::string before = Describe(world_.Path(c.path));

  std::vector<std::string> args = {"-s", "KILL", "20", BRACKWEN_BINARY};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const test_support::ProcessEnd end = world_.Run("timeout", args);
  ASSERT_EQ(end.signal, 0);
  ASSERT_NE(end.exitCode, 137) << "the run hung and was killed after 20 seconds";
  EXPECT_EQ(end.exitCode, c.exitCode) << end.out << end.err;
  EXPECT_NE(end.out.find("Runtime error 005 at "), std::string::npos) << end.out;
  EXPECT_NE(end.err.find(fs::path(c.path).filename().string()), std::string::npos) << end.err;
  EXPECT_NE(end.err.find("not a regular file"), std::string::npos) << end.err;
  EXPECT_EQ(Describe(world_.Path(c.path)), before) << "replaced or deleted";
  if (std::string(c.path) != "game/player.dat") {
    EXPECT_EQ(world_.Get("game/player.dat"), players);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileKindTest, testing::ValuesIn(KindCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --check tells such a file from a missing one, without opening it.
TEST(FileKindCheckTest, CheckNamesAFifoAsNoRegularFile) {
  test_support::ScratchWorld world("brackwen-kinds");
  world.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
  world.MakeDirectory("game");
  ASSERT_EQ(::mkfifo(world.Path("game/player.dat").c_str(), 0666), 0);
  const test_support::ProcessEnd end =
      world.Run("timeout", {"-s", "KILL", "20", BRACKWEN_BINARY, "--check"});
  ASSERT_NE(end.exitCode, 137) << "the check hung";
  EXPECT_NE(end.out.find("player.dat   is not a regular file (a device, FIFO or socket): a "
                         "night ends with run-time error 5"),
            std::string::npos)
      << end.out;
}

// Without /proc the night opens a name once more and keeps only the
// regular file it looked at. Tried in a mount namespace without /proc
// (root only; skipped where that cannot be had).
TEST(FileKindWithoutProcTest, TheNightStillRunsAndStillOpensNoFifo) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers read their options and check for leaks through /proc.
  GTEST_SKIP() << "a sanitized build cannot run without /proc";
#endif
  test_support::ScratchWorld world("brackwen-kinds");
  Settings settings = test_support::QuietVisitSettings();
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
  world.Put("game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Ann", 2)}));
  world.Put("game/lognow.txt", "");
  const std::vector<std::string> withoutProc = {
      "-m", "sh", "-c",
      "umount -l /proc && ! test -e /proc/self && exec timeout -s KILL 20 \"$0\" \"$@\"",
      BRACKWEN_BINARY, "--seed=0"};
  test_support::ProcessEnd end = world.Run("unshare", withoutProc);
  if (end.exitCode != 0 && world.Get("coptime.dat") == "<missing>") {
    GTEST_SKIP() << "no mount namespace without /proc here: " << end.err;
  }
  ASSERT_EQ(end.exitCode, 0) << end.out << end.err;
  EXPECT_EQ(world.Get("game/lognow.txt"),
            test_support::NewsEntry("`0  The Police `2visited the town today."));
  world.Remove("coptime.dat");
  world.Remove("marry.dat");
  ASSERT_EQ(::mkfifo(world.Path("marry.dat").c_str(), 0666), 0);
  end = world.Run("unshare", withoutProc);
  ASSERT_NE(end.exitCode, 137) << "the night hung on the FIFO";
  EXPECT_EQ(end.exitCode, 5) << end.out << end.err;
  EXPECT_NE(end.err.find("marry.dat"), std::string::npos) << end.err;
  EXPECT_NE(end.err.find("not a regular file"), std::string::npos) << end.err;
  EXPECT_EQ(Describe(world.Path("marry.dat")), "fifo");
}

// Links are followed where the night runs with the game's rights: a
// replaced file at a link stays a link, and the file it leads to gets the
// new bytes, its temporary made beside it.
TEST(FileKindLinkTest, AReplacedFileAtALinkStaysALink) {
  test_support::ScratchWorld world("brackwen-kinds");
  Settings settings = test_support::QuietVisitSettings();
  settings.arrestOdds = 1;  // marrage.dat and marry.dat are replaced too
  settings.jailTermMax = 3;
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
  world.Put("game/lognow.txt", "");
  world.Put("real/player.dat",
            test_support::PlayerFile({test_support::RecordBuilder("Ann").Level(2).Build()}));
  world.Put("real/coptime.dat", "1\r\n");
  world.Put("real/marry.dat", "0\r\n");
  world.Put("real/marrage.dat", "255\r\n");
  for (const auto& [link, to] : std::vector<std::pair<std::string, std::string>>{
           {"game/player.dat", "../real/player.dat"},
           {"coptime.dat", "real/coptime.dat"},
           {"marry.dat", "real/marry.dat"},
           {"game/marrage.dat", "../real/marrage.dat"}}) {
    fs::create_symlink(to, world.Path(link));
  }
  const std::string playersBefore = world.Get("real/player.dat");
  const test_support::ProcessEnd end = world.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
  ASSERT_EQ(end.exitCode, 0) << end.out << end.err;
  for (const char* link : {"game/player.dat", "coptime.dat", "marry.dat", "game/marrage.dat"}) {
    EXPECT_TRUE(fs::is_symlink(world.Path(link))) << link << " was replaced by a file";
  }
  EXPECT_NE(world.Get("real/player.dat"), playersBefore);
  EXPECT_EQ(world.Get("real/player.dat").size(), 2u * 236) << "no holding record appended";
  EXPECT_NE(world.Get("real/coptime.dat"), "1\r\n");
  EXPECT_NE(world.Get("real/marry.dat"), "0\r\n");
  EXPECT_EQ(world.Get("real/marrage.dat"), "1\r\n");  // the holding record
  for (const auto& [name, contents] : world.Files()) {
    EXPECT_EQ(name.find(".brackwen-"), std::string::npos) << "left behind: " << name;
  }
}

}  // namespace
}  // namespace brackwen
