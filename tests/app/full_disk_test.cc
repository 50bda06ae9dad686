// A real full disk under the game directory: the night ends with error 101
// and the player file stays whole. Needs root to mount a small tmpfs.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::ScratchWorld;

constexpr std::size_t kPage = 4096;

// A tmpfs of 64 KiB on `dir` for the life of the object.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
      error_ = std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_ && ::umount2(dir_.c_str(), 0) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

// Writes whole pages into `path` until the disk takes no more.
void FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string page(kPage, 'f');
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
  }
  const int error = errno;
  ::close(fd);
  ASSERT_EQ(error, ENOSPC) << std::strerror(error);
  struct statvfs info {};
  ASSERT_EQ(::statvfs(path.c_str(), &info), 0);
  ASSERT_EQ(info.f_bavail, 0u) << "the disk is not full";
}

class FullDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "not root: a full disk is checked only where the tests may mount a "
                      "small tmpfs (run the suite as root to include it)";
    }
    world_.MakeDirectory("game");
    disk_ = std::make_unique<SmallDisk>(world_.Path("game").string());
    if (!disk_->mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs for the game directory (" << disk_->error()
                   << "); the full-disk check needs a machine that allows it";
    }
    world_.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
    // Twenty players: the new roster needs two fresh pages of the disk.
    world_.Put("game/player.dat", test_support::PlayerFile(test_support::NumberedPlayers(20)));
  }

  ScratchWorld world_{"brackwen-full"};
  std::unique_ptr<SmallDisk> disk_;  // unmounted before the scratch world goes
};

TEST_F(FullDiskTest, WriteBackOnAFullDiskEndsWith101AndKeepsThePlayerFile) {
  // The news file's last page has room for tonight's lines; nothing else does.
  world_.Put("game/lognow.txt", "`2  Old news\r\n");
  ASSERT_NO_FATAL_FAILURE(FillUp(world_.Path("game/filler").string()));
  const std::string players = world_.Get("game/player.dat");

  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0"});
  EXPECT_EQ(end.exitCode, 101) << end.out << end.err;
  EXPECT_EQ(end.out.substr(end.out.rfind("Runtime error")), "Runtime error 101 at 0003:0012.\n")
      << end.out;
  EXPECT_NE(end.err.find("player.dat"), std::string::npos) << end.err;
  EXPECT_EQ(world_.Get("game/player.dat"), players);
  // The visit line went in before the disk ran out; it stays.
  EXPECT_EQ(world_.Get("game/lognow.txt"),
            "`2  Old news\r\n" + test_support::NewsEntry("`0  The Police `2visited the town today."));
  for (const auto& [name, contents] : world_.Files()) {
    EXPECT_EQ(name.find(".brackwen-"), std::string::npos) << "left behind: " << name;
  }
}

TEST_F(FullDiskTest, NewsOnAFullDiskEndsWith101BeforeAnythingElse) {
  // A news file that ends exactly on a page: its first new byte needs a page.
  const std::string news(kPage, 'n');
  world_.Put("game/lognow.txt", news);
  ASSERT_NO_FATAL_FAILURE(FillUp(world_.Path("game/filler").string()));
  const std::string players = world_.Get("game/player.dat");

  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0"});
  EXPECT_EQ(end.exitCode, 101) << end.out << end.err;
  EXPECT_EQ(end.out.substr(end.out.rfind("Runtime error")), "Runtime error 101 at 0001:0100.\n")
      << end.out;
  EXPECT_EQ(world_.Get("game/player.dat"), players);
  EXPECT_EQ(world_.Get("game/lognow.txt"), news);
  EXPECT_EQ(world_.Get("marry.dat"), "<missing>");  // no town event ran
}

}  // namespace
}  // namespace brackwen
