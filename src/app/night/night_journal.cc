#include "app/night/night_journal.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "app/common/run_end.h"
#include "app/guard/daily_guard.h"
#include "app/night/night_game.h"
#include "app/night/plan_records.h"
#include "app/night/watched_file.h"
#include "platform/dos_names.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"
#include "roster/player_record.h"
#include "roster/record_layout.h"
#include "roster/roster.h"

namespace brackwen {
namespace {

IoStatus JournalFailure(const IoStatus& status) {
  if (status.ok()) return status;
  return IoStatus::Error(status.dosError,
                         "the journal " + std::string(kJournalFileName) +
                             " cannot be written (" + status.detail + ")");
}

// A file's bytes, none when it is missing; a failure is the step's.
IoStatus ReadWhole(FileSystem& files, const std::string& path,
                   std::optional<std::string>* bytes) {
  bytes->reset();
  if (files.Stat(path) == EntryKind::kMissing) return IoStatus::Ok();
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return status;
  std::string read;
  status = ReadToEnd(*file, &read);
  const IoStatus closed = file->Close();
  if (!status.ok()) return status;
  if (!closed.ok()) return closed;
  *bytes = std::move(read);
  return IoStatus::Ok();
}

std::string RecordBytes(const PlayerRecord& record) {
  const auto& bytes = record.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

FileSum SumOf(const std::optional<std::string>& bytes) {
  return bytes ? SumOfBytes(*bytes) : FileSum{};
}

}  // namespace

std::uint32_t OwnBytesSumOf(const PlayerRecord& record) {
  constexpr std::size_t kEnd = record_layout::kAltName + record_layout::kAltNameSize + 1;
  static_assert(record_layout::kName == 0 && record_layout::kAltName == record_layout::kNameSize + 1);
  return Crc32(std::string_view(reinterpret_cast<const char*>(record.bytes().data()), kEnd));
}

EndRecord EndRecordOf(const RunEnd& end) {
  const NightTotals totals = TotalsOf(end.events);
  return EndRecord{RunEndName(end.kind), end.exitCode, end.events.visit, totals.fines,
                   totals.compensation};
}

// Both names are in lower case already.
const NightFileNames kNightFileNames{kPlayerFileName, kStampFileName};

bool JournalRecorder::IsPlayerFile(const std::string& path) const {
  NightFileNames names = kNightFileNames;
  names.playerPath = playerFile_;
  return IsPlayerPath(path, names);
}

bool DayWasUndone(FileSystem& files, const CalendarDate& day) {
  return DayWasUndone(files, DateText(day), kNightFileNames);
}

JournalRecorder::JournalRecorder(FileSystem& target, const CalendarDate& day,
                                 std::int64_t at, std::optional<std::uint32_t> seed,
                                 std::vector<std::string> args, std::optional<std::uint32_t> user)
    : FileSystemWrapper(target),
      writer_(target),
      user_(user),
      header_{0, DateText(day), at, seed, std::move(args)} {}

JournalRecorder::~JournalRecorder() = default;

IoStatus JournalRecorder::Begin() {
  if (failed_) return *failed_;
  if (writer_.open()) return IoStatus::Ok();
  const IoStatus opened = writer_.OpenNight(&header_, [](const JournalNight& night) {
    return WritesOf(night, kNightFileNames).any;
  }, user_);
  if (!opened.ok()) failed_ = JournalFailure(opened);
  return opened.ok() ? opened : *failed_;
}

IoStatus JournalRecorder::Record(const JournalRecord& record, const std::string& path) {
  return RecordAll({record}, path);
}

IoStatus JournalRecorder::RecordAll(const std::vector<JournalRecord>& records,
                                    const std::string& path) {
  if (records.empty()) return IoStatus::Ok();
  if (const IoStatus begun = Begin(); !begun.ok()) return begun;
  IoStatus status = IoStatus::Ok();
  if (deferred_.empty()) {
    status = writer_.AddAll(records);
  } else {
    std::vector<JournalRecord> all = std::exchange(deferred_, {});
    all.insert(all.end(), records.begin(), records.end());
    status = writer_.AddAll(all);
  }
  // Once, before the first write to a file of the game's, the journal is
  // made to survive a power cut; the night's own stamp needs no such care.
  const std::string base = AsciiLower(BaseNameOf(path));
  const bool stamp = base == kStampFileName || base == TemporaryNameOf(kStampFileName);
  if (status.ok() && !synced_ && !stamp) {
    status = writer_.Sync();
    synced_ = status.ok();
  }
  if (!status.ok()) failed_ = JournalFailure(status);
  return status.ok() ? status : *failed_;
}

std::string JournalRecorder::OriginalOf(const std::string& path) const {
  const auto link = links_.find(path);
  return link != links_.end() ? link->second : path;
}

std::vector<JournalRecord> JournalRecorder::PlayerChanges(const std::string& before,
                                                          const std::string& after,
                                                          std::size_t firstIndex) const {
  const std::vector<PlayerRecord> old = WholeRecords(before);
  const std::vector<PlayerRecord> now = WholeRecords(after);
  std::vector<JournalRecord> changes;
  for (std::size_t k = 0; k < now.size(); ++k) {
    const std::uint64_t index = firstIndex + k;
    if (k >= old.size()) {
      changes.push_back(
          HoldingCreatedRecord{index, Crc32(RecordBytes(now[k])), now[k].name()});
      continue;
    }
    if (old[k].name() != now[k].name()) {
      changes.push_back(HoldingRenamedRecord{index, old[k].name(), now[k].name()});
    }
    if (old[k].gold() != now[k].gold()) {
      const std::int64_t change =
          static_cast<std::int64_t>(now[k].gold()) - old[k].gold();
      changes.push_back(GoldRecord{index, change, now[k].name(), OwnBytesSumOf(now[k])});
    }
  }
  return changes;
}

IoStatus JournalRecorder::NotePlayerFile(File& file) {
  if (modeSet_ || !writer_.open()) return IoStatus::Ok();
  // It holds what the player file holds, and a root undo trusts it: its
  // user's alone, whatever the player file's mode.
  FileInfo info;
  IoStatus status = file.Info(&info);
  if (status.ok()) status = writer_.SetMode(kJournalMode);
  modeSet_ = status.ok();
  return status;
}

IoStatus JournalRecorder::Open(const std::string& path, OpenMode mode,
                               std::unique_ptr<File>* file) {
  IoStatus status = FileSystemWrapper::Open(path, mode, file);
  if (!status.ok()) return status;
  if (IsPlayerFile(OriginalOf(path))) {
    status = NotePlayerFile(**file);
    if (!status.ok()) {
      (*file)->Close();
      file->reset();
      return status;
    }
  }
  if (mode == OpenMode::kReadWrite && !IsTemporaryName(path)) {
    *file = WatchFile(std::move(*file), *this, path);
  }
  return status;
}

IoStatus JournalRecorder::Create(const std::string& path, std::unique_ptr<File>* file) {
  std::optional<std::string> before;
  if (const IoStatus read = ReadWhole(target(), path, &before); !read.ok()) return read;
  const ReplaceRecord record{OriginalOf(path), 0, Crc32(""), before, std::nullopt};
  if (const IoStatus noted = Record(record, path); !noted.ok()) return noted;
  IoStatus status = FileSystemWrapper::Create(path, file);
  if (status.ok()) status = Record(ReplacedRecord{OriginalOf(path)}, path);
  if (status.ok()) *file = WatchFile(std::move(*file), *this, path);
  return status;
}

IoStatus JournalRecorder::CreateNew(const std::string& path, std::uint32_t mode,
                                    std::unique_ptr<File>* file) {
  if (!TakePlanned(path, Planned::kCreate)) {
    if (const IoStatus noted = Record(CreateRecord{OriginalOf(path)}, path); !noted.ok()) {
      return noted;
    }
  }
  const IoStatus status = FileSystemWrapper::CreateNew(path, mode, file);
  if (!status.ok()) {
    Record(CreateFailedRecord{OriginalOf(path)}, path);
    return status;
  }
  *file = WatchFile(std::move(*file), *this, path);
  return status;
}

IoStatus JournalRecorder::CreateTemporary(const std::string& path, std::uint32_t mode,
                                          std::unique_ptr<File>* file) {
  if (const IoStatus begun = Begin(); !begun.ok()) return begun;
  const IoStatus status = FileSystemWrapper::CreateTemporary(path, mode, file);
  std::string target;
  if (status.ok() && IsTemporaryName(path, &target) && IsPlayerFile(OriginalOf(target))) {
    *file = WatchPlayerTemporary(std::move(*file), *this, path);
  }
  return status;
}

IoStatus JournalRecorder::AnnouncePlayerFile(const std::string& temporary) {
  std::string to;
  IsTemporaryName(temporary, &to);
  std::optional<std::string> before;
  std::optional<std::string> after;
  if (const IoStatus read = ReadWhole(target(), to, &before); !read.ok()) return read;
  if (const IoStatus read = ReadWhole(target(), temporary, &after); !read.ok()) return read;
  if (!after) return IoStatus::Ok();
  std::vector<JournalRecord> records = PlayerChanges(before.value_or(""), *after, 1);
  // What it replaces: a file still so was never reached.
  records.push_back(
      ReplaceRecord{OriginalOf(to), after->size(), Crc32(*after), std::nullopt, SumOf(before)});
  if (const IoStatus noted = RecordAll(records, to); !noted.ok()) return noted;
  announced_ = std::make_pair(SumOf(before), SumOf(after));
  return IoStatus::Ok();
}

IoStatus JournalRecorder::Delete(const std::string& path) {
  if (IsTemporaryName(path)) return FileSystemWrapper::Delete(path);
  if (const IoStatus noted = Record(DeleteRecord{OriginalOf(path)}, path); !noted.ok()) {
    return noted;
  }
  const IoStatus status = FileSystemWrapper::Delete(path);
  if (status.ok()) return Record(DeletedRecord{OriginalOf(path)}, path);
  return status;
}

IoStatus JournalRecorder::Rename(const std::string& from, const std::string& to) {
  std::string replaced;
  const bool replacement = IsTemporaryName(from, &replaced) && replaced == to;
  if (!replacement) return FileSystemWrapper::Rename(from, to);
  const std::string original = OriginalOf(to);
  if (TakePlanned(to, Planned::kReplace)) return RenameThenProve(from, to);
  std::optional<std::string> before;
  std::optional<std::string> after;
  if (const IoStatus read = ReadWhole(target(), to, &before); !read.ok()) return read;
  if (const IoStatus read = ReadWhole(target(), from, &after); !read.ok()) return read;
  if (!after) return FileSystemWrapper::Rename(from, to);
  // Journaled with the temporary, and flushed since: the rename adds only
  // where it went.
  if (IsPlayerFile(original) && announced_ == std::make_pair(SumOf(before), SumOf(after))) {
    return NotePlayerFileLeft(RenameThenProve(from, to), to, *after);
  }
  ReplaceRecord record{original, after->size(), Crc32(*after), std::nullopt, std::nullopt};
  if (IsPlayerFile(original)) {
    if (const IoStatus noted = RecordAll(PlayerChanges(before.value_or(""), *after, 1), to);
        !noted.ok()) {
      return noted;
    }
    // What it replaces: a file still so was never reached.
    record.from = before ? SumOfBytes(*before) : FileSum{};
  } else {
    record.before = before;
  }
  if (const IoStatus noted = Record(record, to); !noted.ok()) return noted;
  // The player file's change is known only now, from what the game left:
  // its records are made durable before the new file can be.
  if (IsPlayerFile(original)) {
    if (const IoStatus synced = writer_.Sync(); !synced.ok()) {
      failed_ = JournalFailure(synced);
      return *failed_;
    }
  }
  const IoStatus renamed = RenameThenProve(from, to);
  return IsPlayerFile(original) ? NotePlayerFileLeft(renamed, to, *after) : renamed;
}

// The player file the write-back left, and its names in order: an undo
// tells by them a file put there since (its own, or a copy), and records
// the game removed or moved.
IoStatus JournalRecorder::NotePlayerFileLeft(const IoStatus& renamed, const std::string& to,
                                             const std::string& bytes) {
  if (!renamed.ok()) return renamed;
  if (auto game = GameOf(target(), DirectoryOf(to), to)) {
    game->names = NamesSumOf(bytes);
    return Record(*game, to);
  }
  return renamed;
}

// What the player file is once the night's writes are in: which file, and
// (when it reads) its size and its names in order. The night's writes are
// done by now, so a file that cannot be read only says less.
IoStatus JournalRecorder::NotePlayerFileWritten(const std::string& path) {
  auto game = GameOf(target(), DirectoryOf(path), path);
  if (!game) return IoStatus::Ok();
  std::optional<std::string> bytes;
  if (ReadWhole(target(), path, &bytes).ok() && bytes) {
    game->size = bytes->size();
    game->names = NamesSumOf(*bytes);
  }
  RecordAfterTheFlush(*game, path);
  return IoStatus::Ok();
}

// A rename is on the disk only once its directory is: the journal says it
// was made only then, so a power cut before never shows a replacement the
// disk lost.
IoStatus JournalRecorder::RenameThenProve(const std::string& from, const std::string& to) {
  const IoStatus status = FileSystemWrapper::Rename(from, to);
  if (status.ok()) unproven_.emplace_back(DirectoryOf(to), to);
  return status;
}

IoStatus JournalRecorder::SyncDirectory(const std::string& dir) {
  const IoStatus status = FileSystemWrapper::SyncDirectory(dir);
  if (!status.ok()) return status;
  for (auto it = unproven_.begin(); it != unproven_.end();) {
    if (it->first != dir) {
      ++it;
      continue;
    }
    const IoStatus noted = Record(ReplacedRecord{OriginalOf(it->second)}, it->second);
    if (!noted.ok()) return noted;
    it = unproven_.erase(it);
  }
  return status;
}

// What was deferred is written before the flush, which takes it along.
IoStatus JournalRecorder::WriteDeferred() {
  if (deferred_.empty()) return IoStatus::Ok();
  if (failed_) return *failed_;
  const IoStatus status = writer_.AddAll(std::exchange(deferred_, {}));
  if (!status.ok()) failed_ = JournalFailure(status);
  return status.ok() ? status : *failed_;
}

// Every such flush names the program's directory, the journal's.
IoStatus JournalRecorder::SyncFileSystems(const std::vector<std::string>& paths) {
  if (const IoStatus written = WriteDeferred(); !written.ok()) return written;
  const IoStatus status = FileSystemWrapper::SyncFileSystems(paths);
  if (!status.ok()) return status;
  synced_ = synced_ || writer_.open();
  std::vector<std::pair<std::string, std::string>> proven;
  proven.swap(unproven_);
  for (const auto& [dir, path] : proven) {
    if (const IoStatus noted = Record(ReplacedRecord{OriginalOf(path)}, path); !noted.ok()) return noted;
  }
  return RecordWhatTheFlushMade();
}

// The proofs of the writes that a flush made durable.
IoStatus JournalRecorder::RecordWhatTheFlushMade() {
  for (const auto& [record, path] : std::exchange(afterTheFlush_, {})) {
    if (const IoStatus noted = Record(record, path); !noted.ok()) return noted;
  }
  return IoStatus::Ok();
}

IoStatus JournalRecorder::ResolveLink(const std::string& path, std::string* target) {
  const IoStatus status = FileSystemWrapper::ResolveLink(path, target);
  if (status.ok() && *target != path && links_.count(path) == 0) links_[*target] = path;
  return status;
}

bool JournalRecorder::TakePlanned(const std::string& path, Planned what) {
  const auto it = planned_.find({path, what});
  if (it == planned_.end() || it->second == 0) return false;
  --it->second;
  return true;
}

IoStatus JournalRecorder::RecordPlan(const std::vector<PlannedFile>& plan) {
  if (const IoStatus begun = Begin(); !begun.ok()) return begun;
  std::vector<JournalRecord> records;
  if (const auto directory = GameDirectoryOf(plan)) {
    if (const auto game = GameOf(target(), *directory)) records.push_back(*game);
  }
  for (const PlannedFile& file : plan) {
    const std::size_t first = records.size();
    if (const IoStatus read = PlanRecordsOf(target(), file, OriginalOf(file.path), &records);
        !read.ok()) {
      planned_.clear();
      return read;
    }
    for (std::size_t k = first; k < records.size(); ++k) {
      const JournalRecord& record = records[k];
      if (std::holds_alternative<AppendRecord>(record)) ++planned_[{file.path, Planned::kAppend}];
      if (std::holds_alternative<CutRecord>(record)) ++planned_[{file.path, Planned::kCut}];
      if (std::holds_alternative<CreateRecord>(record)) ++planned_[{file.path, Planned::kCreate}];
      if (std::holds_alternative<ReplaceRecord>(record)) ++planned_[{file.path, Planned::kReplace}];
    }
  }
  IoStatus status = writer_.AddAll(records);
  // Made durable by the night's flush before its first game write.
  if (!status.ok()) {
    planned_.clear();
    failed_ = JournalFailure(status);
    return *failed_;
  }
  return status;
}

IoStatus JournalRecorder::Finish(const EndRecord& end) {
  if (!writer_.open()) return failed_.value_or(IoStatus::Ok());
  // One flush makes the end durable with what was renamed since the last
  // one (the stamp's last mark). No record of their proof can follow the
  // end, and none is needed: the stamp's is not the game's, and an undo
  // goes by what a file holds. The close then needs no flush of its own
  // (a cut may keep the room behind the end, which the next run cuts).
  std::vector<std::string> dirs = {"."};
  for (const auto& pending : unproven_) dirs.push_back(pending.first.empty() ? "." : pending.first);
  unproven_.clear();
  IoStatus status = WriteDeferred();
  // Writes in place that no flush followed (it failed) go with the end.
  if (status.ok()) status = RecordWhatTheFlushMade();
  if (status.ok()) status = writer_.Add(end);
  if (status.ok()) status = FileSystemWrapper::SyncFileSystems(dirs);
  const IoStatus closed = writer_.Close(JournalWriter::Flush::kDone);
  return status.ok() ? closed : status;
}

}  // namespace brackwen
