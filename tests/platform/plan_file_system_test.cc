#include "platform/plan_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/memory_platform.h"
#include "platform/replace_file.h"
#include "support/test_platform.h"

namespace brackwen {
namespace {

using Tree = std::map<std::string, std::string>;

Tree Everything(const MemoryFileSystem& files) {
  Tree tree;
  for (const std::string& path : files.FilePaths()) tree[path] = *files.ReadFile(path);
  return tree;
}

std::string ReadAll(FileSystem& files, const std::string& path) {
  std::unique_ptr<File> file;
  const IoStatus status = files.Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return "<error " + std::to_string(status.dosError) + ">";
  std::string contents;
  const IoStatus read = ReadToEnd(*file, &contents);
  file->Close();
  return read.ok() ? contents : "<read error>";
}

IoStatus AppendTo(FileSystem& files, const std::string& path, const std::string& text,
                  std::optional<std::uint64_t> cut = std::nullopt) {
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kReadWrite, &file);
  if (status.ok() && cut) status = file->Truncate(*cut);
  std::uint64_t start = 0;
  std::size_t written = 0;
  if (status.ok()) status = file->Append(text, &start, &written);
  if (status.ok()) status = file->Close();
  return status;
}

IoStatus MakeWith(FileSystem& files, const std::string& path, const std::string& text) {
  std::unique_ptr<File> file;
  IoStatus status = files.CreateNew(path, 0640, &file);
  if (status.ok()) status = file->Write(text);
  if (status.ok()) status = file->Close();
  return status;
}

class PlanFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    real_.WriteFile("game/lognow.txt", std::string("old news\r\n\x1a", 11));
    real_.WriteFile("game/player.dat", "players");
    real_.WriteFile("game/locked.txt", "locked", 0444);
    real_.WriteFile("marry.dat", "3\r\n");
    real_.MakeDirectory("game/mail9.dat");
    before_ = Everything(real_);
  }

  TestFileSystem real_;
  Tree before_;
};

// The night's own writes, worked out: the real files stay as they were,
// later reads see the plan, and an appended file holds only its tail.
TEST_F(PlanFileSystemTest, HoldsTheNightsWritesAndServesThemToItsReads) {
  PlanFileSystem plan(real_);
  const Site site{segment::kApp, 1};
  ASSERT_TRUE(AppendTo(plan, "game/lognow.txt", "first\r\n", 10).ok());
  ASSERT_TRUE(MakeWith(plan, "game/mail0.dat", "`2\r\nhello\r\n").ok());
  ASSERT_TRUE(AppendTo(plan, "game/lognow.txt", "second\r\n").ok());
  ASSERT_TRUE(AppendTo(plan, "game/mail0.dat", "again\r\n").ok());
  ReplaceFile(plan, "marry.dat", "2\r\n", NewFileLike{}, site, nullptr);

  EXPECT_EQ(Everything(real_), before_);
  const std::string news = "old news\r\nfirst\r\nsecond\r\n";
  EXPECT_EQ(ReadAll(plan, "game/lognow.txt"), news);
  EXPECT_EQ(ReadAll(plan, "game/mail0.dat"), "`2\r\nhello\r\nagain\r\n");
  EXPECT_EQ(ReadAll(plan, "marry.dat"), "2\r\n");
  EXPECT_EQ(plan.Stat("game/mail0.dat"), EntryKind::kFile);
  EXPECT_EQ(real_.Stat("game/mail0.dat"), EntryKind::kMissing);

  const std::vector<PlannedFile> planned = plan.Planned();
  ASSERT_EQ(planned.size(), 3u);
  EXPECT_EQ(planned[0].kind, PlannedFile::Kind::kAppended);
  EXPECT_EQ(planned[0].path, "game/lognow.txt");
  EXPECT_TRUE(planned[0].cut);
  EXPECT_EQ(planned[0].keep, 10u);  // the end-of-file mark cut away
  EXPECT_EQ(planned[0].bytes, news.substr(10));
  EXPECT_EQ(planned[1].kind, PlannedFile::Kind::kCreated);
  EXPECT_EQ(planned[1].bytes, "`2\r\nhello\r\nagain\r\n");
  EXPECT_EQ(planned[2].kind, PlannedFile::Kind::kReplaced);
  EXPECT_EQ(planned[2].path, "marry.dat");
  EXPECT_EQ(planned[2].bytes, "2\r\n");
}

// A write the night could not make fails while it is worked out, with the
// error the real file system gives, and nothing is written.
TEST_F(PlanFileSystemTest, FailsWhereTheRealWriteWould) {
  real_.MakeDevice("game/mail3.dat");
  struct Case {
    const char* what;
    std::function<IoStatus(PlanFileSystem&)> write;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"a read-only file opened for appending",
       [](PlanFileSystem& p) {
         std::unique_ptr<File> f;
         return p.Open("game/locked.txt", OpenMode::kReadWrite, &f);
       },
       dos_error::kAccessDenied},
      {"a missing news file",
       [](PlanFileSystem& p) {
         std::unique_ptr<File> f;
         return p.Open("game/gone.txt", OpenMode::kReadWrite, &f);
       },
       dos_error::kFileNotFound},
      {"a directory at a mail path",
       [](PlanFileSystem& p) {
         std::unique_ptr<File> f;
         return p.CreateNew("game/mail9.dat", 0644, &f);
       },
       dos_error::kAccessDenied},
      {"a device at a mail path",
       [](PlanFileSystem& p) {
         std::unique_ptr<File> f;
         return p.CreateNew("game/mail3.dat", 0644, &f);
       },
       dos_error::kAccessDenied},
      {"a mail file in a missing directory",
       [](PlanFileSystem& p) {
         std::unique_ptr<File> f;
         return p.CreateNew("nowhere/mail0.dat", 0644, &f);
       },
       dos_error::kPathNotFound},
      {"a rename of a file the night did not write",
       [](PlanFileSystem& p) { return p.Rename("game/player.dat", "game/other.dat"); },
       dos_error::kAccessDenied},
  };
  const Tree before = Everything(real_);
  for (const Case& c : cases) {
    PlanFileSystem plan(real_);
    EXPECT_EQ(c.write(plan).dosError, c.error) << c.what;
    EXPECT_TRUE(plan.Planned().empty()) << c.what;
    EXPECT_EQ(Everything(real_), before) << c.what;
  }
}

// A file opened for writing and closed unwritten (a replacement's look at
// the old file) is no write; an abandoned temporary is none either.
TEST_F(PlanFileSystemTest, WhatTheNightLeftAsItWasIsNotPlanned) {
  PlanFileSystem plan(real_);
  std::unique_ptr<File> file;
  ASSERT_TRUE(plan.Open("game/player.dat", OpenMode::kReadWrite, &file).ok());
  ASSERT_TRUE(file->Close().ok());
  ASSERT_TRUE(plan.CreateTemporary("game/player.dat.brackwen-new", 0600, &file).ok());
  ASSERT_TRUE(file->Write("half").ok());
  ASSERT_TRUE(plan.Delete("game/player.dat.brackwen-new").ok());
  EXPECT_TRUE(plan.Planned().empty());
  EXPECT_EQ(plan.Stat("game/player.dat.brackwen-new"), EntryKind::kMissing);
  EXPECT_EQ(Everything(real_), before_);
}

// The real file system, counting the names it is asked about.
class CountedLooks : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  EntryKind Stat(const std::string& path) override {
    ++looks[path];
    return FileSystemWrapper::Stat(path);
  }
  std::map<std::string, int> looks;
};

// Once a directory was listed for a creation in it, a name it did not
// hold is missing without a look at the disk; every other name is looked
// at, and so is any name before its directory was listed.
TEST_F(PlanFileSystemTest, ANameItsDirectoryDidNotListIsMissingWithoutALook) {
  CountedLooks real(real_);
  PlanFileSystem plan(real);
  EXPECT_EQ(plan.Stat("game/mail1.dat"), EntryKind::kMissing);
  EXPECT_EQ(real.looks["game/mail1.dat"], 1);
  ASSERT_TRUE(MakeWith(plan, "game/mail1.dat", "mail\r\n").ok());
  const struct {
    const char* path;
    EntryKind kind;
    int looks;
  } cases[] = {
      {"game/mail2.dat", EntryKind::kMissing, 0},
      {"game/mail1.dat", EntryKind::kFile, 0},  // the plan's own
      {"game/lognow.txt", EntryKind::kFile, 1},
      {"game/LOGNOW.TXT", EntryKind::kMissing, 1},  // listed in another case
      {"game/mail9.dat", EntryKind::kDirectory, 1},
      {"marry.dat", EntryKind::kFile, 1},  // its directory was never listed
      {"nothing.dat", EntryKind::kMissing, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    real.looks.clear();
    EXPECT_EQ(plan.Stat(c.path), c.kind);
    EXPECT_EQ(real.looks[c.path], c.looks);
  }
  // The creation of a name found missing so needs no look either.
  real.looks.clear();
  ASSERT_TRUE(MakeWith(plan, "game/mail2.dat", "mail\r\n").ok());
  EXPECT_EQ(real.looks["game/mail2.dat"], 0);
  EXPECT_EQ(plan.Planned().size(), 2u);
  EXPECT_EQ(Everything(real_), before_);
}

}  // namespace
}  // namespace brackwen
