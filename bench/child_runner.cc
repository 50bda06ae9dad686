/*
 * Forks a program with its standard output sent to a file, waits for it with wait4, and turns the
 * returned rusage into times and memory. Each measured run goes through RunWatched, which waits in
 * one of three ways: blocking, sampling the child's peak from /proc, or sleeping on inotify until
 * a file holds a byte. RunNight and RunNightWatching reset the world first, while RunProgram and
 * CountSyncCalls take it as the caller left it. RunChild hands back the exit code unjudged; the
 * functions built on it end the bench when that code is not 0.
 */
#include "bench/child_runner.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace brackwen::bench {
namespace {

// The high-water mark of a process once it runs `program`, 0 before.
long WatchedPeak(pid_t pid, const std::string& program) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool running = false;
  while (std::getline(status, line)) {
    if (line.rfind("Name:", 0) == 0) {
      // The kernel cuts Name to 15 characters, so only that much of the program's name is
      // compared. Between fork and exec the child still bears this process's name, and "brackwen"
      // would also be found in "brackwen_bench"; the second test keeps the bench's own memory out
      // of the figure.
      running = line.find(program.substr(0, 15)) != std::string::npos &&
                line.find("_bench") == std::string::npos;
    } else if (running && line.rfind("VmHWM:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return 0;
}

bool HoldsAByte(const fs::path& file) {
  // With the error_code overload a missing file counts as empty instead of throwing.
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return !error && size > 0;
}

ChildRun RunWatched(const fs::path& dir, const std::vector<std::string>& argv, bool watchPeak,
                    const fs::path* growing) {
  std::fflush(stdout);  // or the child writes out our buffer again
  const fs::path outPath = dir / "child.out";
  int watch = -1;
  if (growing) {
    // The watch is set before the fork so that no early write is missed, and the file must already
    // exist for it. Without IN_NONBLOCK the loop that empties the queue would hang on its last
    // read.
    watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, growing->c_str(), IN_MODIFY) < 0) {
      std::perror("inotify");
      std::exit(2);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    // The child leaves by _exit alone, so that it runs none of the parent's exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(127);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ChildRun run;
  if (growing) {
    // Woken by the kernel at each write: a watcher that spins takes a core
    // from the night on a loaded machine and delays what it times.
    bool ended = false;
    while (!ended && run.firstByteSeconds < 0) {
      pollfd ready{watch, POLLIN, 0};
      // The timeout of 1 ms lets the loop notice a child that ends without writing.
      if (poll(&ready, 1, 1) > 0) {
        char events[4096];
        // The events' content is not needed, but left unread they would make every later poll
        // return at once.
        while (read(watch, events, sizeof events) > 0) {
        }
      }
      if (HoldsAByte(*growing)) {
        run.firstByteSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      ended = wait4(pid, &status, WNOHANG, &usage) == pid;
    }
    // A child can be reaped only once, so this waits only if the loop stopped at the first byte;
    // either call fills in usage.
    if (!ended) wait4(pid, &status, 0, &usage);
    close(watch);
  } else if (watchPeak) {
    const std::string program = fs::path(argv[0]).filename().string();
    while (wait4(pid, &status, WNOHANG, &usage) != pid) {
      // VmHWM is itself a high-water mark, so a peak between two looks still shows at the next
      // one. The max keeps it when a later look yields 0.
      run.ownPeakKilobytes = std::max(run.ownPeakKilobytes, WatchedPeak(pid, program));
      usleep(500);
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  const auto end = std::chrono::steady_clock::now();
  run.seconds = std::chrono::duration<double>(end - start).count();
  // User and system time are summed by part: 1 s + 0 s and 300000 + 200000 microseconds give 1.5
  // s.
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.maxRssKilobytes = usage.ru_maxrss;
  // A child killed by a signal has no exit status and is reported as -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outPath, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(outPath);
  return run;
}

}  // namespace

ChildRun RunChild(const fs::path& dir, const std::vector<std::string>& argv,
                  bool watchPeak) {
  return RunWatched(dir, argv, watchPeak, nullptr);
}

ChildRun RunNightWatching(const std::string& program, const World& world,
                          const fs::path& file) {
  ResetWorld(world);
  const ChildRun run = RunWatched(world.dir, {program, "--seed=0"}, false, &file);
  if (run.exitCode != 0) {
    std::cerr << "the run in " << world.dir << " ended with " << run.exitCode << ":\n"
              << run.output;
    std::exit(2);
  }
  return run;
}

ChildRun RunNight(const std::string& program, const World& world, bool watchPeak) {
  ResetWorld(world);
  return RunProgram(program, world, {"--seed=0"}, watchPeak);
}

ChildRun RunProgram(const std::string& program, const World& world,
                    const std::vector<std::string>& args, bool watchPeak) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildRun run = RunChild(world.dir, argv, watchPeak);
  if (run.exitCode != 0) {
    std::cerr << "the run in " << world.dir << " ended with "
              << run.exitCode << ":\n" << run.output;
    std::exit(2);
  }
  return run;
}

long CountSyncCalls(const std::string& program, const World& world,
                    const std::vector<std::string>& args) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const fs::path counts = world.dir / "strace.out";
  // strace passes on the program's exit code, so the check below still judges the program. The -o
  // file keeps the table out of the captured output.
  std::vector<std::string> argv = {"strace", "-f", "-c", "-o", counts.string(), "-e",
                                   "trace=fsync,fdatasync,sync,syncfs,sync_file_range",
                                   program};
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildRun run = RunChild(world.dir, argv);
  if (run.exitCode != 0) {
    std::cerr << "the run under strace in " << world.dir << " ended with "
              << run.exitCode << ":\n" << run.output;
    std::exit(2);
  }
  // The summary's last line: "100.00 SECONDS USECS CALLS [ERRORS] total";
  // no line at all when no such call was made.
  std::ifstream in(counts);
  std::string line;
  long calls = 0;
  while (std::getline(in, line)) {
    if (line.find(" total") == std::string::npos) continue;
    // From "100.00 0.004 500 8 total" the fourth word, 8, is taken; an errors column would come
    // after it and is not read.
    std::istringstream words(line);
    std::string percent, seconds, usecs;
    words >> percent >> seconds >> usecs >> calls;
  }
  fs::remove(counts);
  return calls;
}

}  // namespace brackwen::bench
