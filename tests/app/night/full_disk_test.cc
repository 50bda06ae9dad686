// A real full disk: a night that could not be written back stops before
// its first news line; at every size of free space a night leaves each file
// as it was or as it should become, whole: no torn line, no empty file, no
// temporary. Needs root to mount a small tmpfs.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "app/guard/night_lock.h"
#include "support/busy_night.h"
#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::ScratchWorld;

constexpr std::size_t kPage = 4096;

// A tmpfs of `size` on `dir` for the life of the object.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const char* size) : dir_(dir) {
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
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

// Writes whole pages into `path` until the disk takes no more, then gives
// `freePages` of them back.
void FillUp(const std::string& path, std::size_t freePages = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string page(kPage, 'f');
  off_t size = 0;
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    size += static_cast<off_t>(kPage);
  }
  const int error = errno;
  ASSERT_EQ(error, ENOSPC) << std::strerror(error);
  ASSERT_GE(size, static_cast<off_t>(freePages * kPage)) << "the disk is too small";
  ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(freePages * kPage)), 0);
  ::close(fd);
  struct statvfs info {};
  ASSERT_EQ(::statvfs(path.c_str(), &info), 0);
  ASSERT_EQ(info.f_bavail * info.f_frsize, freePages * kPage) << "the free space is not exact";
}

bool MayMount(std::string* why) {
  if (::geteuid() != 0) {
    *why = "not root: a full disk is checked only where the tests may mount a small tmpfs "
           "(run the suite as root to include it)";
    return false;
  }
  return true;
}

class FullDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!MayMount(&why)) GTEST_SKIP() << why;
    world_.MakeDirectory("game");
    disk_ = std::make_unique<SmallDisk>(world_.Path("game").string(), "64k");
    if (!disk_->mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs for the game directory (" << disk_->error()
                   << "); the full-disk check needs a machine that allows it";
    }
    world_.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
    // Twenty players: the new roster needs two fresh pages of the disk.
    world_.Put("game/player.dat", test_support::PlayerFile(test_support::NumberedPlayers(20)));
    // As a night before this one left it: the game's lock takes no new room.
    world_.Put(std::string("game/") + kGameLockFileName, HolderNote(1, 0));
  }

  ScratchWorld world_{"brackwen-full"};
  std::unique_ptr<SmallDisk> disk_;  // unmounted before the scratch world goes
};

const char* const kNothingWritten =
    "the night stopped before it wrote, so every game file is as it was";

// The game's files and the jail term, which a night that says it wrote
// nothing must leave as they were.
ScratchWorld::Tree GameFilesOf(ScratchWorld::Tree tree) {
  std::erase_if(tree, [](const auto& entry) {
    const std::string& path = entry.first;
    return test_support::IsGameLockFile(path) ||
           (path.rfind("game/", 0) != 0 && path != "marry.dat");
  });
  return tree;
}

TEST_F(FullDiskTest, NoRoomForTheWriteBackStopsTheNightBeforeItsNews) {
  // The news file's last page has room for tonight's lines; nothing else does.
  world_.Put("game/lognow.txt", "`2  Old news\r\n");
  ASSERT_NO_FATAL_FAILURE(FillUp(world_.Path("game/filler").string()));
  const std::string players = world_.Get("game/player.dat");

  const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, {"--seed=0"});
  EXPECT_EQ(end.exitCode, 101) << end.out << end.err;
  EXPECT_EQ(end.out.substr(end.out.rfind("Runtime error")), "Runtime error 101 at 0003:0012.\n")
      << end.out;
  EXPECT_NE(end.err.find("player.dat"), std::string::npos) << end.err;
  EXPECT_NE(end.err.find(kNothingWritten), std::string::npos) << end.err;
  EXPECT_EQ(world_.Get("game/player.dat"), players);
  // Nothing of the night went out: the fines it would announce are not lost.
  EXPECT_EQ(world_.Get("game/lognow.txt"), "`2  Old news\r\n");
  EXPECT_EQ(world_.Get("marry.dat"), "<missing>");
  for (const auto& [name, contents] : world_.Files()) {
    EXPECT_EQ(name.find(".brackwen-"), std::string::npos) << "left behind: " << name;
  }
}

// --- every size of free space --------------------------------------------------

// Old news that ends a few bytes before a page does: the visit line is cut
// in two by the end of the disk unless the night puts it back.
// Lines up to just short of a page, so that the night's first line in the
// file needs a new page of the disk.
std::string FilledToNearAPage(const std::string& line) {
  std::string text;
  while (text.size() + line.size() <= kPage - 20) text += line;
  return text;
}

std::string OldNews() {
  return FilledToNearAPage("`2  Old news of the town, one line of many.\r\n");
}

void PutSweepWorld(const ScratchWorld& world) {
  const Settings settings = test_support::BusyNight().Fines(10, 0).Raid(3).Arrest(3).settings();
  world.Put("brackwen.cfg", test_support::SettingsFile(settings));
  world.Put("coptime.dat", "1\r\n");
  world.Put("marry.dat", "0\r\n");
  world.Put("game/player.dat", test_support::PlayerFile(test_support::NumberedTown(12)));
  world.Put("game/lognow.txt", OldNews());
  world.Put("game/marrage.dat", "-1\r\n");
  // Two mail files whose notices cross a page each: the files replaced on
  // the way (coptime.dat, marry.dat) each need a page for a moment, so only
  // the second of two appends in a row can meet a disk with no page left.
  world.Put("game/mail0.dat", FilledToNearAPage("An old letter\r\n"));
  world.Put("game/mail1.dat", FilledToNearAPage("Another old letter\r\n"));
}

bool IsTextTheNightAppendsTo(const std::string& name) {
  return name == "game/lognow.txt" ||
         (name.rfind("game/mail", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".dat") == 0);
}

// Today's stamp, as the finished night leaves it, but for its last line:
// the night got as far as starting or as writing the game's files.
bool IsTodaysStampOfAStoppedNight(const std::string& stamp, const std::string& finished) {
  const std::string today = finished.substr(0, finished.rfind("finished\r\n"));
  return stamp == today + "started\r\n" || stamp == today + "writing the game's files\r\n";
}

// What the world holds after a night on a disk with `freePages` free.
struct SweepRun {
  test_support::ProcessEnd end;
  ScratchWorld::Tree files;
};

SweepRun RunWithFreePages(std::size_t freePages, bool* skipped, std::string* why) {
  SweepRun run;
  ScratchWorld world("brackwen-full");
  SmallDisk disk(world.root().string(), "512k");
  if (!disk.mounted()) {
    *skipped = true;
    *why = disk.error();
    return run;
  }
  PutSweepWorld(world);
  FillUp(world.Path("filler").string(), freePages);
  run.end = world.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
  run.files = world.Files();
  run.files.erase("filler");
  return run;
}

TEST(FullDiskSweepTest, EveryFileIsAsItWasOrAsItShouldBecomeAndWhole) {
  std::string why;
  if (!MayMount(&why)) GTEST_SKIP() << why;
  // The night on a disk with room to spare.
  ScratchWorld roomy("brackwen-full");
  PutSweepWorld(roomy);
  const ScratchWorld::Tree before = roomy.Files();
  ASSERT_EQ(roomy.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"}).exitCode, 0);
  const ScratchWorld::Tree after = roomy.Files();
  ASSERT_EQ(after.at("game/marrage.dat"), "12\r\n") << "the night arrests nobody";

  std::map<std::string, int> ends;  // what each size of free space ended with
  int cutBack = 0;
  int saidNothing = 0;  // ends that said nothing was written
  int emptyNewMail = 0;
  std::size_t pages = 0;
  for (;; ++pages) {
    SCOPED_TRACE(std::to_string(pages) + " free pages");
    ASSERT_LT(pages, 100u) << "the night never finished";
    bool skipped = false;
    const SweepRun run = RunWithFreePages(pages, &skipped, &why);
    if (skipped) GTEST_SKIP() << "cannot mount a tmpfs (" << why << ")";
    if (testing::Test::HasFatalFailure()) return;
    const std::string out = run.end.out;
    const std::size_t report = out.rfind("Runtime error");
    ++ends[report == std::string::npos ? "exit " + std::to_string(run.end.exitCode)
                                        : out.substr(report, 31)];
    EXPECT_TRUE(run.end.exitCode == 0 || run.end.exitCode == 101) << out << run.end.err;
    if (run.end.err.find("cut off again") != std::string::npos) ++cutBack;
    if (run.end.err.find(kNothingWritten) != std::string::npos) {
      ++saidNothing;
      EXPECT_EQ(GameFilesOf(run.files), GameFilesOf(before)) << "said nothing was written";
    }

    for (const auto& [name, contents] : run.files) {
      SCOPED_TRACE(name);
      EXPECT_EQ(name.find(".brackwen-"), std::string::npos) << "temporary left behind";
      const auto old = before.find(name);
      const auto done = after.find(name);
      ASSERT_NE(done, after.end()) << "a file the night never makes";
      if (old != before.end() && contents == old->second) continue;
      if (contents == done->second) continue;
      // The lock file holds this night's note whole, or none when the disk
      // took none; the pid differs from night to night.
      // The journal names the night's time.
      if (name == "brackwen.journal") continue;
      if (name == kLockFileName &&
          (contents.empty() ||
           (ReadHolderNote(contents) && contents.size() == done->second.size()))) {
        continue;
      }
      // A night that stopped leaves today's stamp saying how far it got.
      if (name == "coptime.dat" && IsTodaysStampOfAStoppedNight(contents, done->second)) {
        continue;
      }
      // A mail file the night made and could not write a byte into stays
      // empty: deleting it could lose a mail the game wrote meanwhile.
      if (old == before.end() && contents.empty() && name != "game/lognow.txt" &&
          IsTextTheNightAppendsTo(name)) {
        ++emptyNewMail;
        continue;
      }
      if (IsTextTheNightAppendsTo(name)) {
        // Whole entries only: what the night would add, up to a line's end.
        const std::string start = old == before.end() ? "" : old->second;
        EXPECT_EQ(done->second.compare(0, contents.size(), contents), 0)
            << "not a part of what the night writes: " << contents;
        EXPECT_EQ(contents.compare(0, start.size(), start), 0) << "lost what it held";
        EXPECT_TRUE(contents.size() >= 2 && contents.compare(contents.size() - 2, 2, "\r\n") == 0)
            << "a torn line";
        continue;
      }
      ADD_FAILURE() << "neither as it was nor as it should become: " << contents;
    }
    for (const char* whole : {"coptime.dat", "marry.dat", "game/marrage.dat", "game/player.dat"}) {
      EXPECT_NE(run.files.at(whole), "") << whole << " is empty";
    }
    if (run.files.at("game/marrage.dat") == "12\r\n") {
      EXPECT_NE(run.files.at("marry.dat"), "0\r\n") << "Roswen held with no term";
    }
    if (run.end.exitCode == 0) {
      // But for the pid in the lock file's note.
      ScratchWorld::Tree finished = run.files;
      ScratchWorld::Tree roomyNight = after;
      finished.erase(kLockFileName);
      roomyNight.erase(kLockFileName);
      finished.erase("brackwen.journal");
      roomyNight.erase("brackwen.journal");
      EXPECT_EQ(finished, roomyNight) << "a night that finished differs from the roomy one";
      break;
    }
  }
  std::string summary;
  for (const auto& [end, count] : ends) summary += "\n  " + end + ": " + std::to_string(count);
  std::printf("full disk: 0 to %zu free pages tried; %d short appends cut back; %d new mail "
              "files left empty; %d said nothing was written; ends:%s\n",
              pages, cutBack, emptyNewMail, saidNothing, summary.c_str());
  EXPECT_GT(cutBack, 0) << "no size of free space cut a news or mail line in two";
  EXPECT_GT(saidNothing, 0) << "no size of free space stopped the night before it wrote";
}

}  // namespace
}  // namespace brackwen
