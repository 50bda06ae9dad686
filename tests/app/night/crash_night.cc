// Plays a night on the real files like the program does, and can die by
// SIGKILL at a chosen file operation, so a test can see what a crash at
// that moment leaves behind. Test-only: it is never installed.
//
//   crash_night [--log=FILE] [--kill-after=N | --kill-mid-write=N] [--] ARGS
//
// --log writes every file operation of the night to FILE, one a line:
// number, operation, path. --kill-after=N dies right after operation N;
// --kill-mid-write=N lets half of write (or append) N reach the file and
// then dies; --term-after=N sends itself SIGTERM right after operation N,
// which the program's handler answers as it would a real one; --signal=S
// sends signal number S instead.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/door/program.h"
#include "support/fault_injection.h"
#include "platform/posix_platform.h"
#include "platform/posix_process.h"
#include "platform/signal_cleanup.h"
#include "support/test_platform.h"

namespace {

bool TakeNumber(const std::string& arg, const std::string& prefix,
                std::uint64_t* value) {
  if (arg.rfind(prefix, 0) != 0) return false;
  *value = std::stoull(arg.substr(prefix.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string logPath;
  std::uint64_t killAfter = 0;
  std::uint64_t killMidWrite = 0;
  std::uint64_t termAfter = 0;
  std::uint64_t stopSignal = SIGTERM;
  std::vector<std::string> args;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.rfind("--log=", 0) == 0) {
      logPath = arg.substr(6);
    } else if (!TakeNumber(arg, "--kill-after=", &killAfter) &&
               !TakeNumber(arg, "--kill-mid-write=", &killMidWrite) &&
               !TakeNumber(arg, "--term-after=", &termAfter) &&
               !TakeNumber(arg, "--signal=", &stopSignal)) {
      break;
    }
  }
  for (; i < argc; ++i) args.emplace_back(argv[i]);

  brackwen::PosixFileSystem real;
  brackwen::FaultInjectionFileSystem files(real);
  if (killMidWrite != 0) {
    brackwen::FaultPlan plan;
    plan.failAt = killMidWrite;
    plan.shortWrite = true;
    files.SetPlan(plan);
  }
  files.SetObserver([&](const brackwen::OperationRecord& op,
                        const brackwen::IoStatus&) {
    if (op.number == killAfter || op.number == killMidWrite) {
      std::raise(SIGKILL);
    }
    if (op.number == termAfter) std::raise(static_cast<int>(stopSignal));
  });
  brackwen::signal_cleanup::Install();
  brackwen::StdConsole console;
  brackwen::SystemClock clock;
  // Whom the files it makes belong to: the undo trusts a journal by it.
  brackwen::PosixProcess self;
  brackwen::MemoryProcess process;
  process.realUser = self.RealUser();
  process.effectiveUser = self.EffectiveUser();
  process.effectiveGroup = self.EffectiveGroup();
  brackwen::Platform platform{files, console, clock, process};
  const int exitCode = brackwen::RunProgram(platform, args);
  if (!logPath.empty()) {
    std::ofstream log(logPath);
    for (const brackwen::OperationRecord& op : files.operations()) {
      log << op.number << ' ' << brackwen::OperationName(op.operation) << ' '
          << op.path << '\n';
    }
  }
  return exitCode;
}
