#include "app/program.h"

#include "app/check.h"
#include "app/command_line.h"
#include "app/dry_run.h"
#include "app/run_night.h"
#include "platform/dos_names.h"

namespace brackwen {

namespace {
constexpr int kUsageExitCode = 2;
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
      return RunCheck(platform);
    case Action::kDryRun:
    case Action::kRunNight:
      break;
  }
  NightOptions options;
  options.firstArgument = command.firstArgument;
  options.seed = command.seed;
  if (command.action == Action::kDryRun) return RunDryRun(platform, options);
  DosNameFileSystem files(platform.files);
  Platform night{files, platform.console, platform.clock};
  const RunEnd end = RunNight(night, options);
  ReportRunEnd(platform.console, end);
  return end.exitCode;
}

}  // namespace brackwen
