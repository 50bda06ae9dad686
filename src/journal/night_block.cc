#include "journal/night_block.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "journal/journal_read.h"
#include "platform/dos_names.h"
#include "platform/run_error.h"

namespace brackwen {
namespace {

// Folds a block's records, one at a time, into what the night wrote.
class WritesReader {
 public:
  explicit WritesReader(const NightFileNames& names) : names_(names) {}

  NightWrites Take(const JournalNight& night) {
    for (const JournalRecord& record : night.records) {
      std::visit([this](const auto& r) { On(r); }, record);
    }
    return std::move(writes_);
  }

 private:
  bool Players(const std::string& path) const { return IsPlayerPath(path, names_); }
  TextFile& Text(const std::string& path) {
    if (writes_.texts.count(path) == 0) writes_.textOrder.push_back(path);
    return writes_.texts[path];
  }

  void On(const GameRecord& r) {
    if (!writes_.game) writes_.game = r;
    if (!r.players || writes_.players.empty()) return;
    writes_.players.back().left = r.players;
    writes_.players.back().names = r.names;
    writes_.players.back().leftSize = r.size;
  }
  void On(const GoldRecord& r) { pending_.gold.push_back(r); }
  void On(const HoldingRenamedRecord& r) { pending_.renamed.push_back(r); }
  void On(const HoldingCreatedRecord& r) { pending_.created.push_back(r); }
  void On(const PatchRecord& r) {
    if (!Players(r.path)) return;
    PlayerGroup& group = NextGroup(r.path);
    group.whole = false;
    group.at = r.at;
    group.length = r.length;
    group.crc = r.crc;
  }
  void On(const ReplaceRecord& r) {
    if (Players(r.path)) {
      PlayerGroup& group = NextGroup(r.path);
      group.length = r.afterSize;
      group.crc = r.afterCrc;
      group.from = r.from;
      group.before = r.before;
      return;
    }
    if (HasBaseName(r.path, names_.stamp)) return;
    writes_.any = true;
    if (writes_.replaced.count(r.path) == 0) {
      writes_.replacedOrder.push_back(r.path);
      writes_.replaced[r.path].before = r.before;
    }
    writes_.replaced[r.path].afterSums.insert(FileSum{true, r.afterSize, r.afterCrc});
  }
  void On(const ReplacedRecord& r) { Prove(r.path); }
  // The writes in place are made in the order they were recorded, all of
  // them ahead of the flush before the first: each "patched" proves the
  // first not yet proven.
  void On(const PatchedRecord& r) {
    if (!Players(r.path)) return;
    for (PlayerGroup& group : writes_.players) {
      if (!group.whole && !group.proven) {
        group.proven = true;
        return;
      }
    }
  }
  void On(const CreateRecord& r) {
    Text(r.path).created = true;
    writes_.any = true;
  }
  void On(const CreateFailedRecord& r) { Text(r.path).created = false; }
  void On(const CutRecord& r) {
    Text(r.path).cuts.push_back({r.at, r.removed});
    writes_.any = true;
  }
  void On(const AppendRecord& r) {
    Append append;
    append.expectedAt = r.at;
    append.length = r.length;
    append.crc = r.crc;
    Text(r.path).appends.push_back(append);
    writes_.any = true;
  }
  void On(const AppendedRecord& r) {
    TextFile& file = Text(r.path);
    if (file.appends.empty()) return;
    Append& last = file.appends.back();
    if (!last.at) last.at = r.at;
    last.written = r.length;
  }
  // The rest says nothing of what the night wrote.
  template <typename Other>
  void On(const Other&) {}

  PlayerGroup& NextGroup(const std::string& path) {
    writes_.players.push_back(std::exchange(pending_, PlayerGroup{}));
    writes_.playerPath = path;
    writes_.any = true;
    return writes_.players.back();
  }
  void Prove(const std::string& path) {
    if (Players(path) && !writes_.players.empty()) writes_.players.back().proven = true;
  }

  const NightFileNames& names_;
  NightWrites writes_;
  PlayerGroup pending_;
};

// A record that speaks of a write that may have reached a file of the
// game's: all but the block's frame, the undo's and the stamp's own. An
// intent counts as much as its completion: a power cut may lose the
// records behind the first flush, never those before it, and that flush
// comes before the first game write.
bool MayHaveWrittenGameFile(const JournalRecord& record, const NightFileNames& names) {
  switch (KindOf(record)) {
    case RecordKind::kFormat:
    case RecordKind::kNight:
    case RecordKind::kEnd:
    case RecordKind::kUndoBegin:
    case RecordKind::kUndoStep:
    case RecordKind::kUndoDone:
    case RecordKind::kUndoEnd:
    case RecordKind::kGame:
      return false;
    default:
      break;
  }
  return std::visit(
      [&](const auto& r) {
        if constexpr (requires { r.path; }) return !HasBaseName(r.path, names.stamp);
        return true;
      },
      record);
}

// What the block last made of the stamp, and under which name.
const ReplaceRecord* LastStampWrite(const JournalNight& night, const NightFileNames& names) {
  const ReplaceRecord* last = nullptr;
  for (const JournalRecord& record : night.records) {
    const auto* replace = std::get_if<ReplaceRecord>(&record);
    if (replace && HasBaseName(replace->path, names.stamp)) last = replace;
  }
  return last;
}

bool StampStandsAsWritten(FileSystem& files, const ReplaceRecord& write) {
  std::unique_ptr<File> file;
  if (!files.Open(write.path, OpenMode::kRead, &file).ok()) return false;
  std::string bytes;
  const bool read = ReadToEnd(*file, &bytes).ok();
  file->Close();
  return read && SumOfBytes(bytes) == FileSum{true, write.afterSize, write.afterCrc};
}

// A file's size and the bytes from `at` on (at most `most`), or nothing
// when it cannot be read; a large news file is never read whole.
struct Tail {
  std::uint64_t size = 0;
  std::string bytes;
};
std::optional<Tail> TailOf(FileSystem& files, const std::string& path, std::uint64_t at,
                           std::size_t most) {
  if (files.Stat(path) == EntryKind::kMissing) return std::nullopt;
  std::unique_ptr<File> file;
  if (!files.Open(path, OpenMode::kRead, &file).ok()) return std::nullopt;
  Tail tail;
  bool read = file->Size(&tail.size).ok();
  if (read && at < tail.size && most > 0) {
    tail.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, tail.size - at)));
    std::size_t got = 0;
    read = file->Seek(at).ok() && file->Read(tail.bytes.data(), tail.bytes.size(), &got).ok();
    tail.bytes.resize(got);
  }
  file->Close();
  if (!read) return std::nullopt;
  return tail;
}

// True when the disk shows that a planned write was not made: the file is
// still as the plan found it. Anything it cannot tell for sure says no.
bool ProvablyNotMade(FileSystem& files, const JournalRecord& record) {
  if (const auto* append = std::get_if<AppendRecord>(&record)) {
    // A mail file the plan makes is missing until it is made.
    if (files.Stat(append->path) == EntryKind::kMissing) return true;
    const std::optional<Tail> tail = TailOf(files, append->path, 0, 0);
    return tail && tail->size <= append->at;
  }
  if (const auto* cut = std::get_if<CutRecord>(&record)) {
    const std::optional<Tail> tail =
        TailOf(files, cut->path, cut->at, cut->removed.size() + 1);
    return tail && tail->size == cut->at + cut->removed.size() && tail->bytes == cut->removed;
  }
  if (const auto* create = std::get_if<CreateRecord>(&record)) {
    return files.Stat(create->path) == EntryKind::kMissing;
  }
  if (const auto* replace = std::get_if<ReplaceRecord>(&record)) {
    if (!replace->before) return files.Stat(replace->path) == EntryKind::kMissing;
    const std::optional<Tail> tail =
        TailOf(files, replace->path, 0, replace->before->size() + 1);
    return tail && tail->bytes == *replace->before;
  }
  return false;
}

// The night's writes come after the stamp says "writing"; what the block
// holds before that mark is the plan, journaled first. It was not begun
// when nothing stands after the mark and the disk shows every one of its
// writes unmade: a power cut may keep a later write and lose an earlier.
bool PlanNotBegun(FileSystem& files, const JournalNight& night, const ReplaceRecord* mark,
                  const NightFileNames& names) {
  bool afterMark = false;
  for (const JournalRecord& record : night.records) {
    if (const auto* replace = std::get_if<ReplaceRecord>(&record); replace == mark) {
      afterMark = true;
      continue;
    }
    if (!MayHaveWrittenGameFile(record, names)) continue;
    if (afterMark || !ProvablyNotMade(files, record)) return false;
  }
  return true;
}

}  // namespace

bool HasBaseName(const std::string& path, std::string_view lowerName) {
  return AsciiLower(BaseNameOf(path)) == lowerName;
}

bool IsPlayerPath(const std::string& path, const NightFileNames& names) {
  if (names.playerPath.empty()) return HasBaseName(path, names.playerFile);
  if (names.playerPath.size() < names.playerFile.size()) return false;
  const std::size_t nameAt = names.playerPath.size() - names.playerFile.size();
  return path.size() == names.playerPath.size() &&
         std::string_view(path).substr(0, nameAt) == names.playerPath.substr(0, nameAt) &&
         AsciiLower(path.substr(nameAt)) == names.playerFile;
}

NightWrites WritesOf(const JournalNight& night, const NightFileNames& names) {
  return WritesReader(names).Take(night);
}

UndoEnding UndoEndingOf(const JournalNight& night) {
  UndoEnding ending;
  for (const JournalRecord& record : night.records) {
    if (std::holds_alternative<UndoBeginRecord>(record)) ending.begun = true;
    if (const auto* end = std::get_if<UndoEndRecord>(&record)) {
      ending.ended = true;
      ending.complete = end->complete;
    }
  }
  return ending;
}

UndoProgress ProgressOf(const JournalNight& night) {
  UndoProgress progress;
  static_cast<UndoEnding&>(progress) = UndoEndingOf(night);
  for (const JournalRecord& record : night.records) {
    if (const auto* step = std::get_if<UndoStepRecord>(&record)) {
      // A step to where the file stands: the change was not made.
      if (step->from == step->to) {
        progress.changingFrom.erase(step->path);
        progress.changingTo.erase(step->path);
        continue;
      }
      progress.changingFrom[step->path] = step->from;
      progress.changingTo[step->path] = step->to;
    }
    if (const auto* done = std::get_if<UndoDoneRecord>(&record)) {
      progress.done.insert(done->path);
      if (done->as) progress.left[done->path] = *done->as;
    }
  }
  return progress;
}

const EndRecord* EndOf(const JournalNight& night) {
  const EndRecord* end = nullptr;
  for (const JournalRecord& record : night.records) {
    if (const auto* found = std::get_if<EndRecord>(&record)) end = found;
  }
  return end;
}

bool DayWasUndone(FileSystem& files, std::string_view day, const NightFileNames& names) {
  JournalContents journal;
  try {
    journal = ReadRecentNights(files);
  } catch (const RuntimeError&) {
    return false;
  }
  const std::vector<JournalNight>& nights = journal.nights;
  for (std::size_t k = nights.size(); k-- > 0;) {
    if (nights[k].header.day != day) continue;
    if (!WritesOf(nights[k], names).any) continue;
    const UndoProgress progress = ProgressOf(nights[k]);
    return progress.ended && progress.complete;
  }
  return false;
}

bool NightWroteNothing(FileSystem& files, const JournalNight& night,
                       const NightFileNames& names) {
  const ReplaceRecord* mark = LastStampWrite(night, names);
  return mark && PlanNotBegun(files, night, mark, names);
}

bool DayWroteNothing(FileSystem& files, std::string_view day, const NightFileNames& names) {
  JournalContents journal;
  try {
    journal = ReadRecentNights(files);
  } catch (const RuntimeError&) {
    return false;
  }
  if (!journal.damaged.empty()) return false;
  for (std::size_t k = journal.nights.size(); k-- > 0;) {
    const JournalNight& night = journal.nights[k];
    if (night.header.day != day) continue;
    const ReplaceRecord* stamp = LastStampWrite(night, names);
    if (!stamp || !StampStandsAsWritten(files, *stamp)) return false;
    return NightWroteNothing(files, night, names);
  }
  return false;
}

}  // namespace brackwen
