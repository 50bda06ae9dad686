#include "app/undo/restore_players.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/common/console_text.h"
#include "app/night/night_game.h"
#include "app/night/night_journal.h"
#include "app/undo/player_pages.h"
#include "app/undo/restore_roswen.h"
#include "base/exact_math.h"
#include "roster/player_record.h"
#include "roster/record_layout.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

std::string BytesOf(const PlayerRecord& record) {
  const auto& b = record.bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

class PlayersRestorer {
 public:
  // `sum`: the file's as `state` found it.
  PlayersRestorer(UndoSteps& undo, std::string path, FileState state, FileSum sum)
      : undo_(undo), path_(std::move(path)), state_(std::move(state)), sum_(sum),
        count_(state_.info.size / record_layout::kRecordSize) {}

  void Run() {
    // The last write first, as writes in place come one after another:
    // a record names its entry as that write left it, so within a write
    // gold comes back first and a renamed holding record's old name after.
    const std::vector<PlayerGroup>& groups = undo_.writes().players;
    if (groups.back().before) {
      PutBackWhole(groups.front(), groups.back());
      return;
    }
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
      if (Superseded(*group, groups)) continue;
      if (!Reached(*group)) continue;
      placesKept_ = PlacesKept(*group);
      goldKept_.clear();
      named_.reset();
      for (const GoldRecord& change : group->gold) GiveBack(change, *group);
      for (auto change = group->renamed.rbegin(); change != group->renamed.rend(); ++change) {
        NameBack(*change);
      }
      created_.insert(created_.end(), group->created.begin(), group->created.end());
    }
    for (const HoldingCreatedRecord& change : created_) RemoveCreated(change);
    WriteBack();
  }

 private:
  // Read from the file the first time it is asked for.
  PlayerRecord* Entry(std::uint64_t index) {
    if (index < 1 || index > count_) return nullptr;
    if (records_.count(index) == 0) {
      const RecordsByIndex read = ReadRecords(undo_.files(), path_, index, 1);
      records_.insert(read.begin(), read.end());
      read_.insert(read.begin(), read.end());
    }
    return &records_.at(index);
  }
  std::string Where(std::uint64_t index) const {
    return LogText(path_) + ": entry " + std::to_string(index);
  }

  // A replacement the night gave up for a later write of the same night
  // (the game changed the file meanwhile, and the write-back merged once
  // more): it was never renamed in (none is named as left behind a
  // rename), the later one reached the file.
  static bool Superseded(const PlayerGroup& group, const std::vector<PlayerGroup>& groups) {
    return group.whole && !group.proven && !group.left && &group != &groups.back();
  }

  // Whether the night's write of the group reached the file.
  bool Reached(const PlayerGroup& group) {
    bool proven = group.proven;
    if (!proven && group.whole) {
      proven = sum_ == FileSum{true, group.length, group.crc};
    } else if (!proven) {
      proven = CrcOfPart(undo_.files(), path_, state_.info.size, group.at, group.length) ==
               group.crc;
    }
    // Still the file the write-back would have replaced: it never did.
    // One that is so again after a proven write-back was put back (an
    // undo, a restored backup, a journal copied back): its gold given
    // back again would be gold invented.
    if (group.from && *group.from == sum_) {
      if (proven && group.HasChanges()) {
        undo_.Leave(LogText(path_) + ": as it was before the night, byte for byte: the "
                    "night's gold changes are not in it (taken back already?); left as it is");
      }
      return false;
    }
    if (proven && group.HasChanges() && !StillTheNightsFile()) {
      undo_.Leave(LogText(path_) + ": not the file the journal's last write of it left (put "
                  "there since: by an undo, or a copy put back?): the night's gold changes "
                  "may be out of it already; left as it is");
      return false;
    }
    if (!proven && group.HasChanges()) {
      undo_.Leave(LogText(path_) + ": the journal does not show that the night's write-back "
                  "reached it; its gold changes are left as they are");
    }
    return proven;
  }

  // A night that journaled the file whole, not record by record (its
  // name not known as the player file's): it goes back whole, and only
  // while it is byte for byte as that night left it.
  // The bytes the journal holds, in one checked rename; the file is known
  // by its sum, never held whole.
  bool PutBack(const std::string& bytes) {
    return undo_.ApplyChange(path_, sum_, SumOfBytes(bytes), [&](const BeforeChange& durable) {
      return undo_.checked().Replace(path_, state_, bytes, durable);
    });
  }

  void PutBackWhole(const PlayerGroup& first, const PlayerGroup& last) {
    if (!last.proven || !first.before || sum_ != FileSum{true, last.length, last.crc} ||
        !StillTheNightsFile()) {
      undo_.Leave(LogText(path_) + ": the journal holds it whole, not its records' changes, "
                  "and it is not as the night left it; its gold changes are left as they are");
      return;
    }
    if (!undo_.preview() && !PutBack(*first.before)) {
      undo_.Leave(LogText(path_) +
                  ": changed while the undo ran; left as it is (run --undo again)");
      return;
    }
    undo_.Did(path_, "would be put back as it was before the night",
              "put back as it was before the night");
  }

  // Whether the player file is still the one the journal's last
  // write-back of it left there, replaced or written in place (true when
  // it cannot say): the game writes it in place, an undo or a copy puts
  // another file there.
  bool StillTheNightsFile() {
    if (!undo_.playersNow()) return true;
    if (!stillTheNights_) {
      FileIdentity now;
      CheckAt(undo_.files().Identify(path_, &now), kUndoFileSite, "cannot look at", path_);
      stillTheNights_ = now == *undo_.playersNow();
    }
    return *stillTheNights_;
  }

  // How many records the group's write-back left, and their names' sum,
  // when the journal says: a replacement says it of itself; writes in
  // place, which end a night's write-back, say it behind the last of them.
  struct LeftBehind {
    std::uint64_t records = 0;
    std::uint32_t names = 0;
  };
  std::optional<LeftBehind> LeftBy(const PlayerGroup& group) const {
    if (group.whole) {
      if (!group.names) return std::nullopt;
      return LeftBehind{group.length / record_layout::kRecordSize, *group.names};
    }
    const PlayerGroup& last = undo_.writes().players.back();
    if (last.whole || !last.names || !last.leftSize) return std::nullopt;
    return LeftBehind{*last.leftSize / record_layout::kRecordSize, *last.names};
  }

  // Whether every record the write-back left stands where it left it,
  // under its name: the names then are the names now, in order.
  bool PlacesKept(const PlayerGroup& group) const {
    const std::optional<LeftBehind> left = LeftBy(group);
    return left && left->records <= count_ &&
           NamesSumOfFirst(undo_.files(), path_, left->records) == left->names;
  }

  // Why `record`, at the change's place under its name, may not be the one
  // the night changed; nothing when it is.
  std::optional<std::string> DoubtOf(const GoldRecord& change, const PlayerGroup& group,
                                     const PlayerRecord& record) {
    // Another player's record may stand there (the game removed one and
    // moved or added others), whatever the places say.
    if (change.record && OwnBytesSumOf(record) != *change.record) {
      return "not the record the night changed (its names are not byte for byte as the "
             "night left them)";
    }
    if (placesKept_) return std::nullopt;
    if (const std::optional<LeftBehind> left = LeftBy(group); left && count_ < left->records) {
      return "records were removed since the night, so its place proves nothing";
    }
    if (NamedCount(change.name, group) > 1) {
      return "that name is not unique, so it proves nothing";
    }
    return std::nullopt;
  }

  // How many records bear `name` now: one walk over the file for all of
  // the group's names, as its gold changes rename nothing.
  std::size_t NamedCount(const std::string& name, const PlayerGroup& group) {
    if (!named_) {
      named_.emplace();
      for (const GoldRecord& change : group.gold) (*named_)[change.name] = 0;
      AnyRecord(undo_.files(), path_, count_, records_,
                [&](std::uint64_t, const PlayerRecord& record) {
                  const auto it = named_->find(record.name());
                  if (it != named_->end()) ++it->second;
                  return false;
                });
    }
    return (*named_)[name];
  }

  void GiveBack(const GoldRecord& change, const PlayerGroup& group) {
    PlayerRecord* record = Entry(change.index);
    if (!record || record->name() != change.name) {
      undo_.Leave(Where(change.index) + " " + QuotedLogText(change.name) +
                  " is gone or renamed; its gold change of " + std::to_string(change.change) +
                  " stays");
      goldKept_.insert(change.index);
      return;
    }
    if (const std::optional<std::string> doubt = DoubtOf(change, group, *record)) {
      undo_.Leave(Where(change.index) + " " + QuotedLogText(change.name) + ": " + *doubt +
                  "; the gold change of " + std::to_string(change.change) +
                  " is not given back and its gold stays as it is");
      goldKept_.insert(change.index);
      return;
    }
    record->SetGold(ClampToInt32(static_cast<Wide>(record->gold()) - change.change));
    ++given_;
  }

  void NameBack(const HoldingRenamedRecord& change) {
    PlayerRecord* record = Entry(change.index);
    if (!record || record->name() != change.to) {
      undo_.Leave(Where(change.index) + " is no longer " + QuotedLogText(change.to) +
                  "; it keeps that name instead of " + QuotedLogText(change.from));
      return;
    }
    // Its old name over the night's gold would be a record nobody wrote.
    if (goldKept_.count(change.index) != 0) {
      undo_.Leave(Where(change.index) + " keeps the name " + QuotedLogText(change.to) +
                  " instead of " + QuotedLogText(change.from) +
                  ": its gold change stays, and the two go back together");
      return;
    }
    record->SetName(change.from);
    renamed_ = true;
  }

  void RemoveCreated(const HoldingCreatedRecord& change) {
    const std::optional<std::uint8_t> marriage = MarriageAfterUndo(undo_);
    std::string why;
    if (count_ == 0 || change.index != count_) {
      why = "it is no longer the last record";
    } else if (Crc32(BytesOf(*Entry(count_))) != change.crc) {
      why = "it changed since the night";
    } else if (marriage && *marriage == static_cast<std::uint8_t>(change.index - 1)) {
      why = std::string(kMarriageFileName) + " names it";
    } else if (MarriageUnread(undo_)) {
      why = std::string(kMarriageFileName) + " is too long to read, and may name it";
    }
    if (!why.empty()) {
      undo_.Leave(LogText(path_) + ": the holding record made that night (entry " +
                  std::to_string(change.index) + ") stays: " + why);
      return;
    }
    records_.erase(count_);
    --count_;
    removed_ = true;
  }

  // The records changed in memory, each with the bytes it had in the file.
  RecordsByIndex Changed() const {
    RecordsByIndex changed;
    for (const auto& [index, record] : records_) {
      if (record.bytes() != read_.at(index).bytes()) changed.emplace(index, record);
    }
    return changed;
  }

  // The changed records put in and a removed last record cut off: a cut
  // alone when nothing else changed, else a copy made a block at a time.
  bool Apply(const RecordsByIndex& changed) {
    const std::uint64_t size = count_ * record_layout::kRecordSize;
    if (changed.empty()) {
      return undo_.ApplyChange(path_, sum_, SumOfStart(undo_.files(), path_, size),
                               [&](const BeforeChange& durable) {
                                 return undo_.checked().Cut(path_, state_, size, durable);
                               });
    }
    const FileSum to = CopyWithRecords(undo_.files(), path_, count_, changed, nullptr);
    return undo_.ApplyChange(path_, sum_, to, [&](const BeforeChange& durable) {
      std::unique_ptr<File> temp = undo_.checked().Temporary(path_);
      try {
        CopyWithRecords(undo_.files(), path_, count_, changed, temp.get());
      } catch (const RuntimeError&) {
        undo_.checked().Abandon(path_, std::move(temp));
        throw;
      }
      return undo_.checked().CommitChecked(path_, state_, std::move(temp), durable);
    });
  }

  void WriteBack() {
    const RecordsByIndex changed = Changed();
    if (changed.empty() && !removed_) {
      undo_.Say("  " + LogText(path_) + ": nothing of the night's to take back");
      return;
    }
    if (!undo_.preview() && !Apply(changed)) {
      undo_.Leave(LogText(path_) +
                  ": changed while the undo ran; left as it is (run --undo again)");
      return;
    }
    std::string what = "gold " + std::string(undo_.preview() ? "would go" : "given") +
                       " back to " + std::to_string(given_) +
                       (given_ == 1 ? " entry" : " entries");
    if (renamed_) what += "; the holding record's old name back";
    if (removed_) what += "; the holding record made that night removed";
    undo_.Say("  " + LogText(path_) + ": " + what);
  }

  UndoSteps& undo_;
  std::string path_;
  FileState state_;
  FileSum sum_;
  std::uint64_t count_;
  // The records worked on, and as they were read.
  RecordsByIndex records_;
  RecordsByIndex read_;
  std::vector<HoldingCreatedRecord> created_;
  // The entries of the group at hand whose gold change stays.
  std::set<std::uint64_t> goldKept_;
  std::size_t given_ = 0;
  bool renamed_ = false;
  bool removed_ = false;
  std::optional<bool> stillTheNights_;
  bool placesKept_ = false;
  // The records bearing each name of the group's gold changes.
  std::optional<std::map<std::string, std::size_t>> named_;
};

// Whether the file can be worked on at all; if not, says why.
bool PlayerFileUsable(UndoSteps& undo, const std::string& path, const FileState& state,
                      const FileSum& sum) {
  if (undo.AlreadyDone(path, sum)) {
    undo.Say("  " + LogText(path) + ": already taken back");
    return false;
  }
  const auto from = undo.progress().changingFrom.find(path);
  if (from != undo.progress().changingFrom.end() && from->second != sum) {
    // A stopped undo may have replaced it, and the game written since.
    undo.Leave(LogText(path) + ": the stopped undo may have changed it already; its gold is "
               "left as it is (compare it with a backup)");
    return false;
  }
  if (!state.exists || state.info.size % record_layout::kRecordSize != 0) {
    undo.Leave(LogText(path) + ": " + (state.exists ? "no longer whole records" : "gone") +
               "; the night's gold changes stay");
    return false;
  }
  return true;
}

}  // namespace

void UndoPlayers(UndoSteps& undo) {
  if (undo.writes().players.empty()) return;
  const std::string& path = undo.writes().playerPath;
  FileState state = LookAt(undo.files(), path);
  const FileSum sum = state.exists ? SumOfStart(undo.files(), path, state.info.size) : FileSum{};
  if (!PlayerFileUsable(undo, path, state, sum)) return;
  PlayersRestorer(undo, path, std::move(state), sum).Run();
}

}  // namespace brackwen
