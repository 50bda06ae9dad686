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
#include "platform/signal_cleanup.h"

namespace brackwen {

// Until the undo takes its code from the table.
static_assert(kPartialUndoExitCode == kUndoLeftSomethingExitCode);

namespace {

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
      *refused = EndOf(RunEndKind::kRefusedAsRoot, choice.refusal->detail);
      return false;
    }
    if (action != Action::kRunNight) {
      platform.console.Write(IdentityLine(platform, choice.identity));
    }
    return true;
  } catch (const RuntimeError& error) {
    *refused = RuntimeErrorEnd(error);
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
  const RunEnd failed = RuntimeErrorEnd(RuntimeError(closed.dosError, kJournalEndSite, detail));
  ReportRunEnd(console, failed);
  return failed.exitCode;
}

// Every real night ends with its line on standard error, for the log.
int Logged(Platform& platform, const RunEnd& end, int exitCode) {
  platform.console.WriteLog(
      "brackwen: " +
      NightLogLine(end, exitCode, platform.clock.LocalTimeText(platform.process.Now())) + "\n");
  return exitCode;
}

// -q: the console of a log, which the title block and the progress pass by.
class QuietConsole : public Console {
 public:
  explicit QuietConsole(Console& console) : console_(console) {}
  bool IsTerminal() const override { return console_.IsTerminal(); }
  bool UsesColour() const override { return console_.UsesColour(); }
  bool IsUtf8() const override { return console_.IsUtf8(); }
  void Write(std::string_view text) override { console_.Write(text); }
  void WriteError(std::string_view text) override { console_.WriteError(text); }
  void ResetOnStop(std::string_view bytes) override { console_.ResetOnStop(bytes); }
  bool IsQuiet() const override { return true; }
  void WriteLog(std::string_view line) override { console_.WriteLog(line); }
  std::string OutputLost() const override { return console_.OutputLost(); }

 private:
  Console& console_;
};

// The command's work is to print: a text it could not write is a failure.
bool OnlyPrints(const CommandLine& command) {
  switch (command.action) {
    case Action::kRunNight: return false;
    case Action::kUndo: return command.preview;
    default: return true;
  }
}

int RunCommand(Platform& platform, const CommandLine& command,
               const std::vector<std::string>& args) {
  switch (command.action) {
    case Action::kHelp:
      platform.console.Write(UsageText());
      return kSuccessExitCode;
    case Action::kVersion:
      platform.console.Write(VersionText());
      return kSuccessExitCode;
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
      return WithPreviewLocks(platform,
                              [&](const SettingsReport&) { return RunUndo(platform, true); });
    }
    return RunUndo(platform, false);
  }
  if (command.action == Action::kCheck) {
    return WithPreviewLocks(platform, [&](const SettingsReport& settings) {
      return RunCheck(platform, settings, command.force);
    });
  }
  NightOptions options;
  options.firstArgument = command.firstArgument;
  options.seed = command.seed;
  options.force = command.force;
  if (command.action == Action::kDryRun) {
    return WithPreviewLocks(platform, [&](const SettingsReport& settings) {
      options.settings = settings;
      return RunDryRun(platform, options);
    });
  }
  // The journal names the seed from its first line on.
  if (!options.seed) options.seed = platform.clock.SeedEntropy();
  JournalRecorder journal(platform.files, platform.clock.Today(), platform.process.Now(),
                          options.seed, args);
  Platform journaled{journal, platform.console, platform.clock, platform.process};
  DosNameFileSystem names(journal);
  options.journalPlan = [&](std::vector<PlannedFile> plan) {
    for (PlannedFile& file : plan) file.path = names.Resolve(file.path);
    return journal.RecordPlan(plan);
  };
  if (command.verbose) {
    RunEnd end;
    const int code = RunReportedNight(journaled, options, &end);
    return Logged(platform, end, FinishJournal(platform.console, journal, end, code));
  }
  DosNameFileSystem files(journal);
  Platform night{files, platform.console, platform.clock, platform.process};
  const RunEnd end = RunNight(night, options);
  ReportRunEnd(platform.console, end);
  // Every end of a night, the refusals too: the terminal keeps its colours.
  Screen(platform.console).ResetAttribute();
  return Logged(platform, end, FinishJournal(platform.console, journal, end, end.exitCode));
}

}  // namespace

int RunProgram(Platform& platform, const std::vector<std::string>& args) {
  const CommandLine command = ParseCommandLine(args);
  QuietConsole quiet(platform.console);
  Platform quieted{platform.files, quiet, platform.clock, platform.process};
  const int code = RunCommand(command.quiet ? quieted : platform, command, args);
  // The night's end is recorded: a stopping signal held meanwhile ends the
  // program now, over a whole night.
  signal_cleanup::ReleaseStops();
  const std::string lost = platform.console.OutputLost();
  if (lost.empty()) return code;
  platform.console.WriteError("brackwen: standard output could not be written (" + lost +
                              "); what it had to say was lost\n");
  return OnlyPrints(command) ? kOutputLostExitCode : code;
}

}  // namespace brackwen
