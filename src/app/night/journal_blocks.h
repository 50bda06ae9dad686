#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/night/night_journal.h"
#include "platform/clock.h"
#include "platform/file_system.h"

// A night's block of the journal read back: what it wrote, file by file,
// and how far an undo of it got.
namespace brackwen {

bool IsStampPath(const std::string& path);
bool IsMailPath(const std::string& path);
std::uint64_t Number(const std::string& word);

struct Append {
  std::uint64_t expectedAt = 0;
  std::uint64_t length = 0;
  std::string sum;
  std::optional<std::uint64_t> at;
  std::uint64_t written = 0;
};
struct Cut {
  std::uint64_t at = 0;
  std::string removed;
};
struct TextFile {
  bool created = false;
  std::vector<Cut> cuts;
  std::vector<Append> appends;
};
struct Replaced {
  std::optional<std::string> before;  // none: the night made it
  // What each of the night's replacements left; a night killed between
  // two of them left one of the first.
  std::set<std::string> afterSums;
};
struct PlayerGroup {
  std::vector<JournalRecord> changes;
  bool whole = true;  // a replacement; else a write in place
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  std::string sum;
  std::string from;  // the file it replaced, "size:crc"
  bool proven = false;
};

// What the night wrote, file by file, from its block.
struct NightWrites {
  std::string playerPath;
  std::vector<PlayerGroup> players;
  std::map<std::string, Replaced> replaced;  // Roswen's files
  std::vector<std::string> replacedOrder;
  std::map<std::string, TextFile> texts;
  std::vector<std::string> textOrder;
  bool any = false;
};

NightWrites WritesOf(const JournalNight& night);

// What an undo of the night has done so far: the files it finished, and
// those it was changing when it stopped.
struct UndoProgress {
  bool begun = false;
  bool ended = false;
  std::string how;  // "complete" or "partial"
  std::set<std::string> done;
  std::map<std::string, std::string> changingTo;  // path -> the sum it aimed at
  std::map<std::string, std::string> changingFrom;
};

UndoProgress ProgressOf(const JournalNight& night);

// True when the journal's last night of `day` that wrote the game's files
// was taken back whole: --force may play the day again.
bool DayWasUndone(FileSystem& files, const CalendarDate& day);

}  // namespace brackwen
