/*
 * Checks how a preview finds out what a night would change: which files differ between an overlay
 * and the files under it, which lines a change adds, and what change a single planned write makes.
 * A change is a pair of texts, before and after, and std::nullopt stands for a file that does not
 * exist on that side. The texts of a planned change go straight into AddedLines, so both must
 * start at the same offset of the file.
 */
#include "app/previews/file_diff.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/memory_platform.h"

namespace brackwen {
namespace {

using Lines = std::vector<std::string>;

void Rewrite(FileSystem& files, const std::string& path, const std::string& contents) {
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Create(path, &file).ok());
  ASSERT_TRUE(file->Write(contents).ok());
  ASSERT_TRUE(file->Close().ok());
}

TEST(FileDiffTest, ChangedFilesLeavesOutWhatWasWrittenBackAsItWas) {
  MemoryFileSystem real;
  real.WriteFile("game/player.dat", "records");
  real.WriteFile("game/lognow.txt", "old\r\n");
  real.WriteFile("coptime.dat", "2035\r\n");
  OverlayFileSystem overlay(real);
  // Written through the overlay with the bytes it already had: four files are touched, but three
  // changes come out.
  Rewrite(overlay, "game/player.dat", "records");
  Rewrite(overlay, "game/lognow.txt", "old\r\nnew\r\n");
  Rewrite(overlay, "game/mail0.dat", "mail\r\n");
  ASSERT_TRUE(overlay.Delete("coptime.dat").ok());

  const std::vector<FileChange> changes = ChangedFiles(overlay, real);
  // Stops here on a wrong count, as the checks below index the vector. They also fix the order,
  // which is by path and not by time of writing.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].path, "coptime.dat");
  EXPECT_EQ(changes[0].before, "2035\r\n");
  EXPECT_EQ(changes[0].after, std::nullopt);
  EXPECT_EQ(changes[1].path, "game/lognow.txt");
  EXPECT_EQ(changes[1].before, "old\r\n");
  EXPECT_EQ(changes[1].after, "old\r\nnew\r\n");
  EXPECT_EQ(changes[2].path, "game/mail0.dat");
  EXPECT_EQ(changes[2].before, std::nullopt);
  EXPECT_EQ(changes[2].after, "mail\r\n");
}

TEST(FileDiffTest, AddedLinesAreWhatFollowsTheCommonStart) {
  struct Case {
    std::optional<std::string> before;
    std::optional<std::string> after;
    Lines added;
  };
  // A missing file counts as empty, so all its new lines are added. A last line without \r\n still
  // counts, an empty line counts as a line, and a deletion adds none.
  const Case cases[] = {
      {std::nullopt, "a\r\nb\r\n", {"a", "b"}},
      {"a\r\n", "a\r\nb\r\n", {"b"}},
      // The end-of-file mark the night cut is no line of its own.
      {std::string("a\r\n\x1a", 4), "a\r\nb\r\n", {"b"}},
      {"a\r\n", "a\r\nb", {"b"}},
      {"a\r\n", "a\r\n\r\nb\r\n", {"", "b"}},
      {"a\r\n", "a\r\n", {}},
      {"a\r\n", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.value_or("<deleted>"));
    EXPECT_EQ(AddedLines(c.before, c.after), c.added);
  }
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

PlannedFile Planned(PlannedFile::Kind kind, const std::string& path, std::uint64_t keep,
                    const std::string& bytes) {
  PlannedFile file;
  file.kind = kind;
  file.path = path;
  file.keep = keep;
  file.bytes = bytes;
  return file;
}

// A planned file is read only from where the plan starts writing, one
// byte past what it writes: enough to tell a change from none.
TEST(PlannedChangeTest, ReadsTheRealBytesOnlyWhereThePlanWrites) {
  MemoryFileSystem real;
  real.WriteFile("news.txt", std::string("old news\r\n\x1a", 11));
  real.WriteFile("same.txt", "abcdef");
  // Of 11 real bytes 10 are kept, so reading starts at the end-of-file mark. The plan writes 5
  // bytes and up to 6 may be read, but one is left.
  const PlannedFile cut = Planned(PlannedFile::Kind::kAppended, "news.txt", 10, "new\r\n");
  const FileChange news = PlannedChange(cut, "news.txt", real);
  EXPECT_EQ(news.before, std::optional<std::string>("\x1a"));
  EXPECT_EQ(AddedLines(news.before, news.after), std::vector<std::string>{"new"});

  // From offset 3 up to four bytes may be read, but the file ends after three. Before equals the
  // planned bytes, which means no change.
  const PlannedFile unchanged = Planned(PlannedFile::Kind::kAppended, "same.txt", 3, "def");
  EXPECT_EQ(PlannedChange(unchanged, "same.txt", real).before,
            std::optional<std::string>("def"));
  const PlannedFile shorter = Planned(PlannedFile::Kind::kAppended, "same.txt", 2, "cd");
  EXPECT_EQ(PlannedChange(shorter, "same.txt", real).before,
            std::optional<std::string>("cde"));  // longer than the plan: a change

  const PlannedFile created = Planned(PlannedFile::Kind::kCreated, "mail1.dat", 0, "hi\r\n");
  EXPECT_EQ(PlannedChange(created, "mail1.dat", real).before, std::nullopt);
}

}  // namespace
}  // namespace brackwen
