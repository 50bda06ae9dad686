#include "app/undo/undo_steps.h"

#include <utility>

#include "app/common/console_text.h"
#include "app/night/night_journal.h"
#include "platform/dos_names.h"
#include "roster/roster.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

constexpr Site kUndoJournalSite{segment::kApp, 0x0421};

// `own` with the letter case of the name `named` gives it, when `named`
// is `own` but for that case: its directory as `own` has it, byte for
// byte, and no other name.
std::optional<std::string> AsNamed(const std::string& own, const std::string& named) {
  if (named.size() != own.size() || DirectoryOf(named) != DirectoryOf(own)) return std::nullopt;
  const std::string base = BaseNameOf(named);
  if (base.empty() || AsciiLower(base) != AsciiLower(BaseNameOf(own))) return std::nullopt;
  return own.substr(0, own.size() - base.size()) + base;
}

// The number a mail file's name gives, as the night writes numbers: one
// to three digits, no leading zero.
std::optional<std::string> MailNumberOf(const GamePaths& paths, const std::string& named) {
  const std::string head = AsciiLower(BaseNameOf(paths.Mail("")));  // "...mail.dat"
  const std::string base = AsciiLower(BaseNameOf(named));
  const std::size_t digitsAt = head.size() - 4;  // before ".dat"
  if (base.size() <= head.size() || base.compare(0, digitsAt, head, 0, digitsAt) != 0 ||
      base.compare(base.size() - 4, 4, head, digitsAt, 4) != 0) {
    return std::nullopt;
  }
  const std::string number = base.substr(digitsAt, base.size() - head.size());
  if (number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos ||
      (number.size() > 1 && number[0] == '0')) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<std::string> OwnPathOf(const GamePaths& paths, NightFileKind kind,
                                     const std::string& named) {
  switch (kind) {
    case NightFileKind::kPlayers: return AsNamed(paths.playerFile(), named);
    case NightFileKind::kRoswen:
      if (auto own = AsNamed(paths.marriage(), named)) return own;
      return AsNamed(kJailTermFileName, named);
    case NightFileKind::kText:
      if (auto own = AsNamed(paths.news(), named)) return own;
      if (const auto number = MailNumberOf(paths, named)) {
        return AsNamed(paths.Mail(*number), named);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

NightFileNames NightFileNamesOf(const GamePaths& paths) {
  NightFileNames names = kNightFileNames;
  names.playerPath = paths.playerFile();
  return names;
}

bool IsMailPath(const std::string& path) {
  return AsciiLower(BaseNameOf(path)).rfind("mail", 0) == 0;
}

bool IsMailPath(const GamePaths& paths, const std::string& path) {
  return MailNumberOf(paths, path).has_value();
}

UndoSteps::UndoSteps(Platform& platform, FileSystem& files, std::vector<JournalNight> nights,
                     std::size_t which, bool preview, GamePaths paths)
    : platform_(platform),
      files_(files),
      nights_(std::move(nights)),
      which_(which),
      preview_(preview),
      paths_(std::move(paths)),
      writes_(OwnWrites(WritesOf(nights_[which_], NightFileNamesOf(paths_)))),
      progress_(ProgressOf(nights_[which_])),
      playersNow_(PlayersNow()),
      writer_(platform.files),
      checked_(files, &notes_) {}

void UndoSteps::Say(const std::string& line) { platform_.console.Write(line + "\n"); }

void UndoSteps::Did(const std::string& path, const std::string& would, const std::string& did) {
  Say("  " + LogText(path) + ": " + (preview_ ? would : did));
}

void UndoSteps::Leave(const std::string& line) { left_.push_back(line); }

void UndoSteps::BeginJournal() {
  CheckAt(writer_.OpenBehind(), kUndoJournalSite, "cannot write", kJournalFileName);
  if (!progress_.begun) Journal(UndoBeginRecord{night().header.id, platform_.process.Now()});
}

void UndoSteps::EndJournal(bool partial, bool open) {
  if (!finished_.empty()) MakeDurable();
  if (open) {
    // Left for the next undo to finish, as a stopped one is.
    CheckAt(writer_.CloseLeavingRoom(), kUndoJournalSite, "cannot close", kJournalFileName);
    return;
  }
  Journal(UndoEndRecord{night().header.id, !partial});
  CheckAt(writer_.Close(), kUndoJournalSite, "cannot close", kJournalFileName);
}

void UndoSteps::Journal(const JournalRecord& record) {
  CheckAt(writer_.Add(record), kUndoJournalSite, "cannot write", kJournalFileName);
}

bool UndoSteps::AlreadyDone(const std::string& path, const FileState& state) {
  return AlreadyDone(path, SumOf(state));
}

bool UndoSteps::AlreadyDone(const std::string& path, const FileSum& now) {
  if (progress_.done.count(path) != 0) return true;
  const auto to = progress_.changingTo.find(path);
  if (to != progress_.changingTo.end() && to->second == now) {
    if (!preview_) Finished(path);
    return true;
  }
  return false;
}

void UndoSteps::Intend(const std::string& path, const FileSum& from, const FileSum& to) {
  Journal(UndoStepRecord{night().header.id, path, from, to});
}

void UndoSteps::MakeDurable() {
  const std::string game = paths_.Directory();
  CheckAt(files_.SyncFileSystems({".", game.empty() ? "." : game}), kUndoJournalSite,
          "cannot flush", kJournalFileName);
  for (const UndoDoneRecord& done : finished_) Journal(done);
  finished_.clear();
}

void UndoSteps::Finished(UndoDoneRecord done) { finished_.push_back(std::move(done)); }

void UndoSteps::Finished(const std::string& path) {
  Finished(UndoDoneRecord{night().header.id, path, std::nullopt});
}

bool UndoSteps::Apply(const std::string& path, const FileState& state,
                      const std::optional<std::string>& bytes) {
  return ApplyChange(path, SumOf(state), bytes ? SumOfBytes(*bytes) : FileSum{},
                     [&](const BeforeChange& durable) {
                       if (!bytes) return checked_.Delete(path, state, durable);
                       if (!state.exists) {
                         checked_.Make(path, *bytes, durable);
                         return true;
                       }
                       if (bytes->size() <= state.bytes.size() &&
                           state.bytes.compare(0, bytes->size(), *bytes) == 0) {
                         return checked_.Cut(path, state, bytes->size(), durable);
                       }
                       return checked_.Replace(path, state, *bytes, durable);
                     });
}

bool UndoSteps::ApplyChange(const std::string& path, const FileSum& from, const FileSum& to,
                            const std::function<bool(const BeforeChange&)>& change) {
  // Before a file changes: where it stands and where it goes, on the disk.
  Intend(path, from, to);
  const BeforeChange durable = [this] { MakeDurable(); };
  if (!change(durable)) {
    // Nothing in flight: the next undo finds the file as the game left it.
    Journal(UndoStepRecord{night().header.id, path, from, from});
    mayFinishLater_ = true;
    return false;
  }
  UndoDoneRecord done{night().header.id, path, std::nullopt};
  // What now stands there, for an undo of an older night to know it by.
  if (to.exists && path == writes_.playerPath) {
    done.as.emplace();
    CheckAt(files_.Identify(path, &*done.as), kUndoFileSite, "cannot look at", path);
  }
  Finished(std::move(done));
  return true;
}

// Later nights are all taken back before this one is: their write-backs
// came after this night's, their undos after them all, the newest first.
std::optional<FileIdentity> UndoSteps::PlayersNow() const {
  const std::string& path = writes_.playerPath;
  if (path.empty()) return std::nullopt;
  for (std::size_t k = which_ + 1; k < nights_.size(); ++k) {
    const UndoProgress later = ProgressOf(nights_[k]);
    for (const std::string& done : later.done) {
      if (!OwnPathOf(paths_, NightFileKind::kPlayers, done)) continue;
      const auto left = later.left.find(done);
      return left != later.left.end() ? std::optional(left->second) : std::nullopt;
    }
  }
  for (std::size_t k = nights_.size(); k-- > which_;) {
    const NightWrites writes = WritesOf(nights_[k], NightFileNamesOf(paths_));
    for (std::size_t g = writes.players.size(); g-- > 0;) {
      // A replacement killed before its proof may have been made: the
      // file it left is named right behind the rename. A write in place
      // names the file it went into once all of it is in.
      const PlayerGroup& group = writes.players[g];
      if (group.whole ? !group.proven && !group.left : !group.left) continue;
      return group.left;
    }
  }
  return std::nullopt;
}

std::optional<std::string> UndoSteps::ForeignBlock() {
  if (!writes_.game) return std::nullopt;
  FileIdentity program;
  FileIdentity directory;
  CheckAt(files_.Identify("", &program), kUndoFileSite, "cannot look at", ".");
  CheckAt(files_.Identify(paths_.Directory(), &directory), kUndoFileSite, "cannot look at",
          paths_.Directory());
  if (program != writes_.game->program) {
    return "the journal's night was written in another program directory (a copied install?)";
  }
  if (directory != writes_.game->directory) {
    return "the journal's night wrote another game directory than " + LogText(paths_.Directory());
  }
  return std::nullopt;
}

void UndoSteps::LeaveStranger(const std::string& named) {
  Leave(LogText(named) + ": not one of the files a night writes; left as it is");
}

// What the night wrote, under the undo's own names for its files; the
// rest is listed and left.
NightWrites UndoSteps::OwnWrites(NightWrites named) {
  NightWrites own;
  own.any = named.any;
  own.game = named.game;
  for (const std::string& path : named.replacedOrder) {
    const auto ownPath = OwnPathOf(paths_, NightFileKind::kRoswen, path);
    if (!ownPath || own.replaced.count(*ownPath) != 0) {
      LeaveStranger(path);
      continue;
    }
    own.replacedOrder.push_back(*ownPath);
    own.replaced[*ownPath] = std::move(named.replaced.at(path));
  }
  if (!named.players.empty()) {
    if (const auto ownPath = OwnPathOf(paths_, NightFileKind::kPlayers, named.playerPath)) {
      own.playerPath = *ownPath;
      own.players = std::move(named.players);
    } else {
      LeaveStranger(named.playerPath);
    }
  }
  for (const std::string& path : named.textOrder) {
    const TextFile& text = named.texts.at(path);
    if (!text.created && text.cuts.empty() && text.appends.empty()) continue;
    const auto ownPath = OwnPathOf(paths_, NightFileKind::kText, path);
    if (!ownPath || own.texts.count(*ownPath) != 0) {
      LeaveStranger(path);
      continue;
    }
    own.textOrder.push_back(*ownPath);
    own.texts[*ownPath] = text;
  }
  return own;
}

}  // namespace brackwen
