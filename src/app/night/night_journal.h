#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/journal_file.h"
#include "journal/night_block.h"
#include "journal/records.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/plan_file_system.h"
#include "roster/player_record.h"

namespace brackwen {

// The player file's and the stamp's names, by which the journal's blocks
// are read.
extern const NightFileNames kNightFileNames;

// The journal at the file-system seam: every write of the night passes
// here and is recorded before it reaches the file. The block begins (and
// its room is reserved) with the first write, the stamp's.
class JournalRecorder : public FileSystemWrapper {
 public:
  // `user`: the night's, whose alone the journal must be.
  JournalRecorder(FileSystem& target, const CalendarDate& day, std::int64_t at,
                  std::optional<std::uint32_t> seed, std::vector<std::string> args,
                  std::optional<std::uint32_t> user = std::nullopt);
  ~JournalRecorder() override;

  // Closes the block with how the night ended; nothing when it wrote
  // nothing. Returns a failure of the journal's own.
  IoStatus Finish(const EndRecord& end);
  bool began() const { return writer_.open(); }
  // The player file as the night names it, once its settings do: known by
  // that path (but for its name's letter case), never by its last part.
  void KnowPlayerFile(std::string path) { playerFile_ = std::move(path); }
  // True when `path` is the player file (before it is known, by its name).
  bool IsPlayerFile(const std::string& path) const;
  // What the journal's opening has to say (a damaged journal moved aside).
  const std::optional<std::string>& notice() const { return writer_.notice(); }

  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override;
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;
  IoStatus Delete(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus ResolveLink(const std::string& path, std::string* target) override;
  IoStatus SyncDirectory(const std::string& dir) override;
  IoStatus SyncFileSystems(const std::vector<std::string>& paths) override;

  // Records every write of a night worked out before any of them is made
  // (`plan`'s paths as this file system names them), then makes the
  // journal durable once: the writes then add only where they went.
  IoStatus RecordPlan(const std::vector<PlannedFile>& plan);
  // True once for a write of `path` of `what` kind that RecordPlan recorded.
  enum class Planned { kAppend, kCut, kCreate, kReplace };
  bool TakePlanned(const std::string& path, Planned what);

  // For the watched files: records before a write reaches a game file.
  IoStatus Record(const JournalRecord& record, const std::string& path);
  // The same for several, in one write.
  IoStatus RecordAll(const std::vector<JournalRecord>& records, const std::string& path);
  // A record of where a planned write went: written ahead of the next
  // record, flush or end, so a night's appends cost one journal write.
  void Defer(const JournalRecord& record) { deferred_.push_back(record); }
  // A record of a write that only the next flush makes durable (a write
  // into the player file in place): written once that flush is made, so
  // that a cut never shows a proof of a write the disk lost.
  void RecordAfterTheFlush(const JournalRecord& record, const std::string& path) {
    afterTheFlush_.emplace_back(record, path);
  }
  std::string OriginalOf(const std::string& path) const;
  // The records of a change of the player file from `before` to `after`
  // (the records from `firstIndex` on).
  std::vector<JournalRecord> PlayerChanges(const std::string& before,
                                           const std::string& after,
                                           std::size_t firstIndex) const;
  // The player file `path` was written in place: the file the writes went
  // into is named, with its size and names as the writes left it, as a
  // replacement names the file it left; recorded once the next flush has
  // made the writes durable, so a cut never shows a size the file lost.
  IoStatus NotePlayerFileWritten(const std::string& path);
  // The player file's temporary `temporary` holds what it will be: its
  // records go to the journal now, for the flush before its rename.
  IoStatus AnnouncePlayerFile(const std::string& temporary);

 private:
  IoStatus Begin();
  IoStatus WriteDeferred();
  IoStatus RecordWhatTheFlushMade();
  IoStatus NotePlayerFile(File& file);
  IoStatus RenameThenProve(const std::string& from, const std::string& to);
  IoStatus NotePlayerFileLeft(const IoStatus& renamed, const std::string& to,
                              const std::string& bytes);

  JournalWriter writer_;
  std::optional<std::uint32_t> user_;
  NightRecord header_;
  std::string playerFile_;
  std::optional<IoStatus> failed_;
  bool synced_ = false;
  bool modeSet_ = false;
  std::map<std::string, std::string> links_;  // a link's target -> the link
  std::map<std::pair<std::string, Planned>, int> planned_;
  std::vector<JournalRecord> deferred_;
  // The player file's replacement whose records are journaled: what it
  // replaces and what it holds.
  std::optional<std::pair<FileSum, FileSum>> announced_;
  // Renames made, each with its directory, not yet flushed.
  std::vector<std::pair<std::string, std::string>> unproven_;
  // Records of writes not yet flushed, each with its path.
  std::vector<std::pair<JournalRecord, std::string>> afterTheFlush_;
};

// A checksum of what tells one player's record from another's and neither
// the night nor the game's play changes: the name and the second name,
// each with the bytes behind its length (the night renames only a holding
// record, before its sum is taken).
std::uint32_t OwnBytesSumOf(const PlayerRecord& record);

struct RunEnd;
// What closes a night's block: how it ended, what it fined and paid.
EndRecord EndRecordOf(const RunEnd& end);

// True when the journal's last night of `day` that wrote the game's files
// was taken back whole: --force may play the day again.
bool DayWasUndone(FileSystem& files, const CalendarDate& day);

}  // namespace brackwen
