#pragma once

// Runs the real program (or grep) as a child process and measures it.

#include <filesystem>
#include <string>
#include <vector>

#include "bench/worlds.h"

namespace brackwen::bench {

struct ChildRun {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user and system time: steadier on a busy machine
  long maxRssKilobytes = 0;  // as the kernel reports it: an upper bound
  long ownPeakKilobytes = 0;  // the program's own high-water mark, watched
  int exitCode = -1;
  std::string output;
  // With a file to watch: the wall time from fork until it first held a
  // byte, or -1 if it never did while the program ran.
  double firstByteSeconds = -1;
};

// Runs a program in `dir`, its standard output captured; the time is the
// wall time from fork to reaping. With `watchPeak` the program's own
// memory is looked at every half millisecond, which costs a little time,
// so timed runs do not watch.
ChildRun RunChild(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                  bool watchPeak = false);

// A night of `program` in `world`, put back as it was first, while `file`
// (empty before it) is looked at without pause for its first byte; the
// looking costs a processor, so timed runs do not watch.
ChildRun RunNightWatching(const std::string& program, const World& world,
                          const std::filesystem::path& file);

// A night of `program` in `world`, put back as it was first; any exit but
// 0 ends the bench, as its figures would mean nothing.
ChildRun RunNight(const std::string& program, const World& world, bool watchPeak = false);

// The program run with `args` in `world` as it stands; any exit but 0
// ends the bench.
ChildRun RunProgram(const std::string& program, const World& world,
                    const std::vector<std::string>& args, bool watchPeak = false);

// How many fsync, fdatasync, sync, syncfs and sync_file_range calls the
// program makes with `args` in `world` as it stands, counted by strace;
// -1 when strace is not there.
long CountSyncCalls(const std::string& program, const World& world,
                    const std::vector<std::string>& args);

}  // namespace brackwen::bench
