/*
 * Plays a night through RunNight on file systems that keep its writes in memory, then compares the
 * outcome with the real files and hands the findings to the report. The settings and Roswen's
 * state before are read first, from the real files. During the night a callback collects the
 * planned files; the list of changes and Roswen's state after are worked out from that plan
 * together with the overlay, so both must wait until RunNight has returned.
 */
#include "app/previews/dry_run.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/previews/dry_run_report.h"
#include "app/previews/file_diff.h"
#include "settings/settings.h"
#include "platform/dos_names.h"
#include "platform/memory_platform.h"
#include "platform/overlay_file_system.h"
#include "platform/plan_file_system.h"
#include "platform/run_error.h"
#include "roster/player_file.h"
#include "roster/roster.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

// The report's own reads; their failures never end the dry run.
constexpr Site kReportReadSite{segment::kApp, 0x0200};

class DryRun {
 public:
  DryRun(Platform& platform, const NightOptions& options)
      : platform_(platform),
        options_(options),
        overlay_(platform.files),
        nightFiles_(overlay_),
        realFiles_(platform.files) {}

  int Run() {
    const SettingsReport settings =
        options_.settings ? *options_.settings : LoadSettingsWithReport(realFiles_);
    // ReadRoswen depends on this flag and on `paths_`, so both are set before its first call.
    settingsRead_ = !settings.error;
    paths_ = GamePaths(settings.settings.gameDir);
    DryRunFindings findings;
    findings.roswenBefore = ReadRoswen(realFiles_);

    // The night's own messages go to this console in memory, so they do not mix with the report.
    MemoryConsole nightConsole;
    nightConsole.utf8 = platform_.console.IsUtf8();
    Platform night{nightFiles_, nightConsole, platform_.clock, platform_.process};
    NightOptions options = options_;
    options.enforceDailyGuard = false;
    // Hands the night the same settings the report goes by, so the two cannot differ over gameDir.
    options.settings = settings;
    // If the night ends before it gives a plan, `planned_` stays empty and the changes are those
    // of the overlay alone.
    options.takePlan = [this](const std::vector<PlannedFile>& planned) { planned_ = planned; };
    findings.end = RunNight(night, options);

    findings.changes = SortNightChanges(Changes(), nightFiles_, paths_, settingsRead_);
    const std::string& playerPath = paths_.playerFile();
    findings.playerPath = nightFiles_.Resolve(playerPath);
    findings.playersBefore = PlayersBefore(playerPath);
    // The planned files never reach `nightFiles_`, so the state after the night has to be read
    // through the plan laid over it.
    PlanFileSystem planned(nightFiles_, planned_);
    findings.roswenAfter = ReadRoswen(planned);
    ShowDryRunReport(platform_.console, findings);
    return findings.end.exitCode;
  }

 private:
  // What the plan would write, and what the night wrote on the overlay
  // beside it (the stamp, the player file), by path.
  std::vector<FileChange> Changes() {
    std::vector<FileChange> changes = ChangedFiles(overlay_, platform_.files);
    for (const PlannedFile& file : planned_) {
      FileChange change = PlannedChange(
          file, OverlayFileSystem::NormalPath(nightFiles_.Resolve(file.path)), realFiles_);
      // A file that is missing differs here from one that is empty, so a plan that creates an
      // empty file still counts as a change.
      if (change.before != change.after) changes.push_back(std::move(change));
    }
    // Stable, so where both lists name one path the overlay's change stays ahead of the plan's;
    // SortNightChanges relies on what comes last.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
    return changes;
  }

  // A failed read shows the records read before it; the report goes on.
  std::vector<PlayerRecord> PlayersBefore(const std::string& playerPath) {
    if (realFiles_.Stat(playerPath) != EntryKind::kFile) return {};
    PlayerFileContents contents;
    ReadPlayerFile(realFiles_, playerPath, &contents);
    return contents.records;
  }

  // Roswen as her two files say, or nothing before the settings are known.
  std::optional<RoswenFiles> ReadRoswen(FileSystem& files) {
    if (!settingsRead_) return std::nullopt;
    return ReadRoswenFiles(files, paths_, kReportReadSite);
  }

  Platform& platform_;
  const NightOptions& options_;
  // Declared before `nightFiles_`, which is built on it: members are initialised in the order of
  // declaration.
  OverlayFileSystem overlay_;
  DosNameFileSystem nightFiles_;
  DosNameFileSystem realFiles_;
  std::vector<PlannedFile> planned_;
  bool settingsRead_ = false;
  GamePaths paths_{""};
};

}  // namespace

int RunDryRun(Platform& platform, const NightOptions& options) {
  return DryRun(platform, options).Run();
}

}  // namespace brackwen
