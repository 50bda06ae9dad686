#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messages/game_files.h"
#include "platform/file_system.h"
#include "platform/run_error.h"
#include "roster/player_record.h"

namespace brackwen {

inline constexpr std::size_t kRosterCapacity = 150;

// The run's working copy of the player file, entries numbered from 1.
class Roster {
 public:
  std::size_t count() const { return entries_.size(); }
  PlayerRecord& entry(std::size_t index) { return entries_.at(index - 1); }
  const PlayerRecord& entry(std::size_t index) const {
    return entries_.at(index - 1);
  }
  // Adds a record as the next entry; the caller keeps to the capacity.
  void Append(const PlayerRecord& record) { entries_.push_back(record); }
  // Room for `records` entries and their loaded bytes, made at once.
  void Reserve(std::size_t records) {
    entries_.reserve(records);
    loadedBytes.reserve(records * sizeof(PlayerRecord::Bytes));
  }

  // The holding record's entry; 0 until the load finds or makes one.
  std::size_t holdingIndex() const { return holdingIndex_; }
  // True when the holding record was made tonight, as the last entry, so
  // the pass leaves it out.
  bool holdingAppended() const { return holdingAppended_; }
  // The entry at `index`, already in the file, holds the jail.
  void MarkHolding(std::size_t index) { holdingIndex_ = index; }
  // Adds a holding record made tonight as the next entry.
  void AppendHolding(const PlayerRecord& record) {
    Append(record);
    holdingIndex_ = count();
    holdingAppended_ = true;
  }
  // The records as the load read them, before tonight's changes.
  std::string loadedBytes;
  // What the player file's descriptor said at the load.
  FileInfo playerFile;

 private:
  std::vector<PlayerRecord> entries_;
  std::size_t holdingIndex_ = 0;
  bool holdingAppended_ = false;
};

// What a created holding record takes from the settings.
struct HoldingDefaults {
  std::int32_t experienceLimit = 0;
  std::int16_t defenseLimit = 0;
  std::int16_t strengthLimit = 0;
};

enum class LoadOutcome { kLoaded, kPlayerOnline, kTooManyPlayers };

// Loads the player file, finds or creates the holding record. Read
// failures throw RuntimeError (100 for a record that falls short).
LoadOutcome LoadRoster(FileSystem& files, const GamePaths& paths,
                       const HoldingDefaults& defaults, Roster* roster);

// The same load over the bytes of the player file at `path`, read
// already: what a night would make of them, by the same rules, for a
// preview that may not open the file for writing.
LoadOutcome LoadRosterFromBytes(std::string_view bytes, const std::string& path,
                                const HoldingDefaults& defaults, Roster* roster);

// Hands out the records of an open player file one by one, reading up to
// `recordsPerRead` at a time and never a byte past the first `mostRecords`.
// A failing read surfaces only when the records read before it are used
// up, so callers see it at the record it hit, as with one read each: a
// read that meets a bad block past its start returns the bytes before it,
// and the next read, which starts there, fails.
class RecordReader {
 public:
  RecordReader(File& file, std::string path, Site site, std::size_t recordsPerRead,
               std::size_t mostRecords = SIZE_MAX);

  // The next whole record; false at the end of the file. A record that
  // falls short is error 100 at the site.
  bool Next(PlayerRecord* record);

 private:
  void Refill();

  File& file_;
  std::string path_;
  Site site_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::uint64_t unread_;  // bytes the reader may still read
  IoStatus failure_;  // the read that failed, kept until its turn
  bool atEnd_ = false;
};

// The name of the holding record the load makes, and the one it gives a
// holding record it finds under the old name.
inline constexpr const char* kHoldingName = "X";
inline constexpr const char* kOldHoldingName = "Rehabilitation";

// True for a record the load takes as the holding record: named "Rehab" or
// "Rehabilitation", or "X" with "Rehab" as its other name (as this program
// makes it) or with the rest of "Rehabilitation" behind the "X" (as a
// renamed one keeps it).
bool IsHoldingRecord(const PlayerRecord& record);

// The record as the load leaves it: a holding record under the old name is
// renamed; any other is as it was.
PlayerRecord AsLoaded(PlayerRecord record);

// "0" for entry 1: an entry's index less one, as decimal text.
std::string PlayerNumber(std::size_t index);

}  // namespace brackwen
