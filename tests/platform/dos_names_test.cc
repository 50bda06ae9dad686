/*
 * Checks that a wrapper over a file system finds files by DOS names whatever the case of their
 * letters. The tests plant files straight in a MemoryFileSystem, put a DosNameFileSystem over it,
 * make calls through the wrapper and then look at the memory below to see which name was really
 * used. Planting comes before the first look-up in a directory, because the wrapper keeps that
 * directory's listing and updates it from the calls that pass through. CountingFileSystem sits
 * between the two where the number of look-ups matters.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"

namespace brackwen {
namespace {

TEST(DosNamesTest, FindsGameFilesUnderAnyCase) {
  MemoryFileSystem memory;
  memory.WriteFile("game/PLAYER.DAT", "records");
  memory.WriteFile("game/LogNow.Txt", "news");
  DosNameFileSystem files(memory);
  EXPECT_EQ(files.Resolve("game/player.dat"), "game/PLAYER.DAT");
  EXPECT_EQ(files.Resolve("game/lognow.txt"), "game/LogNow.Txt");
  EXPECT_EQ(files.Stat("game/player.dat"), EntryKind::kFile);
  // The directory part is used as written.
  EXPECT_EQ(files.Stat("GAME/player.dat"), EntryKind::kMissing);
}

TEST(DosNamesTest, ExactNameWinsAndNewFilesAreLowerCase) {
  MemoryFileSystem memory;
  memory.WriteFile("mail3.dat", "lower");
  memory.WriteFile("MAIL3.DAT", "upper");
  DosNameFileSystem files(memory);
  EXPECT_EQ(files.Resolve("mail3.dat"), "mail3.dat");
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Create("mail4.dat", &file).ok());
  ASSERT_TRUE(file->Close().ok());
  // Nothing below matches mail4.dat in any case, so the name is used as the caller wrote it; the
  // file is lower case because the caller's name was.
  EXPECT_TRUE(memory.ReadFile("mail4.dat").has_value());
}

TEST(DosNamesTest, RewritesKeepTheFoundName) {
  MemoryFileSystem memory;
  memory.WriteFile("g/PLAYER.DAT", "old");
  memory.WriteFile("g/tmp", "new");
  memory.WriteFile("MARRY.DAT", "3\r\n");
  DosNameFileSystem files(memory);
  // The target resolves to g/PLAYER.DAT, so the rename replaces the old records. Taken literally
  // it would leave both spellings side by side.
  ASSERT_TRUE(files.Rename("g/tmp", "g/player.dat").ok());
  EXPECT_EQ(memory.ReadFile("g/PLAYER.DAT"), "new");
  EXPECT_FALSE(memory.ReadFile("g/player.dat").has_value());
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Create("marry.dat", &file).ok());
  ASSERT_TRUE(file->Write("2\r\n").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(memory.ReadFile("MARRY.DAT"), "2\r\n");
  ASSERT_TRUE(files.Delete("marry.dat").ok());
  EXPECT_TRUE(memory.FilePaths() == std::vector<std::string>{"g/PLAYER.DAT"});
}

TEST(DosNamesTest, KeptListingFollowsWhatPassesThrough) {
  MemoryFileSystem memory;
  memory.WriteFile("g/MAIL3.DAT", "x");
  DosNameFileSystem files(memory);
  ASSERT_EQ(files.Stat("g/mail0.dat"), EntryKind::kMissing);  // lists g/
  // The listing of g/ is already kept here, so the delete has to take MAIL3.DAT out of it, or the
  // next Stat would still find the file.
  ASSERT_TRUE(files.Delete("g/mail3.dat").ok());
  EXPECT_EQ(files.Stat("g/mail3.dat"), EntryKind::kMissing);
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Create("g/mail0.dat", &file).ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(files.Resolve("g/MAIL0.DAT"), "g/mail0.dat");
  ASSERT_TRUE(files.CreateNew("g/tmp", 0644, &file).ok());
  ASSERT_TRUE(file->Close().ok());
  ASSERT_TRUE(files.Rename("g/tmp", "g/Player.Dat").ok());
  EXPECT_EQ(files.Resolve("g/player.dat"), "g/Player.Dat");
  EXPECT_EQ(files.Stat("g/TMP"), EntryKind::kMissing);
  EXPECT_EQ(memory.FilePaths(), (std::vector<std::string>{"g/Player.Dat", "g/mail0.dat"}));
}

TEST(DosNamesTest, MissingEverywhereStaysAsWritten) {
  MemoryFileSystem memory;
  DosNameFileSystem files(memory);
  EXPECT_EQ(files.Resolve("nodir/player.dat"), "nodir/player.dat");
  std::unique_ptr<File> file;
  EXPECT_EQ(files.Open("nodir/player.dat", OpenMode::kRead, &file).dosError, 3);
}

// Counts what a name look-up asks of the file system below.
class CountingFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  EntryKind Stat(const std::string& path) override {
    ++stats;
    return FileSystemWrapper::Stat(path);
  }
  IoStatus ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    ++listings;
    return FileSystemWrapper::ListDirectory(dir, names);
  }
  int stats = 0;
  int listings = 0;
};

TEST(DosNamesTest, ADirectoryIsListedOnceForAllItsNames) {
  MemoryFileSystem memory;
  memory.WriteFile("g/MAIL3.DAT", "x");
  memory.WriteFile("g/mail4.dat", "y");
  memory.WriteFile("g/MAIL4.DAT", "z");
  CountingFileSystem counted(memory);
  DosNameFileSystem files(counted);
  for (int n = 0; n < 100; ++n) {
    const std::string name = "g/mail" + std::to_string(n) + ".dat";
    // Three cases share the loop: 3 exists in upper case only, 4 exists both ways and the exact
    // name wins, and the other 98 are missing and stay as written.
    const std::string found = n == 3 ? "g/MAIL3.DAT" : name;
    EXPECT_EQ(files.Resolve(name), found);
  }
  EXPECT_EQ(counted.listings, 1);
  // Even a missing name is settled from the listing, without a Stat for each.
  EXPECT_EQ(counted.stats, 0);
  // What passes through is followed: a name made here is found as made.
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.CreateNew("g/Mail5.dat", 0644, &file).ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(files.Resolve("g/mail5.dat"), "g/Mail5.dat");
  EXPECT_EQ(counted.listings, 1);
}

TEST(DosNamesTest, ANameThatExistsUnderAnotherCaseIsNotMadeAgain) {
  MemoryFileSystem memory;
  memory.WriteFile("g/MAIL3.DAT", "x");
  DosNameFileSystem files(memory);
  std::unique_ptr<File> file;
  // The name resolves to the existing g/MAIL3.DAT, so the exclusive create is refused instead of
  // making a twin that differs only in case.
  const IoStatus made = files.CreateNew("g/mail3.dat", 0644, &file);
  EXPECT_EQ(made.dosError, dos_error::kAccessDenied) << made.detail;
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{"g/MAIL3.DAT"});
  EXPECT_EQ(memory.ReadFile("g/MAIL3.DAT"), "x");
}

}  // namespace
}  // namespace brackwen
