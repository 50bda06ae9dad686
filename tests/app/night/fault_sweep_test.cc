// Every file operation of a rich night, failed one at a time: the run ends
// with the report and the error's number, the player file is the old or the
// new file and nothing else, and what was written before the failure stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "app/door/program.h"
#include "platform/memory_platform.h"
#include "support/fault_injection.h"
#include "support/game_lock.h"
#include "support/night_world.h"
#include "support/raid_night.h"
#include "support/record_builder.h"
#include "support/test_platform.h"

namespace brackwen {
namespace {

using test_support::RecordBuilder;
using test_support::Snapshot;
// ---------------------------------------------------------------------------
// Whole nights with a fault at every operation.

using Tree = std::map<std::string, std::string>;

bool IsTemporary(const std::string& path) {
  return path.find(".brackwen-") != std::string::npos;
}

Tree WithoutTemporaryFiles(Tree tree) {
  std::erase_if(tree, [](const auto& entry) { return IsTemporary(entry.first); });
  return tree;
}

std::string Show(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes.substr(0, 200)) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (static_cast<unsigned char>(c) < 32) shown += "\\x" + std::to_string(c);
    else shown += c;
  }
  return bytes.size() > 200 ? shown + "... (" + std::to_string(bytes.size()) + " bytes)"
                            : shown;
}

// The error each kind of operation fails with; the exit code must follow it.
std::uint16_t InjectedErrorFor(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpen: return dos_error::kFileNotFound;
    case FileOperation::kCreate: return dos_error::kPathNotFound;
    case FileOperation::kListDirectory: return dos_error::kPathNotFound;
    case FileOperation::kGetMode: return dos_error::kFileNotFound;
    case FileOperation::kCreateNew:
    case FileOperation::kCreateTemporary:
    case FileOperation::kSetOwner:
    case FileOperation::kSetMode:
    case FileOperation::kDelete:
    case FileOperation::kRename:
    case FileOperation::kTruncate: return dos_error::kAccessDenied;
    case FileOperation::kRead:
    case FileOperation::kSeek:
    case FileOperation::kSize:
    case FileOperation::kInfo: return dos_error::kReadFault;
    case FileOperation::kAppend:
    case FileOperation::kWrite:
    case FileOperation::kSync:
    case FileOperation::kClose:
    case FileOperation::kSyncDirectory:
    case FileOperation::kSyncFileSystems: return dos_error::kWriteFault;
    // A lock or an owner that cannot be had is always access denied.
    case FileOperation::kLockFile:
    case FileOperation::kDirectoryChain:
    case FileOperation::kResolveLink: return dos_error::kAccessDenied;
  }
  return dos_error::kAccessDenied;
}

struct Night {
  std::string name;
  Tree files;
  std::vector<std::string> args;
  // What makes the clean night rich; a failed premise says so.
  std::function<void(const Tree& end)> checkRichness;
  // Owners and groups of the files, where they are not the night's user's.
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> owners;
};

struct RunResult {
  int exitCode = 0;
  std::string out;
  std::string err;
  Tree end;
  std::vector<OperationRecord> operations;
  std::vector<Tree> after;  // after[k]: the files after k operations
};

constexpr CalendarDate kToday{2024, 1, 10};

RunResult RunNight(const Night& night, const FaultPlan& plan, bool snapshots) {
  MemoryFileSystem memory;
  memory.MakeDirectory("game");
  for (const auto& [path, contents] : night.files) memory.WriteFile(path, contents);
  for (const auto& [path, owner] : night.owners) {
    memory.SetOwnership(path, owner.first, owner.second);
  }
  FaultInjectionFileSystem files(memory);
  files.SetPlan(plan);
  RunResult result;
  if (snapshots) {
    result.after.push_back(Snapshot(memory));
    files.SetObserver([&](const OperationRecord&, const IoStatus&) {
      result.after.push_back(Snapshot(memory));
    });
  }
  MemoryConsole console;
  FixedClock clock(kToday);
  MemoryProcess process;
  Platform platform{files, console, clock, process};
  result.exitCode = RunProgram(platform, night.args);
  result.out = console.out;
  result.err = console.err;
  result.end = Snapshot(memory);
  result.operations = files.operations();
  return result;
}

// --- the nights -------------------------------------------------------------

bool Contains(const Tree& tree, const std::string& path, const std::string& text) {
  const auto it = tree.find(path);
  return it != tree.end() && it->second.find(text) != std::string::npos;
}

Night RaidNight() {
  const test_support::RaidNightWorld world = test_support::RaidNight();
  Night night;
  night.name = "raid night";
  night.args = world.args;
  night.files = world.files;
  night.owners = world.owners;
  night.checkRichness = [](const Tree& end) {
    EXPECT_TRUE(Contains(end, "game/lognow.txt", "visited the town"));
    EXPECT_TRUE(Contains(end, "game/lognow.txt", "still has"));
    EXPECT_TRUE(Contains(end, "game/lognow.txt", "was arrested"));
    EXPECT_TRUE(Contains(end, "game/lognow.txt", "Shop last night."));
    EXPECT_FALSE(Contains(end, "game/lognow.txt", "raided the Inn"));
    EXPECT_TRUE(Contains(end, "game/mail0.dat", "HitLimit"));
    EXPECT_TRUE(Contains(end, "game/mail1.dat", "GUILTY"));
    EXPECT_TRUE(Contains(end, "game/mail2.dat", "stopped by the inn"));
    EXPECT_TRUE(Contains(end, "game/mail4.dat", "Strength Clause"));
    EXPECT_TRUE(Contains(end, "game/mail5.dat", "in compensation"));  // the holding record
    EXPECT_EQ(end.at("game/player.dat").size(), 6 * record_layout::kRecordSize);
  };
  return night;
}

// Release from jail, inn raid, a notice into a new mail file, a player
// without a notice who gets no mail file, a holding record renamed, the pass
// ended by a statusByte 5 entry, and a temporary a killed night left beside
// the player file; MAINT scans the news of tonight.
constexpr const char* kLeftover = "half a roster from a killed night";

Night InnNight() {
  Settings s;
  s.visitOdds = 1;
  s.gameDir = "game/";
  s.innRaidOdds = 1;
  s.hitLimit = 10;
  Night night;
  night.name = "inn night";
  night.args = {"--seed=7", "MAINT"};
  night.files = {
      {"brackwen.cfg", test_support::SettingsFile(s)},
      {"marry.dat", "1\r\n"},
      {"game/marrage.dat", "5\r\n"},
      {"game/lognow.txt", ""},
      {"game/player.dat.brackwen-new", kLeftover},
      {"game/player.dat",
       test_support::PlayerFile({RecordBuilder("Ann").Level(2).HitPoints(50).Gold(10),
                            RecordBuilder("Bob").Level(2).HitPoints(5).Lodging(5),
                            RecordBuilder("Rehabilitation").Level(12),
                            RecordBuilder("Eve").Level(3).Status(5).HitPoints(99),
                            RecordBuilder("Fay").Level(3).HitPoints(99)})},
  };
  night.checkRichness = [](const Tree& end) {
    EXPECT_TRUE(Contains(end, "game/lognow.txt", "released from jail"));
    EXPECT_TRUE(Contains(end, "game/lognow.txt", "raided the Inn"));
    EXPECT_EQ(end.at("game/marrage.dat"), "-1\r\n");
    EXPECT_TRUE(Contains(end, "game/mail0.dat", "HitLimit"));
    EXPECT_EQ(end.count("game/mail1.dat"), 0u);  // Bob gets no notice
    EXPECT_EQ(end.count("game/player.dat.brackwen-new"), 0u);
    EXPECT_EQ(end.count("game/mail4.dat"), 0u);  // Fay is never reached
    EXPECT_EQ(end.at("game/player.dat").size(), 5 * record_layout::kRecordSize);
    EXPECT_EQ(end.at("game/player.dat").substr(2 * record_layout::kRecordSize, 2), "\x01X");
  };
  return night;
}

// --- one injected fault, judged against the clean night ----------------------

class Verdict {
 public:
  void Fail(const std::string& what) { problems_.push_back(what); }
  bool ok() const { return problems_.empty(); }
  std::string Text() const {
    std::string text;
    for (const std::string& p : problems_) text += "  - " + p + "\n";
    return text;
  }

 private:
  std::vector<std::string> problems_;
};

bool IsUpperHex(const std::string& text) {
  return text.size() == 4 &&
         text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

void JudgeReport(const RunResult& clean, const RunResult& run, std::uint16_t code,
                 Verdict& verdict) {
  if (run.exitCode != code) verdict.Fail("exit code " + std::to_string(run.exitCode));
  // The last line: "Runtime error NNN at SSSS:OOOO."
  const std::size_t start = run.out.rfind("Runtime error ");
  const std::string line = start == std::string::npos ? "" : run.out.substr(start);
  const std::string number = std::to_string(1000 + code).substr(1);
  if (line.size() != 32 || line.compare(0, 21, "Runtime error " + number + " at ") != 0 ||
      !IsUpperHex(line.substr(21, 4)) || line[25] != ':' || !IsUpperHex(line.substr(26, 4)) ||
      line.compare(30, 2, ".\n") != 0) {
    verdict.Fail("no report line of error " + number + " at the end of stdout: " + Show(run.out));
    return;
  }
  if (line.compare(21, 4, "0000") == 0) verdict.Fail("report names no site: " + Show(line));
  // What the console showed before the failure is what the clean night shows.
  const std::string before = run.out.substr(0, start);
  if (clean.out.compare(0, before.size(), before) != 0) {
    verdict.Fail("console before the report differs from the clean night: " + Show(before));
  }
  if (run.err.find("injected fault") == std::string::npos) {
    verdict.Fail("stderr does not say what failed: " + Show(run.err));
  }
}

// After a failure at operation n: every file as it stood before operation n,
// no temporary file, and the file a short write hit holds what it held plus
// at most a part of what the write would have added.
void JudgeFiles(const RunResult& clean, const RunResult& run, std::uint64_t n,
                bool shortWrite, Verdict& verdict) {
  const Tree expected = WithoutTemporaryFiles(clean.after[n - 1]);
  const OperationRecord& op = clean.operations[n - 1];
  std::set<std::string> paths;
  for (const auto& [path, contents] : expected) paths.insert(path);
  for (const auto& [path, contents] : run.end) paths.insert(path);
  for (const std::string& path : paths) {
    if (IsTemporary(path)) {
      // Only a killed night's leftover that the night did not reach yet.
      const auto got = run.end.find(path);
      const auto found = clean.after[0].find(path);
      if (got != run.end.end() &&
          (found == clean.after[0].end() || found->second != got->second)) {
        verdict.Fail("temporary file left behind: " + path);
      }
      continue;
    }
    // The journal says how the night ended: it differs by design.
    if (path == "brackwen.journal") continue;
    const auto want = expected.find(path);
    const auto got = run.end.find(path);
    if (want == expected.end() || got == run.end.end()) {
      verdict.Fail((want == expected.end() ? "file appeared: " : "file lost: ") + path);
      continue;
    }
    // An append that falls short is cut back: no torn line, the file as
    // it was. Only a plain write may leave part of itself.
    if (shortWrite && path == op.path && op.operation == FileOperation::kWrite) {
      const std::string& full = clean.after[n].at(path);
      const bool between = got->second.compare(0, want->second.size(), want->second) == 0 &&
                           full.compare(0, got->second.size(), got->second) == 0;
      if (!between) verdict.Fail("short-written " + path + " holds " + Show(got->second));
      continue;
    }
    if (want->second != got->second) {
      verdict.Fail(path + " is " + Show(got->second) + "\n    expected " + Show(want->second));
    }
  }
  const auto player = run.end.find("game/player.dat");
  const std::string& original = clean.after[0].at("game/player.dat");
  const std::string& replaced = clean.end.at("game/player.dat");
  if (player == run.end.end() ||
      (player->second != original && player->second != replaced)) {
    verdict.Fail("player.dat is neither the old nor the new file");
  }
}

const char* const kNothingWritten =
    "the night stopped before it wrote, so every game file is as it was";

// The game's files alone: no temporary, no journal, stamp or lock.
Tree GameFilesOf(Tree tree) {
  std::erase_if(tree, [](const auto& entry) {
    const std::string& path = entry.first;
    return IsTemporary(path) || test_support::IsGameLockFile(path) ||
           (path.rfind("game/", 0) != 0 && path != "marry.dat");
  });
  return tree;
}

// The clean night's first operation that changed a game file, from 1.
std::uint64_t FirstGameWrite(const RunResult& clean) {
  const Tree start = GameFilesOf(clean.after[0]);
  for (std::uint64_t k = 1; k < clean.after.size(); ++k) {
    if (GameFilesOf(clean.after[k]) != start) return k;
  }
  return clean.after.size();
}

// Said only by a night stopped before it changed a game file, and by
// every one stopped between reading the player file and the flush that
// comes before the night's writes. (From that flush on the night is
// writing: its failures do not say it, though a game file may stand.)
void JudgeNothingWritten(const RunResult& clean, const RunResult& run, std::uint64_t n,
                         Verdict& verdict) {
  const std::size_t said = run.err.find(kNothingWritten);
  const std::uint64_t firstWrite = FirstGameWrite(clean);
  if (said != std::string::npos && n >= firstWrite) {
    verdict.Fail("says nothing was written at or after the first game write (operation " +
                 std::to_string(firstWrite) + "): " + Show(run.err));
  }
  if (said != std::string::npos && run.err.find(kNothingWritten, said + 1) != std::string::npos) {
    verdict.Fail("says nothing was written twice: " + Show(run.err));
  }
  const auto read = std::find_if(clean.operations.begin(), clean.operations.end(),
                                 [](const OperationRecord& op) {
                                   return op.path == "game/player.dat";
                                 });
  const std::uint64_t firstRead =
      read == clean.operations.end() ? firstWrite : read - clean.operations.begin() + 1;
  std::uint64_t flush = 0;
  for (std::uint64_t k = firstRead; k < firstWrite; ++k) {
    if (clean.operations[k - 1].operation == FileOperation::kSyncFileSystems) flush = k;
  }
  if (flush == 0) verdict.Fail("no flush before the first game write");
  if (said == std::string::npos && n > firstRead && n <= flush) {
    verdict.Fail("stopped before the flush ahead of its writes (operation " +
                 std::to_string(flush) + ") without saying nothing was written: " +
                 Show(run.err));
  }
}

Verdict JudgeFault(const Night& night, const RunResult& clean, std::uint64_t n,
                   bool shortWrite) {
  const OperationRecord& op = clean.operations[n - 1];
  FaultPlan plan;
  plan.failAt = n;
  plan.dosError = InjectedErrorFor(op.operation);
  plan.shortWrite = shortWrite;
  const RunResult run = RunNight(night, plan, false);
  Verdict verdict;
  // The night replays the clean one up to the fault.
  for (std::uint64_t k = 0; k < n; ++k) {
    if (k >= run.operations.size() || run.operations[k].operation != clean.operations[k].operation ||
        run.operations[k].path != clean.operations[k].path) {
      verdict.Fail("the run did not replay the clean night up to operation " +
                   std::to_string(k + 1));
      return verdict;
    }
  }
  // A directory that cannot be listed only hides other spellings of a name;
  // with every name in lower case the night must then run as if clean.
  if (op.operation == FileOperation::kListDirectory && run.exitCode == clean.exitCode) {
    if (run.end != clean.end) verdict.Fail("a failed listing changed the night's files");
    if (run.out != clean.out) verdict.Fail("a failed listing changed the console: " + Show(run.out));
    return verdict;
  }
  // Before its stamp the night reads the settings only for the game
  // directory's name, to lock it early; a failure there leaves the lock to
  // its usual place after the stamp, and the night runs as if clean.
  if (op.path == "brackwen.cfg" && std::none_of(clean.operations.begin(),
                                                clean.operations.begin() + (n - 1),
                                                [](const OperationRecord& earlier) {
                                                  return earlier.path == "coptime.dat";
                                                })) {
    if (run.exitCode != clean.exitCode) verdict.Fail("an early look at the settings ended the run");
    if (run.end != clean.end) verdict.Fail("an early look at the settings changed the night's files");
    if (run.out != clean.out) verdict.Fail("an early look at the settings changed the console");
    return verdict;
  }
  JudgeReport(clean, run, plan.dosError, verdict);
  JudgeFiles(clean, run, n, shortWrite, verdict);
  JudgeNothingWritten(clean, run, n, verdict);
  return verdict;
}

class FaultAtEveryOperationTest : public testing::TestWithParam<Night (*)()> {};

TEST_P(FaultAtEveryOperationTest, EndsWithTheReportAndLosesNothing) {
  const Night night = GetParam()();
  const RunResult clean = RunNight(night, FaultPlan{}, true);
  ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  night.checkRichness(clean.end);
  ASSERT_FALSE(testing::Test::HasFailure()) << "the clean " << night.name << " is not rich";

  int tried = 0;
  int passed = 0;
  std::map<std::string, int> triedByKind;
  for (std::uint64_t n = 1; n <= clean.operations.size(); ++n) {
    const OperationRecord& op = clean.operations[n - 1];
    for (const bool shortWrite : {false, true}) {
      if (shortWrite && op.operation != FileOperation::kWrite &&
          op.operation != FileOperation::kAppend) {
        continue;
      }
      const Verdict verdict = JudgeFault(night, clean, n, shortWrite);
      ++tried;
      ++triedByKind[std::string(OperationName(op.operation)) + (shortWrite ? " (short)" : "")];
      if (verdict.ok()) {
        ++passed;
      } else {
        ADD_FAILURE() << night.name << ": fault at operation " << n << " ("
                      << OperationName(op.operation) << " " << op.path
                      << (shortWrite ? ", short write" : "") << "):\n"
                      << verdict.Text();
      }
    }
  }
  std::string kinds;
  for (const auto& [kind, count] : triedByKind) kinds += " " + kind + ":" + std::to_string(count);
  std::printf("fault injection, %s: %zu operations, %d injection points tried, %d passed\n  by kind:%s\n",
              night.name.c_str(), clean.operations.size(), tried, passed, kinds.c_str());
  EXPECT_EQ(passed, tried);
}

INSTANTIATE_TEST_SUITE_P(RichNights, FaultAtEveryOperationTest,
                         testing::Values(&RaidNight, &InnNight),
                         [](const auto& info) {
                           return info.index == 0 ? std::string("RaidNight")
                                                  : std::string("InnNight");
                         });

// Between them the two nights use every operation that can fail.
TEST(FaultInjectionNightsTest, TheNightsUseEveryKindOfOperation) {
  std::set<FileOperation> used;
  for (Night (*make)() : {&RaidNight, &InnNight}) {
    for (const OperationRecord& op : RunNight(make(), FaultPlan{}, false).operations) {
      used.insert(op.operation);
    }
  }
  // A night empties no file and asks no path for its mode: it replaces
  // files and judges what it opened.
  used.insert(FileOperation::kCreate);
  used.insert(FileOperation::kGetMode);
  // Nor does it flush a file or a directory alone: the file systems'
  // flushes carry every promise (a write in place and a replacement that
  // gives way to the game flush alone, and their own tests fail them).
  used.insert(FileOperation::kSync);
  used.insert(FileOperation::kSyncDirectory);
  std::string missing;
  for (int kind = 0; kind <= static_cast<int>(FileOperation::kCreateTemporary); ++kind) {
    if (used.count(static_cast<FileOperation>(kind)) == 0) {
      missing += std::string(" ") + OperationName(static_cast<FileOperation>(kind));
    }
  }
  EXPECT_EQ(missing, "");
}

// Reads that hand back a few bytes at a time change nothing of the night.
TEST(FaultInjectionNightsTest, ReadsInPiecesGiveTheSameNight) {
  for (Night (*make)() : {&RaidNight, &InnNight}) {
    const Night night = make();
    const RunResult clean = RunNight(night, FaultPlan{}, false);
    for (const std::size_t piece : {1u, 7u, 235u}) {
      SCOPED_TRACE(night.name + ", reads of at most " + std::to_string(piece) + " bytes");
      FaultPlan plan;
      plan.maxReadSize = piece;
      const RunResult run = RunNight(night, plan, false);
      EXPECT_EQ(run.exitCode, clean.exitCode) << run.out << run.err;
      EXPECT_EQ(run.out, clean.out);
      EXPECT_TRUE(run.end == clean.end);
    }
  }
}

}  // namespace
}  // namespace brackwen
