#include "app/undo/restore_players.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/common/console_text.h"
#include "app/night/night_game.h"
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
  PlayersRestorer(UndoSteps& undo, std::string path, FileState state)
      : undo_(undo), path_(std::move(path)), state_(std::move(state)),
        records_(WholeRecords(state_.bytes)) {}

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
  PlayerRecord* Entry(std::uint64_t index) {
    return index >= 1 && index <= records_.size() ? &records_[index - 1] : nullptr;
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
      proven = SumOf(state_) == FileSum{true, group.length, group.crc};
    } else if (!proven && group.at + group.length <= state_.bytes.size()) {
      proven = Crc32(std::string_view(state_.bytes).substr(group.at, group.length)) == group.crc;
    }
    // Still the file the write-back would have replaced: it never did.
    // One that is so again after a proven write-back was put back (an
    // undo, a restored backup, a journal copied back): its gold given
    // back again would be gold invented.
    if (group.from && *group.from == SumOf(state_)) {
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
  void PutBackWhole(const PlayerGroup& first, const PlayerGroup& last) {
    if (!last.proven || !first.before || SumOf(state_) != FileSum{true, last.length, last.crc} ||
        !StillTheNightsFile()) {
      undo_.Leave(LogText(path_) + ": the journal holds it whole, not its records' changes, "
                  "and it is not as the night left it; its gold changes are left as they are");
      return;
    }
    if (!undo_.preview() && !undo_.Apply(path_, state_, *first.before)) {
      undo_.Leave(LogText(path_) +
                  ": changed while the undo ran; left as it is (run --undo again)");
      return;
    }
    undo_.Did(path_, "would be put back as it was before the night",
              "put back as it was before the night");
  }

  // Whether the player file is still the one the journal's last
  // replacement of it left there (true when it cannot say): the game
  // writes it in place, an undo or a copy puts another file there.
  bool StillTheNightsFile() {
    if (!undo_.playersNow()) return true;
    if (!stillTheNights_) {
      FileIdentity now;
      CheckAt(undo_.files().Identify(path_, &now), kUndoFileSite, "cannot look at", path_);
      stillTheNights_ = now == *undo_.playersNow();
    }
    return *stillTheNights_;
  }

  // Whether every record the write-back left stands where it left it,
  // under its name: the names then are the names now, in order.
  bool PlacesKept(const PlayerGroup& group) const {
    if (!group.names || !group.whole) return false;
    const std::uint64_t then = group.length / record_layout::kRecordSize;
    if (state_.bytes.size() < group.length) return false;
    return then <= records_.size() &&
           NamesSumOf(state_.bytes.substr(0, static_cast<std::size_t>(group.length))) ==
               *group.names;
  }

  // Why the entry at the change's place may not be the one the night
  // changed; nothing when it is.
  std::optional<std::string> DoubtOf(const GoldRecord& change, const PlayerGroup& group) const {
    if (placesKept_) return std::nullopt;
    if (group.whole && group.names &&
        records_.size() < group.length / record_layout::kRecordSize) {
      return "records were removed since the night, so its place proves nothing";
    }
    std::size_t named = 0;
    for (const PlayerRecord& record : records_) named += record.name() == change.name ? 1 : 0;
    if (named > 1) return "that name is not unique, so it proves nothing";
    return std::nullopt;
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
    if (const std::optional<std::string> doubt = DoubtOf(change, group)) {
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
    if (change.index != records_.size()) {
      why = "it is no longer the last record";
    } else if (Crc32(BytesOf(records_.back())) != change.crc) {
      why = "it changed since the night";
    } else if (marriage && *marriage == static_cast<std::uint8_t>(change.index - 1)) {
      why = std::string(kMarriageFileName) + " names it";
    }
    if (!why.empty()) {
      undo_.Leave(LogText(path_) + ": the holding record made that night (entry " +
                  std::to_string(change.index) + ") stays: " + why);
      return;
    }
    records_.pop_back();
    removed_ = true;
  }

  void WriteBack() {
    std::string bytes;
    for (const PlayerRecord& record : records_) bytes += BytesOf(record);
    if (bytes == state_.bytes) {
      undo_.Say("  " + LogText(path_) + ": nothing of the night's to take back");
      return;
    }
    if (!undo_.preview() && !undo_.Apply(path_, state_, bytes)) {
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
  std::vector<PlayerRecord> records_;
  std::vector<HoldingCreatedRecord> created_;
  // The entries of the group at hand whose gold change stays.
  std::set<std::uint64_t> goldKept_;
  std::size_t given_ = 0;
  bool renamed_ = false;
  bool removed_ = false;
  std::optional<bool> stillTheNights_;
  bool placesKept_ = false;
};

// Whether the file can be worked on at all; if not, says why.
bool PlayerFileUsable(UndoSteps& undo, const std::string& path, const FileState& state) {
  if (undo.AlreadyDone(path, state)) {
    undo.Say("  " + LogText(path) + ": already taken back");
    return false;
  }
  const auto from = undo.progress().changingFrom.find(path);
  if (from != undo.progress().changingFrom.end() && from->second != SumOf(state)) {
    // A stopped undo may have replaced it, and the game written since.
    undo.Leave(LogText(path) + ": the stopped undo may have changed it already; its gold is "
               "left as it is (compare it with a backup)");
    return false;
  }
  if (!state.exists || state.bytes.size() % record_layout::kRecordSize != 0) {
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
  FileState state = ReadState(undo.files(), path);
  if (!PlayerFileUsable(undo, path, state)) return;
  PlayersRestorer(undo, path, std::move(state)).Run();
}

}  // namespace brackwen
