// The built program on a real pseudo-terminal: tmux draws what it writes,
// and the screen is read back as the operator would see it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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

  test_support::ScratchWorld world_{"brackwen-tty"};
  const std::string socket_ = "brackwen-test-" + std::to_string(::getpid());
};

TEST_F(TerminalTest, TitleBlockAndProgressLineOnAnEightyColumnScreen) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux is not installed (tools/ensure-packages.sh tmux installs it)";
  }
  world_.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
  world_.Put("game/lognow.txt", "");
  // A long name, then the last one: short, and in the game's code page.
  world_.Put("game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Bob"),
                                                     test_support::MakePlayer("Maximilian Longname"),
                                                     test_support::MakePlayer("Zo\x89")}));
  world_.Put("night.sh", "cd '" + world_.root().string() + "' || exit 1\n" +
                             "export LC_ALL=C.UTF-8\n" +
                             "'" + BRACKWEN_BINARY + "' --seed=0 MAINT\n" +
                             "echo $? >rc.part && mv rc.part rc\n" +
                             "exec sleep 600\n");
  const std::string night = "sh " + world_.Path("night.sh").string();
  ASSERT_EQ(Tmux("new-session -d -x 80 -y 24 -s night '" + night + "'"), 0);
  for (int waited = 0; !fs::exists(world_.Path("rc")) && waited < 200; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(world_.Path("rc"))) << "the night did not end within 10 seconds";
  EXPECT_EQ(world_.Get("rc"), "0\n");
  ASSERT_EQ(Tmux("capture-pane -p -N -t night >'" + world_.Path("screen.txt").string() + "'"), 0);
  const std::string screen = world_.Get("screen.txt");

  std::vector<std::string> rows;
  std::istringstream lines(screen);
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_GE(rows.size(), 6u) << screen;
  EXPECT_EQ(rows[0].rfind("Brackwen v1.90", 0), 0u) << screen;
  EXPECT_EQ(TrimRight(rows[1]), "");
  EXPECT_EQ(TrimRight(rows[3]), "");
  // Nothing of "Maximilian Longname" is left behind the last name, shown
  // in the game's code page where the machine has a UTF-8 locale.
  EXPECT_EQ(TrimRight(rows[4]), HasUtf8Locale() ? "Working on: Zo\xC3\xAB" : "Working on: Zo?")
      << screen;
  EXPECT_EQ(TrimRight(rows[5]), "");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LT(Utf8Length(TrimRight(rows[i])), 80u) << "row " << i + 1 << ": " << rows[i];
  }
}

}  // namespace
}  // namespace brackwen
