#pragma once

// The built program run under strace, which stops it right after its
// first flush (the night has worked out its plan and loaded the player
// file, and has written nothing of the game's yet); the game then does
// its part, and the night goes on. A player who logs on there makes the
// night write its gold into the player file in place.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_world.h"

namespace brackwen::test_support {

// `meanwhile` runs while the night stands; false when the night never
// stopped there (it ended first, or took more than a minute).
inline bool RunPausedAtFirstFlush(const ScratchWorld& world, const std::string& binary,
                                  const std::vector<std::string>& args,
                                  const std::function<void()>& meanwhile, ProcessEnd* end) {
  const std::string log = world.OutsidePath("strace");
  const std::string out = world.OutsidePath("out"), err = world.OutsidePath("err");
  std::vector<std::string> command = {"strace", "-qq", "-o", log, "-e", "trace=syncfs", "-e",
                                      "inject=syncfs:signal=SIGSTOP:when=1", binary};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its own process group: one signal lets strace and the night go on.
    ::setpgid(0, 0);
    if (::chdir(world.root().c_str()) != 0) ::_exit(127);
    ::setenv("LC_ALL", "C", 1);
    // The leak checker of a sanitized build cannot run under ptrace.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
        !std::freopen(err.c_str(), "w", stderr)) {
      ::_exit(127);
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  bool stopped = false;
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 6000 && !stopped && !ended; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    stopped = text.str().find("--- stopped by SIGSTOP ---") != std::string::npos;
    ended = !stopped && ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (stopped) meanwhile();
  if (!ended) {
    ::kill(-pid, SIGCONT);
    ::waitpid(pid, &status, 0);
  }
  end->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end->out = ScratchWorld::ReadOutside(out);
  end->err = ScratchWorld::ReadOutside(err);
  end->log = ScratchWorld::TakeLogLines(&end->err);
  end->identity = ScratchWorld::TakeIdentityLine(&end->err);
  ScratchWorld::ReadOutside(log);
  return stopped;
}

}  // namespace brackwen::test_support
