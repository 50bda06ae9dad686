#include "app/undo/restore_texts.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/common/console_text.h"
#include "app/undo/text_search.h"
#include "messages/dos_text.h"
#include "platform/replace_file.h"

namespace brackwen {
namespace {

// A file the game keeps changing is left after this many tries.
constexpr int kMostTries = 3;
// How far behind the size it saw an append is looked for, when a kill
// left no record of where it went.
constexpr std::uint64_t kSearchReach = 1 << 20;

struct Region {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
};

// What the undo does to one file: the night's regions taken out, the cut
// bytes put back behind what is left, or the whole file removed.
struct TextPlan {
  std::string path;
  FileState state;  // its size and time; never its bytes
  std::vector<Region> regions;  // in order, apart
  std::string back;
  bool remove = false;
  FileSum from, to;
  std::string markNote;
  std::string said;  // the file's line for the console, once it is done
  std::uint64_t removedBytes() const {
    std::uint64_t bytes = 0;
    for (const Region& region : regions) bytes += region.length;
    return bytes;
  }
  std::uint64_t keptBytes() const { return state.info.size - removedBytes(); }
  // What is kept of the file, in order: the bytes between the regions.
  std::vector<Region> Kept() const {
    std::vector<Region> kept;
    std::uint64_t at = 0;
    for (const Region& region : regions) {
      if (region.at > at) kept.push_back({at, region.at - at});
      at = region.at + region.length;
    }
    if (state.info.size > at) kept.push_back({at, state.info.size - at});
    return kept;
  }
  // A cut of the file's end does it, and the cut bytes then written
  // behind: no copy of what stands before.
  bool ByCut() const {
    return !regions.empty() && Kept().size() <= 1 && regions.front().at == keptBytes();
  }
};

std::unique_ptr<File> OpenToRead(FileSystem& files, const std::string& path) {
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kUndoFileSite, "cannot open", path);
  return file;
}

bool OnlyMarks(const std::string& bytes) {
  return bytes.find_first_not_of(kEndOfFileMark) == std::string::npos;
}

class TextPlanner {
 public:
  // `left`: the file's lines for the list of what is left.
  // `moved`, for the news file: where the night's appends no longer in it
  // go, with its cuts, to be looked for in the old news file.
  TextPlanner(UndoSteps& undo, const std::string& path, const TextFile& text,
              std::vector<std::string>* left, TextFile* moved = nullptr)
      : undo_(undo), text_(text), left_(left), moved_(moved) {
    plan_.path = path;
  }

  // The old news file, looked in for the news file's lines: its cuts go
  // back only when every line is found.
  void ForOldNews() { oldNews_ = true; }

  // None when nothing is to be done; the console line is in `*said`.
  std::optional<TextPlan> Make(std::string* said) {
    std::optional<TextPlan> plan = Work();
    *said = plan_.said;
    return plan;
  }

 private:
  const std::string& path() const { return plan_.path; }
  void Say(const std::string& what) { plan_.said = "  " + LogText(path()) + ": " + what; }
  bool IsMail() const { return IsMailPath(undo_.paths(), path()); }

  std::optional<TextPlan> Work() {
    plan_.state = LookAt(undo_.files(), path());
    if (!plan_.state.exists && undo_.AlreadyDone(path(), FileSum{})) {
      Say("already taken back");
      return std::nullopt;
    }
    if (!plan_.state.exists) {
      if (IsMail()) {
        Say("already read (the game consumed or moved it)");
      } else if (moved_ && MoveAll() && InOldNews()) {
        Say("gone; the night's lines looked for in " + LogText(undo_.paths().oldNews()));
      } else {
        if (moved_) moved_->appends.clear();
        Leave(LogText(path()) + ": gone; the night's lines went with it");
      }
      return std::nullopt;
    }
    const std::uint64_t size = plan_.state.info.size;
    const std::unique_ptr<File> file = OpenToRead(undo_.files(), path());
    plan_.from = TailSumOf(*file, path(), size, kUndoFileSite);
    if (undo_.AlreadyDone(path(), plan_.from)) {
      file->Close();
      Say("already taken back");
      return std::nullopt;
    }
    bool missing = FindRegions(*file);
    const bool moved = moved_ && !moved_->appends.empty() && InOldNews();
    if (moved_ && !moved) {
      missing = missing || !moved_->appends.empty();
      moved_->appends.clear();
    }
    if (moved) {
      // The day changed: the night's lines stand in the old news file, and
      // its cut mark goes back there, never into the game's new file.
      moved_->cuts = text_.cuts;
    } else if (missing && oldNews_) {
      KeepCuts("the night's lines are not in it");
    } else {
      PutCutsBack();
    }
    plan_.remove = text_.created && plan_.keptBytes() == 0 && plan_.back.empty() && !moved;
    if (!plan_.remove) plan_.to = TailSumOfBytes(plan_.keptBytes() + plan_.back.size(), Tail(*file));
    file->Close();
    if (missing) SayMissing();
    if (!plan_.remove && plan_.regions.empty() && plan_.back.empty()) {
      if (moved) {
        Say("the night's lines are no longer in it (the day changed?); looked for in " +
            LogText(undo_.paths().oldNews()));
      } else if (!missing) {
        Say("nothing of the night's left in it");
      }
      return std::nullopt;
    }
    return plan_;
  }

  // Every append that reached the file, to be looked for in the old news
  // file; false when none did.
  bool MoveAll() {
    for (const Append& append : text_.appends) {
      if (append.length != 0 && append.at && append.written == append.length) {
        moved_->appends.push_back(append);
      }
    }
    moved_->cuts = text_.cuts;
    return !moved_->appends.empty();
  }

  // Whether the old news file holds every line of the night's that the
  // news file lost, where the night wrote it (the game renamed the file
  // when the day changed); one the undo took them out of already does.
  bool InOldNews() {
    const std::string& old = undo_.paths().oldNews();
    if (undo_.progress().done.count(old) != 0) return true;
    if (undo_.files().Stat(old) == EntryKind::kMissing) return false;
    const bool all = HoldsWhereWritten(undo_.files(), old, moved_->appends, kUndoFileSite);
    if (!all) {
      Leave(LogText(old) + ": the night's lines that " + LogText(path()) +
            " lost are not in it either; nothing of it is taken out");
    }
    return all;
  }

  void SayMissing() {
    if (IsMail()) {
      Say("part of the night's mail is already read (the game consumed or moved it)");
    } else {
      Leave(LogText(path()) +
                  ": lines of the night's are no longer as it wrote them; they are left");
    }
  }

  // The end of a region found already that `region` overlaps, if any.
  std::optional<std::uint64_t> Overlaps(const Region& region) const {
    for (const Region& taken : plan_.regions) {
      if (region.at < taken.at + taken.length && taken.at < region.at + region.length) {
        return taken.at + taken.length;
      }
    }
    return std::nullopt;
  }

  // Where the night's append stands now, apart from the regions found.
  // Mail may have moved forward when the game consumed a letter in front
  // of it: it is looked for by its bytes wherever it stands.
  std::optional<std::uint64_t> Locate(File& file, const Append& append) {
    const std::uint64_t size = plan_.state.info.size;
    if (append.at &&
        CrcOfRange(file, path(), size, *append.at, append.length, kUndoFileSite) == append.crc &&
        !Overlaps({*append.at, append.length})) {
      return append.at;
    }
    std::uint64_t from = append.at ? 0 : append.expectedAt;
    const std::uint64_t last =
        append.at ? size : std::min(size, append.expectedAt + kSearchReach);
    if (append.at && !IsMail()) return std::nullopt;
    while (true) {
      const std::optional<std::uint64_t> at = FindBytes(
          undo_.files(), path(), size, from, last, append.length, append.crc, kUndoFileSite);
      const std::optional<std::uint64_t> overlapped = at ? Overlaps({*at, append.length})
                                                         : std::nullopt;
      if (!overlapped) return at;
      // Every place up to that region's end overlaps it too.
      from = *overlapped;
    }
  }

  bool StoppedAt(std::uint64_t at) const {
    return undo_.progress().changingTo.count(path()) != 0 && plan_.state.info.size == at &&
           !text_.cuts.empty();
  }

  // True when an append of the night's that reached the file is gone.
  bool FindRegions(File& file) {
    bool missing = false;
    for (const Append& append : text_.appends) {
      if (append.length == 0 || (append.at && append.written == 0)) continue;
      if (append.at && append.written < append.length) {
        Leave(LogText(path()) + ": " + std::to_string(append.written) +
                    " bytes of an append that failed stay at byte " + std::to_string(*append.at));
        continue;
      }
      const std::optional<std::uint64_t> at = Locate(file, append);
      // Not found, with no record of where it went: killed between its
      // record and its write, it never was.
      if (!at && !append.at) continue;
      // A stopped undo of this file cut it where the append began, and was
      // stopped before it wrote the cut bytes back behind.
      if (!at && StoppedAt(*append.at)) {
        resumedAt_ = append.at;
        continue;
      }
      if (!at && moved_) {
        moved_->appends.push_back(append);
        continue;
      }
      if (!at) {
        missing = true;
        continue;
      }
      plan_.regions.push_back({*at, append.length});
      std::sort(plan_.regions.begin(), plan_.regions.end(),
                [](const Region& a, const Region& b) { return a.at < b.at; });
    }
    return missing;
  }

  // The cut bytes go back only onto the bytes they were cut from: what is
  // left ends where the cut was, and the night's bytes stood right there
  // (or a stopped undo cut them there), or none of them is in the file and
  // it still holds bytes up to the cut (a power cut lost the append). A file the game began anew after a day
  // change gets no mark of the old one.
  void PutCutsBack() {
    for (auto cut = text_.cuts.rbegin(); cut != text_.cuts.rend(); ++cut) {
      const std::uint64_t end = plan_.keptBytes() + plan_.back.size();
      const bool nightsBytesThere =
          resumedAt_ == cut->at ||
          std::any_of(plan_.regions.begin(), plan_.regions.end(),
                      [&](const Region& r) { return r.at == cut->at; });
      const bool ontoItsBytes = end == cut->at && plan_.back.empty() &&
                                (nightsBytesThere || (plan_.regions.empty() && cut->at > 0));
      if (ontoItsBytes) {
        plan_.back = cut->removed + plan_.back;
        continue;
      }
      KeepCut(*cut, end == cut->at ? "the file is not the one it was cut from"
                                   : "lines follow where it stood");
    }
  }

  void KeepCuts(const std::string& why) {
    for (const Cut& cut : text_.cuts) KeepCut(cut, why);
  }

  void KeepCut(const Cut& cut, const std::string& why) {
    if (OnlyMarks(cut.removed)) {
      plan_.markNote = "; the end-of-file mark the night cut stays out: " + why;
    } else {
      Leave(LogText(path()) + ": the " + std::to_string(cut.removed.size()) +
            " bytes the night cut from its end (an end-of-file mark and what stood "
            "behind it) are not put back: " + why);
    }
  }


  // The last bytes of the file as the plan leaves it, for its sum.
  std::string Tail(File& file) {
    std::string tail = plan_.back;
    const std::vector<Region> kept = plan_.Kept();
    for (auto part = kept.rbegin(); part != kept.rend() && tail.size() < kTailSumBytes; ++part) {
      const std::uint64_t length = std::min<std::uint64_t>(part->length, kTailSumBytes - tail.size());
      tail = ReadRange(file, path(), part->at + part->length - length, length, kUndoFileSite) + tail;
    }
    if (tail.size() > kTailSumBytes) tail.erase(0, tail.size() - kTailSumBytes);
    return tail;
  }

  void Leave(const std::string& line) { left_->push_back(line); }

  UndoSteps& undo_;
  const TextFile& text_;
  std::vector<std::string>* left_;
  TextPlan plan_;
  TextFile* moved_;
  bool oldNews_ = false;
  // Where a stopped undo of the file cut it.
  std::optional<std::uint64_t> resumedAt_;
};

// The file as the plan leaves it, a block at a time, into a temporary.
std::unique_ptr<File> WriteTemporary(UndoSteps& undo, const TextPlan& plan) {
  std::unique_ptr<File> temp = undo.checked().Temporary(plan.path);
  try {
    const std::unique_ptr<File> file = OpenToRead(undo.files(), plan.path);
    constexpr std::uint64_t kBlock = 1 << 20;
    for (const Region& part : plan.Kept()) {
      for (std::uint64_t at = part.at; at < part.at + part.length; at += kBlock) {
        const std::uint64_t length = std::min(kBlock, part.at + part.length - at);
        CheckAt(temp->Write(ReadRange(*file, plan.path, at, length, kUndoFileSite)),
                kUndoFileSite, "cannot write", TemporaryNameOf(plan.path));
      }
    }
    CheckAt(temp->Write(plan.back), kUndoFileSite, "cannot write", TemporaryNameOf(plan.path));
    file->Close();
  } catch (const RuntimeError&) {
    undo.checked().Abandon(plan.path, std::move(temp));
    throw;
  }
  return temp;
}

std::string DoneLine(const UndoSteps& undo, const TextPlan& plan) {
  const std::string head = "  " + LogText(plan.path) + ": ";
  if (plan.remove) {
    return head + (undo.preview()
                       ? "the night made it and it holds nothing else: would be removed"
                       : "the night made it and it held nothing else: removed");
  }
  const std::string count = std::to_string(plan.removedBytes()) + " bytes";
  return head + (undo.preview() ? "would lose the night's " + count
                                : "the night's " + count + " taken out") +
         plan.markNote;
}

// Every planned change made at once: their intent durable in one flush,
// then the changes, each checked against the game once more. False for a
// file the game wrote meanwhile. `temps`: the replacements' temporaries
// not yet used.
std::vector<bool> ApplyWith(UndoSteps& undo, const std::vector<TextPlan>& plans,
                            std::vector<std::unique_ptr<File>>& temps) {
  for (std::size_t k = 0; k < plans.size(); ++k) {
    undo.Intend(plans[k].path, plans[k].from, plans[k].to);
    if (!plans[k].remove && !plans[k].ByCut()) temps[k] = WriteTemporary(undo, plans[k]);
  }
  undo.MakeDurable();
  const BeforeChange durable = [] {};
  std::vector<bool> applied(plans.size());
  for (std::size_t k = 0; k < plans.size(); ++k) {
    const TextPlan& plan = plans[k];
    CheckedFiles& checked = undo.checked();
    if (plan.remove) {
      applied[k] = checked.Delete(plan.path, plan.state, durable);
    } else if (temps[k]) {
      applied[k] = checked.CommitChecked(plan.path, plan.state, std::move(temps[k]), durable);
    } else {
      applied[k] = checked.Cut(plan.path, plan.state, plan.keptBytes(), durable, plan.back);
    }
    if (applied[k]) undo.Finished(plan.path);
  }
  return applied;
}

// The same, with no temporary left behind when it fails.
std::vector<bool> ApplyAll(UndoSteps& undo, const std::vector<TextPlan>& plans) {
  std::vector<std::unique_ptr<File>> temps(plans.size());
  try {
    return ApplyWith(undo, plans, temps);
  } catch (const RuntimeError&) {
    for (std::size_t k = 0; k < plans.size(); ++k) {
      if (temps[k]) undo.checked().Abandon(plans[k].path, std::move(temps[k]));
    }
    throw;
  }
}

// The files worked on: the night's, then the old news file, where the
// news file's lines are looked for once the day changed.
struct TextFiles {
  std::vector<std::string> order;
  std::size_t oldNewsAt = 0;
  // What of the news file's is looked for in the old one, from its last look.
  std::optional<TextFile> moved;
};

TextFiles TextFilesOf(const UndoSteps& undo) {
  TextFiles files;
  files.order = undo.writes().textOrder;
  files.oldNewsAt = files.order.size();
  if (undo.writes().texts.count(undo.paths().news()) != 0 &&
      undo.writes().texts.count(undo.paths().oldNews()) == 0) {
    files.order.push_back(undo.paths().oldNews());
  }
  return files;
}

std::optional<TextPlan> PlanFor(UndoSteps& undo, TextFiles& files, std::size_t k,
                                std::string* said, std::vector<std::string>* left) {
  const std::string& path = files.order[k];
  const bool oldNews = k == files.oldNewsAt;
  if (oldNews && !files.moved) return std::nullopt;
  const TextFile& text = oldNews ? *files.moved : undo.writes().texts.at(path);
  if (!text.created && text.cuts.empty() && text.appends.empty()) return std::nullopt;
  const EntryKind kind = undo.files().Stat(path);
  if (kind == EntryKind::kDirectory || kind == EntryKind::kOther) {
    left->push_back(LogText(path) + ": not a regular file now; left as it is");
    return std::nullopt;
  }
  const bool news = path == undo.paths().news();
  if (news) files.moved.emplace();
  TextPlanner planner(undo, path, text, left, news ? &*files.moved : nullptr);
  if (oldNews) planner.ForOldNews();
  std::optional<TextPlan> plan = planner.Make(said);
  if (news && files.moved->appends.empty()) files.moved.reset();
  return plan;
}

}  // namespace

void UndoTexts(UndoSteps& undo) {
  TextFiles files = TextFilesOf(undo);
  const std::vector<std::string>& order = files.order;
  // What a killed undo left beside the files it replaces.
  if (!undo.preview()) {
    for (const std::string& path : order) {
      RemoveLeftoverTemporary(undo.files(), path, kUndoReplaceSite);
    }
  }
  std::vector<std::string> said(order.size());
  // Each file's lines for the list, from its last look only.
  std::vector<std::vector<std::string>> left(order.size());
  std::vector<std::size_t> pending(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) pending[k] = k;
  for (int attempt = 0; attempt < kMostTries && !pending.empty(); ++attempt) {
    std::vector<TextPlan> plans;
    std::vector<std::size_t> planned;
    for (const std::size_t k : pending) {
      left[k].clear();
      std::optional<TextPlan> plan = PlanFor(undo, files, k, &said[k], &left[k]);
      if (!plan) continue;
      said[k] = DoneLine(undo, *plan);
      plans.push_back(std::move(*plan));
      planned.push_back(k);
    }
    pending.clear();
    if (undo.preview() || plans.empty()) break;
    // The game wrote meanwhile: once more, on what it wrote.
    const std::vector<bool> applied = ApplyAll(undo, plans);
    for (std::size_t p = 0; p < plans.size(); ++p) {
      if (!applied[p]) pending.push_back(planned[p]);
    }
  }
  for (const std::size_t k : pending) {
    said[k].clear();
    left[k] = {LogText(order[k]) + ": the game kept changing it; left as it is"};
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!said[k].empty()) undo.Say(said[k]);
    for (const std::string& line : left[k]) undo.Leave(line);
  }
}

}  // namespace brackwen
