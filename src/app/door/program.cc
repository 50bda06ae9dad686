#include "app/door/program.h"

#include <optional>

#include "app/previews/check.h"
#include "app/door/command_line.h"
#include "app/common/console_text.h"
#include "app/common/json_line.h"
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

namespace {

int RefuseCommandLine(Console& console, const std::string& error) {
  console.WriteError("brackwen: " + LogText(error) +
                     "\nTry 'brackwen --help' for more information.\n");
  return kUsageExitCode;
}

// Takes the night's identity; false with `*refused` filled when the run
// ends here. The previews say whom they run as.
bool TakeIdentity(Platform& platform, Action action, RunEnd* refused) {
  try {
    const IdentityChoice choice = TakeNightIdentity(platform);
    if (choice.refusal) {
      *refused = EndOf(RunEndKind::kRefusedAsRoot, choice.refusal->detail);
      return false;
    }
    // On standard error, so that what a command prints does not hang on
    // who started it.
    if (action != Action::kRunNight) {
      platform.console.WriteError(IdentityLine(platform, choice.identity));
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
  if (journal.notice()) console.WriteError("brackwen: " + LogText(*journal.notice()) + "\n");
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

// -C comes before anything is read: from here on the program's directory
// is the current one. The identity the night takes is settled here too,
// before --check or the night reads a file, so that the check sees what
// the night would: a root start becomes the game's. Returns the exit code
// when the run ends here.
std::optional<int> EnterGameFiles(Platform& platform, const CommandLine& command) {
  if (command.directory) {
    const IoStatus moved = platform.files.ChangeDirectory(*command.directory);
    if (!moved.ok()) {
      return RefuseCommandLine(platform.console, "option '-C': " + moved.detail);
    }
  }
  RunEnd refused;
  if (!TakeIdentity(platform, command.action, &refused)) {
    // The check says what the night would meet, with its own codes.
    if (command.action == Action::kCheck) {
      return RunRefusedCheck(platform, refused, CheckOptions{command.force, command.json});
    }
    ReportRunEnd(platform.console, refused);
    return refused.exitCode;
  }
  return std::nullopt;
}

int RunUndoCommand(Platform& platform, const CommandLine& command) {
  if (!command.preview) return RunUndo(platform);
  return WithPreviewLocks(platform, [&](const SettingsReport& settings) {
    return PreviewUndo(platform, settings);
  });
}

int RunCheckCommand(Platform& platform, const CommandLine& command) {
  // What the locks say goes to standard error under --json.
  JsonConsole json(platform.console);
  Platform locks{platform.files, json, platform.clock, platform.process};
  bool checked = false;
  const int code = WithPreviewLocks(command.json ? locks : platform,
                                    [&](const SettingsReport& settings) {
    checked = true;
    return RunCheck(platform, settings, CheckOptions{command.force, command.json});
  });
  // Locks that cannot be taken stop the night as well.
  return checked ? code : CheckEndedBeforeTheGame(platform.console, code);
}

NightOptions NightOptionsOf(const CommandLine& command) {
  NightOptions options;
  options.firstArgument = command.firstArgument;
  options.seed = command.seed;
  options.force = command.force;
  return options;
}

int RunDryRunCommand(Platform& platform, const CommandLine& command) {
  NightOptions options = NightOptionsOf(command);
  return WithPreviewLocks(platform, [&](const SettingsReport& settings) {
    options.settings = settings;
    return RunDryRun(platform, options);
  });
}

int RunNightCommand(Platform& platform, const CommandLine& command,
                    const std::vector<std::string>& args) {
  NightOptions options = NightOptionsOf(command);
  // The journal names the seed from its first line on.
  if (!options.seed) options.seed = platform.clock.SeedEntropy();
  JournalRecorder journal(platform.files, platform.clock.Today(), platform.process.Now(),
                          options.seed, args, platform.process.EffectiveUser());
  Platform journaled{journal, platform.console, platform.clock, platform.process};
  DosNameFileSystem names(journal);
  options.journalPlan = [&](std::vector<PlannedFile> plan) {
    for (PlannedFile& file : plan) file.path = names.Resolve(file.path);
    return journal.RecordPlan(plan);
  };
  options.playerFileKnown = [&](const std::string& path) { journal.KnowPlayerFile(path); };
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

// The commands that read the game's files.
int RunFileCommand(Platform& platform, const CommandLine& command,
                   const std::vector<std::string>& args) {
  if (const std::optional<int> end = EnterGameFiles(platform, command)) return *end;
  switch (command.action) {
    case Action::kHistory: return RunHistory(platform, command.json);
    case Action::kUndo: return RunUndoCommand(platform, command);
    case Action::kCheck: return RunCheckCommand(platform, command);
    case Action::kDryRun: return RunDryRunCommand(platform, command);
    case Action::kRunNight:
    default: return RunNightCommand(platform, command, args);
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
  return RunFileCommand(platform, command, args);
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
