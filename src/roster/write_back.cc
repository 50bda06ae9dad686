#include "roster/write_back.h"

#include <algorithm>
#include <string_view>

#include "base/exact_math.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"
#include "roster/record_layout.h"

namespace brackwen {
namespace {

namespace layout = record_layout;

// Call sites of the write-back, shown in the run-time error report. The
// replacement's steps count up from kReplaceBase (0x0011 to 0x0017).
constexpr Site kInspectSite{segment::kRoster, 0x0010};
constexpr Site kReplaceBase{segment::kRoster, 0x0011};
constexpr Site kReReadSite{segment::kRoster, 0x0020};
constexpr Site kInPlaceSite{segment::kRoster, 0x0021};

// A game that never stops writing for this long gets a conflict, not a
// night that waits for ever.
constexpr int kMostReads = 20;

Site ReplaceStep(std::uint16_t step) {
  return Site{kReplaceBase.segment, static_cast<std::uint16_t>(kReplaceBase.offset + step)};
}

std::string RecordText(const PlayerRecord& record) {
  const auto& bytes = record.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string RosterBytes(const Roster& roster) {
  std::string bytes;
  bytes.reserve(roster.count() * layout::kRecordSize);
  for (std::size_t index = 1; index <= roster.count(); ++index) {
    bytes += RecordText(roster.entry(index));
  }
  return bytes;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

bool AnyOnline(const std::vector<PlayerRecord>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const PlayerRecord& r) { return r.onlineFlag() != 0; });
}

// Tonight's change of one entry laid over the game's record of it.
PlayerRecord MergeEntry(const PlayerRecord& loaded, const PlayerRecord& tonight,
                        const PlayerRecord& game) {
  PlayerRecord merged = game;
  const auto& before = loaded.bytes();
  const auto& after = tonight.bytes();
  auto& out = merged.bytes();
  for (std::size_t b = 0; b < before.size(); ++b) {
    const bool gold = b >= layout::kGold && b < layout::kGold + 4;
    if (!gold && before[b] != after[b]) out[b] = after[b];
  }
  const Wide change = static_cast<Wide>(tonight.gold()) - loaded.gold();
  merged.SetGold(ClampToInt32(static_cast<Wide>(game.gold()) + change));
  return merged;
}

}  // namespace

Merge MergeWithGame(const Roster& roster, const std::string& current) {
  Merge merge;
  if (current == roster.loadedBytes) {
    merge.unchanged = true;
    merge.bytes = RosterBytes(roster);
    return merge;
  }
  const std::vector<PlayerRecord> game = WholeRecords(current);
  const std::vector<PlayerRecord> loaded = WholeRecords(roster.loadedBytes);
  merge.online = AnyOnline(game);
  if (current.size() % layout::kRecordSize != 0) {
    merge.conflict = "it no longer holds whole records (" +
                     std::to_string(current.size()) + " bytes)";
    return merge;
  }
  std::vector<std::string> conflicts;
  if (game.size() < loaded.size()) {
    conflicts.push_back("entries " + std::to_string(game.size() + 1) + " to " +
                        std::to_string(loaded.size()) + " are gone");
  }
  for (std::size_t i = 0; i < std::min(game.size(), loaded.size()); ++i) {
    if (game[i].name() != loaded[i].name()) {
      conflicts.push_back("entry " + std::to_string(i + 1) + " was " +
                          Quoted(loaded[i].name()) + " and is now " +
                          Quoted(game[i].name()));
    }
  }
  if (roster.holdingAppended() && game.size() > loaded.size()) {
    // Its number may be in marrage.dat and its mail file is written.
    conflicts.push_back("the holding record made tonight as entry " +
                        std::to_string(loaded.size() + 1) +
                        " would have to move behind the " +
                        std::to_string(game.size() - loaded.size()) +
                        " players the game added");
  }
  if (!conflicts.empty()) {
    for (const std::string& c : conflicts) {
      merge.conflict += (merge.conflict.empty() ? "" : "; ") + c;
    }
    return merge;
  }
  for (std::size_t i = 0; i < game.size(); ++i) {
    merge.bytes += RecordText(
        i < loaded.size() ? MergeEntry(loaded[i], roster.entry(i + 1), game[i])
                          : game[i]);
  }
  if (roster.holdingAppended()) merge.bytes += RecordText(roster.entry(roster.count()));
  return merge;
}

RosterWriteBack::RosterWriteBack(FileSystem& files, const GamePaths& paths,
                                 std::vector<std::string>* notes)
    : files_(files), path_(paths.playerFile()), notes_(notes) {}

RosterWriteBack::~RosterWriteBack() {
  if (temporary_) AbandonTemporary(files_, std::move(temporary_), path_);
}

void RosterWriteBack::Prepare(const Roster& roster) {
  // A link at player.dat stays a link: the file it leads to is replaced.
  path_ = ReplacedPath(files_, path_, kInspectSite);
  const std::optional<FileInfo> info = InspectReplaced(files_, path_, kInspectSite);
  if (!info) {
    throw RuntimeError(dos_error::kFileNotFound, kInspectSite,
                       "cannot write back " + path_ + ": it is gone");
  }
  // A rename would split the names: the other one would keep the old file.
  if (info->links > 1) {
    throw RuntimeError(dos_error::kAccessDenied, kInspectSite,
                       path_ + " has " + std::to_string(info->links) +
                           " hard links; the night replaces it by a rename, "
                           "which would leave the other names on the old "
                           "file: give it one name");
  }
  temporary_ = CreateTemporaryFor(files_, path_, info, NewFileLike{},
                                  kReplaceBase, notes_);
  // The roster as loaded and room for a holding record: the disk has
  // given the temporary its blocks before the first news line.
  std::string room = roster.loadedBytes;
  room.append(layout::kRecordSize, '\0');
  // Its flush is the night's first, before the first news line.
  const Site write = ReplaceStep(replace_step::kWrite);
  const std::string temp = TemporaryNameOf(path_);
  try {
    CheckAt(temporary_->Write(room), write, "cannot write the roster to", temp);
  } catch (const RuntimeError&) {
    AbandonTemporary(files_, std::move(temporary_), path_);
    throw;
  }
}

// The game may be writing the file: a read counts only when the next one
// gives the same bytes.
std::string RosterWriteBack::ReadAgreed(std::unique_ptr<File>* file) {
  std::string previous;
  for (int read = 0; read < kMostReads; ++read) {
    std::unique_ptr<File> opened;
    CheckAt(files_.Open(path_, OpenMode::kReadWrite, &opened), kReReadSite,
            "cannot open", path_);
    std::string bytes;
    CheckAt(ReadToEnd(*opened, &bytes), kReReadSite, "cannot read", path_);
    if (read > 0 && bytes == previous) {
      *file = std::move(opened);
      return bytes;
    }
    CheckAt(opened->Close(), kReReadSite, "cannot close", path_);
    previous = std::move(bytes);
  }
  return {};
}

namespace {

// Only the bytes tonight changes, each run of them in one write; the
// holding record made tonight goes behind the end.
template <class OnRun>
void ForEachChangedRun(const std::string& current, const std::string& wanted, OnRun onRun) {
  std::size_t at = 0;
  while (at < wanted.size()) {
    if (at < current.size() && current[at] == wanted[at]) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < wanted.size() && (end >= current.size() || current[end] != wanted[end])) {
      ++end;
    }
    onRun(at, std::string_view(wanted).substr(at, end - at));
    at = end;
  }
}

}  // namespace

void RosterWriteBack::IntendInPlace(File& file, const std::string& current,
                                    const std::string& wanted) {
  ForEachChangedRun(current, wanted, [&](std::size_t at, std::string_view run) {
    CheckAt(file.Intend(at, run), kInPlaceSite, "cannot write tonight's changes into", path_);
  });
}

void RosterWriteBack::WriteInPlace(File& file, const std::string& current,
                                   const std::string& wanted) {
  ForEachChangedRun(current, wanted, [&](std::size_t at, std::string_view run) {
    CheckAt(file.Seek(at), kInPlaceSite, "cannot seek in", path_);
    CheckAt(file.Write(run), kInPlaceSite, "cannot write tonight's changes into", path_);
  });
  // The flush of the night that follows the last step takes the file along.
  if (!lastStep_) CheckAt(file.Sync(), kInPlaceSite, "cannot flush", path_);
}

// One flush of the file systems of the game's directory and of the
// program's makes the temporary and every byte the night wrote beside it
// (news, mail, Roswen's files) durable before the new gold can be.
void RosterWriteBack::FlushTheNight(Site site) {
  const std::string dir = DirectoryOf(path_);
  CheckAt(files_.SyncFileSystems({dir.empty() ? "." : dir, "."}), site,
          "cannot flush the night's writes beside", path_);
}

// False when the game changed the player file while the temporary was
// written and flushed: its change would be lost, so the merge is made again.
bool RosterWriteBack::ReplaceWith(const std::string& bytes, const std::string& current) {
  const std::string temp = TemporaryNameOf(path_);
  const Site write = ReplaceStep(replace_step::kWrite);
  std::string now;
  try {
    CheckAt(temporary_->Seek(0), write, "cannot seek in", temp);
    CheckAt(temporary_->Write(bytes), write, "cannot write the roster to", temp);
    CheckAt(temporary_->Truncate(bytes.size()), write, "cannot cut", temp);
    FlushTheNight(ReplaceStep(replace_step::kSync));
    // Looked at again immediately before the rename.
    std::unique_ptr<File> file;
    CheckAt(files_.Open(path_, OpenMode::kRead, &file), kReReadSite, "cannot open", path_);
    const IoStatus read = ReadToEnd(*file, &now);
    const IoStatus closed = file->Close();
    CheckAt(read, kReReadSite, "cannot read", path_);
    CheckAt(closed, kReReadSite, "cannot close", path_);
  } catch (const RuntimeError&) {
    AbandonTemporary(files_, std::move(temporary_), path_);
    throw;
  }
  if (now != current) return false;
  if (lastStep_) lastStep_();
  // One flush of the file systems makes the rename durable with whatever
  // the last step renamed, in the game's directory or the program's.
  CommitTemporary(files_, std::move(temporary_), path_, kReplaceBase,
                  Durability::kByLaterFlush);
  FlushTheNight(ReplaceStep(replace_step::kSyncDirectory));
  return true;
}

WriteBackResult RosterWriteBack::Conflict(std::string why) {
  if (temporary_) AbandonTemporary(files_, std::move(temporary_), path_);
  WriteBackResult result;
  result.how = WriteBackHow::kConflict;
  result.conflict = std::move(why);
  return result;
}

WriteBackResult RosterWriteBack::Finish(const Roster& roster) {
  if (!temporary_) Prepare(roster);
  for (int attempt = 0; attempt < kMostReads; ++attempt) {
    std::unique_ptr<File> file;
    const std::string current = ReadAgreed(&file);
    if (!file) return Conflict("the game kept changing it");
    const Merge merge = MergeWithGame(roster, current);
    if (!merge.conflict.empty()) {
      file->Close();
      return Conflict(merge.conflict);
    }
    WriteBackResult result;
    if (merge.online) {
      // A session holds the file open: it must go on seeing one file.
      // What the writes will be goes to the journal first, so that the
      // flush makes it durable with the night's news and mail before a
      // byte of the new gold can reach the disk.
      AbandonTemporary(files_, std::move(temporary_), path_);
      IntendInPlace(*file, current, merge.bytes);
      FlushTheNight(kInPlaceSite);
      if (lastStep_) lastStep_();
      WriteInPlace(*file, current, merge.bytes);
      CheckAt(file->Close(), kInPlaceSite, "cannot close", path_);
      // What the last step renamed is durable with the write.
      if (lastStep_) FlushTheNight(kInPlaceSite);
      result.how = WriteBackHow::kInPlace;
      return result;
    }
    CheckAt(file->Close(), kReReadSite, "cannot close", path_);
    if (!ReplaceWith(merge.bytes, current)) continue;
    result.how = merge.unchanged ? WriteBackHow::kReplaced : WriteBackHow::kMerged;
    return result;
  }
  return Conflict("the game kept changing it");
}

WriteBackResult WriteBackRoster(FileSystem& files, const GamePaths& paths,
                                const Roster& roster,
                                std::vector<std::string>* notes) {
  RosterWriteBack writeBack(files, paths, notes);
  writeBack.Prepare(roster);
  return writeBack.Finish(roster);
}

}  // namespace brackwen
