#include "app/door/program.h"

#include "app/previews/check.h"
#include "app/door/command_line.h"
#include "app/common/console_text.h"
#include "app/previews/dry_run.h"
#include "app/guard/night_identity.h"
#include "app/night/night_journal.h"
#include "app/guard/night_lock.h"
#include "app/previews/preview_locks.h"
#include "app/previews/night_report.h"
#include "app/night/run_night.h"
#include "app/undo/history.h"
#include "app/undo/undo_night.h"
#include "app/common/screen.h"
#include "platform/dos_names.h"

namespace brackwen {

namespace {
// The usage code of sysexits: 2 is the DOS error "file not found".
constexpr int kUsageExitCode = 64;

int RefuseCommandLine(Console& console, const std::string& error) {
  console.WriteError("brackwen: " + LogText(error) +
                     "\nTry 'brackwen --help' for more information.\n");
  return kUsageExitCode;
}

// Takes the night's identity; false with `*refused` filled when the run
// ends here. --check and --dry-run say whom they run as.
bool TakeIdentity(Platform& platform, Action action, RunEnd* refused) {
  try {
    const IdentityChoice choice = TakeNightIdentity(platform);
    if (choice.refusal) {
      refused->kind = RunEndKind::kRefusedAsRoot;
      refused->exitCode = kRefusedAsRootExitCode;
      refused->explanation = choice.refusal->detail;
      return false;
    }
    if (action != Action::kRunNight) {
      platform.console.Write(IdentityLine(platform, choice.identity));
    }
    return true;
  } catch (const RuntimeError& error) {
    refused->kind = RunEndKind::kRuntimeError;
    refused->exitCode = error.code();
    refused->error = error;
    return false;
  }
}
constexpr Site kJournalEndSite{segment::kApp, 0x0401};

// A journal that cannot be closed fails the night like any other file:
// its undo may not be whole. An earlier failure keeps its report.
int FinishJournal(Console& console, JournalRecorder& journal, const RunEnd& end,
                  int exitCode) {
  const IoStatus closed = journal.Finish(EndRecordOf(end));
  if (closed.ok()) return exitCode;
  const std::string detail =
      "cannot close the journal " + std::string(kJournalFileName) + ": " + closed.detail;
  if (end.kind == RunEndKind::kRuntimeError) {
    console.WriteError("brackwen: " + LogText(detail) + "\n");
    return exitCode;
  }
  RunEnd failed;
  failed.kind = RunEndKind::kRuntimeError;
  failed.exitCode = closed.dosError;
  failed.error = RuntimeError(closed.dosError, kJournalEndSite, detail);
  ReportRunEnd(console, failed);
  return failed.exitCode;
}
}  // namespace

int RunProgram(Platform& platform, const std::vector<std::string>& args) {
  const CommandLine command = ParseCommandLine(args);
  switch (command.action) {
    case Action::kHelp:
      platform.console.Write(UsageText());
      return 0;
    case Action::kVersion:
      platform.console.Write(VersionText());
      return 0;
    case Action::kUsageError:
      return RefuseCommandLine(platform.console, command.error);
    case Action::kCheck:
    case Action::kDryRun:
    case Action::kRunNight:
    case Action::kUndo:
    case Action::kHistory:
      break;
  }
  // -C comes before anything is read: from here on the program's directory
  // is the current one.
  if (command.directory) {
    const IoStatus moved = platform.files.ChangeDirectory(*command.directory);
    if (!moved.ok()) {
      return RefuseCommandLine(platform.console, "option '-C': " + moved.detail);
    }
  }
  // The identity the night takes is settled here, before --check or the
  // night reads a file, so that the check sees what the night would: a
  // root start becomes the game's.
  RunEnd refused;
  if (!TakeIdentity(platform, command.action, &refused)) {
    ReportRunEnd(platform.console, refused);
    return refused.exitCode;
  }
  if (command.action == Action::kHistory) return RunHistory(platform);
  if (command.action == Action::kUndo) {
    if (command.preview) {
      return WithPreviewLocks(platform, [&] { return RunUndo(platform, true); });
    }
    return RunUndo(platform, false);
  }
  if (command.action == Action::kCheck) {
    return WithPreviewLocks(platform, [&] { return RunCheck(platform, command.force); });
  }
  NightOptions options;
  options.firstArgument = command.firstArgument;
  options.seed = command.seed;
  options.force = command.force;
  if (command.action == Action::kDryRun) {
    return WithPreviewLocks(platform, [&] { return RunDryRun(platform, options); });
  }
  // The journal names the seed from its first line on.
  if (!options.seed) options.seed = platform.clock.SeedEntropy();
  JournalRecorder journal(platform.files, platform.clock.Today(), platform.process.Now(),
                          options.seed, args);
  Platform journaled{journal, platform.console, platform.clock, platform.process};
  if (command.verbose) {
    RunEnd end;
    const int code = RunReportedNight(journaled, options, &end);
    return FinishJournal(platform.console, journal, end, code);
  }
  DosNameFileSystem files(journal);
  Platform night{files, platform.console, platform.clock, platform.process};
  const RunEnd end = RunNight(night, options);
  ReportRunEnd(platform.console, end);
  // Every end of a night, the refusals too: the terminal keeps its colours.
  Screen(platform.console).ResetAttribute();
  return FinishJournal(platform.console, journal, end, end.exitCode);
}

}  // namespace brackwen
