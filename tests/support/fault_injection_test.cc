// The fault injector on its own: it counts, fails, shortens and splits the
// operations it is told to, and a failed one never reaches the file system.
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/memory_platform.h"

namespace brackwen {
namespace {


// ---------------------------------------------------------------------------
// The injector on its own.

TEST(FaultInjectionFileSystemTest, CountsEveryOperationAndFailsOnlyTheNamedOne) {
  MemoryFileSystem memory;
  memory.WriteFile("a.txt", "abc");
  FaultInjectionFileSystem files(memory);
  std::vector<std::string> seen;
  // Leaves one line for each operation, with its outcome, so the comparison at the end checks
  // numbering, order and result together.
  files.SetObserver([&](const OperationRecord& op, const IoStatus& result) {
    seen.push_back(std::to_string(op.number) + " " + OperationName(op.operation) +
                   (result.ok() ? "" : " failed"));
  });
  // Only the first two fields of the plan are given; the rest keep their defaults, so there is no
  // short write, read limit or predicate.
  files.SetPlan({/*failAt=*/3, dos_error::kReadFault});

  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open("a.txt", OpenMode::kReadWrite, &file).ok());  // 1
  std::uint64_t size = 0;
  ASSERT_TRUE(file->Size(&size).ok());                                  // 2
  char buffer[8];
  // Starts at a value that no read into 8 bytes could give, so the 0 expected below proves that
  // the failed read set it.
  std::size_t got = 99;
  const IoStatus read = file->Read(buffer, sizeof buffer, &got);        // 3
  EXPECT_EQ(read.dosError, dos_error::kReadFault);
  EXPECT_EQ(got, 0u);
  EXPECT_NE(read.detail.find("read a.txt"), std::string::npos) << read.detail;
  // The plan names number 3 and this is number 4, so the same read now goes through without a new
  // plan.
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());            // 4
  EXPECT_EQ(std::string(buffer, got), "abc");  // the failed read moved nothing
  ASSERT_TRUE(file->Close().ok());                                      // 5
  EXPECT_EQ(files.Stat("a.txt"), EntryKind::kFile);  // not counted
  EXPECT_TRUE(files.Rename("a.txt", "b.txt").ok());                     // 6

  EXPECT_TRUE(files.faultInjected());
  EXPECT_EQ(files.operationCount(), 6u);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 open", "2 size", "3 read failed",
                                            "4 read", "5 close", "6 rename"}));
  // The log is indexed from 0, so operation 6 is at index 5.
  EXPECT_EQ(files.operations()[5].path, "a.txt -> b.txt");
}

TEST(FaultInjectionFileSystemTest, FailedOperationsDoNotReachTheFileSystem) {
  // The operation takes a plain FileSystem and is run on the injector, while unchanged looks at
  // the memory file system beneath it, past the plan and the count.
  struct Case {
    const char* name;
    std::function<IoStatus(FileSystem&)> operation;
    std::function<void(MemoryFileSystem&)> unchanged;
  };
  const std::vector<Case> cases = {
      {"create", [](FileSystem& f) { std::unique_ptr<File> x; return f.Create("a.txt", &x); },
       [](MemoryFileSystem& m) { EXPECT_EQ(m.ReadFile("a.txt"), "abc"); }},
      {"create-new",
       [](FileSystem& f) { std::unique_ptr<File> x; return f.CreateNew("n.txt", 0644, &x); },
       [](MemoryFileSystem& m) { EXPECT_FALSE(m.ReadFile("n.txt")); }},
      {"delete", [](FileSystem& f) { return f.Delete("a.txt"); },
       [](MemoryFileSystem& m) { EXPECT_EQ(m.ReadFile("a.txt"), "abc"); }},
      {"rename", [](FileSystem& f) { return f.Rename("a.txt", "b.txt"); },
       [](MemoryFileSystem& m) {
         EXPECT_EQ(m.ReadFile("a.txt"), "abc");
         EXPECT_FALSE(m.ReadFile("b.txt"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file system and injector for each case make its operation number 1, which is what
    // the plan below names. The file is put straight into memory, so it uses up no number.
    MemoryFileSystem memory;
    memory.WriteFile("a.txt", "abc");
    FaultInjectionFileSystem files(memory);
    files.SetPlan({1, dos_error::kAccessDenied});
    EXPECT_EQ(c.operation(files).dosError, dos_error::kAccessDenied);
    c.unchanged(memory);
  }
}

TEST(FaultInjectionFileSystemTest, ShortWriteLeavesHalfTheDataAndFailsWith101) {
  MemoryFileSystem memory;
  FaultInjectionFileSystem files(memory);
  // The short write applies only to the operation that fails. Number 2 is therefore written whole,
  // and number 3 leaves 5 of its 10 bytes after "head:".
  files.SetPlan({3, dos_error::kWriteFault, /*shortWrite=*/true});
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Create("a.txt", &file).ok());            // 1
  ASSERT_TRUE(file->Write("head:").ok());                    // 2
  // The literal 101 pins the numeric value of kWriteFault, which comparing with the constant would
  // not.
  EXPECT_EQ(file->Write("0123456789").dosError, 101);        // 3
  EXPECT_EQ(memory.ReadFile("a.txt"), "head:01234");
  // A failing close still gives the file back, as real systems do.
  files.SetPlan({4, dos_error::kWriteFault});
  EXPECT_EQ(file->Close().dosError, 101);                    // 4
  // The plan does not name number 5, so this write reaches the inner file. Its failure shows that
  // the failed close above did close that file.
  EXPECT_FALSE(file->Write("x").ok());                       // 5: closed
}

TEST(FaultInjectionFileSystemTest, ReadsCanComeInPieces) {
  MemoryFileSystem memory;
  memory.WriteFile("a.txt", "0123456789");
  FaultInjectionFileSystem files(memory);
  FaultPlan plan;
  // failAt stays 0 and there is no predicate, so nothing fails and the limit works alone: the read
  // asks for 16 bytes and succeeds with 3.
  plan.maxReadSize = 3;
  files.SetPlan(plan);
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open("a.txt", OpenMode::kRead, &file).ok());
  char buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "012");
}

TEST(FaultInjectionFileSystemTest, APredicateFailsEveryOperationItChooses) {
  MemoryFileSystem memory;
  FaultInjectionFileSystem files(memory);
  std::vector<std::uint64_t> asked;
  FaultPlan plan;
  plan.failAt = 6;  // still honoured beside the predicate
  plan.dosError = dos_error::kWriteFault;
  // SetPlan copies the plan and this function with it, but the copy still refers to the local
  // vector, so the calls can be checked at the end. Each number is noted before the answer, so
  // refused and accepted operations both show up.
  plan.failWhen = [&](const OperationRecord& op) {
    asked.push_back(op.number);
    return op.operation == FileOperation::kWrite && op.path == "b.txt";
  };
  files.SetPlan(plan);
  std::unique_ptr<File> a, b;
  ASSERT_TRUE(files.Create("a.txt", &a).ok());        // 1
  ASSERT_TRUE(files.Create("b.txt", &b).ok());        // 2
  EXPECT_TRUE(a->Write("a1").ok());                   // 3
  EXPECT_EQ(b->Write("b1").dosError, 101);            // 4
  EXPECT_EQ(b->Write("b2").dosError, 101);            // 5
  // The predicate answers false for a.txt, so only failAt fails this one. The next write, number
  // 7, matches neither and goes through.
  EXPECT_EQ(a->Write("a2").dosError, 101);            // 6: failAt
  EXPECT_TRUE(a->Write("a3").ok());                   // 7
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
  // The failed "a2" wrote nothing and did not move the position, so "a3" follows "a1" directly.
  // b.txt exists because its creation succeeded, but it is empty since both of its writes were
  // failed whole.
  EXPECT_EQ(memory.ReadFile("a.txt"), "a1a3");
  EXPECT_EQ(memory.ReadFile("b.txt"), "");
  EXPECT_TRUE(files.faultInjected());
}

}  // namespace
}  // namespace brackwen
