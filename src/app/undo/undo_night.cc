#include "app/undo/undo_night.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/common/console_text.h"
#include "app/guard/daily_guard.h"
#include "app/guard/night_identity.h"
#include "app/night/journal_blocks.h"
#include "app/night/night_journal.h"
#include "app/guard/night_lock.h"
#include "app/night/run_night.h"
#include "base/exact_math.h"
#include "platform/dos_names.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"
#include "roster/player_record.h"
#include "roster/record_layout.h"
#include "roster/roster.h"
#include "settings/settings.h"

namespace brackwen {
namespace {

// The replacement's steps count up from kUndoReplaceSite (to + 6).
constexpr Site kUndoReplaceSite{segment::kApp, 0x0410};
constexpr Site kUndoFileSite{segment::kApp, 0x0420};
constexpr Site kUndoJournalSite{segment::kApp, 0x0421};
// A file the game keeps changing is left after this many tries.
constexpr int kMostTries = 3;
// How far behind the size it saw an append is looked for, when a kill
// left no record of where it went.
constexpr std::uint64_t kSearchReach = 1 << 20;



// A file as the undo found it, judged by what it opened.
struct FileState {
  bool exists = false;
  std::string bytes;
  FileInfo info;
};

FileState ReadState(FileSystem& files, const std::string& path) {
  FileState state;
  if (files.Stat(path) == EntryKind::kMissing) return state;
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kUndoFileSite, "cannot open", path);
  IoStatus status = file->Info(&state.info);
  if (status.ok() && state.info.kind != EntryKind::kFile) {
    file->Close();
    throw RuntimeError(dos_error::kAccessDenied, kUndoFileSite,
                       "cannot take back " + path + ": not a regular file");
  }
  if (status.ok()) status = ReadToEnd(*file, &state.bytes);
  const IoStatus closed = file->Close();
  CheckAt(status, kUndoFileSite, "cannot read", path);
  CheckAt(closed, kUndoFileSite, "cannot close", path);
  state.exists = true;
  return state;
}

std::string SumOf(bool exists, const std::string& bytes) {
  return exists ? std::to_string(bytes.size()) + ":" + HexOf(Crc32(bytes)) : "missing";
}
std::string SumOf(const FileState& state) { return SumOf(state.exists, state.bytes); }

// Whether the file is still as `state` saw it: size and time, again.
bool Unchanged(FileSystem& files, const std::string& path, const FileState& state) {
  if (files.Stat(path) == EntryKind::kMissing) return !state.exists;
  std::unique_ptr<File> file;
  if (!files.Open(path, OpenMode::kRead, &file).ok()) return false;
  FileInfo now;
  const bool same = file->Info(&now).ok() && now.kind == EntryKind::kFile &&
                    now.size == state.info.size && now.modified == state.info.modified;
  file->Close();
  return same;
}

// How the game's number in marrage.dat reads: its low 8 bits.
std::optional<std::uint8_t> MarriageNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::size_t at = text->find_first_of("+-0123456789");
  if (at == std::string::npos) return 0;
  bool negative = false;
  if ((*text)[at] == '-' || (*text)[at] == '+') negative = (*text)[at++] == '-';
  std::uint32_t value = 0;
  while (at < text->size() && (*text)[at] >= '0' && (*text)[at] <= '9') {
    value = value * 10 + static_cast<std::uint32_t>((*text)[at++] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::uint8_t>(value & 0xFF);
}


class Undo {
 public:
  Undo(Platform& platform, FileSystem& files, std::vector<JournalNight> nights,
       std::size_t which, bool preview)
      : platform_(platform),
        files_(files),
        nights_(std::move(nights)),
        night_(nights_[which]),
        preview_(preview),
        writes_(WritesOf(night_)),
        progress_(ProgressOf(night_)),
        writer_(platform.files) {}

  // Returns the exit code; the console has the story.
  int Run() {
    const JournalRecord& header = night_.records.front();
    Say(std::string(preview_ ? "Would take back" : "Taking back") + " the night of " +
        DayText(WordAfter(header, "day")) + " (night " + std::to_string(night_.id) +
        ", started " + UtcText(static_cast<std::int64_t>(Number(WordAfter(header, "at")))) +
        ", seed " + WordAfter(header, "seed") + ")" +
        (progress_.begun ? ", finishing the undo that was stopped" : "") + ":");
    if (!preview_) BeginJournal();
    UndoRoswen();
    UndoPlayers();
    for (const std::string& path : writes_.textOrder) UndoText(path);
    Say("  " + std::string(kStampFileName) +
        ": left alone; brackwen --force plays the day again");
    const bool partial = !left_.empty();
    if (partial) {
      Say(std::string(preview_ ? "Would leave" : "Left") +
          " as it is (it cannot be taken back safely):");
      for (const std::string& line : left_) Say("  " + line);
    }
    if (!preview_) {
      Journal({"undo", Id(), "end", partial ? "partial" : "complete"});
      CheckAt(writer_.Close(), kUndoJournalSite, "cannot close", kJournalFileName);
    }
    if (partial) Say(preview_ ? "The undo would be partial." : "The undo was partial.");
    return partial ? kPartialUndoExitCode : 0;
  }

 private:
  static std::string DayText(const std::string& day) {
    if (day.size() != 8) return day;
    return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
  }
  std::string Id() const { return std::to_string(night_.id); }
  void Say(const std::string& line) { platform_.console.Write(line + "\n"); }
  void Did(const std::string& path, const std::string& would, const std::string& did) {
    Say("  " + LogText(path) + ": " + (preview_ ? would : did));
  }
  void Leave(const std::string& line) { left_.push_back(line); }

  void BeginJournal() {
    CheckAt(writer_.Open(nights_), kUndoJournalSite, "cannot write", kJournalFileName);
    if (!progress_.begun) {
      Journal({"undo", Id(), "begin", "at", std::to_string(platform_.process.Now())});
    }
  }
  void Journal(const JournalRecord& record) {
    CheckAt(writer_.Add(record), kUndoJournalSite, "cannot write", kJournalFileName);
  }
  // Before a file changes: where it stands and where it goes, on the disk.
  void StepJournal(const std::string& path, const std::string& from, const std::string& to) {
    Journal({"undo", Id(), "step", path, "from", from, "to", to});
    CheckAt(writer_.Sync(), kUndoJournalSite, "cannot flush", kJournalFileName);
  }
  void DoneJournal(const std::string& path) { Journal({"undo", Id(), "done", path}); }

  // A file this undo has finished, or one a stopped undo left where it aimed.
  bool AlreadyDone(const std::string& path, const FileState& state) {
    if (progress_.done.count(path) != 0) return true;
    const auto to = progress_.changingTo.find(path);
    if (to != progress_.changingTo.end() && to->second == SumOf(state)) {
      if (!preview_) DoneJournal(path);
      return true;
    }
    return false;
  }

  // Replaces `path` by `bytes` unless it changed since `state`: false then.
  bool ReplaceChecked(const std::string& path, const FileState& state, const std::string& bytes) {
    const std::string target = ReplacedPath(files_, path, kUndoReplaceSite);
    const std::optional<FileInfo> old = InspectReplaced(files_, target, kUndoReplaceSite);
    std::unique_ptr<File> temp =
        CreateTemporaryFor(files_, target, old, NewFileLike{}, kUndoReplaceSite, &notes_);
    const IoStatus written = temp->Write(bytes);
    if (!written.ok()) {
      AbandonTemporary(files_, std::move(temp), target);
      throw ErrorAt(written, kUndoReplaceSite, "cannot write", TemporaryNameOf(target));
    }
    // The game may have written meanwhile: size and time once more, just
    // before the rename.
    if (!Unchanged(files_, target, state)) {
      AbandonTemporary(files_, std::move(temp), target);
      return false;
    }
    CommitTemporary(files_, std::move(temp), target, kUndoReplaceSite);
    return true;
  }

  bool CutChecked(const std::string& path, const FileState& state, std::uint64_t size) {
    std::unique_ptr<File> file;
    CheckAt(files_.Open(path, OpenMode::kReadWrite, &file), kUndoFileSite, "cannot open", path);
    FileInfo now;
    IoStatus status = file->Info(&now);
    const bool same = status.ok() && now.size == state.info.size &&
                      now.modified == state.info.modified;
    if (same) status = file->Truncate(size);
    if (same && status.ok()) status = file->Sync();
    const IoStatus closed = file->Close();
    CheckAt(status, kUndoFileSite, "cannot cut", path);
    CheckAt(closed, kUndoFileSite, "cannot close", path);
    return same;
  }

  bool DeleteChecked(const std::string& path, const FileState& state) {
    if (!Unchanged(files_, path, state)) return false;
    CheckAt(files_.Delete(path), kUndoFileSite, "cannot remove", path);
    return true;
  }

  // Sets `path` to `bytes` (none: removes it): by a cut when the bytes are
  // its start, else by a checked replacement. False when the game changed
  // the file meanwhile.
  bool Apply(const std::string& path, const FileState& state,
             const std::optional<std::string>& bytes) {
    StepJournal(path, SumOf(state), bytes ? SumOf(true, *bytes) : "missing");
    bool applied = false;
    if (!bytes) {
      applied = DeleteChecked(path, state);
    } else if (!state.exists) {
      ReplaceFile(files_, path, *bytes, NewFileLike{}, kUndoReplaceSite, &notes_);
      applied = true;
    } else if (bytes->size() <= state.bytes.size() &&
               state.bytes.compare(0, bytes->size(), *bytes) == 0) {
      applied = CutChecked(path, state, bytes->size());
    } else {
      applied = ReplaceChecked(path, state, *bytes);
    }
    if (applied) DoneJournal(path);
    return applied;
  }

  // The journal may be writable by the game's group: an undo touches only
  // the files a night writes.
  bool NightFile(const std::string& path) {
    // Found under any letter case, as the night finds them.
    if (AsciiLower(path) == "marry.dat") return true;
    if (path.size() <= gameDir_.size() ||
        AsciiLower(path.substr(0, gameDir_.size())) != AsciiLower(gameDir_)) {
      return false;
    }
    const std::string name = AsciiLower(path.substr(gameDir_.size()));
    if (name == "player.dat" || name == "lognow.txt" || name == "marrage.dat") return true;
    if (name.size() < 9 || name.rfind("mail", 0) != 0 ||
        name.compare(name.size() - 4, 4, ".dat") != 0) {
      return false;
    }
    const std::string number = name.substr(4, name.size() - 8);
    return number.size() <= 3 &&
           number.find_first_not_of("0123456789") == std::string::npos;
  }
  bool RefuseStranger(const std::string& path) {
    if (NightFile(path)) return false;
    Leave(LogText(path) + ": not one of the files a night writes; left as it is");
    return true;
  }

  // --- marry.dat and marrage.dat: both or neither ---
  void UndoRoswen() {
    std::vector<std::string> order;
    for (const std::string& path : writes_.replacedOrder) {
      if (!RefuseStranger(path)) order.push_back(path);
    }
    if (order.empty()) return;
    std::vector<std::pair<std::string, FileState>> toRestore;
    std::vector<std::string> changed;
    for (const std::string& path : order) {
      const Replaced& replaced = writes_.replaced.at(path);
      const FileState state = ReadState(files_, path);
      const bool asBefore = replaced.before ? state.exists && state.bytes == *replaced.before
                                            : !state.exists;
      if (asBefore || AlreadyDone(path, state)) continue;
      if (state.exists && replaced.afterSums.count(SumOf(state)) != 0) {
        toRestore.emplace_back(path, state);
      } else {
        changed.push_back(path);
      }
    }
    std::string names;
    for (const std::string& path : order) {
      names += (names.empty() ? "" : " and ") + LogText(path);
    }
    if (!changed.empty()) {
      std::string which;
      for (const std::string& path : changed) which += (which.empty() ? "" : ", ") + LogText(path);
      Leave(names + ": " + which + " changed since the night; both are left as they are");
      return;
    }
    for (auto& [path, state] : toRestore) {
      const Replaced& replaced = writes_.replaced.at(path);
      if (!preview_ && !Apply(path, state, replaced.before)) {
        Leave(LogText(path) + ": changed while the undo ran; left as it is");
        continue;
      }
      Did(path,
          replaced.before ? "would get back the bytes it had before the night"
                          : "would be removed: the night made it",
          replaced.before ? "back as it was before the night" : "removed: the night made it");
    }
    if (toRestore.empty()) Say("  " + names + ": already as before the night");
  }

  // What marrage.dat says once Roswen's files are back.
  std::optional<std::uint8_t> MarriageAfterUndo() {
    for (const std::string& path : writes_.replacedOrder) {
      if (AsciiLower(BaseNameOf(path)) == "marrage.dat" && preview_) {
        return MarriageNumber(writes_.replaced.at(path).before);
      }
    }
    const std::string path = gameDir_ + "marrage.dat";
    const FileState state = ReadState(files_, path);
    return state.exists ? MarriageNumber(state.bytes) : std::nullopt;
  }

  // --- player.dat: gold back record by record, on the records as they are ---
  void UndoPlayers() {
    if (writes_.players.empty()) return;
    const std::string& path = writes_.playerPath;
    if (RefuseStranger(path)) return;
    const FileState state = ReadState(files_, path);
    if (AlreadyDone(path, state)) {
      Say("  " + LogText(path) + ": already taken back");
      return;
    }
    const auto from = progress_.changingFrom.find(path);
    if (from != progress_.changingFrom.end() && from->second != SumOf(state)) {
      // A stopped undo may have replaced it, and the game written since.
      Leave(LogText(path) + ": the stopped undo may have changed it already; its gold is left "
            "as it is (compare it with a backup)");
      return;
    }
    if (!state.exists || state.bytes.size() % record_layout::kRecordSize != 0) {
      Leave(LogText(path) + ": " + (state.exists ? "no longer whole records" : "gone") +
            "; the night's gold changes stay");
      return;
    }
    std::vector<PlayerRecord> records = WholeRecords(state.bytes);
    std::size_t given = 0;
    std::vector<JournalRecord> created;
    for (const PlayerGroup& group : writes_.players) {
      bool proven = group.proven;
      if (!proven && group.whole) {
        proven = SumOf(state) == std::to_string(group.length) + ":" + group.sum;
      } else if (!proven && group.at + group.length <= state.bytes.size()) {
        proven = HexOf(Crc32(std::string_view(state.bytes).substr(group.at, group.length))) ==
                 group.sum;
      }
      if (!proven && !group.from.empty() && group.from == SumOf(state)) {
        // Still the file the write-back would have replaced: it never did.
        continue;
      }
      if (!proven) {
        if (!group.changes.empty()) {
          Leave(LogText(path) + ": the journal does not show that the night's write-back "
                "reached it; its gold changes are left as they are");
        }
        continue;
      }
      // Gold first: its record names the entry as the night left it, and a
      // renamed holding record gets its old name back after.
      std::vector<JournalRecord> ordered;
      for (const JournalRecord& change : group.changes) {
        if (change[0] == "gold") ordered.push_back(change);
      }
      for (const JournalRecord& change : group.changes) {
        if (change[0] != "gold") ordered.push_back(change);
      }
      for (const JournalRecord& change : ordered) {
        const std::size_t index = static_cast<std::size_t>(Number(change[1]));
        PlayerRecord* record = index >= 1 && index <= records.size() ? &records[index - 1] : nullptr;
        if (change[0] == "gold") {
          const std::string name = WordAfter(change, "name");
          const std::int64_t delta = std::strtoll(change[2].c_str(), nullptr, 10);
          if (!record || record->name() != name) {
            Leave(LogText(path) + ": entry " + std::to_string(index) + " " + QuotedLogText(name) +
                  " is gone or renamed; its gold change of " + std::to_string(delta) + " stays");
            continue;
          }
          record->SetGold(ClampToInt32(static_cast<Wide>(record->gold()) - delta));
          ++given;
        } else if (change[0] == "holding-renamed") {
          const std::string was = WordAfter(change, "from");
          const std::string now = WordAfter(change, "to");
          if (!record || record->name() != now) {
            Leave(LogText(path) + ": entry " + std::to_string(index) + " is no longer " +
                  QuotedLogText(now) + "; it keeps that name instead of " + QuotedLogText(was));
            continue;
          }
          record->SetName(was);
          renamed_ = true;
        } else if (change[0] == "holding-created") {
          created.push_back(change);
        }
      }
    }
    bool removed = false;
    for (const JournalRecord& change : created) {
      const std::size_t index = static_cast<std::size_t>(Number(change[1]));
      const std::optional<std::uint8_t> marriage = MarriageAfterUndo();
      std::string why;
      if (index != records.size()) {
        why = "it is no longer the last record";
      } else {
        const PlayerRecord& last = records.back();
        const auto& b = last.bytes();
        const std::string bytes(reinterpret_cast<const char*>(b.data()), b.size());
        if (HexOf(Crc32(bytes)) != WordAfter(change, "sum")) {
          why = "it changed since the night";
        } else if (marriage && *marriage == static_cast<std::uint8_t>(index - 1)) {
          why = "marrage.dat names it";
        }
      }
      if (!why.empty()) {
        Leave(LogText(path) + ": the holding record made that night (entry " +
              std::to_string(index) + ") stays: " + why);
        continue;
      }
      records.pop_back();
      removed = true;
    }
    std::string bytes;
    for (const PlayerRecord& record : records) {
      const auto& b = record.bytes();
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    if (bytes == state.bytes) {
      Say("  " + LogText(path) + ": nothing of the night's to take back");
      return;
    }
    if (!preview_ && !Apply(path, state, bytes)) {
      Leave(LogText(path) + ": changed while the undo ran; left as it is (run --undo again)");
      return;
    }
    std::string what = "gold " + std::string(preview_ ? "would go" : "given") + " back to " +
                       std::to_string(given) + (given == 1 ? " entry" : " entries");
    if (renamed_) what += "; the holding record's old name back";
    if (removed) what += "; the holding record made that night removed";
    Say("  " + LogText(path) + ": " + what);
  }

  // --- news and mail: the night's bytes out where they still stand ---
  void UndoText(const std::string& path) {
    const TextFile& text = writes_.texts.at(path);
    if (!text.created && text.cuts.empty() && text.appends.empty()) return;
    if (RefuseStranger(path)) return;
    const EntryKind kind = files_.Stat(path);
    if (kind == EntryKind::kDirectory || kind == EntryKind::kOther) {
      Leave(LogText(path) + ": not a regular file now; left as it is");
      return;
    }
    for (int attempt = 0; attempt < kMostTries; ++attempt) {
      const FileState state = ReadState(files_, path);
      if (AlreadyDone(path, state)) {
        Say("  " + LogText(path) + ": already taken back");
        return;
      }
      if (!state.exists) {
        if (IsMailPath(path)) {
          Say("  " + LogText(path) + ": already read (the game consumed or moved it)");
        } else {
          Leave(LogText(path) + ": gone; the night's lines went with it");
        }
        return;
      }
      std::string bytes = state.bytes;
      std::uint64_t removedBytes = 0;
      bool missing = false;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
      for (const Append& append : text.appends) {
        if (append.at && append.written == 0) continue;
        if (append.at && append.written < append.length) {
          Leave(LogText(path) + ": " + std::to_string(append.written) +
                " bytes of an append that failed stay at byte " + std::to_string(*append.at));
          continue;
        }
        const std::optional<std::uint64_t> at = Find(state.bytes, append);
        if (!at && !append.at) {
          // Killed between its record and its write: it never was.
          continue;
        }
        if (!at) {
          missing = true;
          continue;
        }
        regions.emplace_back(*at, append.length);
      }
      std::sort(regions.rbegin(), regions.rend());
      for (const auto& [at, length] : regions) {
        bytes.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
        removedBytes += length;
      }
      std::string markNote;
      for (auto cut = text.cuts.rbegin(); cut != text.cuts.rend(); ++cut) {
        if (bytes.size() == cut->at) {
          bytes += cut->removed;
        } else {
          markNote = "; the end-of-file mark the night cut stays out: lines follow it";
        }
      }
      if (missing) {
        if (IsMailPath(path)) {
          Say("  " + LogText(path) + ": part of the night's mail is already read "
              "(the game consumed or moved it)");
        } else {
          Leave(LogText(path) + ": lines of the night's are no longer as it wrote them; "
                "they are left");
        }
      }
      const bool remove = text.created && bytes.empty();
      if (!remove && bytes == state.bytes) {
        if (!missing) Say("  " + LogText(path) + ": nothing of the night's left in it");
        return;
      }
      if (!preview_ && !Apply(path, state, remove ? std::nullopt : std::optional(bytes))) {
        continue;  // the game wrote meanwhile: once more, on what it wrote
      }
      const std::string count = std::to_string(removedBytes) + " bytes";
      if (remove) {
        Did(path, "the night made it and it holds nothing else: would be removed",
            "the night made it and it held nothing else: removed");
      } else {
        Did(path, "would lose the night's " + count + markNote,
            "the night's " + count + " taken out" + markNote);
      }
      return;
    }
    Leave(LogText(path) + ": the game kept changing it; left as it is");
  }

  // Where the night's append stands in `bytes`, if it still does.
  static std::optional<std::uint64_t> Find(const std::string& bytes, const Append& append) {
    auto matches = [&](std::uint64_t at) {
      return at + append.length <= bytes.size() &&
             HexOf(Crc32(std::string_view(bytes).substr(at, append.length))) == append.sum;
    };
    if (append.at) {
      if (matches(*append.at)) return append.at;
      return std::nullopt;
    }
    const std::uint64_t last = std::min<std::uint64_t>(bytes.size(), append.expectedAt + kSearchReach);
    for (std::uint64_t at = append.expectedAt; at <= last; ++at) {
      if (matches(at)) return at;
    }
    return std::nullopt;
  }

 public:
  void SetGameDir(const std::string& gameDir) { gameDir_ = gameDir; }
  std::vector<std::string>& notes() { return notes_; }

 private:
  Platform& platform_;
  FileSystem& files_;
  std::vector<JournalNight> nights_;
  JournalNight& night_;
  bool preview_;
  NightWrites writes_;
  UndoProgress progress_;
  JournalWriter writer_;
  std::string gameDir_;
  std::vector<std::string> left_;
  std::vector<std::string> notes_;
  bool renamed_ = false;
};

// The night to take back: one whose undo was stopped first, else the last
// that wrote the game's files and was not taken back.
std::optional<std::size_t> NightToUndo(const std::vector<JournalNight>& nights) {
  for (std::size_t k = nights.size(); k-- > 0;) {
    const UndoProgress progress = ProgressOf(nights[k]);
    if (progress.begun && !progress.ended) return k;
  }
  for (std::size_t k = nights.size(); k-- > 0;) {
    if (ProgressOf(nights[k]).ended) continue;
    if (WritesOf(nights[k]).any) return k;
  }
  return std::nullopt;
}

int EndWithError(Console& console, const RuntimeError& error) {
  RunEnd end;
  end.kind = RunEndKind::kRuntimeError;
  end.exitCode = error.code();
  end.error = error;
  ReportRunEnd(console, end);
  return end.exitCode;
}

int Refused(Console& console, const LockRefusal& refusal) {
  RunEnd end;
  end.kind = refusal.stuck ? RunEndKind::kStuckNight : RunEndKind::kBusy;
  end.exitCode = refusal.stuck ? kStuckNightExitCode : 0;
  end.explanation = refusal.detail;
  ReportRunEnd(console, end);
  return end.exitCode;
}

bool AnyOnline(FileSystem& files, const std::string& path) {
  const FileState state = ReadState(files, path);
  for (const PlayerRecord& record : WholeRecords(state.bytes)) {
    if (record.onlineFlag() != 0) return true;
  }
  return false;
}

}  // namespace

int RunUndo(Platform& platform, bool preview) {
  DosNameFileSystem files(platform.files);
  Platform undo{files, platform.console, platform.clock, platform.process};
  NightLock locks(undo);
  try {
    if (!preview) {
      if (const auto busy = locks.TakeProgramLock()) return Refused(platform.console, *busy);
    }
    std::vector<JournalNight> nights = ReadJournal(files);
    const std::optional<std::size_t> which = NightToUndo(nights);
    if (!which) {
      platform.console.Write("No night to take back: the journal " +
                             std::string(kJournalFileName) +
                             " holds none that wrote the game's files and was not taken back.\n");
      return 0;
    }
    const SettingsReport settings = LoadSettingsWithReport(files);
    if (settings.error) throw *settings.error;
    const std::string gameDir = settings.settings.gameDir;
    const std::string gameDirectory = GameDirectoryOf(gameDir);
    if (!preview) {
      if (const auto refused = CheckRootOverGameDirectory(undo, gameDirectory)) {
        RunEnd end;
        end.kind = RunEndKind::kRefusedAsRoot;
        end.exitCode = kRefusedAsRootExitCode;
        end.explanation = refused->detail;
        ReportRunEnd(platform.console, end);
        return end.exitCode;
      }
      if (const auto busy = locks.TakeGameLock(gameDirectory)) {
        return Refused(platform.console, *busy);
      }
    }
    // The game would go on writing what the undo takes back.
    if (AnyOnline(files, gameDir + kPlayerFileName)) {
      platform.console.Write("A player's on-line!!!\n");
      platform.console.WriteError("brackwen: nothing was taken back; run --undo again when "
                                  "no one is playing\n");
      return 0;
    }
    if (!preview) {
      // What a killed night or undo left beside the files they replace.
      for (const std::string& path : {std::string(kJournalFileName), std::string("marry.dat"),
                                      gameDir + "marrage.dat", gameDir + kPlayerFileName}) {
        RemoveLeftoverTemporary(files, path, kUndoReplaceSite);
      }
    }
    Undo work(undo, files, std::move(nights), *which, preview);
    work.SetGameDir(gameDir);
    const int code = work.Run();
    for (const std::string& note : work.notes()) {
      platform.console.WriteError("brackwen: " + LogText(note) + "\n");
    }
    return code;
  } catch (const RuntimeError& error) {
    return EndWithError(platform.console, error);
  }
}

int RunHistory(Platform& platform) {
  DosNameFileSystem files(platform.files);
  std::vector<JournalNight> nights;
  try {
    nights = ReadJournal(files);
  } catch (const RuntimeError& error) {
    return EndWithError(platform.console, error);
  }
  if (nights.empty()) {
    platform.console.Write("The journal " + std::string(kJournalFileName) +
                           " holds no night yet.\n");
    return 0;
  }
  for (const JournalNight& night : nights) {
    const JournalRecord& header = night.records.front();
    std::optional<JournalRecord> end;
    std::size_t mails = 0;
    for (const JournalRecord& r : night.records) {
      if (r.front() == "end") end = r;
      if (r.front() == "appended" && r.size() > 1 && IsMailPath(r[1]) &&
          WordAfter(r, "length") != "0") {
        ++mails;
      }
    }
    const UndoProgress progress = ProgressOf(night);
    std::string line = "night " + std::to_string(night.id) + "  " +
                       WordAfter(header, "day").substr(0, 4) + "-" +
                       WordAfter(header, "day").substr(4, 2) + "-" +
                       WordAfter(header, "day").substr(6, 2);
    const std::string visit = end ? WordAfter(*end, "visit") : "-";
    line += "  visit " + std::string(visit == "yes" ? "yes" : visit == "no" ? "no" : "?");
    line += "  fines " + (end ? WordAfter(*end, "fines") : std::string("?"));
    line += "  compensation " + (end ? WordAfter(*end, "compensation") : std::string("?"));
    line += "  mails " + std::to_string(mails);
    line += "  ended " + (end ? (*end)[1] + " (exit " +
                                    WordAfter(*end, "exit") + ")"
                              : std::string("without an end (killed, or running now)"));
    line += "  undone " + std::string(!progress.begun ? "no"
                                      : !progress.ended ? "stopped part-way"
                                      : progress.how == "complete" ? "yes"
                                                                   : "partly");
    platform.console.Write(line + "\n");
  }
  return 0;
}


}  // namespace brackwen
