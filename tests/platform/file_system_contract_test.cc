// The in-memory file system stands in for the real one in every test, so
// both must answer the same operations with the same DOS error numbers.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/fault_injection.h"
#include "support/scratch_world.h"
#include "platform/memory_platform.h"
#include "support/test_platform.h"
#include "platform/overlay_file_system.h"
#include "platform/posix_platform.h"

namespace brackwen {
namespace {

// The in-memory side of the contract. It offers the same members as PosixWorld, because the typed
// tests are compiled once against each; a member added to one is needed in the other as soon as a
// shared test uses it.
struct MemoryWorld {
  TestFileSystem files;
  std::string root = "game";
  // The root has to exist before any test runs: a missing file in it must give error 2, and
  // without the directory the answer would be 3.
  MemoryWorld() { files.MakeDirectory(root); }
  bool CanDenyAccess() const { return true; }
  std::uint32_t User() const { return files.user; }
  std::uint32_t Group() const { return files.group; }
  void Link(const std::string& from, const std::string& to) { files.HardLink(from, to); }
  // A device stands in for the FIFO here, since the contract treats both alike: they exist as
  // kOther and are refused by every operation that would open them.
  void MakeFifo(const std::string& path) { files.MakeDevice(path); }
  // Sets the identity the file system works with as well as returning it, so the tests call it
  // before they take any lock.
  LockHolder Me() {
    files.lockHolder = LockHolder{4242, 1798000000, "brackwen"};
    return files.lockHolder;
  }
};

// The same contract against the real disk, inside a scratch directory. Member order matters: root
// is computed from scratch, so scratch must be declared, and thus built, first.
struct PosixWorld {
  test_support::ScratchWorld scratch{"brackwen-fs"};
  PosixFileSystem files;
  std::string root = scratch.root().string();
  // Root ignores permission bits, so read-only files cannot be shown there.
  bool CanDenyAccess() const { return ::geteuid() != 0; }
  std::uint32_t User() const { return ::geteuid(); }
  std::uint32_t Group() const { return ::getegid(); }
  void Link(const std::string& from, const std::string& to) {
    // A fatal assertion in a helper leaves only the helper, and the test itself goes on. It also
    // needs a function returning void.
    ASSERT_EQ(::link(from.c_str(), to.c_str()), 0);
  }
  void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
  // This test process, as /proc has it.
  LockHolder Me() {
    LockHolder me;
    me.processId = static_cast<std::uint32_t>(::getpid());
    std::ifstream comm("/proc/self/comm");
    std::getline(comm, me.command);
    std::ifstream uptime("/proc/uptime");
    double up = 0;
    uptime >> up;
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The second field of the stat line is the command in parentheses, which may itself hold
    // spaces or brackets. Searching for the last ')' steps over it, and adding 2 skips the bracket
    // and the blank, so the stream begins at field 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // Consumes fields 3 to 21, which leaves field 22, the start time in clock ticks since boot,
    // for the next read.
    for (int number = 3; number < 22; ++number) fields >> field;
    long long ticks = 0;
    fields >> ticks;
    // Uptime minus start time is the age of the process, and now minus that age is when it
    // started. With 500 s of uptime, 20000 ticks at 100 a second and a clock of 1000, the age is
    // 300 s and the start 700. The casts drop fractions, so the result can be off by a second or
    // so.
    me.started = static_cast<std::int64_t>(std::time(nullptr)) -
                 static_cast<std::int64_t>(up - static_cast<double>(ticks) / ::sysconf(_SC_CLK_TCK));
    return me;
  }
};

// Each test gets its own fixture and with it a fresh world, so names such as a.txt can be used
// again without clashing. The base class depends on the template parameter, which is why the tests
// must write this-> before every member.
template <typename World>
class FileSystemContractTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) { return world_.root + "/" + name; }

  // Makes the file or empties an existing one, then writes and closes it, so no handle stays open
  // behind the test's back.
  void Put(const std::string& name, const std::string& contents) {
    std::unique_ptr<File> file;
    ASSERT_TRUE(world_.files.Create(Path(name), &file).ok());
    ASSERT_TRUE(file->Write(contents).ok());
    ASSERT_TRUE(file->Close().ok());
  }

  // Returns a value, so it cannot use fatal assertions; a failed open is recorded and gives
  // "<missing>", which then fails the caller's comparison too.
  std::string Get(const std::string& name) {
    std::unique_ptr<File> file;
    IoStatus status = world_.files.Open(Path(name), OpenMode::kRead, &file);
    EXPECT_TRUE(status.ok()) << status.detail;
    if (!status.ok()) return "<missing>";
    std::string contents;
    // Small on purpose of coverage: 13 bytes arrive as 7, then 6, then 0, so longer contents also
    // test that one read carries on from the last.
    char buffer[7];
    std::size_t got = 0;
    // The end of a file is a read that succeeds with no bytes, so both conditions are needed to
    // stop the loop.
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
  // The second text is shorter than the first. Had Create kept the old bytes, the file would read
  // "secondcontents".
  this->Put("a.txt", "second");
  EXPECT_EQ(this->Get("a.txt"), "second");
  EXPECT_EQ(this->world_.files.Stat(this->Path("a.txt")), EntryKind::kFile);
}

TYPED_TEST(FileSystemContractTest, OpenErrorsMapToDosNumbers) {
  auto& files = this->world_.files;
  std::unique_ptr<File> file;
  // Error 2 means the directory is there but the file is not; 3 means the directory part of the
  // path is missing. Callers can tell the two apart only if both worlds keep to this.
  EXPECT_EQ(files.Open(this->Path("none.dat"), OpenMode::kRead, &file).dosError, 2);
  EXPECT_EQ(files.Open(this->Path("nodir/none.dat"), OpenMode::kRead, &file).dosError, 3);
  EXPECT_EQ(files.Create(this->Path("nodir/new.dat"), &file).dosError, 3);
  EXPECT_EQ(files.Delete(this->Path("none.dat")).dosError, 2);
  EXPECT_EQ(files.Stat(this->Path("none.dat")), EntryKind::kMissing);
  // An empty path names nothing; it is not taken for the current directory.
  EXPECT_EQ(files.Stat(""), EntryKind::kMissing);
}

TYPED_TEST(FileSystemContractTest, DirectoryIsNoFile) {
  auto& files = this->world_.files;
  std::unique_ptr<File> file;
  this->Put("sub.dat", "");
  ASSERT_TRUE(files.Delete(this->Path("sub.dat")).ok());
  ASSERT_EQ(files.Stat(this->world_.root), EntryKind::kDirectory);
  // The root holds no files by now, so the refusals with 5 come from its being a directory and not
  // from anything inside it.
  EXPECT_EQ(files.Open(this->world_.root, OpenMode::kRead, &file).dosError, 5);
  EXPECT_EQ(files.Create(this->world_.root, &file).dosError, 5);
  EXPECT_EQ(files.Delete(this->world_.root).dosError, 5);
}

TYPED_TEST(FileSystemContractTest, ReadOnlyFileRefusesWriting) {
  if (!this->world_.CanDenyAccess()) GTEST_SKIP() << "running as root";
  auto& files = this->world_.files;
  this->Put("ro.dat", "kept");
  // The branch for the other world is discarded at compile time, so each branch may use calls that
  // only its own world has.
  if constexpr (std::is_same_v<TypeParam, MemoryWorld>) {
    this->world_.files.SetMode(this->Path("ro.dat"), 0444);
  } else {
    std::filesystem::permissions(this->Path("ro.dat"), std::filesystem::perms::owner_read);
  }
  std::unique_ptr<File> file;
  // Reading and writing needs both rights, so a file that may be read is still refused here.
  // Create must fail before it empties anything, which the last check on the contents confirms.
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
  // The steps give "abcd", then "abcdXY" by writing at the new end. The final write at 1 puts a
  // "b" over the "b" already there, showing that a write in the middle neither cuts off nor moves
  // what follows it.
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
  // One position serves reads and writes alike. Reading 3 bytes moves it to 3, writing 2 moves it
  // to 5, and the next 2 bytes read are therefore "56".
  char buffer[4];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, 3, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "012");
  ASSERT_TRUE(file->Write("ab").ok());  // over 3 and 4
  ASSERT_TRUE(file->Read(buffer, 2, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "56");
  ASSERT_TRUE(file->Seek(8).ok());
  // Only two bytes are left from position 8, so the read succeeds with a short count; the one
  // after it succeeds with 0, which is how the end of the file shows.
  ASSERT_TRUE(file->Read(buffer, 4, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "89");
  ASSERT_TRUE(file->Read(buffer, 4, &got).ok());
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(file->Seek(12).ok());  // past the end: the gap reads as zeros
  ASSERT_TRUE(file->Write("Z").ok());
  ASSERT_TRUE(file->Close().ok());
  // The length is given because the text holds zero bytes, at 10 and 11, where a plain literal
  // would end. Ten old bytes, two of gap and the "Z" make 13.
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
  // The mask keeps the nine permission bits and drops whatever else the mode may carry, such as
  // the file type.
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
  // Put in the reverse of the expected order, so that a listing in order of creation would fail.
  // The sort is by byte value, which sets upper case before lower.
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
  // Both handles are opened while the file is 5 bytes long. Their appends begin at 5 and then 11,
  // so the second cannot have used the size seen at its own opening.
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
  // Cutting at the reported start removes exactly this append, 17 bytes back to 11. That holds
  // only while nothing has been appended behind it, since the cut would take that along.
  ASSERT_TRUE(ours->Truncate(start).ok());  // an append can be taken back
  EXPECT_TRUE(ours->Close().ok());
  EXPECT_TRUE(theirs->Close().ok());
  EXPECT_EQ(this->Get("news.txt"), "old\r\ngame\r\n");
}

// A file made exclusively takes its first append at its start; whatever
// was written into it first, or appended by another handle since, moves
// the next append's start along.
TYPED_TEST(FileSystemContractTest, AFileMadeExclusivelyTellsWhereEachAppendWent) {
  auto& files = this->world_.files;
  std::unique_ptr<File> mail;
  std::unique_ptr<File> written;
  ASSERT_TRUE(files.CreateNew(this->Path("mail1.dat"), 0644, &mail).ok());
  ASSERT_TRUE(files.CreateNew(this->Path("mail2.dat"), 0644, &written).ok());
  // Starts at 99 so that the expected 0 must have been written by the append and cannot be a
  // leftover.
  std::uint64_t start = 99;
  std::size_t length = 0;
  ASSERT_TRUE(mail->Append("ours\r\n", &start, &length).ok());
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(length, 6u);
  std::unique_ptr<File> theirs;
  ASSERT_TRUE(files.Open(this->Path("mail1.dat"), OpenMode::kReadWrite, &theirs).ok());
  ASSERT_TRUE(theirs->Append("game\r\n", &start, &length).ok());
  EXPECT_EQ(start, 6u);
  ASSERT_TRUE(mail->Append("more\r\n", &start, &length).ok());
  EXPECT_EQ(start, 12u);
  // A plain write moves the end as well: "head" fills 0 to 3, so the append behind it starts at 4.
  ASSERT_TRUE(written->Write("head").ok());
  ASSERT_TRUE(written->Append("tail", &start, &length).ok());
  EXPECT_EQ(start, 4u);
  for (File* file : {mail.get(), theirs.get(), written.get()}) EXPECT_TRUE(file->Close().ok());
  EXPECT_EQ(this->Get("mail1.dat"), "ours\r\ngame\r\nmore\r\n");
  EXPECT_EQ(this->Get("mail2.dat"), "headtail");
}

// What an open file is comes from the file itself: its exact mode (no
// umask), owner, group and links; owner, group and mode are set on it.
TYPED_TEST(FileSystemContractTest, AnOpenFileTellsWhatItIsAndTakesOwnerAndMode) {
  auto& files = this->world_.files;
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.CreateTemporary(this->Path("new.tmp"), 0664, &file).ok());
  // The name is already taken by the call before, and a temporary file is made as exclusively as
  // any new one, so the second try is refused.
  EXPECT_EQ(files.CreateTemporary(this->Path("new.tmp"), 0664, &file).dosError, 5);
  // With 0664 an applied umask would show: the common 022 would turn it into 0644. The modes 0640
  // and 0600 used elsewhere would pass that umask unchanged.
  ASSERT_TRUE(files.CreateNew(this->Path("made.dat"), 0664, &file).ok());
  FileInfo info;
  ASSERT_TRUE(file->Info(&info).ok());
  EXPECT_EQ(info.kind, EntryKind::kFile);
  EXPECT_EQ(info.mode, 0664u);
  EXPECT_EQ(info.owner, this->world_.User());
  EXPECT_EQ(info.group, this->world_.Group());
  EXPECT_EQ(info.links, 1u);
  ASSERT_TRUE(file->SetMode(0640).ok());
  // Each call sets one id to the value the file already has and leaves the other alone, which an
  // ordinary user is allowed to do.
  ASSERT_TRUE(file->SetOwner(kKeepId, this->world_.Group()).ok());
  ASSERT_TRUE(file->SetOwner(this->world_.User(), kKeepId).ok());
  // The second name is made after the file was opened, so the count of 2 shows that Info asks
  // about the file as it is now.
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
  // The root must hold a.txt and must have neither none.dat nor nodir. One good handle is opened
  // first, so there is something that a failing open could wrongly reset or replace.
  std::unique_ptr<File> kept;
  ASSERT_TRUE(files.Open(root + "/a.txt", OpenMode::kRead, &kept).ok());
  File* const held = kept.get();
  EXPECT_FALSE(files.Open(root + "/none.dat", OpenMode::kRead, &kept).ok());
  EXPECT_FALSE(files.Open(root + "/none.dat", OpenMode::kReadWrite, &kept).ok());
  EXPECT_FALSE(files.Create(root + "/nodir/new.dat", &kept).ok());
  EXPECT_FALSE(files.CreateNew(root + "/a.txt", 0644, &kept).ok());
  EXPECT_FALSE(files.CreateTemporary(root + "/a.txt", 0644, &kept).ok());
  // Comparing the raw pointer shows that the very same handle is still there, not merely some open
  // file.
  EXPECT_EQ(kept.get(), held);
  std::uint32_t mode = 01234;
  EXPECT_FALSE(files.GetMode(root + "/none.dat", &mode).ok());
  EXPECT_EQ(mode, 01234u);
  std::vector<std::string> names = {"kept"};
  EXPECT_FALSE(files.ListDirectory(root + "/nodir", &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  // Filled with a marker beforehand; an implementation that clears its results before it knows
  // whether it will succeed would lose it.
  LockAttempt attempt;
  attempt.note = "kept";
  EXPECT_FALSE(files.LockFile(root + "/nodir/x.lock", LockKind::kExclusive, &attempt).ok());
  EXPECT_EQ(attempt.note, "kept");
  std::vector<DirectoryOwner> chain = {DirectoryOwner{"kept", 1, 2, 3}};
  EXPECT_FALSE(files.DirectoryChain(root + "/nodir", &chain).ok());
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].path, "kept");

  // Closing is the simplest way to make the handle's own calls fail. Calls on a closed handle must
  // therefore return an error in every implementation.
  ASSERT_TRUE(kept->Close().ok());
  std::uint64_t size = 77;
  EXPECT_FALSE(kept->Size(&size).ok());
  EXPECT_EQ(size, 77u);
  char buffer[4];
  // The byte count is the exception among the out-parameters: it is set even on failure, here from
  // 99 to 0, because no byte was read before the error.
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
    // The helper reports the same lines whichever file system it was given, so the trace says
    // which one failed.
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
    // The file lies in the file system below the overlay, so opening it has to reach through to
    // that one.
    OverlayFileSystem files(real);
    ExpectFailuresLeaveOutParametersAsTheyWere(files, "game");
  }
  {
    SCOPED_TRACE("fault injector");
    MemoryFileSystem memory;
    memory.WriteFile("game/a.txt", "abc");
    // Without a plan the injector passes calls on, so this first round checks that the failures
    // from below come through unchanged.
    FaultInjectionFileSystem files(memory);
    ExpectFailuresLeaveOutParametersAsTheyWere(files, "game");
    // And the failures it makes itself.
    std::unique_ptr<File> kept;
    // Opened before the plan is set, because from then on every open fails and there would be no
    // handle to test with.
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
    // The plan also reaches handles opened before it was set; otherwise this call would succeed
    // and overwrite the 77.
    EXPECT_FALSE(kept->Size(&size).ok());
    EXPECT_EQ(size, 77u);
  }
}

// ---- Locks, and files that are no regular files ----

// A FIFO or a device where a file is expected exists, but no operation
// opens it: a device's open can act, a FIFO's blocks. The alarm turns a
// hang into a failure.
TYPED_TEST(FileSystemContractTest, AFifoExistsButIsNeverOpenedCreatedOverOrDeleted) {
  auto& files = this->world_.files;
  this->world_.MakeFifo(this->Path("news.fifo"));
  ::alarm(10);
  std::unique_ptr<File> file;
  EXPECT_EQ(files.Stat(this->Path("news.fifo")), EntryKind::kOther);
  const IoStatus read = files.Open(this->Path("news.fifo"), OpenMode::kRead, &file);
  EXPECT_EQ(read.dosError, 5);
  // The message must name the file, so that whoever reads the error can find what stands in the
  // way.
  EXPECT_NE(read.detail.find("news.fifo"), std::string::npos) << read.detail;
  EXPECT_EQ(files.Open(this->Path("news.fifo"), OpenMode::kReadWrite, &file).dosError, 5);
  EXPECT_EQ(files.Create(this->Path("news.fifo"), &file).dosError, 5);
  EXPECT_EQ(files.Delete(this->Path("news.fifo")).dosError, 5);
  LockAttempt attempt;
  EXPECT_EQ(files.LockFile(this->Path("news.fifo"), LockKind::kExclusive, &attempt).dosError, 5);
  ::alarm(0);
  // Still kOther: none of the refused calls replaced it with a regular file or removed it.
  EXPECT_EQ(files.Stat(this->Path("news.fifo")), EntryKind::kOther);
}

TYPED_TEST(FileSystemContractTest, OneExclusiveLockAtATimeAndSharedOnesBeside) {
  auto& files = this->world_.files;
  const std::string lock = this->Path("brackwen.lock");
  // A shared attempt on a lock file that does not exist succeeds without holding anything. So ok()
  // alone does not mean a lock was taken; callers must look at held and busy.
  LockAttempt preview;
  ASSERT_TRUE(files.LockFile(lock, LockKind::kShared, &preview).ok());
  EXPECT_FALSE(preview.held) << "a shared lock made the file";
  EXPECT_FALSE(preview.busy);
  EXPECT_EQ(files.Stat(lock), EntryKind::kMissing);

  LockAttempt night;
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &night).ok());
  ASSERT_TRUE(night.held);
  ASSERT_TRUE(night.held->WriteNote("holder 1\n").ok());
  // A busy lock is an answer and not an error: the call returns ok, busy is set and held stays
  // empty. The lock belongs to the attempt that took it, so a second attempt is kept out even
  // within the same process.
  LockAttempt second;
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &second).ok());
  EXPECT_FALSE(second.held);
  EXPECT_TRUE(second.busy);
  EXPECT_TRUE(second.heldExclusively);
  // The refused attempt brings back the holder's note, which lets it say who is in the way.
  EXPECT_EQ(second.note, "holder 1\n");
  ASSERT_TRUE(files.LockFile(lock, LockKind::kShared, &preview).ok());
  EXPECT_TRUE(preview.busy);
  // Dropping the held object is what releases the lock; there is no separate unlock call in these
  // tests.
  night.held.reset();

  // Previews share; a night waits for none of them but is kept out.
  LockAttempt otherPreview;
  ASSERT_TRUE(files.LockFile(lock, LockKind::kShared, &preview).ok());
  ASSERT_TRUE(files.LockFile(lock, LockKind::kShared, &otherPreview).ok());
  EXPECT_TRUE(preview.held && otherPreview.held);
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &second).ok());
  EXPECT_TRUE(second.busy);
  // This attempt object still carried true from its earlier refusal, so the false must come from
  // the new call. An attempt can therefore be used again.
  EXPECT_FALSE(second.heldExclusively);
  // Both shared holders have to go: one left over would still keep the exclusive lock out.
  preview.held.reset();
  otherPreview.held.reset();

  // The note of the last holder stays; the file is never cut or removed.
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &night).ok());
  ASSERT_TRUE(night.held);
  ASSERT_TRUE(night.held->WriteNote("holder 2").ok());
  night.held.reset();
  // A note without a closing newline gets one, while "holder 1\n" above came back with just its
  // own.
  EXPECT_EQ(this->Get("brackwen.lock"), "holder 2\n");
}

// A busy attempt names who holds the lock, the longest-running first, so
// that a shared holder, which writes no note, can be found stuck.
TYPED_TEST(FileSystemContractTest, ABusyLockNamesItsHolders) {
  auto& files = this->world_.files;
  const LockHolder me = this->world_.Me();
  const std::string lock = this->Path("brackwen.lock");
  LockAttempt night;
  // Taken and released only to make the file, since a shared lock on a missing file would hold
  // nothing and the rest of the test would have no holder to find.
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &night).ok());
  ASSERT_TRUE(night.held);
  night.held.reset();
  LockAttempt preview;
  ASSERT_TRUE(files.LockFile(lock, LockKind::kShared, &preview).ok());
  ASSERT_TRUE(preview.held);
  EXPECT_TRUE(preview.holders.empty());  // nobody else held it
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &night).ok());
  ASSERT_TRUE(night.busy);
  EXPECT_FALSE(night.heldExclusively);
  ASSERT_EQ(night.holders.size(), 1u);
  EXPECT_EQ(night.holders[0].processId, me.processId);
  // Both start times are worked out from clocks and may round differently, so two seconds of
  // difference are allowed.
  EXPECT_LE(std::abs(night.holders[0].started - me.started), 2);
  EXPECT_EQ(night.holders[0].command, me.command);
}

// A process holding the lock twice (two shared opens) is named once: the
// listing may show it twice, and does so too while other processes' locks
// come and go under the read.
TYPED_TEST(FileSystemContractTest, AHolderWithTwoLocksIsNamedOnce) {
  auto& files = this->world_.files;
  const LockHolder me = this->world_.Me();
  const std::string lock = this->Path("brackwen.lock");
  LockAttempt first, second, night;
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &night).ok());  // makes the file
  ASSERT_TRUE(night.held);
  night.held.reset();
  ASSERT_TRUE(files.LockFile(lock, LockKind::kShared, &first).ok());
  ASSERT_TRUE(files.LockFile(lock, LockKind::kShared, &second).ok());
  ASSERT_TRUE(first.held && second.held);
  ASSERT_TRUE(files.LockFile(lock, LockKind::kExclusive, &night).ok());
  ASSERT_TRUE(night.busy);
  // Two locks are held but one process holds them, so the list has one entry; without joining by
  // process it could have two.
  ASSERT_EQ(night.holders.size(), 1u);
  EXPECT_EQ(night.holders[0].processId, me.processId);
}

// A file's first look after its opening is the look the opening took;
// every later one, and any after something was done with the file, asks
// the file again, so a change another handle made is seen.
TEST(PosixFileSystemTest, OnlyTheFirstLookAtAnOpenedFileIsTheOpeningsOwn) {
  const test_support::ScratchWorld scratch("brackwen-fs");
  scratch.Put("news.txt", "old\r\n");
  const std::string path = scratch.Path("news.txt").string();
  PosixFileSystem files;
  std::unique_ptr<File> theirs;
  ASSERT_TRUE(files.Open(path, OpenMode::kReadWrite, &theirs).ok());
  std::uint64_t start = 0;
  std::size_t written = 0;
  // The file starts with 5 bytes. The first pass looks right after opening, sees 5, and after an
  // append sees 11. The second opens at 11, reads a byte, and then must see the append to 17 and
  // the next to 23.
  for (const bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst);
    std::unique_ptr<File> ours;
    ASSERT_TRUE(files.Open(path, OpenMode::kRead, &ours).ok());
    std::uint64_t size = 0;
    FileInfo info;
    if (readFirst) {
      char byte = 0;
      std::size_t got = 0;
      // Any use of the handle ends the validity of the look taken at opening, so even this
      // one-byte read makes the next Size ask the file.
      ASSERT_TRUE(ours->Read(&byte, 1, &got).ok());
      ASSERT_TRUE(theirs->Append("game\r\n", &start, &written).ok());
      ASSERT_TRUE(ours->Size(&size).ok());
      // Start plus written is the end of the latest append, and so the true size of the file at
      // this moment.
      EXPECT_EQ(size, start + written);
    } else {
      ASSERT_TRUE(ours->Size(&size).ok());
      EXPECT_EQ(size, scratch.Get("news.txt").size());
    }
    ASSERT_TRUE(theirs->Append("more\r\n", &start, &written).ok());
    ASSERT_TRUE(ours->Info(&info).ok());
    EXPECT_EQ(info.size, start + written);
    ASSERT_TRUE(ours->Close().ok());
  }
  EXPECT_TRUE(theirs->Close().ok());
}

// Refuses pwritev2 with `error` from here on, as an old kernel or a
// system-call filter does; false where no filter can be set.
bool RefuseSingleWriteAppends(int error) {
  // Loads the system call's number and compares it. On a match the next instruction returns the
  // error; otherwise one instruction is skipped and the call is allowed. The error number travels
  // in the low bits of the return value, which is what the mask keeps.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  // The order matters: a process without privileges may install a filter only after giving up the
  // gain of new ones. Neither step can be undone, so this must run in a process that is about to
  // end.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the kernel cannot append a single write, or a filter refuses it,
// an append still goes to the real end. Tried in a child process, which
// the filter binds.
TEST(PosixFileSystemTest, AnAppendGoesToTheRealEndWhereASingleWriteCannotAppend) {
  // Three ways of saying no: the call is unknown, the append flag is not supported, or a filter
  // forbids it. Each must lead to the other way of appending and not to a failed append.
  for (const int error : {ENOSYS, EOPNOTSUPP, EPERM}) {
    SCOPED_TRACE(error);
    const test_support::ScratchWorld scratch("brackwen-fs");
    scratch.Put("news.txt", "old\r\n");
    const std::string path = scratch.Path("news.txt").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Assertions made in the child would not reach the parent's results, so each step has its own
    // exit code instead. Leaving by _exit keeps the child from running the parent's destructors
    // and the rest of the test program.
    if (child == 0) {
      if (!RefuseSingleWriteAppends(error)) ::_exit(10);
      // An empty buffer, so that the probe on the next line writes nothing to standard output even
      // if the call gets through.
      iovec none{nullptr, 0};
      // The C library tells a kernel without the call as EOPNOTSUPP.
      if (::pwritev2(1, &none, 1, -1, RWF_APPEND) != -1) ::_exit(11);
      PosixFileSystem files;
      std::unique_ptr<File> ours;
      std::unique_ptr<File> theirs;
      if (!files.Open(path, OpenMode::kReadWrite, &ours).ok() ||
          !files.Open(path, OpenMode::kReadWrite, &theirs).ok()) {
        ::_exit(12);
      }
      std::uint64_t start = 0;
      std::size_t written = 0;
      if (!theirs->Append("game\r\n", &start, &written).ok() || start != 5) ::_exit(13);
      // The handle was opened at 5 bytes, but 6 more have come since, so the append has to find
      // the end at 11. The following one, through the other handle, must find 17.
      if (!ours->Append("ours\r\n", &start, &written).ok() || start != 11 || written != 6) {
        ::_exit(14);
      }
      if (!theirs->Append("more\r\n", &start, &written).ok() || start != 17) ::_exit(15);
      ::_exit(ours->Close().ok() && theirs->Close().ok() ? 0 : 16);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    // Skipping leaves the whole test, so the remaining errors are not tried either; they would
    // need the same filter.
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no system-call filter may be set here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed: " << WEXITSTATUS(status);
    EXPECT_EQ(scratch.Get("news.txt"), "old\r\ngame\r\nours\r\nmore\r\n");
  }
}

// Where links are followed, a file rewritten in place or replaced stays a
// link: the bytes go to the file it stands for.
TEST(PosixFileSystemTest, ALinkStaysALinkAndItsTargetGetsTheBytes) {
  const test_support::ScratchWorld scratch("brackwen-fs");
  namespace fs = std::filesystem;
  PosixFileSystem files;
  scratch.Put("real/stamp.dat", "old\r\n");
  // A relative target counts from the directory holding the link, not from the one the test runs
  // in.
  fs::create_symlink("real/stamp.dat", scratch.Path("stamp.dat"));
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Create(scratch.Path("stamp.dat").string(), &file).ok());
  ASSERT_TRUE(file->Write("new\r\n").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_TRUE(fs::is_symlink(scratch.Path("stamp.dat")));
  EXPECT_EQ(scratch.Get("real/stamp.dat"), "new\r\n");

  // A link that leads to no file yet gets its file made where it leads.
  fs::create_symlink("real/mail0.dat", scratch.Path("mail0.dat"));
  ASSERT_TRUE(files.Create(scratch.Path("mail0.dat").string(), &file).ok());
  ASSERT_TRUE(file->Close().ok());
  // The status is taken without following links, which proves that a regular file was made at the
  // target itself.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.Path("real/mail0.dat"))));

  // What a rename must replace to keep the link: the end of the chain.
  fs::create_symlink(scratch.Path("stamp.dat"), scratch.Path("again.dat"));
  std::string target;
  ASSERT_TRUE(files.ResolveLink(scratch.Path("again.dat").string(), &target).ok());
  // The chain has two steps, again.dat to stamp.dat to real/stamp.dat. Both sides are made
  // canonical because the result may be spelled differently and still name the same file.
  EXPECT_EQ(fs::canonical(target), fs::canonical(scratch.Path("real/stamp.dat")));
  ASSERT_TRUE(files.ResolveLink(scratch.Path("real/stamp.dat").string(), &target).ok());
  EXPECT_EQ(target, scratch.Path("real/stamp.dat").string());
  // A path that is no link, or that does not exist yet, comes back as given and counts as success,
  // so a caller can resolve any target before replacing it.
  ASSERT_TRUE(files.ResolveLink(scratch.Path("none.dat").string(), &target).ok());
  EXPECT_EQ(target, scratch.Path("none.dat").string());
  // The link points at itself, so following it would never end; the answer has to be an error.
  fs::create_symlink("loop.dat", scratch.Path("loop.dat"));
  EXPECT_EQ(files.ResolveLink(scratch.Path("loop.dat").string(), &target).dosError, 5);
}

// A link on the way to a directory is only as safe as the directory that
// holds the link, so the chain names that one too.
TEST(PosixFileSystemTest, TheChainOfADirectoryCoversTheLinksOnTheWay) {
  const test_support::ScratchWorld scratch("brackwen-fs");
  namespace fs = std::filesystem;
  PosixFileSystem files;
  scratch.MakeDirectory("data/game");
  scratch.MakeDirectory("doors");
  // The path used below goes through doors, while the directory it reaches lies under data.
  // Whoever may write in doors could point the link elsewhere, so both branches matter.
  fs::create_symlink(scratch.Path("data"), scratch.Path("doors/link"));
  std::vector<DirectoryOwner> chain;
  ASSERT_TRUE(files.DirectoryChain(scratch.Path("doors/link/game").string(), &chain).ok());
  std::vector<std::string> paths;
  for (const DirectoryOwner& dir : chain) paths.push_back(dir.path);
  // The chain holds resolved paths, and the scratch root could itself lie behind a link, so the
  // expected paths are built from its canonical form.
  const std::string root = fs::canonical(scratch.root()).string();
  ASSERT_FALSE(paths.empty());
  // The directory itself comes first, under its real path. No position is asked of doors or of
  // "/", only that they are in the chain.
  EXPECT_EQ(paths.front(), root + "/data/game");
  EXPECT_NE(std::find(paths.begin(), paths.end(), root + "/doors"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/"), paths.end());
  EXPECT_EQ(files.DirectoryChain(scratch.Path("none").string(), &chain).dosError, 3);
  LockAttempt attempt;
  // Links in the directory part of a lock's path are followed; only the last name may not be one.
  ASSERT_TRUE(files.LockFile(scratch.Path("doors/link").string() + "/x.lock", LockKind::kExclusive,
                             &attempt).ok());
  // The lock file itself is never followed.
  fs::create_symlink(scratch.Path("data/game"), scratch.Path("linked.lock"));
  EXPECT_EQ(files.LockFile(scratch.Path("linked.lock").string(), LockKind::kExclusive, &attempt)
                .dosError, 5);
  // A shared attempt is refused as well, and does not answer as it would for a lock file that is
  // missing.
  EXPECT_EQ(files.LockFile(scratch.Path("linked.lock").string(), LockKind::kShared, &attempt)
                .dosError, 5);
}

TEST(MemoryFileSystemTest, OpenHandleSurvivesDelete) {
  MemoryFileSystem files;
  files.WriteFile("x.dat", "data");
  std::unique_ptr<File> file;
  // The handle holds on to the contents, so deleting the name takes the file from the listing but
  // not from whoever has it open, as on a POSIX system.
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
  // The leading "./" is dropped before names are compared, so both spellings reach one file and
  // the listing shows the short form. Kept apart, they would be two files here but one on a real
  // disk.
  EXPECT_EQ(files.ReadFile("coptime.dat"), "1");
  EXPECT_EQ(files.Stat("."), EntryKind::kDirectory);
  EXPECT_EQ(files.FilePaths(), std::vector<std::string>{"coptime.dat"});
}

}  // namespace
}  // namespace brackwen
