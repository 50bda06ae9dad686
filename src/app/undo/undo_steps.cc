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

// A mail file's name in lower case, its number of one to three digits.
bool IsMailName(const std::string& name) {
  const std::size_t digits = name.find_first_of("0123456789");
  if (digits == std::string::npos) return false;
  const std::size_t end = name.find_first_not_of("0123456789", digits);
  const std::string number = name.substr(digits, end - digits);
  return number.size() <= 3 && name == AsciiLower(GamePaths("").Mail(number));
}

}  // namespace

bool IsMailPath(const std::string& path) {
  return AsciiLower(BaseNameOf(path)).rfind("mail", 0) == 0;
}

UndoSteps::UndoSteps(Platform& platform, FileSystem& files, std::vector<JournalNight> nights,
                     std::size_t which, bool preview, GamePaths paths)
    : platform_(platform),
      files_(files),
      nights_(std::move(nights)),
      which_(which),
      preview_(preview),
      paths_(std::move(paths)),
      writes_(WritesOf(nights_[which_], kNightFileNames)),
      progress_(ProgressOf(nights_[which_])),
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

void UndoSteps::EndJournal(bool partial) {
  Journal(UndoEndRecord{night().header.id, !partial});
  CheckAt(writer_.Close(), kUndoJournalSite, "cannot close", kJournalFileName);
}

void UndoSteps::Journal(const JournalRecord& record) {
  CheckAt(writer_.Add(record), kUndoJournalSite, "cannot write", kJournalFileName);
}

bool UndoSteps::AlreadyDone(const std::string& path, const FileState& state) {
  if (progress_.done.count(path) != 0) return true;
  const auto to = progress_.changingTo.find(path);
  if (to != progress_.changingTo.end() && to->second == SumOf(state)) {
    if (!preview_) Journal(UndoDoneRecord{night().header.id, path});
    return true;
  }
  return false;
}

bool UndoSteps::Apply(const std::string& path, const FileState& state,
                      const std::optional<std::string>& bytes) {
  // Before a file changes: where it stands and where it goes, on the disk.
  Journal(UndoStepRecord{night().header.id, path, SumOf(state),
                         bytes ? SumOfBytes(*bytes) : FileSum{}});
  CheckAt(writer_.Sync(), kUndoJournalSite, "cannot flush", kJournalFileName);
  bool applied = false;
  if (!bytes) {
    applied = checked_.Delete(path, state);
  } else if (!state.exists) {
    checked_.Make(path, *bytes);
    applied = true;
  } else if (bytes->size() <= state.bytes.size() &&
             state.bytes.compare(0, bytes->size(), *bytes) == 0) {
    applied = checked_.Cut(path, state, bytes->size());
  } else {
    applied = checked_.Replace(path, state, *bytes);
  }
  if (applied) Journal(UndoDoneRecord{night().header.id, path});
  return applied;
}

// The journal may be writable by the game's group: an undo touches only
// the files a night writes.
bool UndoSteps::NightFile(const std::string& path) const {
  // Found under any letter case, as the night finds them.
  if (AsciiLower(path) == kJailTermFileName) return true;
  const std::string& gameDir = paths_.gameDir();
  if (path.size() <= gameDir.size() ||
      AsciiLower(path.substr(0, gameDir.size())) != AsciiLower(gameDir)) {
    return false;
  }
  const std::string name = AsciiLower(path.substr(gameDir.size()));
  return name == kPlayerFileName || name == kNewsFileName || name == kMarriageFileName ||
         IsMailName(name);
}

bool UndoSteps::RefuseStranger(const std::string& path) {
  if (NightFile(path)) return false;
  Leave(LogText(path) + ": not one of the files a night writes; left as it is");
  return true;
}

}  // namespace brackwen
