// A player file of any bytes, short or long: the load keeps to the roster's
// capacity, the write-back gives every record back with only the changes
// the night may make, and a whole night never leaves the file half-written.
#include <cstddef>
#include <cstdint>

#include "app/door/program.h"
#include "fuzz_support.h"
#include "platform/memory_platform.h"
#include "platform/run_error.h"
#include "roster/record_layout.h"
#include "roster/roster.h"
#include "roster/write_back.h"
#include "support/test_platform.h"

namespace brackwen::fuzz {
namespace {

namespace layout = record_layout;
constexpr std::size_t kRecord = layout::kRecordSize;
constexpr std::size_t kNightRecords = 12;

// The settings of a night on which everything happens that can.
constexpr const char* kSettings =
    "1\r\ngame/\r\n0\r\n10\r\n1000\r\n5000\r\n20\r\n20\r\n0\r\n3\r\n1\r\n2\r\n1\r\n3\r\n";

// Gold is passed over because a fine may change it. A renamed record may also differ in bytes 0
// and 1, the length and first letter; the rest of the old name stays behind the new length and has
// to match.
bool OnlyGoldDiffers(std::string_view before, std::string_view after, bool renamed) {
  for (std::size_t i = 0; i < kRecord; ++i) {
    if (i >= layout::kGold && i < layout::kGold + 4) continue;
    if (renamed && i <= 1) continue;  // "Rehabilitation" became "X"
    if (before[i] != after[i]) return false;
  }
  return true;
}

std::string_view NameOf(std::string_view record) {
  // Byte 0 is the name's length and can have any value here; the cap of 20 keeps a length of 200
  // from taking in the fields behind the name.
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(record[0]), 20);
  return record.substr(1, length);
}

void CheckLoad(const std::string& players) {
  MemoryFileSystem files;
  files.WriteFile("game/player.dat", players);
  Roster roster;
  LoadOutcome outcome;
  try {
    outcome = LoadRoster(files, GamePaths("game/"), HoldingDefaults{}, &roster);
  } catch (const RuntimeError& error) {
    Expect(error.code() == dos_error::kReadFault, "load failed other than with 100");
    // Error 100 is right for an empty file or one that ends inside a record, and for no other.
    Expect(players.size() % kRecord != 0 || players.empty(), "whole records refused");
    return;
  }
  Expect(roster.count() <= kRosterCapacity, "roster over its capacity");
  if (outcome == LoadOutcome::kTooManyPlayers) {
    Expect(players.size() >= kRosterCapacity * kRecord, "refused a roster that fits");
    return;
  }
  if (outcome == LoadOutcome::kPlayerOnline) return;
  // A holding record the load added itself is counted in the roster but not in the file: five
  // records read and one added make a count of 6 and a `read` of 5.
  const std::size_t read = roster.count() - (roster.holdingAppended() ? 1 : 0);
  Expect(read * kRecord == players.size(), "records read do not add up to the file");
  Expect(roster.holdingIndex() >= 1 && roster.holdingIndex() <= roster.count(),
         "holding index outside the roster");

  WriteBackRoster(files, GamePaths("game/"), roster);
  const std::string written = *files.ReadFile("game/player.dat");
  Expect(written.size() == roster.count() * kRecord, "write-back size");
  for (std::size_t i = 0; i < read; ++i) {
    const std::string_view before = std::string_view(players).substr(i * kRecord, kRecord);
    const std::string_view after = std::string_view(written).substr(i * kRecord, kRecord);
    const bool renamed = NameOf(before) == "Rehabilitation";
    // No fine falls between load and write-back, so the four bytes at 113 are compared on top of
    // what OnlyGoldDiffers looks at.
    Expect(OnlyGoldDiffers(before, after, renamed) && before.substr(113, 4) == after.substr(113, 4),
           "a loaded record changed on its way back");
  }
  Expect(files.FilePaths().size() == 1, "the write-back left a file behind");
}

void CheckNight(const std::string& players) {
  MemoryFileSystem files;
  files.WriteFile("brackwen.cfg", kSettings);
  files.WriteFile("game/player.dat", players);
  files.WriteFile("game/lognow.txt", "");
  // The scan log names the first records, so the assault check has work.
  std::string scan;
  // Only whole records among the first eight are named, all in one line unless a name holds a line
  // end itself, so that players meet each other there.
  for (std::size_t at = 0; at + kRecord <= players.size() && at < 8 * kRecord; at += kRecord) {
    scan += std::string(NameOf(std::string_view(players).substr(at))) + " hit ";
  }
  files.WriteFile("game/logold.txt", scan + "\r\n");
  MemoryConsole console;
  FixedClock clock(CalendarDate{2024, 1, 10});
  MemoryProcess process;
  Platform platform{files, console, clock, process};
  // The fixed seed lets an input replay the same night, and without MAINT the assault check
  // searches logold.txt, the log filled above.
  const int exitCode = RunProgram(platform, {"--seed=1"});

  const std::string after = *files.ReadFile("game/player.dat");
  // An unchanged file passes with any exit code accepted below; a changed one requires exit 0,
  // whole records, and no fewer of them than before.
  if (after != players) {
    Expect(exitCode == 0, "player file changed by a night that failed");
    Expect(after.size() % kRecord == 0 && after.size() >= players.size(),
           "player file not whole records");
    for (std::size_t i = 0; i * kRecord < players.size(); ++i) {
      const std::string_view before = std::string_view(players).substr(i * kRecord, kRecord);
      Expect(OnlyGoldDiffers(before, std::string_view(after).substr(i * kRecord, kRecord),
                             NameOf(before) == "Rehabilitation"),
             "a player's bytes changed beyond his gold");
    }
  }
  Expect(exitCode == 0 || exitCode == 1 || exitCode == dos_error::kReadFault,
         "unexpected exit code", std::to_string(exitCode));
  for (const char c : console.out) {
    // Without the cast a char of 128 or more could be negative and fail the test; such bytes are
    // allowed here.
    Expect(c == '\n' || (static_cast<unsigned char>(c) >= 32 && c != 127),
           "a control byte reached the console");
  }
  // Mail and other files may remain after a night, so the names are searched here instead of
  // counting files as CheckLoad does.
  for (const std::string& path : files.FilePaths()) {
    Expect(path.find(".brackwen-") == std::string::npos, "temporary file left behind");
  }
}

}  // namespace
}  // namespace brackwen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string players = brackwen::fuzz::AsText(data, size);
  brackwen::fuzz::CheckLoad(players);
  // A whole night costs a mail per entry; a few records show what many do.
  if (players.size() <= brackwen::fuzz::kNightRecords * brackwen::record_layout::kRecordSize) {
    brackwen::fuzz::CheckNight(players);
  }
  return 0;
}
