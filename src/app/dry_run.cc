#include "app/dry_run.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/dry_run_report.h"
#include "app/file_diff.h"
#include "settings/settings.h"
#include "platform/dos_names.h"
#include "platform/memory_platform.h"
#include "platform/overlay_file_system.h"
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
    const SettingsReport settings = LoadSettingsWithReport(realFiles_);
    settingsRead_ = !settings.error;
    gameDir_ = settings.settings.gameDir;
    DryRunFindings findings;
    findings.roswenBefore = ReadRoswen(realFiles_);

    // Catches the night's own console text, which is not shown; the report is built from the
    // returned RunEnd and the files.
    MemoryConsole nightConsole;
    nightConsole.utf8 = platform_.console.IsUtf8();
    Platform night{nightFiles_, nightConsole, platform_.clock, platform_.process};
    NightOptions options = options_;
    // Lets the night go on even when today's stamp is present; the report tells the guard's
    // verdict from the events.
    options.enforceDailyGuard = false;
    findings.end = RunNight(night, options);

    findings.changes = SortChanges(ChangedFiles(overlay_, platform_.files));
    const std::string playerPath = gameDir_ + kPlayerFileName;
    findings.playerPath = nightFiles_.Resolve(playerPath);
    findings.playersBefore = PlayersBefore(playerPath);
    findings.roswenAfter = ReadRoswen(nightFiles_);
    ShowDryRunReport(platform_.console, findings);
    // The caller gets the night's own exit code, not one for the report.
    return findings.end.exitCode;
  }

 private:
  // Changed files are matched by this spelling, so a bare name has to be resolved and normalised
  // before it is compared.
  std::string NormalGamePath(const std::string& bareName) {
    return OverlayFileSystem::NormalPath(nightFiles_.Resolve(gameDir_ + bareName));
  }

  NightChanges SortChanges(std::vector<FileChange> changed) {
    std::map<std::string, std::size_t> mailNumbers;
    // Without settings the map stays empty, as the directory of the mail files is unknown. Numbers
    // run from 0 to kRosterCapacity - 1.
    for (std::size_t number = 0; settingsRead_ && number < kRosterCapacity; ++number) {
      mailNumbers[NormalGamePath("mail" + std::to_string(number) + ".dat")] = number;
    }
    const std::string news = NormalGamePath("lognow.txt");
    const std::string players = NormalGamePath(kPlayerFileName);
    NightChanges changes;
    std::vector<std::pair<std::size_t, FileChange>> mail;
    for (FileChange& change : changed) {
      // Refers into `change`, so it may be read only before the branch below moves the change
      // away.
      const std::string& path = change.path;
      if (!settingsRead_) {
        changes.other.push_back(std::move(change));
      } else if (path == news) {
        changes.news = std::move(change);
      } else if (path == players) {
        changes.players = std::move(change);
      } else if (const auto it = mailNumbers.find(path); it != mailNumbers.end()) {
        mail.emplace_back(it->second, std::move(change));
      } else {
        changes.other.push_back(std::move(change));
      }
    }
    // mail2.dat before mail10.dat, as the roster counts.
    std::sort(mail.begin(), mail.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [number, change] : mail) changes.mail.push_back(std::move(change));
    return changes;
  }

  // A failed read shows the records read before it; the report goes on.
  std::vector<PlayerRecord> PlayersBefore(const std::string& playerPath) {
    // A missing player file, or a directory of that name, gives an empty roster, so each record
    // the night leaves counts as new.
    if (realFiles_.Stat(playerPath) != EntryKind::kFile) return {};
    PlayerFileContents contents;
    ReadPlayerFile(realFiles_, playerPath, &contents);
    return contents.records;
  }

  // Roswen as her two files say, or nothing before the settings are known.
  std::optional<RoswenFiles> ReadRoswen(FileSystem& files) {
    if (!settingsRead_) return std::nullopt;
    return ReadRoswenFiles(files, gameDir_, kReportReadSite);
  }

  Platform& platform_;
  const NightOptions& options_;
  // Must stay declared before nightFiles_, which is built on it: members are initialised in the
  // order of declaration.
  OverlayFileSystem overlay_;
  DosNameFileSystem nightFiles_;
  DosNameFileSystem realFiles_;
  bool settingsRead_ = false;
  std::string gameDir_;
};

}  // namespace

int RunDryRun(Platform& platform, const NightOptions& options) {
  return DryRun(platform, options).Run();
}

}  // namespace brackwen
