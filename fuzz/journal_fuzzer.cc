// brackwen.journal of any bytes: the reader reports what it cannot read
// instead of guessing, every record it reads writes back to the same
// words, and --history, --undo -n and --undo over a small world end with
// an exit code, never a crash; --undo -n changes no byte.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/door/program.h"
#include "fuzz_support.h"
#include "journal/journal_file.h"
#include "platform/memory_platform.h"
#include "roster/player_record.h"
#include "support/test_platform.h"

namespace brackwen::fuzz {
namespace {

// A visit with every raid, fine and arrest, over three players.
constexpr const char* kSettings =
    "1\r\ngame/\r\n0\r\n100\r\n5000\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1\r\n2\r\n1\r\n3\r\n";

std::string Record(const char* name, std::int16_t level, std::int32_t gold) {
  PlayerRecord record;
  record.SetName(name);
  record.SetLevel(level);
  record.SetGold(gold);
  record.SetHitPoints(10);
  const auto& bytes = record.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// The world the seed journals were written over.
void MakeWorld(MemoryFileSystem& files) {
  files.WriteFile("brackwen.cfg", kSettings);
  files.WriteFile("game/player.dat",
                  Record("Ann", 3, 100) + Record("Bob", 2, 50) + Record("Cid", 1, 9000));
  files.WriteFile("game/lognow.txt", "old news\r\n\x1a");
  files.WriteFile("game/mail1.dat", "`2  An old letter for Bob\r\n");
}

namespace {

std::map<std::string, std::optional<std::string>> Snapshot(const MemoryFileSystem& files) {
  std::map<std::string, std::optional<std::string>> all;
  for (const std::string& path : files.FilePaths()) all[path] = files.ReadFile(path);
  return all;
}

// Every record read writes back to words that read as the same record,
// and the journal written again reads as the same nights.
void CheckRecords(const JournalContents& journal) {
  for (const JournalNight& night : journal.nights) {
    std::string why;
    Expect(DecodeRecord(EncodeRecord(night.header), &why) == JournalRecord(night.header),
           "a night record does not come back", why);
    for (const JournalRecord& record : night.records) {
      Expect(DecodeRecord(EncodeRecord(record), &why) == record, "a record does not come back",
             WordsText(EncodeRecord(record)) + " " + why);
    }
  }
  const JournalContents again = ParseJournal(JournalText(journal.nights));
  Expect(again.nights.size() == journal.nights.size(), "nights lost on the way back");
  for (std::size_t k = 0; k < again.nights.size(); ++k) {
    Expect(again.nights[k].header == journal.nights[k].header &&
               again.nights[k].records == journal.nights[k].records,
           "a night reads otherwise once written again");
  }
}

int Run(MemoryFileSystem& files, const std::vector<std::string>& args) {
  MemoryConsole console;
  FixedClock clock{CalendarDate{2024, 1, 10}};
  MemoryProcess process;
  Platform platform{files, console, clock, process};
  return RunProgram(platform, args);
}

bool IsUndoEnd(int code) {
  for (const int known : {0, 2, 3, 5, 75, 77, 80, 81, 82, 83, 100, 101, 106}) {
    if (code == known) return true;
  }
  return false;
}

// Damage in the last night's block: every undo reads that far back.
bool LastBlockDamaged(const JournalContents& journal) {
  if (journal.nightLines.empty()) return !journal.damaged.empty();
  for (const DamagedLine& damage : journal.damaged) {
    if (damage.line > journal.nightLines.back()) return true;
  }
  return false;
}

// A journal that cannot be read whole: the undo reads back only as far as
// its night, so damage in front of it may pass unseen; damage it reads is
// named (80) or refused (81), never taken for the whole story.
bool UndoEndFits(int code, int damaged, bool lastBlockDamaged) {
  if (!IsUndoEnd(code)) return false;
  if (damaged != 81 || !lastBlockDamaged) return true;
  return code == 80 || code == 81;
}

}  // namespace
}  // namespace brackwen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brackwen;
  const std::string text = fuzz::AsText(data, size);
  const JournalContents journal = ParseJournal(text);
  fuzz::CheckRecords(journal);
  const int damaged = UnreadableDamage(journal) != nullptr ? 81 : -1;

  MemoryFileSystem files;
  fuzz::MakeWorld(files);
  files.WriteFile(kJournalFileName, text);
  const int history = fuzz::Run(files, {"--history"});
  fuzz::Expect(damaged == 81 ? history == 81 : history == 0, "--history ended with",
               std::to_string(history));
  const auto before = fuzz::Snapshot(files);
  const int preview = fuzz::Run(files, {"--undo", "-n"});
  const bool lastBlock = fuzz::LastBlockDamaged(journal);
  fuzz::Expect(fuzz::UndoEndFits(preview, damaged, lastBlock), "--undo -n ended with",
               std::to_string(preview));
  fuzz::Expect(fuzz::Snapshot(files) == before, "--undo -n changed a file");
  const int undo = fuzz::Run(files, {"--undo"});
  fuzz::Expect(fuzz::UndoEndFits(undo, damaged, lastBlock), "--undo ended with",
               std::to_string(undo));
  return 0;
}
