#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_file.h"
#include "platform/file_system.h"

// A night's block of the journal read back: what it wrote, file by file,
// and how far an undo of it got.
namespace brackwen {

// The names, in lower case, by which a block's files are told apart; the
// journal knows no file of the game's itself.
struct NightFileNames {
  std::string_view playerFile;
  std::string_view stamp;
  // The player file's path as the night names it (the game's directory as
  // it is spelt, then the name), when known: it is told apart by that, but
  // for the name's letter case, and not by its last part alone.
  std::string_view playerPath = {};
};

// True when `path` is the player file by `names`.
bool IsPlayerPath(const std::string& path, const NightFileNames& names);

// True when the last part of `path` is `lowerName`, in any letter case.
bool HasBaseName(const std::string& path, std::string_view lowerName);

struct Append {
  std::uint64_t expectedAt = 0;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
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
  std::set<FileSum> afterSums;
};
// The player file's changes in front of one write of it.
struct PlayerGroup {
  std::vector<GoldRecord> gold;
  std::vector<HoldingRenamedRecord> renamed;
  std::vector<HoldingCreatedRecord> created;
  bool whole = true;  // a replacement; else a write in place
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  std::optional<FileSum> from;  // the file it replaced
  // The player file a replacement left, when the block says.
  std::optional<FileIdentity> left;
  std::optional<std::uint32_t> names;  // of the records it left, in order
  std::optional<std::uint64_t> leftSize;  // of the file a write in place left
  // The whole file before it, when the night journaled it so rather than
  // record by record.
  std::optional<std::string> before;
  bool proven = false;
  bool HasChanges() const { return !gold.empty() || !renamed.empty() || !created.empty(); }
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
  // The directories the block belongs to; none in a block written before
  // blocks named them.
  std::optional<GameRecord> game;
};

NightWrites WritesOf(const JournalNight& night, const NightFileNames& names);

// What an undo of the night has done so far: the files it finished, and
// those it was changing when it stopped (a step from a file to the same
// file says it left that one unchanged).
// Whether an undo of the night began, ended, and took all of it back.
struct UndoEnding {
  bool begun = false;
  bool ended = false;
  bool complete = false;
};
UndoEnding UndoEndingOf(const JournalNight& night);

struct UndoProgress : UndoEnding {
  std::set<std::string> done;
  // What a replacement by the undo left, by path.
  std::map<std::string, FileIdentity> left;
  std::map<std::string, FileSum> changingTo;
  std::map<std::string, FileSum> changingFrom;
};

UndoProgress ProgressOf(const JournalNight& night);

// How the night ended, when its block says: its last end; null without.
const EndRecord* EndOf(const JournalNight& night);

// True when the journal's last night of `day` (YYYYMMDD) that wrote the
// game's files was taken back whole: --force may play the day again.
bool DayWasUndone(FileSystem& files, std::string_view day, const NightFileNames& names);

// True when the journal's last night of `day` (YYYYMMDD) left the stamp as
// it stands and wrote nothing of the game's: no record of a write after the
// stamp's "writing" mark, and the first write of the plan journaled before
// it provably not made on the disk. It was stopped before its first write,
// so --force may play the day. A missing or damaged journal, or one that
// does not account for the stamp, says no.
bool DayWroteNothing(FileSystem& files, std::string_view day, const NightFileNames& names);
// The same for one night, whatever the stamp says now.
bool NightWroteNothing(FileSystem& files, const JournalNight& night,
                       const NightFileNames& names);

}  // namespace brackwen
