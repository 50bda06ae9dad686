// The built program on a real pseudo-terminal: tmux draws what it writes,
// and the screen is read back as the operator would see it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;

// Characters, not bytes: the screen's columns.
std::size_t Utf8Length(const std::string& text) {
  std::size_t length = 0;
  for (const char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return length;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool HasUtf8Locale() {
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  const bool found = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  std::setlocale(LC_CTYPE, previous.c_str());
  return found;
}

class TerminalTest : public testing::Test {
 protected:
  void TearDown() override { Tmux("kill-server >/dev/null 2>&1"); }
  // A private server, so nothing of the operator's own sessions is touched.
  int Tmux(const std::string& command) {
    return std::system(
        ("env -u TMUX LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + command).c_str());
  }

  void PutWorld() { PutWorld(world_); }
  static void PutWorld(test_support::ScratchWorld& world_) {
    world_.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
    world_.Put("game/lognow.txt", "");
    world_.Remove("coptime.dat");
    world_.Remove("rc");
    // A long name, then the last one: short, and in the game's code page.
    world_.Put("game/player.dat",
               test_support::PlayerFile({test_support::MakePlayer("Bob"),
                                         test_support::MakePlayer("Maximilian Longname"),
                                         test_support::MakePlayer("Zo\x89")}));
  }

  // Plays a night of three players on an 80 by 24 terminal with `env`
  // exported first, then writes AFTER as the shell would; returns the
  // screen as drawn, with its attributes as escape sequences when `escapes`.
  // `program` is the command line that plays the night.
  std::string PlayOnTerminal(const std::string& env, bool escapes,
                             const std::string& program = "'" BRACKWEN_BINARY "' --seed=0 MAINT",
                             const std::string& exitCode = "0") {
    PutWorld();
    world_.Put("night.sh", "cd '" + world_.root().string() + "' || exit 1\n" +
                               "export LC_ALL=C.UTF-8 " + env + "\n" +
                               program + "\n" +
                               "echo $? >rc.part\n" + "echo AFTER\n" +
                               "mv rc.part rc\n" + "exec sleep 600\n");
    const std::string night = "sh " + world_.Path("night.sh").string();
    Tmux("kill-session -t night >/dev/null 2>&1");
    EXPECT_EQ(Tmux("new-session -d -x 80 -y 24 -s night '" + night + "'"), 0);
    for (int waited = 0; !fs::exists(world_.Path("rc")) && waited < 200; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(fs::exists(world_.Path("rc"))) << "the night did not end within 10 seconds";
    EXPECT_EQ(world_.Get("rc"), exitCode + "\n");
    const std::string capture = world_.Path("screen.txt").string();
    EXPECT_EQ(Tmux(std::string("capture-pane -p -N ") + (escapes ? "-e " : "") +
                   "-t night >'" + capture + "'"),
              0);
    return world_.Get("screen.txt");
  }

  static std::vector<std::string> Rows(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream lines(screen);
    for (std::string row; std::getline(lines, row);) rows.push_back(TrimRight(row));
    return rows;
  }

  static bool HasTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  test_support::ScratchWorld world_{"brackwen-tty"};
  const std::string socket_ = "brackwen-test-" + std::to_string(::getpid());
};

#define SKIP_WITHOUT_TMUX()                                                                  \
  if (!HasTmux()) GTEST_SKIP() << "tmux is not installed (tools/ensure-packages.sh tmux installs it)"

TEST_F(TerminalTest, TitleBlockAndProgressLineOnAnEightyColumnScreen) {
  SKIP_WITHOUT_TMUX();
  const std::vector<std::string> rows = Rows(PlayOnTerminal("", false));
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[0].rfind("Brackwen v1.90", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[3], "");
  // Nothing of "Maximilian Longname" is left behind the last name, shown
  // in the game's code page where the machine has a UTF-8 locale.
  EXPECT_EQ(rows[4], HasUtf8Locale() ? "Working on: Zo\xC3\xAB" : "Working on: Zo?");
  EXPECT_EQ(rows[5], "AFTER");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LT(Utf8Length(rows[i]), 80u) << "row " << i + 1 << ": " << rows[i];
  }
}

// The shell's text after the night is drawn in the terminal's own colours,
// not in the title block's grey on black; with NO_COLOR no colour is set.
TEST_F(TerminalTest, TheTerminalGetsItsColoursBackAtTheEnd) {
  SKIP_WITHOUT_TMUX();
  for (const std::string env : {"", "NO_COLOR=1"}) {
    SCOPED_TRACE(env.empty() ? "in colour" : env);
    const std::string screen = PlayOnTerminal(env, true);
    const std::size_t after = screen.find("AFTER");
    ASSERT_NE(after, std::string::npos) << screen;
    const std::size_t sgr = screen.rfind("\x1b[", after);
    if (!env.empty()) {
      EXPECT_EQ(sgr, std::string::npos) << "a colour was set: " << screen;
      continue;
    }
    ASSERT_NE(screen.find("\x1b[37m"), std::string::npos) << "no colour to reset: " << screen;
    ASSERT_NE(sgr, std::string::npos) << screen;
    // tmux spells the change back to the defaults "39m" and "49m".
    const std::string last = screen.substr(sgr, after - sgr);
    EXPECT_TRUE(last == "\x1b[49m" || last == "\x1b[39m" || last == "\x1b[0m" || last == "\x1b[m")
        << "AFTER is drawn after " << testing::PrintToString(last);
  }
}

// A night stopped by SIGTERM on its way gives the terminal its colours
// back too, from the signal's handler.
TEST_F(TerminalTest, ANightStoppedBySignalGivesTheColoursBack) {
  SKIP_WITHOUT_TMUX();
  // Operations are counted on a plain night first; the signal comes two
  // before its last, in the write-back, well after the title block.
  test_support::ScratchWorld counted("brackwen-tty");
  PutWorld(counted);
  const std::string log = counted.Path("ops.log").string();
  ASSERT_EQ(counted.Run(BRACKWEN_CRASH_NIGHT, {"--log=" + log, "--", "--seed=0", "MAINT"}).exitCode,
            0);
  const std::string ops = counted.Get("ops.log");
  const auto count = static_cast<std::size_t>(std::count(ops.begin(), ops.end(), '\n'));
  ASSERT_GT(count, 4u);
  const std::string stop = "'" BRACKWEN_CRASH_NIGHT "' --term-after=" + std::to_string(count - 2) +
                           " -- --seed=0 MAINT";
  const std::string screen = PlayOnTerminal("", true, stop, "143");
  const std::size_t after = screen.find("AFTER");
  ASSERT_NE(after, std::string::npos) << screen;
  ASSERT_NE(screen.find("\x1b[37m"), std::string::npos) << "no colour to reset: " << screen;
  const std::size_t sgr = screen.rfind("\x1b[", after);
  ASSERT_NE(sgr, std::string::npos) << screen;
  // The shell may say "Terminated" between the reset and AFTER.
  const std::string last = screen.substr(sgr, screen.find('m', sgr) + 1 - sgr);
  EXPECT_TRUE(last == "\x1b[49m" || last == "\x1b[39m" || last == "\x1b[0m" || last == "\x1b[m")
      << "AFTER is drawn after " << testing::PrintToString(screen.substr(sgr, after - sgr));
}

// TERM=dumb takes no escape sequences: the plain lines of a log instead.
TEST_F(TerminalTest, ADumbTerminalGetsThePlainForm) {
  SKIP_WITHOUT_TMUX();
  const std::string screen = PlayOnTerminal("TERM=dumb", true);
  EXPECT_EQ(screen.find("\x1b["), std::string::npos) << screen;
  const std::vector<std::string> rows = Rows(screen);
  ASSERT_GE(rows.size(), 8u) << screen;
  EXPECT_EQ(rows[0].rfind("Brackwen v1.90", 0), 0u) << rows[0];
  EXPECT_EQ(rows[4], "Working on: Bob");
  EXPECT_EQ(rows[5], "Working on: Maximilian Longname");
  EXPECT_EQ(rows[6].rfind("Working on: Zo", 0), 0u);
  EXPECT_EQ(rows[7], "AFTER");
}

}  // namespace
}  // namespace brackwen
