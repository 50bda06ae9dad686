// The real console off a terminal: standard output waits and goes out in
// few writes, yet every byte arrives, in the order written beside standard
// error, whether the run ends, a stopping signal ends it, or its reader left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/posix_platform.h"
#include "platform/signal_cleanup.h"

namespace brackwen {
namespace {

struct ChildEnd {
  int signal = 0;     // the signal that ended it, or 0
  int exitCode = -1;  // when no signal did
  std::string console;  // standard output and error, as they met in one file
};

// Runs `body` in a child whose standard output and error append to one
// file, as `2>&1` into a log makes them.
ChildEnd RunInChild(const std::function<void()>& body) {
  char path[] = "/tmp/brackwen-console-XXXXXX";
  const int file = ::mkstemp(path);
  if (file < 0) ADD_FAILURE() << "no temporary file";
  ::close(file);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(path, O_WRONLY | O_APPEND);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0) ::_exit(90);
    ::close(out);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ChildEnd end;
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  const int in = ::open(path, O_RDONLY);
  char buffer[4096];
  for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) > 0;) {
    end.console.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(in);
  ::unlink(path);
  return end;
}

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += "Working on: player " + std::to_string(i) + "\n";
  return text;
}

void WriteLines(Console& console, int from, int to) {
  for (int i = from; i < to; ++i) console.Write("Working on: player " + std::to_string(i) + "\n");
}

TEST(PosixConsoleTest, EveryLineArrivesInItsOrder) {
  struct Case {
    const char* label;
    std::function<void()> body;
    int signal;
    std::string console;
  };
  const std::string many = Lines(0, 2000);  // past the room that waits
  const Case cases[] = {
      {"the end writes what waits",
       [] {
         StdConsole console;
         WriteLines(console, 0, 150);
       },
       0, Lines(0, 150)},
      {"standard error keeps its place between the lines",
       [] {
         StdConsole console;
         WriteLines(console, 0, 3);
         console.WriteError("brackwen: a warning\n");
         WriteLines(console, 3, 5);
         console.WriteLog("brackwen: the night's line\n");
       },
       0, Lines(0, 3) + "brackwen: a warning\n" + Lines(3, 5) + "brackwen: the night's line\n"},
      {"more than the room, and one text larger than all of it",
       [&many] {
         StdConsole console;
         WriteLines(console, 0, 2000);
         console.Write(many);
         console.Write("end\n");
       },
       0, many + many + "end\n"},
      {"asking what was lost writes what waits",
       [] {
         StdConsole console;
         WriteLines(console, 0, 4);
         const bool lost = !console.OutputLost().empty();
         if (::write(STDOUT_FILENO, lost ? "lost\n" : "asked\n", lost ? 5 : 6) < 0) ::_exit(92);
         WriteLines(console, 4, 6);
       },
       0, Lines(0, 4) + "asked\n" + Lines(4, 6)},
      {"a stopping signal writes what waits, then the terminal's reset",
       [] {
         signal_cleanup::Install();
         StdConsole console;
         console.ResetOnStop("<reset>");
         WriteLines(console, 0, 150);
         ::raise(SIGTERM);
       },
       SIGTERM, Lines(0, 150) + "<reset>"},
      {"a signal held through the apply ends the run with every line",
       [] {
         signal_cleanup::Install();
         StdConsole console;
         WriteLines(console, 0, 10);
         signal_cleanup::HoldStops();
         ::raise(SIGINT);
         WriteLines(console, 10, 20);
         console.WriteError("brackwen: held\n");
         WriteLines(console, 20, 30);
         signal_cleanup::ReleaseStops();
         console.Write("never\n");
       },
       SIGINT, Lines(0, 20) + "brackwen: held\n" + Lines(20, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ChildEnd end = RunInChild(c.body);
    EXPECT_EQ(end.signal, c.signal);
    if (c.signal == 0) {
      EXPECT_EQ(end.exitCode, 0);
    }
    EXPECT_EQ(end.console, c.console);
  }
}

// A reader that went away (| head) loses the text, never the run: the
// reason comes back once asked, and standard error still speaks.
TEST(PosixConsoleTest, AClosedPipeIsReportedAndTheRestIsDropped) {
  const ChildEnd end = RunInChild([] {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) ::_exit(91);
    ::close(pipeEnds[0]);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[1]);
    signal_cleanup::Install();  // SIGPIPE ignored, as the program has it
    StdConsole console;
    WriteLines(console, 0, 10);
    const std::string lost = console.OutputLost();
    console.WriteError("lost: " + lost + "\n");
    WriteLines(console, 10, 20);
    console.WriteError(console.OutputLost() == lost ? "the same\n" : "changed\n");
  });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.console, "lost: " + std::string(std::strerror(EPIPE)) + "\nthe same\n");
}

// Forks a child whose standard output is the writing end of `pipeEnds`
// (a pipe of one page), with the stop handler installed, to run `body`;
// the parent keeps the reading end.
pid_t ForkIntoOnePagePipe(int pipeEnds[2], const std::function<void()>& body) {
  if (::pipe(pipeEnds) != 0 || ::fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096) <= 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (::dup2(pipeEnds[1], STDOUT_FILENO) < 0) ::_exit(90);
    ::close(pipeEnds[1]);
    signal_cleanup::Install();
    body();
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  return child;
}

// Runs `body` in a child whose standard output is a pipe of one page that
// nobody reads, stops it with SIGTERM, and expects the signal to end it.
void ExpectAStopEndsIt(const std::function<void()>& body) {
  int pipeEnds[2];
  const pid_t child = ForkIntoOnePagePipe(pipeEnds, [&] {
    body();
    ::pause();
  });
  ASSERT_GT(child, 0);
  ::usleep(300 * 1000);  // the child fills the pipe and waits on it
  ::kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int k = 0; k < 100 && ended == 0; ++k) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) ::usleep(50 * 1000);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "a stopping signal did not end a run blocked on its output";
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  }
  ::close(pipeEnds[0]);
}

// A reader that stops reading (a full pipe) must not make the run deaf to
// a stop: the operator's kill ends it even while its output is blocked,
// whether the program waits on the pipe in its own write or the stop finds
// the pipe full with lines still waiting.
TEST(PosixConsoleTest, AStopEndsARunWhoseOutputIsBlocked) {
  struct Case {
    const char* label;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"the program's write waits on the pipe",
       [] {
         StdConsole console;
         WriteLines(console, 0, 2000);  // far past what the pipe holds
       }},
      {"the pipe is full when the stop comes, lines waiting",
       [] {
         const std::string full(4096, 'x');
         if (::write(STDOUT_FILENO, full.data(), full.size()) != 4096) ::_exit(91);
         StdConsole console;
         WriteLines(console, 0, 10);
         ::pause();  // the lines still wait when the stop comes
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectAStopEndsIt(c.body);
  }
}

// A reader that is slow but reads (a mailer behind cron) still gets every
// line a stop writes, though the pipe is full when the stop comes.
TEST(PosixConsoleTest, ASlowReaderGetsEveryLineAStopWrites) {
  int pipeEnds[2];
  const std::string full(4096, 'x');
  const pid_t child = ForkIntoOnePagePipe(pipeEnds, [&] {
    if (::write(STDOUT_FILENO, full.data(), full.size()) != 4096) ::_exit(91);
    StdConsole console;
    WriteLines(console, 0, 600);  // within the room that waits
    ::raise(SIGTERM);
  });
  ASSERT_GT(child, 0);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
    ::usleep(5 * 1000);
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(got, full + Lines(0, 600));
}

// A second stop that comes while the first one's handler still writes
// (Ctrl-C on a SIGTERM'd run, the pipe slow) ends the run too, and repeats
// no line: the handler's work is done once.
TEST(PosixConsoleTest, ASecondStopDuringTheFirstRepeatsNothing) {
  int pipeEnds[2];
  const std::string full(4096, 'x');
  const pid_t child = ForkIntoOnePagePipe(pipeEnds, [&] {
    if (::write(STDOUT_FILENO, full.data(), full.size()) != 4096) ::_exit(91);
    StdConsole console;
    WriteLines(console, 0, 600);
    ::raise(SIGTERM);
  });
  ASSERT_GT(child, 0);
  ::usleep(50 * 1000);  // the handler waits on the full pipe
  ::kill(child, SIGINT);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT));
  EXPECT_EQ(got.size(), full.size() + Lines(0, 600).size());
  EXPECT_EQ(got, full + Lines(0, 600));
}

}  // namespace
}  // namespace brackwen
