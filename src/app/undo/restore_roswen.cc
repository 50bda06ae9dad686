#include "app/undo/restore_roswen.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/console_text.h"
#include "platform/dos_names.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

std::string Joined(const std::vector<std::string>& paths, const std::string& between) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : between) + LogText(path);
  return text;
}

// A directory or device where a number file stands holds no number, and
// is never opened as one.
bool RegularOrMissing(FileSystem& files, const std::string& path) {
  const EntryKind kind = files.Stat(path);
  return kind == EntryKind::kFile || kind == EntryKind::kMissing;
}

// A number file longer than any the night reads or writes is the game
// user's, and is never read whole.
bool OverNumberLimit(FileSystem& files, const std::string& path) {
  const FileState state = LookAt(files, path);
  return state.exists && state.info.size > kMostNumberFileBytes;
}

// The files as the night left them, to be given back; false, with
// `changed` filled, when one of them changed since.
bool FilesToRestore(UndoSteps& undo, const std::vector<std::string>& order,
                    std::vector<std::pair<std::string, FileState>>* toRestore,
                    std::vector<std::string>* changed) {
  for (const std::string& path : order) {
    const Replaced& replaced = undo.writes().replaced.at(path);
    if (!RegularOrMissing(undo.files(), path)) {
      changed->push_back(path + " (not a regular file now)");
      continue;
    }
    if (OverNumberLimit(undo.files(), path)) {
      changed->push_back(path + " (over " + std::to_string(kMostNumberFileBytes) +
                         " bytes now: no number file, and not read)");
      continue;
    }
    const FileState state = ReadState(undo.files(), path);
    const bool asBefore =
        replaced.before ? state.exists && state.bytes == *replaced.before : !state.exists;
    if (asBefore || undo.AlreadyDone(path, state)) continue;
    if (state.exists && replaced.afterSums.count(SumOf(state)) != 0) {
      toRestore->emplace_back(path, state);
    } else {
      changed->push_back(path);
    }
  }
  return changed->empty();
}

// The order that keeps her term and her binding as a night leaves them at
// every moment: never bound to the jail with no term that lets her go.
// A term coming back (a release undone) goes in before the binding; a term
// going (an arrest undone) goes out after it.
void OrderForHerTerm(UndoSteps& undo, std::vector<std::pair<std::string, FileState>>* files) {
  auto isTerm = [](const auto& file) { return AsciiLower(file.first) == kJailTermFileName; };
  const auto term = std::find_if(files->begin(), files->end(), isTerm);
  if (term == files->end()) return;
  const std::optional<std::string>& before = undo.writes().replaced.at(term->first).before;
  const std::optional<std::uint8_t> days = before ? NumberOfFileBytes(*before) : std::nullopt;
  const bool termComesBack = days && *days != kNoJailTerm;
  std::stable_partition(files->begin(), files->end(),
                        [&](const auto& file) { return isTerm(file) == termComesBack; });
}

}  // namespace

void UndoRoswen(UndoSteps& undo) {
  const std::vector<std::string>& order = undo.writes().replacedOrder;
  if (order.empty()) return;
  std::vector<std::pair<std::string, FileState>> toRestore;
  std::vector<std::string> changed;
  const std::string names = Joined(order, " and ");
  if (!FilesToRestore(undo, order, &toRestore, &changed)) {
    undo.Leave(names + ": " + Joined(changed, ", ") +
               " changed since the night; both are left as they are");
    return;
  }
  OrderForHerTerm(undo, &toRestore);
  for (auto& [path, state] : toRestore) {
    const Replaced& replaced = undo.writes().replaced.at(path);
    if (!undo.preview() && !undo.Apply(path, state, replaced.before)) {
      // The other one alone would part her term from her binding.
      undo.Leave(LogText(path) + ": changed while the undo ran; left as it is, and the "
                 "rest of " + names + " with it");
      break;
    }
    undo.Did(path,
             replaced.before ? "would get back the bytes it had before the night"
                             : "would be removed: the night made it",
             replaced.before ? "back as it was before the night" : "removed: the night made it");
  }
  if (toRestore.empty()) undo.Say("  " + names + ": already as before the night");
}

std::optional<std::uint8_t> MarriageAfterUndo(UndoSteps& undo) {
  auto number = [](const std::optional<std::string>& bytes) -> std::optional<std::uint8_t> {
    return bytes ? NumberOfFileBytes(*bytes) : std::nullopt;
  };
  // A preview has changed nothing: marrage.dat gets its bytes back only
  // when the pair both goes back, as UndoRoswen decides it.
  std::vector<std::pair<std::string, FileState>> toRestore;
  std::vector<std::string> changed;
  const bool pairGoesBack =
      undo.preview() && FilesToRestore(undo, undo.writes().replacedOrder, &toRestore, &changed);
  for (const std::string& path : undo.writes().replacedOrder) {
    if (AsciiLower(BaseNameOf(path)) == kMarriageFileName && pairGoesBack) {
      return number(undo.writes().replaced.at(path).before);
    }
  }
  if (!RegularOrMissing(undo.files(), undo.paths().marriage()) ||
      OverNumberLimit(undo.files(), undo.paths().marriage())) {
    return std::nullopt;
  }
  const FileState state = ReadState(undo.files(), undo.paths().marriage());
  return state.exists ? number(state.bytes) : std::nullopt;
}

bool MarriageUnread(UndoSteps& undo) {
  // Such a file is never put back, so it stays there.
  return RegularOrMissing(undo.files(), undo.paths().marriage()) &&
         OverNumberLimit(undo.files(), undo.paths().marriage());
}

}  // namespace brackwen
