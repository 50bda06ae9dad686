/*
 * Builds the POSIX file system, console, clock and process, joins them in a Platform and lets
 * RunProgram decide the exit status.
 */
#include <string>
#include <vector>

#include "app/door/program.h"
#include "platform/posix_platform.h"
#include "platform/signal_cleanup.h"
#include "platform/posix_process.h"

int main(int argc, char** argv) {
  // A stopped night takes its temporary with it.
  brackwen::signal_cleanup::Install();
  brackwen::PosixFileSystem files;
  brackwen::StdConsole console;
  brackwen::SystemClock clock;
  brackwen::PosixProcess process;
  brackwen::Platform platform{files, console, clock, process};
  // Leaves out argv[0], the program's own name.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return brackwen::RunProgram(platform, args);
}
