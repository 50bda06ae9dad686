/*
 * Runs a preview under shared locks: first the program directory's, then, once the settings have
 * named it, the game directory's. A busy lock doesn't stop the preview, it only puts a note on the
 * console first. A RuntimeError on the way is reported and gives the exit code, and the preview is
 * not run.
 */
#include "app/previews/preview_locks.h"

#include <memory>
#include <optional>
#include <string>

#include "app/common/run_end.h"
#include "app/guard/night_lock.h"
#include "platform/dos_names.h"
#include "settings/settings.h"

namespace brackwen {

int WithPreviewLocks(Platform& platform,
                     const std::function<int(const SettingsReport&)>& preview) {
  // Declared outside the try so that the locks obtained are still held while `preview` runs at the
  // end.
  std::unique_ptr<HeldLock> program;
  std::unique_ptr<HeldLock> game;
  SettingsReport settings;
  try {
    LockAttempt attempt;
    CheckLock(platform.files.LockFile(kLockFileName, LockKind::kShared, &attempt),
              kProgramLockSite, kLockFileName);
    program = std::move(attempt.held);
    // Copied out because the second LockFile call reuses `attempt`. A busy game lock is announced
    // only when no night was announced already.
    const bool nightRunning = attempt.busy;
    if (nightRunning) {
      std::string note = "A night is running now";
      if (const std::optional<Holder> holder = ReadHolderNote(attempt.note)) {
        note += " (pid " + std::to_string(holder->processId) + ", started " +
                UtcText(holder->started) + ")";
      }
      platform.console.Write(note + ": the files may change while they are read.\n");
    }
    // The game directory is known only from the settings; a file that
    // does not read is the preview's to report.
    DosNameFileSystem files(platform.files);
    settings = LoadSettingsWithReport(files);
    if (!settings.error) {
      const std::string dir = GameDirectoryOf(settings.settings.gameDir);
      if (files.Stat(dir.empty() ? "." : dir) == EntryKind::kDirectory) {
        const std::string lock = GameLockPath(dir);
        CheckLock(files.LockFile(lock, LockKind::kShared, &attempt), kGameLockSite, lock);
        game = std::move(attempt.held);
        if (attempt.busy && !nightRunning) {
          platform.console.Write(
              "A night of another brackwen directory is running on the game's files now.\n");
        }
      }
    }
  } catch (const RuntimeError& error) {
    const RunEnd end = RuntimeErrorEnd(error);
    ReportRunEnd(platform.console, end);
    return end.exitCode;
  }
  // Called outside the try, so a RuntimeError thrown by the preview itself passes to the caller.
  return preview(settings);
}

}  // namespace brackwen
