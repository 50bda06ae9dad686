/*
 * Checks that an OverlayFileSystem keeps changes to itself: callers see their writes, deletes and
 * renames, while the file system below stays as it was. The main test runs one ordered script of
 * steps on a plain in-memory file system and on an overlay over an identical one, then compares
 * error codes and a text snapshot after each step. Further tests cover the reported changes, path
 * spelling, mode bits, names of another case through DosNameFileSystem, a real disk directory, and
 * the moment at which a file is copied in.
 */
#include "platform/overlay_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/scratch_world.h"
#include "platform/dos_names.h"
#include "platform/memory_platform.h"
#include "platform/posix_platform.h"

namespace brackwen {
namespace {

// Tests that compare two file systems call this on both, so they start out equal. The entries are
// picked for the steps run later: a read-only file (0444), a directory whose name looks like a
// mail file, and a file with the unusual mode 0600. Changing an entry here changes the expected
// literals in the tests below.
void SeedWorld(MemoryFileSystem& files) {
  files.WriteFile("coptime.dat", "2035\r\n");
  // The explicit length 11 counts 8 letters and spaces, CR LF and the final 0x1a byte.
  files.WriteFile("game/lognow.txt", std::string("old news\r\n\x1a", 11));
  files.WriteFile("game/PLAYER.DAT", "players");
  files.WriteFile("game/locked.txt", "locked", 0444);
  files.MakeDirectory("game/mail9.dat");
  files.WriteFile("game/old.txt", "old");
  files.WriteFile("game/note.txt", "note", 0600);
}

// A failed open comes back as text such as "<error 2>", so that Observe can compare failures and
// contents in the same string.
std::string ReadAll(FileSystem& files, const std::string& path) {
  std::unique_ptr<File> file;
  const IoStatus status = files.Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return "<error " + std::to_string(status.dosError) + ">";
  std::string contents;
  // The buffer is tiny so that even the seed files need several reads, which exercises the
  // handle's position: "players" arrives as 5 bytes, then 2, then a read of 0 that ends the loop.
  char buffer[5];
  std::size_t got = 0;
  while (file->Read(buffer, sizeof buffer, &got).ok() && got > 0) {
    contents.append(buffer, got);
  }
  file->Close();
  return contents;
}

// Each call runs only if the one before it succeeded, so the status returned is that of the first
// failure.
IoStatus WriteWhole(FileSystem& files, const std::string& path, const std::string& text) {
  std::unique_ptr<File> file;
  IoStatus status = files.Create(path, &file);
  if (status.ok()) status = file->Write(text);
  if (status.ok()) status = file->Close();
  return status;
}

// Opening does not create here: a missing file gives the error from Open. The write lands at the
// end because the handle is first moved to the size just read.
IoStatus Append(FileSystem& files, const std::string& path, const std::string& text) {
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kReadWrite, &file);
  std::uint64_t size = 0;
  if (status.ok()) status = file->Size(&size);
  if (status.ok()) status = file->Seek(size);
  if (status.ok()) status = file->Write(text);
  if (status.ok()) status = file->Close();
  return status;
}

// Everything a caller can see of a file system at the paths that matter.
std::string Observe(FileSystem& files) {
  std::ostringstream seen;
  for (const std::string dir : {"", "game"}) {
    std::vector<std::string> names;
    const IoStatus listed = files.ListDirectory(dir, &names);
    // The listing's own error code goes into the snapshot, so a directory that cannot be listed
    // differs from an empty one.
    seen << "[" << dir << "] " << listed.dosError << ":";
    for (const std::string& name : names) seen << " " << name;
    seen << "\n";
    for (const std::string& name : names) {
      // Names in the root get no leading slash, which would turn them into absolute paths.
      const std::string path = dir.empty() ? name : dir + "/" + name;
      std::uint32_t mode = 0;
      const IoStatus moded = files.GetMode(path, &mode);
      // A mode that cannot be read is shown as 0, and an entry that cannot be opened shows
      // ReadAll's error text, so each listed name gives a comparable entry whatever its kind.
      seen << path << " kind " << static_cast<int>(files.Stat(path)) << " mode "
           << (moded.ok() ? mode : 0) << " = " << ReadAll(files, path) << "\n";
    }
  }
  return seen.str();
}

// One named operation that can be run on whichever file system it is handed; `what` only labels a
// failed expectation. Steps build on the state left by earlier ones, so their order matters.
struct Step {
  const char* what;
  std::function<IoStatus(FileSystem&)> run;
};

// Every kind of change a night makes, and the failures it can meet.
const std::vector<Step> kSteps = {
    {"append", [](FileSystem& f) { return Append(f, "game/lognow.txt", "new\r\n"); }},
    {"append again", [](FileSystem& f) { return Append(f, "game/lognow.txt", "more\r\n"); }},
    {"cut", [](FileSystem& f) {
       std::unique_ptr<File> file;
       IoStatus status = f.Open("game/lognow.txt", OpenMode::kReadWrite, &file);
       // After the two appends the file has 11 + 5 + 6 = 22 bytes; cutting at 8 leaves "old news"
       // without its line end or the 0x1a byte.
       if (status.ok()) status = file->Truncate(8);
       if (status.ok()) status = file->Close();
       return status;
     }},
    {"create new", [](FileSystem& f) { return WriteWhole(f, "game/mail0.dat", "mail"); }},
    {"create over", [](FileSystem& f) { return WriteWhole(f, "coptime.dat", "2036\r\n"); }},
    {"create new exclusive", [](FileSystem& f) {
       std::unique_ptr<File> file;
       // Makes the file that "rename over" moves onto game/PLAYER.DAT. Once moved, its old name is
       // gone, which is what "rename gone" depends on.
       IoStatus status = f.CreateNew("game/PLAYER.DAT.tmp", 0600, &file);
       if (status.ok()) status = file->Write("new players");
       if (status.ok()) status = file->Close();
       return status;
     }},
    {"exclusive over existing", [](FileSystem& f) {
       std::unique_ptr<File> file;
       return f.CreateNew("game/PLAYER.DAT", 0600, &file);
     }},
    {"rename over", [](FileSystem& f) { return f.Rename("game/PLAYER.DAT.tmp", "game/PLAYER.DAT"); }},
    {"rename gone", [](FileSystem& f) { return f.Rename("game/PLAYER.DAT.tmp", "game/x"); }},
    {"delete", [](FileSystem& f) { return f.Delete("game/mail0.dat"); }},
    {"delete again", [](FileSystem& f) { return f.Delete("game/mail0.dat"); }},
    {"open deleted", [](FileSystem& f) {
       std::unique_ptr<File> file;
       // The name was created and deleted by earlier steps and never existed below, so the overlay
       // has to answer for it from its own record.
       return f.Open("game/mail0.dat", OpenMode::kRead, &file);
     }},
    {"delete a file below", [](FileSystem& f) { return f.Delete("game/old.txt"); }},
    {"rename a file below", [](FileSystem& f) { return f.Rename("game/note.txt", "game/moved.txt"); }},
    {"open renamed", [](FileSystem& f) { return Append(f, "game/note.txt", "x"); }},
    {"create after delete", [](FileSystem& f) { return WriteWhole(f, "game/mail0.dat", "again"); }},
    {"open in missing directory", [](FileSystem& f) {
       std::unique_ptr<File> file;
       return f.Open("nowhere/lognow.txt", OpenMode::kReadWrite, &file);
     }},
    {"create in missing directory", [](FileSystem& f) { return WriteWhole(f, "nowhere/x", "x"); }},
    {"create over a directory", [](FileSystem& f) { return WriteWhole(f, "game/mail9.dat", "x"); }},
    {"delete a directory", [](FileSystem& f) { return f.Delete("game/mail9.dat"); }},
    {"write a read-only file", [](FileSystem& f) { return Append(f, "game/locked.txt", "x"); }},
    {"empty a read-only file", [](FileSystem& f) { return WriteWhole(f, "game/locked.txt", ""); }},
    {"open missing", [](FileSystem& f) {
       std::unique_ptr<File> file;
       return f.Open("game/missing.txt", OpenMode::kReadWrite, &file);
     }},
};

// The plain file system acts as the reference, so no error code is written down in the test:
// whatever it answers to a step, the overlay must answer too.
TEST(OverlayFileSystemTest, AnswersLikeTheFileSystemBelowAndLeavesItAsItWas) {
  MemoryFileSystem plain;
  SeedWorld(plain);
  MemoryFileSystem base;
  SeedWorld(base);
  const std::string untouched = Observe(base);
  OverlayFileSystem overlay(base);
  for (const Step& step : kSteps) {
    const IoStatus expected = step.run(plain);
    const IoStatus got = step.run(overlay);
    // Only the DOS error code has to match; the detail text is just printed on failure.
    EXPECT_EQ(got.dosError, expected.dosError) << step.what << ": " << got.detail;
    // Compared after failing steps as well, so a refused operation that still left a change behind
    // would show.
    EXPECT_EQ(Observe(overlay), Observe(plain)) << "after " << step.what;
  }
  EXPECT_EQ(Observe(base), untouched);
}

TEST(OverlayFileSystemTest, ReportsWhatItChangedInOneSpellingPerFile) {
  MemoryFileSystem base;
  SeedWorld(base);
  OverlayFileSystem overlay(base);
  // The "./" spelling and the plain one on the next line must reach the same changed file, so the
  // second append follows the first and the path is reported once.
  ASSERT_TRUE(Append(overlay, "./game/lognow.txt", "new\r\n").ok());
  ASSERT_TRUE(Append(overlay, "game/lognow.txt", "more\r\n").ok());
  ASSERT_TRUE(overlay.Delete("coptime.dat").ok());
  ASSERT_TRUE(WriteWhole(overlay, "game/mail0.dat", "mail").ok());
  ASSERT_TRUE(overlay.Delete("game/mail0.dat").ok());
  // A file both created and deleted inside the overlay still counts as changed, although the base
  // never held it.
  EXPECT_EQ(overlay.ChangedPaths(),
            (std::vector<std::string>{"coptime.dat", "game/lognow.txt", "game/mail0.dat"}));
  // The contents are the whole file, seed bytes included, and not only the appended tail.
  EXPECT_EQ(overlay.ChangedContents("game/lognow.txt"),
            std::string("old news\r\n\x1a", 11) + "new\r\nmore\r\n");
  // A deleted file has no contents, which nullopt tells apart from an empty file.
  EXPECT_EQ(overlay.ChangedContents("coptime.dat"), std::nullopt);
  EXPECT_EQ(*base.ReadFile("coptime.dat"), "2035\r\n");
}

// Empty and "." segments and a trailing slash drop out, while a leading slash survives as exactly
// one: "//srv//x" becomes "/srv/x", and "." becomes the empty path.
TEST(OverlayFileSystemTest, NormalPathSpellsEachFileOneWay) {
  const std::map<std::string, std::string> cases = {
      {"game/player.dat", "game/player.dat"}, {"./game//player.dat", "game/player.dat"},
      {"game/./player.dat", "game/player.dat"}, {"/srv/game/", "/srv/game"},
      {"//srv//x", "/srv/x"}, {".", ""}, {"", ""}, {"coptime.dat", "coptime.dat"}};
  for (const auto& [path, normal] : cases) {
    EXPECT_EQ(OverlayFileSystem::NormalPath(path), normal) << path;
  }
}

TEST(OverlayFileSystemTest, GameNamesOfAnyCaseAreFoundThroughTheOverlay) {
  MemoryFileSystem base;
  SeedWorld(base);
  OverlayFileSystem overlay(base);
  DosNameFileSystem dos(overlay);
  // Rewritten under the name it has, as the night would.
  ASSERT_TRUE(WriteWhole(dos, "game/player.dat", "rewritten").ok());
  // The change is recorded under the upper-case name the base holds, so the lower-case request was
  // matched to the existing file and made no second one beside it.
  EXPECT_EQ(overlay.ChangedPaths(), std::vector<std::string>{"game/PLAYER.DAT"});
  EXPECT_EQ(ReadAll(base, "game/PLAYER.DAT"), "players");
  // A file that exists only in the overlay is found under another case too.
  ASSERT_TRUE(WriteWhole(dos, "game/mail3.dat", "mail").ok());
  EXPECT_EQ(ReadAll(dos, "game/MAIL3.DAT"), "mail");
  // A deleted one is gone under every case.
  ASSERT_TRUE(dos.Delete("game/player.dat").ok());
  EXPECT_EQ(dos.Stat("game/player.dat"), EntryKind::kMissing);
  EXPECT_EQ(dos.Stat("game/Player.Dat"), EntryKind::kMissing);
}

// Two ways a mode arrives: a file changed in place keeps the base's 0640, and a rename brings the
// source's 0604 along, replacing the target's mode.
TEST(OverlayFileSystemTest, ModeBitsTravelWithTheCopy) {
  MemoryFileSystem base;
  base.WriteFile("game/player.dat", "players", 0640);
  OverlayFileSystem overlay(base);
  ASSERT_TRUE(Append(overlay, "game/player.dat", "+").ok());
  std::uint32_t mode = 0;
  ASSERT_TRUE(overlay.GetMode("game/player.dat", &mode).ok());
  EXPECT_EQ(mode, 0640u);
  std::unique_ptr<File> file;
  ASSERT_TRUE(overlay.CreateNew("game/temp", 0604, &file).ok());
  file->Close();
  ASSERT_TRUE(overlay.Rename("game/temp", "game/player.dat").ok());
  ASSERT_TRUE(overlay.GetMode("game/player.dat", &mode).ok());
  EXPECT_EQ(mode, 0604u);
}

namespace fs = std::filesystem;

// Every file under `root` with its bytes and its modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> DiskTree(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string contents;
    // Directories get empty contents but keep their time. A file added to or removed from a
    // directory changes that time, so the comparison can notice more than altered bytes.
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      contents = bytes.str();
    }
    tree[fs::relative(entry.path(), root).string()] = {contents, entry.last_write_time()};
  }
  return tree;
}

TEST(OverlayFileSystemTest, WritesNothingToTheRealDisk) {
  const test_support::ScratchWorld scratch("brackwen-overlay");
  const fs::path& root = scratch.root();
  scratch.Put("game/lognow.txt", "old news\r\n");
  scratch.Put("game/PLAYER.DAT", "players");
  scratch.Put("coptime.dat", "2035\r\n");
  // Taken after the seeding and before the overlay is used, so later differences can only come
  // from the operations under test.
  const auto before = DiskTree(root);

  PosixFileSystem disk;
  OverlayFileSystem overlay(disk);
  DosNameFileSystem dos(overlay);
  const std::string dir = root.string() + "/";
  EXPECT_TRUE(Append(dos, dir + "game/lognow.txt", "new\r\n").ok());
  EXPECT_TRUE(WriteWhole(dos, dir + "game/mail0.dat", "mail").ok());
  EXPECT_TRUE(WriteWhole(dos, dir + "coptime.dat", "2036\r\n").ok());
  std::unique_ptr<File> file;
  ASSERT_TRUE(dos.CreateNew(dir + "game/player.dat.new", 0644, &file).ok());
  EXPECT_TRUE(file->Write("new players").ok());
  EXPECT_TRUE(file->Sync().ok());
  EXPECT_TRUE(file->Close().ok());
  // The disk holds this target as PLAYER.DAT. The read under that name below must give the new
  // bytes, so the rename has to replace the existing entry despite the different case.
  EXPECT_TRUE(dos.Rename(dir + "game/player.dat.new", dir + "game/player.dat").ok());
  EXPECT_TRUE(dos.SyncDirectory(dir + "game").ok());
  EXPECT_EQ(ReadAll(dos, dir + "game/PLAYER.DAT"), "new players");
  EXPECT_EQ(ReadAll(dos, dir + "game/lognow.txt"), "old news\r\nnew\r\n");
  EXPECT_EQ(DiskTree(root), before);
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// A file opened for writing is copied in only when it is changed; a
// handle opened before the change sees it all the same.
TEST(OverlayFileSystemTest, AFileIsCopiedInAtItsFirstChangeNotAtItsOpen) {
  MemoryFileSystem base;
  SeedWorld(base);
  OverlayFileSystem overlay(base);
  std::unique_ptr<File> looked;
  ASSERT_TRUE(overlay.Open("game/old.txt", OpenMode::kReadWrite, &looked).ok());
  char byte = 0;
  std::size_t got = 0;
  // Reading one byte moves this handle to position 1, which the last read through it depends on.
  ASSERT_TRUE(looked->Read(&byte, 1, &got).ok());
  EXPECT_EQ(byte, 'o');
  EXPECT_TRUE(overlay.ChangedPaths().empty());

  std::unique_ptr<File> writer;
  ASSERT_TRUE(overlay.Open("game/old.txt", OpenMode::kReadWrite, &writer).ok());
  std::uint64_t start = 0;
  std::size_t written = 0;
  // Append reports where its text began: "old" is 3 bytes long, so start is 3 and the file grows
  // to 5.
  ASSERT_TRUE(writer->Append("er", &start, &written).ok());
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(overlay.ChangedPaths(), std::vector<std::string>{"game/old.txt"});
  std::uint64_t size = 0;
  ASSERT_TRUE(looked->Size(&size).ok());
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(looked->Read(&byte, 1, &got).ok());
  EXPECT_EQ(byte, 'l');  // its position is kept across the copy
  looked->Close();
  writer->Close();
  EXPECT_EQ(base.ReadFile("game/old.txt"), std::optional<std::string>("old"));
  EXPECT_EQ(ReadAll(overlay, "game/old.txt"), "older");
}

}  // namespace
}  // namespace brackwen
