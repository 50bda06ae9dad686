/*
 * Turns a night's journal block back into what the night wrote and how far an undo of it came.
 * WritesOf walks the records in order, since their meaning rests on those before them: changes
 * wait for the player file's write they belong to, and a proof marks the write before it.
 * ProgressOf reads just the undo records of a block. DayWasUndone joins the two to judge a day.
 */
#include "app/night/journal_blocks.h"

#include <algorithm>
#include <cstdlib>

#include "app/guard/daily_guard.h"
#include "platform/dos_names.h"
#include "platform/run_error.h"

namespace brackwen {

bool IsStampPath(const std::string& path) { return AsciiLower(BaseNameOf(path)) == kStampFileName; }
bool IsMailPath(const std::string& path) { return AsciiLower(BaseNameOf(path)).rfind("mail", 0) == 0; }

// A word that does not start with a number gives 0, and one too large gives the greatest 64-bit
// value; nothing is thrown.
std::uint64_t Number(const std::string& word) {
  return std::strtoull(word.c_str(), nullptr, 10);
}

NightWrites WritesOf(const JournalNight& night) {
  NightWrites writes;
  std::vector<JournalRecord> pending;
  auto text = [&](const std::string& path) -> TextFile& {
    // The map sorts by path, so the order of first mention is kept apart.
    if (writes.texts.count(path) == 0) writes.textOrder.push_back(path);
    return writes.texts[path];
  };
  for (const JournalRecord& r : night.records) {
    const std::string& kind = r.front();
    if (kind == "night" || kind == "end" || kind == "undo" || r.size() < 2) continue;
    const std::string& path = r[1];
    if (kind == "gold" || kind == "holding-renamed" || kind == "holding-created") {
      // Held until the next replace or patch of the player file; changes that no such record
      // follows are dropped.
      pending.push_back(r);
    } else if ((kind == "replace" || kind == "patch") && IsPlayerFilePath(path)) {
      PlayerGroup group;
      group.changes = std::move(pending);
      pending.clear();
      group.whole = kind == "replace";
      group.at = group.whole ? 0 : Number(WordAfter(r, "at"));
      // A record "replace P after 500 ab12" gives at 0, length 500 and, as its fifth word, sum
      // ab12.
      group.length = Number(group.whole ? WordAfter(r, "after") : WordAfter(r, "length"));
      group.sum = group.whole ? (r.size() > 4 ? r[4] : "") : WordAfter(r, "sum");
      group.from = WordAfter(r, "from");
      writes.playerPath = path;
      writes.players.push_back(std::move(group));
      writes.any = true;
    } else if ((kind == "replaced" || kind == "patched") && IsPlayerFilePath(path)) {
      if (!writes.players.empty()) writes.players.back().proven = true;
    } else if (kind == "replace" && !IsStampPath(path)) {
      writes.any = true;
      const std::string afterSum = WordAfter(r, "after") + ":" + (r.size() > 4 ? r[4] : "");
      // Only the first replacement's "before" is the file as the night found it; a later one's
      // would be the night's own work.
      if (writes.replaced.count(path) == 0) {
        writes.replacedOrder.push_back(path);
        Replaced& first = writes.replaced[path];
        if (std::find(r.begin(), r.end(), "before") != r.end()) first.before = WordAfter(r, "before");
      }
      writes.replaced[path].afterSums.insert(afterSum);
    } else if (kind == "create") {
      text(path).created = true;
      writes.any = true;
    } else if (kind == "create-failed") {
      text(path).created = false;
    } else if (kind == "cut") {
      text(path).cuts.push_back({Number(WordAfter(r, "at")), WordAfter(r, "removed")});
      writes.any = true;
    } else if (kind == "append") {
      Append append;
      append.expectedAt = Number(WordAfter(r, "at"));
      append.length = Number(WordAfter(r, "length"));
      append.sum = WordAfter(r, "sum");
      text(path).appends.push_back(append);
      writes.any = true;
    } else if (kind == "appended") {
      TextFile& file = text(path);
      if (file.appends.empty()) continue;
      Append& last = file.appends.back();
      // The first proof fixes where the append began, the latest how much was written: 20 after a
      // planned 50 means 30 bytes are unproven.
      if (!last.at) last.at = Number(WordAfter(r, "at"));
      last.written = Number(WordAfter(r, "length"));
    }
  }
  return writes;
}

UndoProgress ProgressOf(const JournalNight& night) {
  UndoProgress progress;
  for (const JournalRecord& r : night.records) {
    if (r.front() != "undo" || r.size() < 3) continue;
    const std::string& what = r[2];
    if (what == "begin") progress.begun = true;
    if (what == "end") {
      progress.ended = true;
      progress.how = r.size() > 3 ? r[3] : "";
    }
    if (what == "step" && r.size() > 3) {
      // A finished file keeps its entry here, so done has to be looked at first.
      progress.changingFrom[r[3]] = WordAfter(r, "from");
      progress.changingTo[r[3]] = WordAfter(r, "to");
    }
    if (what == "done" && r.size() > 3) progress.done.insert(r[3]);
  }
  return progress;
}

bool DayWasUndone(FileSystem& files, const CalendarDate& day) {
  std::vector<JournalNight> nights;
  try {
    nights = ReadJournal(files);
  } catch (const RuntimeError&) {
    return false;
  }
  // The newest block of the day that wrote something decides alone: once an undone day is played
  // again, the older block's complete undo no longer counts.
  for (std::size_t k = nights.size(); k-- > 0;) {
    if (WordAfter(nights[k].records.front(), "day") != DateText(day)) continue;
    if (!WritesOf(nights[k]).any) continue;
    const UndoProgress progress = ProgressOf(nights[k]);
    return progress.ended && progress.how == "complete";
  }
  return false;
}

}  // namespace brackwen
