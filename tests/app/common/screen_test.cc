/*
 * Checks what Screen writes to a console in memory, with and without a terminal. On a terminal the
 * banner clears the screen and each progress name is written over the last at a fixed place;
 * elsewhere every name gets a plain line of its own. The last test covers ConsoleText, which
 * replaces control bytes.
 */
#include "app/common/screen.h"

#include <gtest/gtest.h>

#include "app/common/console_text.h"
#include "platform/memory_platform.h"

namespace brackwen {
namespace {

TEST(ScreenTest, TerminalGetsTitleBlockAndProgressInPlace) {
  MemoryConsole console;
  console.terminal = true;
  Screen screen(console);
  screen.ShowBanner();
  screen.ShowProgress("Bob");
  const std::string& out = console.out;
  EXPECT_EQ(out.rfind("\x1b[0;37;40m\x1b[2J\x1b[H" "Brackwen v1.90", 0), 0u);
  EXPECT_NE(out.find("\nWorking on: \n"), std::string::npos);
  // "Working on: " takes 12 columns, so the name starts at column 13 of row 5. It is filled up to
  // 65 characters, here 3 + 62, to wipe out a longer name shown before.
  EXPECT_NE(out.find("\x1b[5;13HBob" + std::string(62, ' ') + "\n"), std::string::npos);
}

TEST(ScreenTest, PlainOutputHasNoEscapes) {
  MemoryConsole console;
  Screen screen(console);
  screen.ShowBanner();
  screen.ShowProgress("Bobby");
  screen.ShowProgress("Al");
  EXPECT_EQ(console.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(console.out.rfind("Brackwen v1.90", 0), 0u);
  EXPECT_NE(console.out.find("\nWorking on: Bobby\nWorking on: Al\n"), std::string::npos);
}

TEST(ScreenTest, TitleRowsFitTheScreen) {
  MemoryConsole console;
  Screen screen(console);
  screen.ShowBanner();
  std::size_t start = 0;
  for (std::size_t end; (end = console.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    // The length is taken without the newline, so a row has at most 79 characters.
    EXPECT_LT(end - start, 80u);
  }
}

TEST(ScreenTest, ProgressPaddingCountsBytesAndNamesCannotSendEscapes) {
  MemoryConsole console;
  console.terminal = true;
  Screen screen(console);
  screen.ShowProgress(std::string("A\x1b[2Jz\x7f", 7));
  // The seven bytes stay seven characters, with ESC and DEL turned into "?", so 65 - 7 = 58 blanks
  // follow.
  EXPECT_EQ(console.out, "\x1b[5;13HA?[2Jz?" + std::string(58, ' ') + "\n");
  console.out.clear();
  // An empty name still writes all 65 blanks and so clears the field.
  screen.ShowProgress("");
  EXPECT_EQ(console.out, "\x1b[5;13H" + std::string(65, ' ') + "\n");
}

// NO_COLOR: the screen is still drawn in place, but in the terminal's
// own colours, which are then left alone at the end too.
TEST(ScreenTest, WithoutColourTheAttributeIsNeitherSetNorReset) {
  for (const bool colour : {true, false}) {
    MemoryConsole console;
    console.terminal = true;
    console.colour = colour;
    Screen screen(console);
    screen.ShowBanner();
    screen.ResetAttribute();
    EXPECT_EQ(console.out.find("\x1b[0;37;40m") != std::string::npos, colour);
    EXPECT_EQ(console.out.find("\x1b[0m") != std::string::npos, colour);
    EXPECT_EQ(console.out.rfind(colour ? "\x1b[0;37;40m\x1b[2J" : "\x1b[2J", 0), 0u);
  }
  // Without a terminal a reset must write nothing at all, or redirected output would end in an
  // escape sequence.
  MemoryConsole plain;
  Screen(plain).ResetAttribute();
  EXPECT_EQ(plain.out, "");
}

TEST(ConsoleTextTest, ControlBytesBecomeQuestionMarks) {
  EXPECT_EQ(ConsoleText(std::string("a\0b\tc\r\n", 7), false), "a?b?c??");
  EXPECT_EQ(ConsoleText("plain name", false), "plain name");
}

}  // namespace
}  // namespace brackwen
