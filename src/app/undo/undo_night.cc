#include "app/undo/undo_night.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/common/console_text.h"
#include "app/common/exit_codes.h"
#include "app/common/report_text.h"
#include "app/common/run_end.h"
#include "app/guard/daily_guard.h"
#include "app/guard/night_identity.h"
#include "app/guard/night_lock.h"
#include "app/night/night_journal.h"
#include "app/undo/journal_damage.h"
#include "app/undo/player_pages.h"
#include "app/undo/restore_players.h"
#include "app/undo/restore_roswen.h"
#include "app/undo/restore_texts.h"
#include "app/undo/undo_ends.h"
#include "app/undo/undo_steps.h"
#include "journal/journal_read.h"
#include "messages/game_files.h"
#include "platform/dos_names.h"
#include "platform/replace_file.h"
#include "roster/player_record.h"
#include "roster/record_layout.h"
#include "roster/roster.h"
#include "settings/settings.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

std::string Opening(const UndoSteps& undo) {
  const NightRecord& header = undo.night().header;
  return std::string(undo.preview() ? "Would take back" : "Taking back") + " the night of " +
         DashedDayText(header.day) + " (night " + std::to_string(header.id) + ", started " +
         UtcText(header.at) + ", seed " + (header.seed ? std::to_string(*header.seed) : "-") +
         ")" + (undo.progress().begun ? ", finishing the undo that was stopped" : "") + ":";
}

// What a partial undo leaves to the next: this night, while the game
// changed a file under it, else the night before.
std::string PartialEnd(bool preview, bool open) {
  if (preview) return "The undo would be partial.";
  if (open) {
    return "The undo was partial: run --undo again; it takes back what this one left of "
           "this night first.";
  }
  return "The undo was partial: what is listed stays as it is (mend it by hand); the next "
         "--undo takes back the night before.";
}

// The damage heads the list of what the undo leaves: what stands behind it
// is not known to be the night's, and is not taken back.
void LeaveDamage(UndoSteps& undo, const UndoDamage& damage) {
  for (const std::string& line : damage.said) undo.Leave(line + " (damaged)");
  if (damage.withheld.empty()) return;
  undo.Leave("records behind the damage, not known to be the night's, not taken back:");
  for (const std::string& line : damage.withheld) undo.Leave("  " + line);
}

// Returns the exit code; the console has the story.
int TakeBack(UndoSteps& undo) {
  undo.Say(Opening(undo));
  if (const std::optional<std::string> foreign = undo.ForeignBlock()) {
    undo.Say(std::string(undo.preview() ? "Would leave" : "Left") +
             " every file as it is: " + *foreign + ".");
    return kUndoLeftSomethingExitCode;
  }
  if (!undo.night().records.empty() && !undo.writes().game) {
    undo.Say("  (the journal's night names no directories, as nights did before they were "
             "bound to them: taken back on the files' own evidence)");
  }
  if (!undo.preview()) undo.BeginJournal();
  UndoRoswen(undo);
  UndoPlayers(undo);
  UndoTexts(undo);
  undo.Say("  " + std::string(kStampFileName) +
           ": left alone; brackwen --force plays the day again");
  const bool partial = !undo.left().empty();
  if (partial) {
    undo.Say(std::string(undo.preview() ? "Would leave" : "Left") +
             " as it is (it cannot be taken back safely):");
    for (const std::string& line : undo.left()) undo.Say("  " + line);
  }
  const bool open = partial && undo.mayFinishLater();
  if (!undo.preview()) undo.EndJournal(partial, open);
  if (partial) undo.Say(PartialEnd(undo.preview(), open));
  return partial ? kUndoLeftSomethingExitCode : kSuccessExitCode;
}

// The night to take back: one whose undo was stopped first, else the last
// that wrote the game's files and was not taken back. A last night killed
// before its first write wrote nothing.
std::optional<std::size_t> NightToUndo(FileSystem& files, const std::vector<JournalNight>& nights) {
  for (std::size_t k = nights.size(); k-- > 0;) {
    const UndoProgress progress = ProgressOf(nights[k]);
    if (progress.begun && !progress.ended) return k;
  }
  for (std::size_t k = nights.size(); k-- > 0;) {
    if (ProgressOf(nights[k]).ended) continue;
    if (k + 1 == nights.size() && NightWroteNothing(files, nights[k], kNightFileNames)) continue;
    if (WritesOf(nights[k], kNightFileNames).any) return k;
  }
  return std::nullopt;
}

bool AnyOnline(FileSystem& files, const std::string& path) {
  const FileState state = LookAt(files, path);
  if (!state.exists) return false;
  return AnyRecord(files, path, state.info.size / record_layout::kRecordSize, {},
                   [](std::uint64_t, const PlayerRecord& record) {
                     return record.onlineFlag() != 0;
                   });
}

// The journal's last nights, read back from its end as far as the night
// to take back (or its start, when there is none), or the end of the run
// when it cannot be read. `info`: what the journal is, owner and mode.
std::optional<int> ReadNights(Platform& platform, FileSystem& files, JournalContents* journal,
                              FileInfo* info) {
  *journal = ReadLastNights(
      files,
      [&files](const JournalContents& read) {
        return !read.undoFurtherBack && NightToUndo(files, read.nights).has_value();
      },
      info);
  if (const DamagedLine* damage = UnreadableDamage(*journal)) {
    return EndWithDamage(platform.console, *damage);
  }
  return std::nullopt;
}

// A root start over directories that others can change is refused before
// a file of the game's is read, --undo -n's too; then the locks.
std::optional<int> TakeGameLocks(Platform& undo, NightLock& locks, const GamePaths& paths,
                                 bool preview) {
  const std::string gameDirectory = paths.Directory();
  if (const auto refused = CheckRootOverGameDirectory(undo, gameDirectory)) {
    return EndRefusedAsRoot(undo.console, *refused);
  }
  if (preview) return std::nullopt;
  if (const auto busy = locks.TakeGameLock(gameDirectory)) return EndRefused(undo.console, *busy);
  return std::nullopt;
}

// What a killed night or undo left beside the files they replace; with
// no game paths, those of the program's directory only.
void RemoveTemporaries(FileSystem& files, const GamePaths* paths) {
  std::vector<std::string> targets = {kJournalFileName, kJailTermFileName};
  if (paths) targets.insert(targets.end(), {paths->marriage(), paths->playerFile()});
  for (const std::string& path : targets) RemoveLeftoverTemporary(files, path, kUndoReplaceSite);
}

// With no night to take back, a killed night's temporaries still go: the
// game's under its lock, and only when the settings and the root checks
// let the undo near the game's directory at all.
void RemoveTemporariesWithoutANight(Platform& undo, FileSystem& files, NightLock& locks) {
  const SettingsReport settings = LoadSettingsWithReport(files);
  if (settings.error) return RemoveTemporaries(files, nullptr);
  const GamePaths paths(settings.settings.gameDir);
  if (CheckRootOverGameDirectory(undo, paths.Directory()) ||
      locks.TakeGameLock(paths.Directory())) {
    return RemoveTemporaries(files, nullptr);
  }
  RemoveTemporaries(files, &paths);
}

// `given`: brackwen.cfg as already read, or null to read it here.
int UndoUnderLocks(Platform& undo, FileSystem& files, NightLock& locks, bool preview,
                   const SettingsReport* given) {
  JournalContents contents;
  FileInfo journal;
  if (const std::optional<int> end = ReadNights(undo, files, &contents, &journal)) return *end;
  std::vector<JournalNight>& nights = contents.nights;
  const std::optional<std::size_t> which = NightToUndo(files, nights);
  const UndoDamage damage = DamageFor(contents, which);
  if (!which && damage.any()) return EndWithNoProvenNight(undo.console, damage);
  if (!which) {
    if (!preview) RemoveTemporariesWithoutANight(undo, files, locks);
    return EndWithNoNight(undo.console, files.Stat(kJournalFileName) != EntryKind::kMissing,
                          nights);
  }
  const SettingsReport settings = given ? *given : LoadSettingsWithReport(files);
  if (settings.error) throw *settings.error;
  const GamePaths paths(settings.settings.gameDir);
  if (const std::optional<int> end = TakeGameLocks(undo, locks, paths, preview)) return *end;
  // It names the files the undo writes, as root too.
  if (const auto why = UntrustedJournal(journal, undo.process.EffectiveUser())) {
    return EndWithUntrustedJournal(undo.console, *why);
  }
  // The game would go on writing what the undo takes back.
  if (AnyOnline(files, paths.playerFile())) {
    undo.console.Write("A player's on-line!!!\n");
    undo.console.WriteError("brackwen: nothing was taken back; run --undo again when "
                            "no one is playing\n");
    return kUndoPlayerOnlineExitCode;
  }
  if (!preview) RemoveTemporaries(files, &paths);
  if (damage.laterNightHidden) return EndWithHiddenNight(undo.console, damage);
  if (damage.any() && !preview) KeepDamageSeen(undo.console, files, nights.back().header.id);
  UndoSteps work(undo, files, std::move(nights), *which, preview, paths);
  LeaveDamage(work, damage);
  const int code = TakeBack(work);
  for (const std::string& note : work.notes()) {
    undo.console.WriteError("brackwen: " + LogText(note) + "\n");
  }
  return code;
}

}  // namespace

namespace {

int Undo(Platform& platform, bool preview, const SettingsReport* settings) {
  DosNameFileSystem files(platform.files);
  Platform undo{files, platform.console, platform.clock, platform.process};
  NightLock locks(undo);
  try {
    if (!preview) {
      if (const auto busy = locks.TakeProgramLock()) return EndRefused(platform.console, *busy);
    }
    return UndoUnderLocks(undo, files, locks, preview, settings);
  } catch (const RuntimeError& error) {
    return EndWithError(platform.console, error);
  }
}

}  // namespace

int RunUndo(Platform& platform) { return Undo(platform, false, nullptr); }

int PreviewUndo(Platform& platform, const SettingsReport& settings) {
  return Undo(platform, true, &settings);
}

}  // namespace brackwen
