// The in-memory file system stands in for the real one in every test, so
// both must answer the same operations with the same DOS error numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/fault_injection.h"
#include "support/scratch_world.h"
#include "platform/memory_platform.h"
#include "platform/overlay_file_system.h"
#include "platform/posix_platform.h"

namespace brackwen {
namespace {

struct MemoryWorld {
  MemoryFileSystem files;
  std::string root = "game";
  MemoryWorld() { files.MakeDirectory(root); }
  bool CanDenyAccess() const { return true; }
  std::uint32_t User() const { return files.user; }
  std::uint32_t Group() const { return files.group; }
  void Link(const std::string& from, const std::string& to) { files.HardLink(from, to); }
};

struct PosixWorld {
  test_support::ScratchWorld scratch{"brackwen-fs"};
  PosixFileSystem files;
  std::string root = scratch.root().string();
  // Root ignores permission bits, so read-only files cannot be shown there.
  bool CanDenyAccess() const { return ::geteuid() != 0; }
  std::uint32_t User() const { return ::geteuid(); }
  std::uint32_t Group() const { return ::getegid(); }
  void Link(const std::string& from, const std::string& to) {
    ASSERT_EQ(::link(from.c_str(), to.c_str()), 0);
  }
};

template <typename World>
class FileSystemContractTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) { return world_.root + "/" + name; }

  void Put(const std::string& name, const std::string& contents) {
    std::unique_ptr<File> file;
    ASSERT_TRUE(world_.files.Create(Path(name), &file).ok());
    ASSERT_TRUE(file->Write(contents).ok());
    ASSERT_TRUE(file->Close().ok());
  }

  std::string Get(const std::string& name) {
    std::unique_ptr<File> file;
    IoStatus status = world_.files.Open(Path(name), OpenMode::kRead, &file);
    EXPECT_TRUE(status.ok()) << status.detail;
    if (!status.ok()) return "<missing>";
    std::string contents;
    char buffer[7];
    std::size_t got = 0;
    while (file->Read(buffer, sizeof buffer, &got).ok() && got > 0) {
      contents.append(buffer, got);
    }
    file->Close();
    return contents;
  }

  World world_;
};

using Worlds = testing::Types<MemoryWorld, PosixWorld>;
TYPED_TEST_SUITE(FileSystemContractTest, Worlds);

TYPED_TEST(FileSystemContractTest, CreateEmptiesAndReadsBack) {
  this->Put("a.txt", "first contents");
  this->Put("a.txt", "second");
  EXPECT_EQ(this->Get("a.txt"), "second");
  EXPECT_EQ(this->world_.files.Stat(this->Path("a.txt")), EntryKind::kFile);
}

TYPED_TEST(FileSystemContractTest, OpenErrorsMapToDosNumbers) {
  auto& files = this->world_.files;
  std::unique_ptr<File> file;
  EXPECT_EQ(files.Open(this->Path("none.dat"), OpenMode::kRead, &file).dosError, 2);
  EXPECT_EQ(files.Open(this->Path("nodir/none.dat"), OpenMode::kRead, &file).dosError, 3);
  EXPECT_EQ(files.Create(this->Path("nodir/new.dat"), &file).dosError, 3);
  EXPECT_EQ(files.Delete(this->Path("none.dat")).dosError, 2);
  EXPECT_EQ(files.Stat(this->Path("none.dat")), EntryKind::kMissing);
  EXPECT_EQ(files.Stat(""), EntryKind::kMissing);
}

TYPED_TEST(FileSystemContractTest, DirectoryIsNoFile) {
  auto& files = this->world_.files;
  std::unique_ptr<File> file;
  this->Put("sub.dat", "");
  ASSERT_TRUE(files.Delete(this->Path("sub.dat")).ok());
  ASSERT_EQ(files.Stat(this->world_.root), EntryKind::kDirectory);
  EXPECT_EQ(files.Open(this->world_.root, OpenMode::kRead, &file).dosError, 5);
  EXPECT_EQ(files.Create(this->world_.root, &file).dosError, 5);
  EXPECT_EQ(files.Delete(this->world_.root).dosError, 5);
}

TYPED_TEST(FileSystemContractTest, ReadOnlyFileRefusesWriting) {
  if (!this->world_.CanDenyAccess()) GTEST_SKIP() << "running as root";
  auto& files = this->world_.files;
  this->Put("ro.dat", "kept");
  if constexpr (std::is_same_v<TypeParam, MemoryWorld>) {
    this->world_.files.SetMode(this->Path("ro.dat"), 0444);
  } else {
    std::filesystem::permissions(this->Path("ro.dat"), std::filesystem::perms::owner_read);
  }
  std::unique_ptr<File> file;
  EXPECT_EQ(files.Open(this->Path("ro.dat"), OpenMode::kReadWrite, &file).dosError, 5);
  EXPECT_EQ(files.Create(this->Path("ro.dat"), &file).dosError, 5);
  EXPECT_TRUE(files.Open(this->Path("ro.dat"), OpenMode::kRead, &file).ok());
  EXPECT_EQ(this->Get("ro.dat"), "kept");
}

TYPED_TEST(FileSystemContractTest, SeekWriteTruncateAndSize) {
  auto& files = this->world_.files;
  this->Put("f.txt", "abcdef");
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open(this->Path("f.txt"), OpenMode::kReadWrite, &file).ok());
  std::uint64_t size = 0;
  ASSERT_TRUE(file->Size(&size).ok());
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(file->Truncate(4).ok());
  ASSERT_TRUE(file->Seek(4).ok());
  ASSERT_TRUE(file->Write("XY").ok());
  ASSERT_TRUE(file->Seek(1).ok());
  ASSERT_TRUE(file->Write("b").ok());
  ASSERT_TRUE(file->Sync().ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(this->Get("f.txt"), "abcdXY");
}

// Reads and writes carry on where the last one stopped, as DOS files do.
TYPED_TEST(FileSystemContractTest, ReadsAndWritesMoveThePosition) {
  auto& files = this->world_.files;
  this->Put("p.txt", "0123456789");
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open(this->Path("p.txt"), OpenMode::kReadWrite, &file).ok());
  char buffer[4];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, 3, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "012");
  ASSERT_TRUE(file->Write("ab").ok());  // over 3 and 4
  ASSERT_TRUE(file->Read(buffer, 2, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "56");
  ASSERT_TRUE(file->Seek(8).ok());
  ASSERT_TRUE(file->Read(buffer, 4, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "89");
  ASSERT_TRUE(file->Read(buffer, 4, &got).ok());
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(file->Seek(12).ok());  // past the end: the gap reads as zeros
  ASSERT_TRUE(file->Write("Z").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(this->Get("p.txt"), std::string("012ab56789\0\0Z", 13));
}

TYPED_TEST(FileSystemContractTest, CreateNewRefusesExistingAndKeepsMode) {
  auto& files = this->world_.files;
  this->Put("old.dat", "x");
  std::unique_ptr<File> file;
  EXPECT_FALSE(files.CreateNew(this->Path("old.dat"), 0600, &file).ok());
  EXPECT_EQ(this->Get("old.dat"), "x");
  ASSERT_TRUE(files.CreateNew(this->Path("new.dat"), 0640, &file).ok());
  ASSERT_TRUE(file->Close().ok());
  std::uint32_t mode = 0;
  ASSERT_TRUE(files.GetMode(this->Path("new.dat"), &mode).ok());
  EXPECT_EQ(mode & 0777, 0640u);
}

TYPED_TEST(FileSystemContractTest, RenameReplacesTarget) {
  auto& files = this->world_.files;
  this->Put("from.dat", "new");
  this->Put("to.dat", "old");
  ASSERT_TRUE(files.Rename(this->Path("from.dat"), this->Path("to.dat")).ok());
  EXPECT_EQ(this->Get("to.dat"), "new");
  EXPECT_EQ(files.Stat(this->Path("from.dat")), EntryKind::kMissing);
  EXPECT_TRUE(files.SyncDirectory(this->world_.root).ok());
}

TYPED_TEST(FileSystemContractTest, ListsDirectorySorted) {
  this->Put("b.dat", "");
  this->Put("A.DAT", "");
  std::vector<std::string> names;
  ASSERT_TRUE(this->world_.files.ListDirectory(this->world_.root, &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "b.dat"}));
  EXPECT_EQ(this->world_.files.ListDirectory(this->Path("nodir"), &names).dosError, 3);
}

// --- Shared files ------------------------------------------------------------

// An append goes behind whatever another handle appended since the open.
TYPED_TEST(FileSystemContractTest, AppendGoesToTheRealEnd) {
  auto& files = this->world_.files;
  this->Put("news.txt", "old\r\n");
  std::unique_ptr<File> ours;
  std::unique_ptr<File> theirs;
  ASSERT_TRUE(files.Open(this->Path("news.txt"), OpenMode::kReadWrite, &ours).ok());
  ASSERT_TRUE(files.Open(this->Path("news.txt"), OpenMode::kReadWrite, &theirs).ok());
  std::uint64_t start = 0;
  std::size_t written = 0;
  ASSERT_TRUE(theirs->Append("game\r\n", &start, &written).ok());
  EXPECT_EQ(start, 5u);
  ASSERT_TRUE(ours->Append("ours\r\n", &start, &written).ok());
  EXPECT_EQ(start, 11u);
  EXPECT_EQ(written, 6u);
  FileInfo info;
  ASSERT_TRUE(ours->Info(&info).ok());
  EXPECT_EQ(info.size, 17u);
  ASSERT_TRUE(ours->Truncate(start).ok());  // an append can be taken back
  EXPECT_TRUE(ours->Close().ok());
  EXPECT_TRUE(theirs->Close().ok());
  EXPECT_EQ(this->Get("news.txt"), "old\r\ngame\r\n");
}

// What an open file is comes from the file itself: its exact mode (no
// umask), owner, group and links; owner, group and mode are set on it.
TYPED_TEST(FileSystemContractTest, AnOpenFileTellsWhatItIsAndTakesOwnerAndMode) {
  auto& files = this->world_.files;
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.CreateTemporary(this->Path("new.tmp"), 0664, &file).ok());
  EXPECT_EQ(files.CreateTemporary(this->Path("new.tmp"), 0664, &file).dosError, 5);
  ASSERT_TRUE(files.CreateNew(this->Path("made.dat"), 0664, &file).ok());
  FileInfo info;
  ASSERT_TRUE(file->Info(&info).ok());
  EXPECT_EQ(info.kind, EntryKind::kFile);
  EXPECT_EQ(info.mode, 0664u);
  EXPECT_EQ(info.owner, this->world_.User());
  EXPECT_EQ(info.group, this->world_.Group());
  EXPECT_EQ(info.links, 1u);
  ASSERT_TRUE(file->SetMode(0640).ok());
  ASSERT_TRUE(file->SetOwner(kKeepId, this->world_.Group()).ok());
  ASSERT_TRUE(file->SetOwner(this->world_.User(), kKeepId).ok());
  this->world_.Link(this->Path("made.dat"), this->Path("other.dat"));
  ASSERT_TRUE(file->Info(&info).ok());
  EXPECT_EQ(info.mode, 0640u);
  EXPECT_EQ(info.links, 2u);
  EXPECT_TRUE(file->Close().ok());
  ASSERT_TRUE(files.Delete(this->Path("other.dat")).ok());
  ASSERT_TRUE(files.Open(this->Path("made.dat"), OpenMode::kRead, &file).ok());
  ASSERT_TRUE(file->Info(&info).ok());
  EXPECT_EQ(info.links, 1u);
  EXPECT_TRUE(file->Close().ok());
}

// The seam's failure contract, kept by every implementation of it: a
// failed call leaves its out-parameters as they were, and a failed read
// counts only the bytes read before the failure.
void ExpectFailuresLeaveOutParametersAsTheyWere(FileSystem& files, const std::string& root) {
  std::unique_ptr<File> kept;
  ASSERT_TRUE(files.Open(root + "/a.txt", OpenMode::kRead, &kept).ok());
  File* const held = kept.get();
  EXPECT_FALSE(files.Open(root + "/none.dat", OpenMode::kRead, &kept).ok());
  EXPECT_FALSE(files.Open(root + "/none.dat", OpenMode::kReadWrite, &kept).ok());
  EXPECT_FALSE(files.Create(root + "/nodir/new.dat", &kept).ok());
  EXPECT_FALSE(files.CreateNew(root + "/a.txt", 0644, &kept).ok());
  EXPECT_FALSE(files.CreateTemporary(root + "/a.txt", 0644, &kept).ok());
  EXPECT_EQ(kept.get(), held);
  std::uint32_t mode = 01234;
  EXPECT_FALSE(files.GetMode(root + "/none.dat", &mode).ok());
  EXPECT_EQ(mode, 01234u);
  std::vector<std::string> names = {"kept"};
  EXPECT_FALSE(files.ListDirectory(root + "/nodir", &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"kept"});

  ASSERT_TRUE(kept->Close().ok());
  std::uint64_t size = 77;
  EXPECT_FALSE(kept->Size(&size).ok());
  EXPECT_EQ(size, 77u);
  char buffer[4];
  std::size_t got = 99;
  EXPECT_FALSE(kept->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(got, 0u);
  FileInfo info;
  info.size = 55;
  EXPECT_FALSE(kept->Info(&info).ok());
  EXPECT_EQ(info.size, 55u);
}

TEST(FileSystemFailureContractTest, EveryImplementationLeavesOutParametersAsTheyWere) {
  {
    SCOPED_TRACE("memory");
    MemoryFileSystem files;
    files.WriteFile("game/a.txt", "abc");
    ExpectFailuresLeaveOutParametersAsTheyWere(files, "game");
  }
  {
    SCOPED_TRACE("posix");
    PosixWorld world;
    std::unique_ptr<File> file;
    ASSERT_TRUE(world.files.Create(world.root + "/a.txt", &file).ok());
    ASSERT_TRUE(file->Write("abc").ok());
    ASSERT_TRUE(file->Close().ok());
    ExpectFailuresLeaveOutParametersAsTheyWere(world.files, world.root);
  }
  {
    SCOPED_TRACE("overlay");
    MemoryFileSystem real;
    real.WriteFile("game/a.txt", "abc");
    OverlayFileSystem files(real);
    ExpectFailuresLeaveOutParametersAsTheyWere(files, "game");
  }
  {
    SCOPED_TRACE("fault injector");
    MemoryFileSystem memory;
    memory.WriteFile("game/a.txt", "abc");
    FaultInjectionFileSystem files(memory);
    ExpectFailuresLeaveOutParametersAsTheyWere(files, "game");
    // And the failures it makes itself.
    std::unique_ptr<File> kept;
    ASSERT_TRUE(files.Open("game/a.txt", OpenMode::kRead, &kept).ok());
    File* const held = kept.get();
    FaultPlan plan;
    plan.failWhen = [](const OperationRecord&) { return true; };
    files.SetPlan(plan);
    EXPECT_FALSE(files.Open("game/a.txt", OpenMode::kRead, &kept).ok());
    EXPECT_FALSE(files.CreateNew("game/b.txt", 0644, &kept).ok());
    EXPECT_EQ(kept.get(), held);
    std::uint32_t mode = 01234;
    EXPECT_FALSE(files.GetMode("game/a.txt", &mode).ok());
    EXPECT_EQ(mode, 01234u);
    std::uint64_t size = 77;
    EXPECT_FALSE(kept->Size(&size).ok());
    EXPECT_EQ(size, 77u);
  }
}

// A pipe has no positions: it is still read and written straight through,
// but a seek elsewhere fails instead of being ignored.
TEST(PosixFileSystemTest, PipeStreamsButCannotSeek) {
  const test_support::ScratchWorld scratch("brackwen-fs");
  const std::string path = scratch.Path("fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  PosixFileSystem files;
  std::unique_ptr<File> file;
  // Read-write, so that opening it does not wait for a writer.
  ASSERT_TRUE(files.Open(path, OpenMode::kReadWrite, &file).ok());
  ASSERT_TRUE(file->Write("news").ok());
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, 4, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "news");
  EXPECT_EQ(file->Seek(0).dosError, 100);
  EXPECT_TRUE(file->Close().ok());
}

TEST(MemoryFileSystemTest, OpenHandleSurvivesDelete) {
  MemoryFileSystem files;
  files.WriteFile("x.dat", "data");
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open("x.dat", OpenMode::kRead, &file).ok());
  ASSERT_TRUE(files.Delete("x.dat").ok());
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "data");
  EXPECT_FALSE(files.ReadFile("x.dat").has_value());
}

TEST(MemoryFileSystemTest, CurrentDirectoryNamesAreOne) {
  MemoryFileSystem files;
  files.WriteFile("./coptime.dat", "1");
  EXPECT_EQ(files.ReadFile("coptime.dat"), "1");
  EXPECT_EQ(files.Stat("."), EntryKind::kDirectory);
  EXPECT_EQ(files.FilePaths(), std::vector<std::string>{"coptime.dat"});
}

}  // namespace
}  // namespace brackwen
