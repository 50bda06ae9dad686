// The power-cut model on its own: what a flush makes durable, which disks
// a cut offers, and that a cut run writes nothing more.
#include "support/power_cut.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/replace_file.h"

namespace brackwen::test_support {
namespace {

using Disk = std::map<std::string, std::string>;

std::set<Disk> DisksOf(const std::vector<CrashState>& states) {
  std::set<Disk> disks;
  for (const CrashState& state : states) disks.insert(state.files);
  return disks;
}

void Append(FileSystem& files, const std::string& path, const std::string& bytes,
            bool sync) {
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open(path, OpenMode::kReadWrite, &file).ok());
  std::uint64_t start = 0;
  std::size_t written = 0;
  ASSERT_TRUE(file->Append(bytes, &start, &written).ok());
  if (sync) {
    ASSERT_TRUE(file->Sync().ok());
  }
  ASSERT_TRUE(file->Close().ok());
}

struct ModelCase {
  const char* name;
  std::function<void(FileSystem&)> work;
  std::set<Disk> disks;  // exactly what a cut after `work` may leave
};

TEST(PowerCutFileSystemTest, OffersExactlyTheDisksAPowerCutMayLeave) {
  const ModelCase cases[] = {
      {"nothing done", [](FileSystem&) {}, {{{"a", "1"}}}},
      {"an append flushed", [](FileSystem& f) { Append(f, "a", "2", true); }, {{{"a", "12"}}}},
      {"an append not flushed",
       [](FileSystem& f) { Append(f, "a", "2", false); },
       {{{"a", "1"}}, {{"a", "12"}}}},
      {"three appends, none flushed: lost, kept, after the first",
       [](FileSystem& f) {
         for (const char* more : {"2", "3", "4"}) Append(f, "a", more, false);
       },
       {{{"a", "1"}}, {{"a", "12"}}, {{"a", "1234"}}}},
      {"a new file flushed, its directory not: it may vanish",
       [](FileSystem& f) {
         std::unique_ptr<File> file;
         ASSERT_TRUE(f.CreateNew("b", 0644, &file).ok());
         ASSERT_TRUE(file->Write("new").ok());
         ASSERT_TRUE(file->Sync().ok());
       },
       {{{"a", "1"}}, {{"a", "1"}, {"b", "new"}}}},
      {"a new file, its directory flushed, its bytes not: it may be empty",
       [](FileSystem& f) {
         std::unique_ptr<File> file;
         ASSERT_TRUE(f.CreateNew("b", 0644, &file).ok());
         ASSERT_TRUE(file->Write("new").ok());
         ASSERT_TRUE(f.SyncDirectory("").ok());
       },
       {{{"a", "1"}, {"b", ""}}, {{"a", "1"}, {"b", "new"}}}},
      {"a replacement made whole: the old file or the new, never a torn one",
       [](FileSystem& f) {
         std::vector<std::string> notes;
         f.SyncDirectory("");
         ReplaceFile(f, "a", "replaced", NewFileLike{}, Site{}, &notes);
       },
       {{{"a", "replaced"}}}},
      {"a rename without the directory's flush may be undone",
       [](FileSystem& f) { ASSERT_TRUE(f.Rename("a", "c").ok()); },
       {{{"a", "1"}}, {{"c", "1"}}}},
      {"a removal without the directory's flush may be undone",
       [](FileSystem& f) { ASSERT_TRUE(f.Delete("a").ok()); },
       {{{"a", "1"}}, {}}},
      {"a flush of one directory keeps another's changes pending",
       [](FileSystem& f) {
         ASSERT_TRUE(f.Rename("d/x", "d/y").ok());
         ASSERT_TRUE(f.Delete("a").ok());
         ASSERT_TRUE(f.SyncDirectory("d").ok());
       },
       {{{"d/y", "x"}, {"a", "1"}}, {{"d/y", "x"}}}},
      {"a write over the middle, not flushed, is lost or kept",
       [](FileSystem& f) {
         std::unique_ptr<File> file;
         ASSERT_TRUE(f.Open("a", OpenMode::kReadWrite, &file).ok());
         ASSERT_TRUE(file->Seek(3).ok());
         ASSERT_TRUE(file->Write("Z").ok());
       },
       {{{"a", "1"}}, {{"a", std::string("1\0\0Z", 4)}}}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestFileSystem memory;
    memory.WriteFile("a", "1");
    const bool withDirectory = std::string(c.name).find("another's") != std::string::npos;
    if (withDirectory) memory.WriteFile("d/x", "x");
    PowerCutFileSystem files(memory);
    c.work(files);
    std::set<Disk> want = c.disks;
    std::set<Disk> got = DisksOf(files.CrashStates({0, 1}));
    EXPECT_EQ(got, want);
  }
}

// Three files written and a rename, nothing flushed: the random mixes add
// disks beyond the single changes, and each disk is offered once.
TEST(PowerCutFileSystemTest, MixesKeepOrLoseEachChangeOnItsOwn) {
  TestFileSystem memory;
  for (const char* name : {"a", "b", "e"}) memory.WriteFile(name, "1");
  PowerCutFileSystem files(memory);
  for (const char* name : {"a", "b", "e"}) Append(files, name, "2", false);
  ASSERT_TRUE(files.Rename("a", "c").ok());
  const std::vector<CrashState> single = files.CrashStates({0, 1});
  const std::vector<CrashState> mixed = files.CrashStates({80, 1});
  EXPECT_EQ(DisksOf(single).size(), single.size());
  EXPECT_EQ(DisksOf(mixed).size(), mixed.size());
  EXPECT_EQ(single.size(), 10u);
  // All sixteen choices of each file's bytes and of the rename.
  EXPECT_EQ(mixed.size(), 16u);
}

// After the cut nothing reaches the disk, every operation fails, and the
// states taken are the ones a watcher sees at that operation.
TEST(PowerCutFileSystemTest, ACutRunWritesNothingMoreAndKeepsTheStatesOfItsCut) {
  // Goes on whatever fails, as a run that meets errors goes on to its end.
  auto work = [](FileSystem& f) {
    std::unique_ptr<File> file;
    std::uint64_t start = 0;
    std::size_t written = 0;
    if (f.Open("a", OpenMode::kReadWrite, &file).ok()) {
      file->Append("2", &start, &written);
      file->Close();
    }
    if (!f.CreateNew("b", 0600, &file).ok()) return;
    file->Write("b");
    file->Sync();
    f.Rename("b", "a");
    f.SyncDirectory("");
  };
  TestFileSystem watchedDisk;
  watchedDisk.WriteFile("a", "1");
  PowerCutFileSystem watched(watchedDisk);
  std::vector<std::set<Disk>> seen;
  watched.Watch([&](const OperationRecord&) { seen.push_back(DisksOf(watched.CrashStates())); });
  work(watched);
  ASSERT_EQ(seen.size(), watched.operationCount());
  for (std::uint64_t cut = 1; cut <= watched.operationCount(); ++cut) {
    SCOPED_TRACE("cut before operation " + std::to_string(cut));
    TestFileSystem disk;
    disk.WriteFile("a", "1");
    PowerCutFileSystem files(disk);
    files.CutBefore(cut);
    work(files);
    EXPECT_TRUE(files.powerCut());
    EXPECT_EQ(DisksOf(files.statesAtCut()), seen[cut - 1]);
    // The disk stands as it stood at the cut: the run went on against a dead machine.
    EXPECT_EQ(DisksOf(files.CrashStates()), seen[cut - 1]);
    std::unique_ptr<File> file;
    EXPECT_EQ(files.Open("a", OpenMode::kRead, &file).dosError, dos_error::kWriteFault);
  }
}

// A state becomes a disk of its own with the files' modes and owners.
TEST(PowerCutFileSystemTest, AStateBecomesAFreshDisk) {
  TestFileSystem memory;
  memory.MakeDirectory("empty");
  memory.WriteFile("game/player.dat", "x", 0640);
  memory.SetOwnership("game/player.dat", 1000, 50);
  PowerCutFileSystem files(memory);
  const std::vector<CrashState> states = files.CrashStates();
  ASSERT_EQ(states.size(), 1u);
  const std::unique_ptr<TestFileSystem> disk = DiskOf(states[0]);
  EXPECT_EQ(disk->ReadFile("game/player.dat"), "x");
  EXPECT_EQ(disk->InfoOf("game/player.dat")->mode, 0640u);
  EXPECT_EQ(disk->InfoOf("game/player.dat")->group, 50u);
  EXPECT_EQ(disk->Stat("empty"), EntryKind::kDirectory);
}

}  // namespace
}  // namespace brackwen::test_support
