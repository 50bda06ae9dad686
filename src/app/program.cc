/*
 * Turns the command line into one run and its exit code. Help, version and usage errors are
 * answered before any identity is taken; the check, the dry run and the night go through
 * TakeIdentity first. The two previews then run under WithPreviewLocks, while the real night plays
 * through a file system wrapped for DOS names and has its end reported before the exit code is
 * returned.
 */
#include "app/program.h"

#include "app/check.h"
#include "app/command_line.h"
#include "app/dry_run.h"
#include "app/night_identity.h"
#include "app/night_lock.h"
#include "app/run_night.h"
#include "platform/dos_names.h"

namespace brackwen {

namespace {
constexpr int kUsageExitCode = 2;

// Takes the night's identity; false with `*refused` filled when the run
// ends here. --check and --dry-run say whom they run as.
bool TakeIdentity(Platform& platform, Action action, RunEnd* refused) {
  // Both ways of failing are put into `refused`, so the caller has one path for them: a refusal
  // brings its detail, a RuntimeError its code as the exit code.
  try {
    const IdentityChoice choice = TakeNightIdentity(platform);
    if (choice.refusal) {
      refused->kind = RunEndKind::kRefusedAsRoot;
      refused->exitCode = kRefusedAsRootExitCode;
      refused->detail = choice.refusal->detail;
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
      platform.console.WriteError("brackwen: " + command.error +
                                  "\nTry 'brackwen --help' for more information.\n");
      return kUsageExitCode;
    case Action::kCheck:
    case Action::kDryRun:
    case Action::kRunNight:
      break;
  }
  // Before any file is opened: a root start becomes the game's.
  RunEnd refused;
  if (!TakeIdentity(platform, command.action, &refused)) {
    ReportRunEnd(platform.console, refused);
    return refused.exitCode;
  }
  if (command.action == Action::kCheck) {
    return WithPreviewLocks(platform, [&] { return RunCheck(platform); });
  }
  NightOptions options;
  options.firstArgument = command.firstArgument;
  options.seed = command.seed;
  if (command.action == Action::kDryRun) {
    return WithPreviewLocks(platform, [&] { return RunDryRun(platform, options); });
  }
  DosNameFileSystem files(platform.files);
  // Shares the console, clock and process of `platform` and differs in its files alone. `files`
  // has to outlive the RunNight call.
  Platform night{files, platform.console, platform.clock, platform.process};
  const RunEnd end = RunNight(night, options);
  ReportRunEnd(platform.console, end);
  return end.exitCode;
}

}  // namespace brackwen
