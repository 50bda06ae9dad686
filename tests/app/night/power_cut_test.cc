// A power cut before every file operation of a rich night, and of its undo:
// every disk the cut may leave (see power_cut.h), then what the operator
// runs next on it (the night again, --undo, --check, --force), judged by
// the rules a night must keep. Today's flushes break some of them; the
// breaks found are a ratchet, compared exactly, so a new one fails the
// test and so does one that goes away until the table below is updated.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/door/program.h"
#include "app/night/night_journal.h"  // the journal's name
#include "journal/journal_file.h"
#include "journal/night_block.h"
#include "platform/memory_platform.h"
#include "platform/replace_file.h"
#include "roster/record_layout.h"
#include "support/night_world.h"
#include "support/game_lock.h"
#include "support/power_cut.h"
#include "support/raid_night.h"

namespace brackwen {
namespace {

using test_support::CrashState;
using test_support::PowerCutFileSystem;
using Tree = std::map<std::string, std::string>;

constexpr CalendarDate kToday{2024, 1, 10};
constexpr const char* kPlayers = "game/player.dat";
constexpr const char* kMarry = "marry.dat";
constexpr const char* kMarrage = "game/marrage.dat";
constexpr const char* kStamp = "coptime.dat";
// Random mixes of the unflushed changes a cut offers beyond the single ones.
constexpr int kMixesPerCut = 6;

struct RunResult {
  int exitCode = 0;
  std::string out;
  Tree end;
};

RunResult RunOn(FileSystem& files, TestFileSystem& disk, const std::vector<std::string>& args) {
  MemoryConsole console;
  FixedClock clock(kToday);
  MemoryProcess process;
  Platform platform{files, console, clock, process};
  RunResult run;
  run.exitCode = RunProgram(platform, args);
  run.out = console.out + console.err;
  run.end = test_support::Snapshot(disk);
  return run;
}

std::string At(const Tree& tree, const std::string& path) {
  const auto it = tree.find(path);
  return it == tree.end() ? "<missing>" : it->second;
}

// What the game sees: every file but the program's own and a killed run's
// temporaries, which the next night removes.
Tree GameTree(Tree tree) {
  for (const char* own : {kStamp, "brackwen.lock", kJournalFileName}) tree.erase(own);
  std::erase_if(tree, [](const auto& entry) { return IsTemporaryName(entry.first); });
  return tree;
}

Tree Without(Tree tree, const std::string& path) {
  tree.erase(path);
  return tree;
}

bool IsNewsOrMail(const std::string& path) {
  const std::string name = BaseNameOf(path);
  return name == "lognow.txt" || (name.rfind("mail", 0) == 0 && name.size() > 8 &&
                                  name.compare(name.size() - 4, 4, ".dat") == 0);
}

// The clean run's world before and after: what a cut must leave as one or
// the other.
struct Reference {
  Tree before;
  Tree after;
  std::vector<std::string> nightArgs;
  // What the game changes on a disk a cut left before the operator comes
  // to it (a player who logged on during the night logs off); none: as is.
  std::function<void(Tree&)> gameAfterTheCut;
};

Tree WithoutGameLock(Tree tree) {
  std::erase_if(tree, [](const auto& entry) { return test_support::IsGameLockFile(entry.first); });
  return tree;
}

// One crash state and, run when first asked, what the operator's next
// commands make of it, each on a disk of its own.
class Aftermath {
 public:
  Aftermath(const Reference& reference, const CrashState& state)
      : reference_(reference), state_(AsTheGameLeftIt(reference, state)),
        crash_(WithoutGameLock(state_.files)) {}

  // The disk as the cut left it, seen as every snapshot sees one.
  const Tree& crash() const { return crash_; }
  const RunResult& Undo() { return Once(undo_, {"--undo"}, &history_); }
  const RunResult& NightAgain() { return Once(again_, reference_.nightArgs); }
  const RunResult& Force() {
    std::vector<std::string> args = reference_.nightArgs;
    args.push_back("--force");
    return Once(force_, args);
  }
  const RunResult& Check() { return Once(check_, {"--check"}); }
  // --history after the undo.
  const std::string& HistoryAfterUndo() {
    Undo();
    return history_;
  }
  int runs() const { return runs_; }

 private:
  const RunResult& Once(std::optional<RunResult>& run, const std::vector<std::string>& args,
                  std::string* history = nullptr) {
    if (run) return *run;
    const std::unique_ptr<TestFileSystem> disk = test_support::DiskOf(state_);
    run = RunOn(*disk, *disk, args);
    ++runs_;
    if (history) {
      *history = RunOn(*disk, *disk, {"--history"}).out;
      ++runs_;
    }
    return *run;
  }

  static CrashState AsTheGameLeftIt(const Reference& reference, CrashState state) {
    if (reference.gameAfterTheCut) reference.gameAfterTheCut(state.files);
    return state;
  }

  const Reference& reference_;
  const CrashState state_;
  Tree crash_;
  std::optional<RunResult> undo_, again_, force_, check_;
  std::string history_;
  int runs_ = 0;
};

// --- the rules ----------------------------------------------------------------

// player.dat is always the old file or the new one.
bool PlayerFileIsWhole(const Reference& r, Aftermath& a) {
  const std::string players = At(a.crash(), kPlayers);
  return players == At(r.before, kPlayers) || players == At(r.after, kPlayers);
}

// New gold stands only with every news line and mail the night wrote.
bool EveryNoticeStands(const Reference& r, Aftermath& a) {
  for (const auto& [path, bytes] : r.after) {
    if (IsNewsOrMail(path) && bytes != At(r.before, path) && At(a.crash(), path) != bytes) {
      return false;
    }
  }
  return true;
}

bool NewGoldStandsWithItsNotices(const Reference& r, Aftermath& a) {
  return At(a.crash(), kPlayers) != At(r.after, kPlayers) || EveryNoticeStands(r, a);
}

// Every game byte on the disk that the night wrote is in the durable
// journal: --undo gives back the game's files as they were.
bool UndoTakesTheNightBackWhole(const Reference& r, Aftermath& a) {
  return GameTree(a.Undo().end) == GameTree(r.before);
}

// marrage.dat names a jailed Roswen only with a term in marry.dat.
bool RoswenIsNeverHeldWithoutATerm(const Reference&, Aftermath& a) {
  if (At(a.crash(), kMarrage) == "-1\r\n") return true;
  const std::string term = At(a.crash(), kMarry);
  return term.size() > 2 && term.find_first_not_of("0123456789") == term.size() - 2 &&
         term.substr(term.size() - 2) == "\r\n" && term != "0\r\n";
}

// After the undo the pair is both as before or both as after, never one of each.
bool RoswensPairStaysTogether(const Reference& r, Aftermath& a) {
  const Tree& end = a.Undo().end;
  const std::pair<std::string, std::string> pair = {At(end, kMarry), At(end, kMarrage)};
  return pair == std::make_pair(At(r.before, kMarry), At(r.before, kMarrage)) ||
         pair == std::make_pair(At(r.after, kMarry), At(r.after, kMarrage));
}

// The journal's last night of the day ended written back: a stamp that
// says "writing" beside it is a finished night's whose last mark a cut lost.
bool JournalSaysWrittenBack(const Tree& tree) {
  const auto journal = tree.find(kJournalFileName);
  if (journal == tree.end()) return false;
  TestFileSystem disk;
  disk.WriteFile(kJournalFileName, journal->second);
  JournalContents contents;
  try {
    contents = ReadJournal(disk);
  } catch (const RuntimeError&) {
    return false;
  }
  for (auto night = contents.nights.rbegin(); night != contents.nights.rend(); ++night) {
    if (night->header.day != "20240110") continue;
    const EndRecord* const end = EndOf(*night);
    return end && end->how == "written-back";
  }
  return false;
}

bool StampSaysFinished(const Tree& tree) {
  const std::string stamp = At(tree, kStamp);
  return stamp.find("20240110\r\nfinished") != std::string::npos ||
         (stamp.find("20240110\r\nwriting") != std::string::npos && JournalSaysWrittenBack(tree));
}

// The night counts as finished (by its stamp, or by a "writing" stamp
// beside the journal's end) only when its every write is on the disk.
bool StampSaysFinishedOnlyForADurableNight(const Reference& r, Aftermath& a) {
  return !StampSaysFinished(a.crash()) || GameTree(a.crash()) == GameTree(r.after);
}

// The night run again plays it whole or leaves the game's files alone:
// never half a night twice.
bool TheNightAgainPlaysItOnce(const Reference& r, Aftermath& a) {
  const Tree game = GameTree(a.NightAgain().end);
  return game == GameTree(a.crash()) || game == GameTree(r.after);
}

// --force on a day whose night did not finish refuses or plays it whole.
bool ForceRefusesOrPlaysItOnce(const Reference& r, Aftermath& a) {
  if (StampSaysFinished(a.crash())) return true;  // then playing again is what it is for
  const Tree game = GameTree(a.Force().end);
  return game == GameTree(a.crash()) || game == GameTree(r.after);
}

bool CheckWritesNothing(const Reference&, Aftermath& a) { return a.Check().end == a.crash(); }

// For an undo cut short: the next --undo leaves the night taken back, and
// the history says so.
bool TheNextUndoFinishesIt(const Reference& r, Aftermath& a) {
  return Without(GameTree(a.Undo().end), kPlayers) == Without(GameTree(r.after), kPlayers) &&
         a.HistoryAfterUndo().find("undone yes") != std::string::npos;
}

// ... and the gold is back as it was: reversed once, never twice.
bool GoldIsReversedOnce(const Reference& r, Aftermath& a) {
  return At(a.Undo().end, kPlayers) == At(r.after, kPlayers);
}

struct Rule {
  const char* name;
  bool (*holds)(const Reference&, Aftermath&);
};

const std::vector<Rule> kNightRules = {
    {"PlayerFileIsWhole", &PlayerFileIsWhole},
    {"NewGoldStandsWithItsNotices", &NewGoldStandsWithItsNotices},
    {"UndoTakesTheNightBackWhole", &UndoTakesTheNightBackWhole},
    {"RoswenIsNeverHeldWithoutATerm", &RoswenIsNeverHeldWithoutATerm},
    {"RoswensPairStaysTogether", &RoswensPairStaysTogether},
    {"StampSaysFinishedOnlyForADurableNight", &StampSaysFinishedOnlyForADurableNight},
    {"TheNightAgainPlaysItOnce", &TheNightAgainPlaysItOnce},
    {"ForceRefusesOrPlaysItOnce", &ForceRefusesOrPlaysItOnce},
    {"CheckWritesNothing", &CheckWritesNothing},
};

const std::vector<Rule> kUndoRules = {
    {"PlayerFileIsWhole", &PlayerFileIsWhole},
    {"RoswenIsNeverHeldWithoutATerm", &RoswenIsNeverHeldWithoutATerm},
    {"TheNextUndoFinishesIt", &TheNextUndoFinishesIt},
    {"GoldIsReversedOnce", &GoldIsReversedOnce},
    {"RoswensPairStaysTogether", &RoswensPairStaysTogether},
    {"CheckWritesNothing", &CheckWritesNothing},
};

// A night written in place (a player on-line) changes the file entry by
// entry while the game holds it open: each entry is its old bytes or its
// new ones, and the file is as long as before or as after.
std::vector<std::string> EntriesOf(const std::string& file) {
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < file.size(); at += record_layout::kRecordSize) {
    entries.push_back(file.substr(at, record_layout::kRecordSize));
  }
  return entries;
}

bool PlayerEntriesAreWhole(const Reference& r, Aftermath& a) {
  const std::vector<std::string> now = EntriesOf(At(a.crash(), kPlayers));
  const std::vector<std::string> before = EntriesOf(At(r.before, kPlayers));
  const std::vector<std::string> after = EntriesOf(At(r.after, kPlayers));
  if (now.size() != before.size() && now.size() != after.size()) return false;
  for (std::size_t k = 0; k < now.size(); ++k) {
    const bool old = k < before.size() && now[k] == before[k];
    const bool made = k < after.size() && now[k] == after[k];
    if (!old && !made) return false;
  }
  return true;
}

// An entry's new gold stands only with every news line and mail the night wrote.
bool NewEntriesStandWithTheirNotices(const Reference& r, Aftermath& a) {
  const std::vector<std::string> now = EntriesOf(At(a.crash(), kPlayers));
  const std::vector<std::string> before = EntriesOf(At(r.before, kPlayers));
  bool changed = false;
  for (std::size_t k = 0; k < now.size(); ++k) {
    changed = changed || k >= before.size() || now[k] != before[k];
  }
  return !changed || EveryNoticeStands(r, a);
}

// The night's rules, with the player file judged entry by entry.
const std::vector<Rule> kInPlaceRules = [] {
  std::vector<Rule> rules = kNightRules;
  for (Rule& rule : rules) {
    if (std::string(rule.name) == "PlayerFileIsWhole") {
      rule = {"PlayerEntriesAreWhole", &PlayerEntriesAreWhole};
    }
    if (std::string(rule.name) == "NewGoldStandsWithItsNotices") {
      rule = {"NewEntriesStandWithTheirNotices", &NewEntriesStandWithTheirNotices};
    }
  }
  return rules;
}();

// --- the sweep ----------------------------------------------------------------

std::size_t HashOf(const Tree& tree) {
  std::size_t hash = tree.size();
  for (const auto& [path, bytes] : tree) {
    hash = hash * 1000003u ^ std::hash<std::string>{}(path);
    hash = hash * 1000003u ^ std::hash<std::string>{}(bytes);
  }
  return hash;
}

struct Broken {
  std::set<std::uint64_t> cuts;  // before which operation (the last: after the run)
  int states = 0;
  std::string example;
};

struct SweepResult {
  std::vector<OperationRecord> operations;
  std::uint64_t cuts = 0;
  int states = 0;
  int disks = 0;
  int runs = 0;
  std::map<std::string, Broken> broken;
};

// Plays `args` on `disk` through the power-cut model; before each operation
// (and once after the run) judges every disk a cut there may leave. Disks
// met before are judged once.
// `game`, where given, stands between the night and the disk and writes
// the game's own changes through it.
using GameBeside = std::function<std::unique_ptr<FileSystem>(FileSystem& disk)>;

// Where the cuts go: before every operation of the run; or from the first
// operation on the journal to just after the first flush (what comes
// before and after is another sweep's), and only where the operation
// before changed the disk: a cut after a read leaves what the cut before
// it left.
enum class Reach { kWholeRun, kJournalToFirstFlush };

bool ChangesTheDisk(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpen:
    case FileOperation::kListDirectory:
    case FileOperation::kGetMode:
    case FileOperation::kRead:
    case FileOperation::kSeek:
    case FileOperation::kSize:
    case FileOperation::kClose:
    case FileOperation::kInfo:
    case FileOperation::kDirectoryChain:
    case FileOperation::kResolveLink:
      return false;
    default:
      return true;
  }
}

SweepResult Sweep(TestFileSystem& disk, const std::vector<std::string>& args,
                  const Reference& reference, const std::vector<Rule>& rules,
                  const GameBeside& game = nullptr, Reach reach = Reach::kWholeRun) {
  PowerCutFileSystem files(disk);
  SweepResult result;
  bool begun = reach == Reach::kWholeRun;
  bool flushed = false;
  bool changed = true;  // by the operation before the next
  std::map<std::size_t, std::vector<std::size_t>> judged;  // disk -> broken rules
  auto judge = [&](std::uint64_t cut, const std::string& where) {
    ++result.cuts;
    for (const CrashState& state : files.CrashStates({kMixesPerCut, cut})) {
      ++result.states;
      const std::size_t hash = HashOf(state.files);
      auto known = judged.find(hash);
      if (known == judged.end()) {
        ++result.disks;
        Aftermath aftermath(reference, state);
        std::vector<std::size_t> brokenRules;
        for (std::size_t k = 0; k < rules.size(); ++k) {
          if (!rules[k].holds(reference, aftermath)) brokenRules.push_back(k);
        }
        result.runs += aftermath.runs();
        known = judged.emplace(hash, std::move(brokenRules)).first;
      }
      for (const std::size_t k : known->second) {
        Broken& broken = result.broken[rules[k].name];
        broken.cuts.insert(cut);
        ++broken.states;
        if (broken.example.empty()) broken.example = "cut " + where + ": " + state.name;
      }
    }
  };
  files.Watch([&](const OperationRecord& next) {
    const bool cut = changed;
    changed = ChangesTheDisk(next.operation);
    begun = begun || next.path.rfind(kJournalFileName, 0) == 0;
    if (!begun || (reach == Reach::kJournalToFirstFlush && (flushed || !cut))) return;
    judge(next.number, "before " + std::to_string(next.number) + " " +
                           OperationName(next.operation) + " " + next.path);
    flushed = next.operation == FileOperation::kSyncFileSystems;
  });
  const std::unique_ptr<FileSystem> beside = game ? game(files) : nullptr;
  const RunResult clean = RunOn(beside ? *beside : files, disk, args);
  EXPECT_EQ(clean.exitCode, 0) << clean.out;
  result.operations = files.operations();
  if (reach == Reach::kWholeRun) judge(result.operations.size() + 1, "after the run");
  return result;
}

// "3-7 9 12-40": cut points as runs of numbers.
std::string RangesOf(const std::set<std::uint64_t>& cuts) {
  std::string text;
  for (auto it = cuts.begin(); it != cuts.end();) {
    const std::uint64_t first = *it;
    std::uint64_t last = first;
    while (++it != cuts.end() && *it == last + 1) last = *it;
    if (!text.empty()) text += " ";
    text += std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
  }
  return text;
}

using Table = std::map<std::string, std::string>;  // rule -> cut points

Table TableOf(const SweepResult& result) {
  Table table;
  for (const auto& [rule, broken] : result.broken) table[rule] = RangesOf(broken.cuts);
  return table;
}

std::string OperationAt(const SweepResult& result, std::uint64_t cut) {
  if (cut > result.operations.size()) return "after the run";
  const OperationRecord& op = result.operations[cut - 1];
  return std::string(OperationName(op.operation)) + " " + op.path;
}

void Report(const char* what, const SweepResult& result, const Table& want) {
  std::printf("power cut, %s: %zu operations, %llu cut points, %d crash states explored "
              "(%d distinct disks, %d runs of the program on them)\n",
              what, result.operations.size(), static_cast<unsigned long long>(result.cuts),
              result.states, result.disks, result.runs);
  for (const auto& [rule, broken] : result.broken) {
    std::printf("  %s: %d states at %zu cut points (%s)\n    first cut: before %llu %s\n"
                "    e.g. %s\n",
                rule.c_str(), broken.states, broken.cuts.size(), RangesOf(broken.cuts).c_str(),
                static_cast<unsigned long long>(*broken.cuts.begin()),
                OperationAt(result, *broken.cuts.begin()).c_str(), broken.example.c_str());
  }
  const Table got = TableOf(result);
  if (got == want) return;
  std::string table;
  for (const auto& [rule, cuts] : got) table += "      {\"" + rule + "\", \"" + cuts + "\"},\n";
  ADD_FAILURE() << what << ": the breaks differ from the table; today's are\n" << table;
}

class PowerCutTest : public testing::Test {
 protected:
  void SetUp() override {
    world_ = test_support::RaidNight();
    reference_.nightArgs = world_.args;
  }

  void PutWorld(TestFileSystem& disk) const {
    disk.MakeDirectory("game");
    for (const auto& [path, bytes] : world_.files) disk.WriteFile(path, bytes);
    for (const auto& [path, owner] : world_.owners) {
      disk.SetOwnership(path, owner.first, owner.second);
    }
  }

  test_support::RaidNightWorld world_;
  Reference reference_;
};

// The breaks of today's night, by rule and the cut points (operation
// numbers) that show them. The night worked out whole, journaled once,
// then applied, empties this table.
// None: the night's news, mail and Roswen's files are flushed with the
// player file's temporary before its rename.
const Table kNightBreaks = {};

TEST_F(PowerCutTest, ACutAtAnyOperationOfTheNight) {
  TestFileSystem disk;
  PutWorld(disk);
  reference_.before = test_support::Snapshot(disk);
  {
    TestFileSystem clean;
    PutWorld(clean);
    const RunResult run = RunOn(clean, clean, world_.args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    reference_.after = run.end;
  }
  ASSERT_TRUE(StampSaysFinished(reference_.after)) << At(reference_.after, kStamp);
  ASSERT_NE(At(reference_.after, "game/mail5.dat"), "<missing>") << "no holding record's mail";
  const SweepResult result = Sweep(disk, world_.args, reference_, kNightRules);
  Report("the raid night", result, kNightBreaks);
}

// The same night behind the block of an earlier one, and the room its
// run left: the journal is added to in place, not replaced.
const Table kNightBehindBreaks = {};

TEST_F(PowerCutTest, ACutAtAnyOperationOfANightBehindTheJournal) {
  const JournalNight earlier{NightRecord{1, "20240109", 1797900000, 1, {"MAINT"}},
                             {EndRecord{"no-visit", 0, false, 0, 0}},
                             {}};
  TestFileSystem disk;
  PutWorld(disk);
  disk.WriteFile(kJournalFileName, JournalText({earlier}) + std::string(4096, '\n'));
  reference_.before = test_support::Snapshot(disk);
  {
    TestFileSystem clean;
    PutWorld(clean);
    clean.WriteFile(kJournalFileName, JournalText({earlier}));
    const RunResult run = RunOn(clean, clean, world_.args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    reference_.after = run.end;
  }
  const SweepResult result = Sweep(disk, world_.args, reference_, kNightRules);
  Report("the raid night behind the journal", result, kNightBehindBreaks);
}

// The same night behind a journal past its trim size: the night rewrites
// it, keeping the last nights, and renames it over the old one before its
// first game write. Cut from its first look at the journal to just after
// that flush: before, the night has written nothing; after, it goes as
// behind any journal.
const Table kNightTrimmingBreaks = {};

TEST_F(PowerCutTest, ACutAtAnyOperationOfANightThatTrimsTheJournal) {
  std::vector<JournalNight> earlier;
  std::string journal;
  for (std::uint64_t id = 1; journal.size() <= kJournalTrimSize; id += 100) {
    for (std::uint64_t k = id; k < id + 100; ++k) {
      earlier.push_back({NightRecord{k, "20240109", 1797900000, 1, {"MAINT"}},
                         {EndRecord{"no-visit", 0, false, 0, 0}},
                         {}});
    }
    journal = JournalText(earlier);
  }
  TestFileSystem disk;
  PutWorld(disk);
  disk.WriteFile(kJournalFileName, journal);
  reference_.before = test_support::Snapshot(disk);
  {
    TestFileSystem clean;
    PutWorld(clean);
    clean.WriteFile(kJournalFileName, journal);
    const RunResult run = RunOn(clean, clean, world_.args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    reference_.after = run.end;
  }
  ASSERT_LT(At(reference_.after, kJournalFileName).size(), journal.size() / 10) << "not trimmed";
  const SweepResult result =
      Sweep(disk, world_.args, reference_, kNightRules, nullptr, Reach::kJournalToFirstFlush);
  Report("the raid night that trims the journal", result, kNightTrimmingBreaks);
}

// The game logs a player on once the night has worked out its plan (at the
// night's first new file): the night then writes its gold into the player
// file in place. The game's byte goes through the disk like the night's.
class GameLogsOn : public FileSystemWrapper {
 public:
  GameLogsOn(FileSystem& disk, std::size_t entry) : FileSystemWrapper(disk), entry_(entry) {}
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    if (!loggedOn_) {
      loggedOn_ = true;
      WriteFlag(target(), entry_, '\1');
    }
    return FileSystemWrapper::CreateNew(path, mode, file);
  }

 private:
  static void WriteFlag(FileSystem& disk, std::size_t entry, char flag) {
    std::unique_ptr<File> players;
    ASSERT_TRUE(disk.Open(kPlayers, OpenMode::kReadWrite, &players).ok());
    ASSERT_TRUE(players->Seek(entry * record_layout::kRecordSize + record_layout::kOnlineFlag).ok());
    ASSERT_TRUE(players->Write(std::string_view(&flag, 1)).ok());
    ASSERT_TRUE(players->Close().ok());
  }

  std::size_t entry_;
  bool loggedOn_ = false;
};

// ... and logs off before the operator comes to the disk a cut left.
void PlayerLogsOff(Tree& tree, std::size_t entry) {
  const auto players = tree.find(kPlayers);
  const std::size_t at = entry * record_layout::kRecordSize + record_layout::kOnlineFlag;
  if (players != tree.end() && players->second.size() > at) players->second[at] = '\0';
}

bool WroteInPlace(const Tree& tree) {
  TestFileSystem disk;
  disk.WriteFile(kJournalFileName, At(tree, kJournalFileName));
  const JournalContents contents = ReadJournal(disk);
  if (contents.nights.empty()) return false;
  for (const JournalRecord& record : contents.nights.back().records) {
    if (std::holds_alternative<PatchedRecord>(record)) return true;
  }
  return false;
}

// The night whose player file a player holds open: its gold goes into the
// file in place, after the flush of the night's news and mail.
const Table kInPlaceBreaks = {};

TEST_F(PowerCutTest, ACutAtAnyOperationOfANightWrittenInPlace) {
  constexpr std::size_t kEntry = 0;
  TestFileSystem disk;
  PutWorld(disk);
  reference_.before = test_support::Snapshot(disk);
  reference_.gameAfterTheCut = [](Tree& tree) { PlayerLogsOff(tree, kEntry); };
  {
    TestFileSystem clean;
    PutWorld(clean);
    GameLogsOn game(clean, kEntry);
    const RunResult run = RunOn(game, clean, world_.args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    ASSERT_TRUE(WroteInPlace(run.end)) << At(run.end, kJournalFileName);
    reference_.after = run.end;
    PlayerLogsOff(reference_.after, kEntry);
  }
  const SweepResult result =
      Sweep(disk, world_.args, reference_, kInPlaceRules, [](FileSystem& files) {
        return std::unique_ptr<FileSystem>(new GameLogsOn(files, kEntry));
      });
  Report("the night written in place", result, kInPlaceBreaks);
  // As many flushes as a night that replaces the file: the plan; the news,
  // mail and what goes into the file; the writes into it; the end.
  int flushes = 0;
  for (const OperationRecord& op : result.operations) {
    flushes += op.operation == FileOperation::kSync || op.operation == FileOperation::kSyncDirectory ||
               op.operation == FileOperation::kSyncFileSystems;
  }
  EXPECT_EQ(flushes, 4);
}

// The undo's "done" records follow the flush of what they stand for.
const Table kUndoBreaks = {};

TEST_F(PowerCutTest, ACutAtAnyOperationOfTheUndo) {
  TestFileSystem disk;
  PutWorld(disk);
  reference_.after = test_support::Snapshot(disk);
  ASSERT_EQ(RunOn(disk, disk, world_.args).exitCode, 0);
  reference_.before = test_support::Snapshot(disk);
  const SweepResult result = Sweep(disk, {"--undo"}, reference_, kUndoRules);
  ASSERT_EQ(GameTree(test_support::Snapshot(disk)), GameTree(reference_.after));
  Report("the undo of the raid night", result, kUndoBreaks);
}

// The game wrote behind the night's lines in the news and in every mail
// file, so the undo replaces each of them through a temporary.
void GameWritesBehindTheNight(TestFileSystem& disk) {
  for (const auto& [path, bytes] : test_support::Snapshot(disk)) {
    if (IsNewsOrMail(path)) disk.WriteFile(path, bytes + "`2  Eve was here\r\n");
  }
}

const Table kUndoBehindBreaks = {};

TEST_F(PowerCutTest, ACutAtAnyOperationOfAnUndoBehindTheGamesLines) {
  TestFileSystem uncut;
  PutWorld(uncut);
  ASSERT_EQ(RunOn(uncut, uncut, world_.args).exitCode, 0);
  GameWritesBehindTheNight(uncut);
  ASSERT_EQ(RunOn(uncut, uncut, {"--undo"}).exitCode, 0);
  reference_.after = test_support::Snapshot(uncut);
  TestFileSystem disk;
  PutWorld(disk);
  ASSERT_EQ(RunOn(disk, disk, world_.args).exitCode, 0);
  GameWritesBehindTheNight(disk);
  reference_.before = test_support::Snapshot(disk);
  const SweepResult result = Sweep(disk, {"--undo"}, reference_, kUndoRules);
  ASSERT_EQ(GameTree(test_support::Snapshot(disk)), GameTree(reference_.after));
  Report("the undo behind the game's lines", result, kUndoBehindBreaks);
}

}  // namespace
}  // namespace brackwen
