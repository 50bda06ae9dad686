#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scratch_world.h"

namespace brackwen::test_support {

// The peak memory of one run of `program`, in KB: the run is the only
// child of a process of its own, so the children's peak is its alone.
// `*out`, when given, gets its standard output.
inline long PeakOfRun(const ScratchWorld& world, const std::string& program,
                      const std::vector<std::string>& args, int* exitCode,
                      std::string* out = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    const ProcessEnd end = world.Run(program, args);
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // The exit code and the peak travel back through the child's own end.
    std::FILE* note = std::fopen(world.OutsidePath("peak").c_str(), "w");
    std::fprintf(note, "%d %ld\n", end.exitCode, usage.ru_maxrss);
    std::fclose(note);
    world.Put("../" + world.root().filename().string() + ".said", end.out);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::FILE* note = std::fopen(world.OutsidePath("peak").c_str(), "r");
  long peak = -1;
  if (note == nullptr || std::fscanf(note, "%d %ld", exitCode, &peak) != 2) peak = -1;
  if (note != nullptr) std::fclose(note);
  std::remove(world.OutsidePath("peak").c_str());
  const std::string said = ScratchWorld::ReadOutside(world.OutsidePath("said"));
  if (out != nullptr) *out = said;
  return peak;
}

}  // namespace brackwen::test_support
