#include "app/previews/night_report.h"

#include <algorithm>
#include <map>
#include <memory>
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

// Keeps a copy of each small file as it was before the night first
// changed it, so that the report can show what the night wrote. The files
// the plan appends to are never copied: their bytes from where the plan
// starts writing are read before the night writes and after.
class ChangeRecorder : public FileSystemWrapper {
 public:
  ChangeRecorder(FileSystem& target, DosNameFileSystem& names)
      : FileSystemWrapper(target), names_(names) {}

  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    const IoStatus status = FileSystemWrapper::Open(path, mode, file);
    if (status.ok() && mode == OpenMode::kReadWrite) {
      *file = std::make_unique<RememberingFile>(*this, path, std::move(*file));
    }
    return status;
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

  // The night's plan, before it is applied.
  void TakePlan(const std::vector<PlannedFile>& planned) {
    for (const PlannedFile& file : planned) {
      if (file.kind != PlannedFile::Kind::kAppended) continue;
      const std::string key = OverlayFileSystem::NormalPath(names_.Resolve(file.path));
      appended_.emplace(key, Appended{file, PlannedSpan(file, names_)});
    }
  }

  // Every file the night changed, by path as the dry run lists them; a
  // file left as it was, or made and removed again, is left out.
  std::vector<FileChange> Changes() {
    std::vector<FileChange> changes;
    for (const auto& [path, before] : before_) {
      FileChange change{path, before, ReadWholeFile(target(), path)};
      if (change.before != change.after) changes.push_back(std::move(change));
    }
    for (const auto& [path, appended] : appended_) {
      FileChange change{path, appended.before, PlannedSpan(appended.plan, names_)};
      if (change.before != change.after) changes.push_back(std::move(change));
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
    return changes;
  }

  // The player file's records before the night changed it, or as it is
  // now, at most as many as a look takes.
  std::vector<PlayerRecord> PlayersBefore(const std::string& path) {
    const auto it = before_.find(OverlayFileSystem::NormalPath(path));
    if (it != before_.end()) return it->second ? WholeRecords(*it->second) : std::vector<PlayerRecord>{};
    if (target().Stat(path) != EntryKind::kFile) return {};
    PlayerFileContents contents;
    ReadPlayerFile(target(), path, &contents);
    return contents.records;
  }

 private:
  struct Appended {
    PlannedFile plan;
    std::optional<std::string> before;
  };

  // Remembers its file at the first change made through it.
  class RememberingFile : public FileWrapper {
   public:
    RememberingFile(ChangeRecorder& recorder, std::string path, std::unique_ptr<File> file)
        : FileWrapper(std::move(file)), recorder_(recorder), path_(std::move(path)) {}
    IoStatus Write(std::string_view data) override {
      recorder_.Remember(path_);
      return FileWrapper::Write(data);
    }
    IoStatus Truncate(std::uint64_t size) override {
      recorder_.Remember(path_);
      return FileWrapper::Truncate(size);
    }
    IoStatus Append(std::string_view data, std::uint64_t* start, std::size_t* written) override {
      recorder_.Remember(path_);
      return FileWrapper::Append(data, start, written);
    }

   private:
    ChangeRecorder& recorder_;
    std::string path_;
  };

  void Remember(const std::string& path) {
    const std::string key = OverlayFileSystem::NormalPath(path);
    if (before_.count(key) != 0 || appended_.count(key) != 0) return;
    before_[key] = ReadWholeFile(target(), path);
  }

  DosNameFileSystem& names_;
  std::map<std::string, std::optional<std::string>> before_;
  std::map<std::string, Appended> appended_;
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

  ChangeRecorder recorder(platform.files, realNames);
  DosNameFileSystem files(recorder);
  Platform night{files, platform.console, platform.clock, platform.process};
  NightOptions read = options;
  read.settings = settings;
  read.journalPlan = [&](const std::vector<PlannedFile>& planned) {
    recorder.TakePlan(planned);
    return options.journalPlan ? options.journalPlan(planned) : IoStatus::Ok();
  };
  findings.end = RunNight(night, read);
  ReportRunEnd(platform.console, findings.end);
  Screen(platform.console).ResetAttribute();

  findings.changes = SortNightChanges(recorder.Changes(), realNames, paths, settingsRead);
  const std::string& playerPath = paths.playerFile();
  findings.playerPath = realNames.Resolve(playerPath);
  findings.playersBefore = recorder.PlayersBefore(findings.playerPath);
  if (settingsRead) findings.roswenAfter = ReadRoswenFiles(realNames, paths, kReportReadSite);
  platform.console.Write("\n");
  ShowDryRunReport(platform.console, findings);
  *end = findings.end;
  return findings.end.exitCode;
}

}  // namespace brackwen
