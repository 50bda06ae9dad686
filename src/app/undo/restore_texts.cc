#include "app/undo/restore_texts.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/common/console_text.h"

namespace brackwen {
namespace {

// A file the game keeps changing is left after this many tries.
constexpr int kMostTries = 3;
// How far behind the size it saw an append is looked for, when a kill
// left no record of where it went.
constexpr std::uint64_t kSearchReach = 1 << 20;

// Where the night's append stands in `bytes`, if it still does.
std::optional<std::uint64_t> Find(const std::string& bytes, const Append& append) {
  auto matches = [&](std::uint64_t at) {
    return at + append.length <= bytes.size() &&
           Crc32(std::string_view(bytes).substr(at, append.length)) == append.crc;
  };
  if (append.at) {
    if (matches(*append.at)) return append.at;
    return std::nullopt;
  }
  return FindCrcWindow(bytes, append.expectedAt, append.expectedAt + kSearchReach,
                       append.length, append.crc);
}

// The file's bytes without the night's, worked out on one reading of it.
struct Taken {
  std::string bytes;
  std::uint64_t removedBytes = 0;
  bool missing = false;  // an append of the night's is no longer where it was
  std::string markNote;
};

class TextRestorer {
 public:
  TextRestorer(UndoSteps& undo, const std::string& path, const TextFile& text)
      : undo_(undo), path_(path), text_(text) {}

  void Run() {
    for (int attempt = 0; attempt < kMostTries; ++attempt) {
      if (Attempt()) return;
    }
    undo_.Leave(LogText(path_) + ": the game kept changing it; left as it is");
  }

 private:
  void Say(const std::string& what) { undo_.Say("  " + LogText(path_) + ": " + what); }

  // False when the game wrote meanwhile: once more, on what it wrote.
  bool Attempt() {
    const FileState state = ReadState(undo_.files(), path_);
    if (undo_.AlreadyDone(path_, state)) return Say("already taken back"), true;
    if (!state.exists) {
      if (IsMailPath(path_)) {
        Say("already read (the game consumed or moved it)");
      } else {
        undo_.Leave(LogText(path_) + ": gone; the night's lines went with it");
      }
      return true;
    }
    const Taken taken = Take(state);
    if (taken.missing) {
      if (IsMailPath(path_)) {
        Say("part of the night's mail is already read (the game consumed or moved it)");
      } else {
        undo_.Leave(LogText(path_) + ": lines of the night's are no longer as it wrote them; "
                    "they are left");
      }
    }
    const bool remove = text_.created && taken.bytes.empty();
    if (!remove && taken.bytes == state.bytes) {
      if (!taken.missing) Say("nothing of the night's left in it");
      return true;
    }
    if (!undo_.preview() &&
        !undo_.Apply(path_, state, remove ? std::nullopt : std::optional(taken.bytes))) {
      return false;
    }
    const std::string count = std::to_string(taken.removedBytes) + " bytes";
    if (remove) {
      undo_.Did(path_, "the night made it and it holds nothing else: would be removed",
                "the night made it and it held nothing else: removed");
    } else {
      undo_.Did(path_, "would lose the night's " + count + taken.markNote,
                "the night's " + count + " taken out" + taken.markNote);
    }
    return true;
  }

  Taken Take(const FileState& state) {
    Taken taken{state.bytes, 0, false, ""};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
    for (const Append& append : text_.appends) {
      if (append.at && append.written == 0) continue;
      if (append.at && append.written < append.length) {
        undo_.Leave(LogText(path_) + ": " + std::to_string(append.written) +
                    " bytes of an append that failed stay at byte " + std::to_string(*append.at));
        continue;
      }
      const std::optional<std::uint64_t> at = Find(state.bytes, append);
      // Not found, with no record of where it went: killed between its
      // record and its write, it never was.
      if (!at && !append.at) continue;
      if (!at) {
        taken.missing = true;
        continue;
      }
      regions.emplace_back(*at, append.length);
    }
    std::sort(regions.rbegin(), regions.rend());
    for (const auto& [at, length] : regions) {
      taken.bytes.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
      taken.removedBytes += length;
    }
    for (auto cut = text_.cuts.rbegin(); cut != text_.cuts.rend(); ++cut) {
      if (taken.bytes.size() == cut->at) {
        taken.bytes += cut->removed;
      } else {
        taken.markNote = "; the end-of-file mark the night cut stays out: lines follow it";
      }
    }
    return taken;
  }

  UndoSteps& undo_;
  const std::string& path_;
  const TextFile& text_;
};

}  // namespace

void UndoText(UndoSteps& undo, const std::string& path) {
  const TextFile& text = undo.writes().texts.at(path);
  if (!text.created && text.cuts.empty() && text.appends.empty()) return;
  const EntryKind kind = undo.files().Stat(path);
  if (kind == EntryKind::kDirectory || kind == EntryKind::kOther) {
    undo.Leave(LogText(path) + ": not a regular file now; left as it is");
    return;
  }
  TextRestorer(undo, path, text).Run();
}

}  // namespace brackwen
