#include "app/previews/night_report.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/previews/dry_run_report.h"
#include "app/previews/file_diff.h"
#include "app/common/screen.h"
#include "platform/dos_names.h"
#include "platform/overlay_file_system.h"
#include "roster/player_file.h"
#include "roster/roster.h"
#include "settings/settings.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

// The report's own reads; their failures never end the night.
constexpr Site kReportReadSite{segment::kApp, 0x0210};

// Keeps a copy of each file as it was before the night first changed it,
// so that the report can show what the night wrote.
class ChangeRecorder : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    if (mode == OpenMode::kReadWrite) Remember(path);
    return FileSystemWrapper::Open(path, mode, file);
  }
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override {
    Remember(path);
    return FileSystemWrapper::Create(path, file);
  }
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    Remember(path);
    return FileSystemWrapper::CreateNew(path, mode, file);
  }
  // A temporary is remembered as missing before it is made, so one renamed
  // over its file leaves no trace of its own in the report.
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override {
    Remember(path);
    return FileSystemWrapper::CreateTemporary(path, mode, file);
  }
  IoStatus Delete(const std::string& path) override {
    Remember(path);
    return FileSystemWrapper::Delete(path);
  }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    Remember(from);
    Remember(to);
    return FileSystemWrapper::Rename(from, to);
  }

  // Every file the night changed, by path as the dry run lists them; a
  // file left as it was, or made and removed again, is left out.
  std::vector<FileChange> Changes() {
    std::vector<FileChange> changes;
    for (const auto& [path, before] : before_) {
      FileChange change{path, before, ReadWholeFile(target(), path)};
      if (change.before != change.after) changes.push_back(std::move(change));
    }
    return changes;
  }

  // The file as it was before the night changed it, or as it is now.
  std::optional<std::string> Before(const std::string& path) {
    const std::string key = OverlayFileSystem::NormalPath(path);
    const auto it = before_.find(key);
    return it != before_.end() ? it->second : ReadWholeFile(target(), path);
  }

 private:
  void Remember(const std::string& path) {
    const std::string key = OverlayFileSystem::NormalPath(path);
    if (before_.count(key) != 0) return;
    before_[key] = ReadWholeFile(target(), path);
  }

  std::map<std::string, std::optional<std::string>> before_;
};

}  // namespace

int RunReportedNight(Platform& platform, const NightOptions& options, RunEnd* end) {
  DosNameFileSystem realNames(platform.files);
  const SettingsReport settings =
      options.settings ? *options.settings : LoadSettingsWithReport(realNames);
  const bool settingsRead = !settings.error;
  const GamePaths paths(settings.settings.gameDir);
  DryRunFindings findings;
  if (settingsRead) findings.roswenBefore = ReadRoswenFiles(realNames, paths, kReportReadSite);
  findings.nightOf = platform.clock.Today();

  ChangeRecorder recorder(platform.files);
  DosNameFileSystem files(recorder);
  Platform night{files, platform.console, platform.clock, platform.process};
  NightOptions read = options;
  read.settings = settings;
  findings.end = RunNight(night, read);
  ReportRunEnd(platform.console, findings.end);
  Screen(platform.console).ResetAttribute();

  findings.changes = SortNightChanges(recorder.Changes(), realNames, paths, settingsRead);
  const std::string& playerPath = paths.playerFile();
  findings.playerPath = realNames.Resolve(playerPath);
  if (const auto bytes = recorder.Before(findings.playerPath)) {
    findings.playersBefore = WholeRecords(*bytes);
  }
  if (settingsRead) findings.roswenAfter = ReadRoswenFiles(realNames, paths, kReportReadSite);
  platform.console.Write("\n");
  ShowDryRunReport(platform.console, findings);
  *end = findings.end;
  return findings.end.exitCode;
}

}  // namespace brackwen
