#include "app/common/console_text.h"

#include <gtest/gtest.h>

#include <set>

#include "app/common/screen.h"
#include "platform/memory_platform.h"

namespace brackwen {
namespace {

// The code points of a UTF-8 text; an empty result for a malformed one.
std::vector<std::uint32_t> DecodeUtf8(const std::string& text) {
  std::vector<std::uint32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return {};
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

TEST(ConsoleTextTest, GameLettersShowAsTheirCharactersOnAUtf8Console) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Zo\x89", "Zo\xC3\xAB"},            // e with diaeresis
      {"J\x81rgen", "J\xC3\xBCrgen"},      // u with diaeresis
      {"\x80", "\xC3\x87"},                // C with cedilla, the first of the page
      {"Stra\xE1" "e", "Stra\xC3\x9F" "e"},  // sharp s
      {"\x9E", "\xE2\x82\xA7"},            // peseta sign, three bytes
      {"\xB0\xDB", "\xE2\x96\x91\xE2\x96\x88"},  // shade and full block
      {"\xFF", "\xC2\xA0"},                // no-break space, the last of the page
      {"Bob", "Bob"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ConsoleText(name, true), shown) << name;
}

TEST(ConsoleTextTest, EveryHighByteIsOnePrintableCharacterOfItsOwn) {
  std::set<std::uint32_t> seen;
  for (int byte = 128; byte < 256; ++byte) {
    const std::string shown = ConsoleText(std::string(1, static_cast<char>(byte)), true);
    const auto points = DecodeUtf8(shown);
    ASSERT_EQ(points.size(), 1u) << "byte " << byte;
    // Nothing the terminal could take as a control code.
    EXPECT_GE(points[0], 0xA0u) << "byte " << byte;
    seen.insert(points[0]);
  }
  EXPECT_EQ(seen.size(), 128u);
}

TEST(ConsoleTextTest, ControlBytesBecomeQuestionMarksOnEveryConsole) {
  for (const bool utf8 : {false, true}) {
    EXPECT_EQ(ConsoleText(std::string("a\0b\tc\r\n\x1b[2J\x7f", 12), utf8), "a?b?c???[2J?");
  }
}

TEST(ConsoleTextTest, OtherConsolesGetTheBytesButNoEightBitControls) {
  // 128 to 159 would be control codes to such a terminal; the rest passes.
  EXPECT_EQ(ConsoleText("\x9B" "2J", false), "?2J");
  EXPECT_EQ(ConsoleText("\x80\x9F\xA0\xE1\xFF", false), "??\xA0\xE1\xFF");
}

TEST(ConsoleTextTest, ProgressPaddingCountsTheGameBytesNotTheShownOnes) {
  MemoryConsole console;
  console.terminal = true;
  console.utf8 = true;
  Screen screen(console);
  screen.ShowProgress("Zo\x89");
  EXPECT_EQ(console.out, "\x1b[5;13HZo\xC3\xAB" + std::string(62, ' ') + "\n");
  console.out.clear();
  console.terminal = false;
  screen.ShowProgress("\x8E" "sa");
  EXPECT_EQ(console.out, "Working on: \xC3\x84sa\n");
}

// A damaged file's bytes on standard error: escaped, never raw, while
// the operator's UTF-8 paths stay readable.
TEST(LogTextTest, EscapesWhatATerminalWouldTakeAsControlOrCannotShow) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, 1/2", "plain text, 1/2"},
      {"\x1b[2J\r\n\t\x7f", "\\x1B[2J\\x0D\\x0A\\x09\\x7F"},
      {"/srv/Zo\xC3\xAB/", "/srv/Zo\xC3\xAB/"},         // UTF-8 passes
      {"Zo\x89", "Zo\\x89"},                              // code page 437 does not
      {"\xC2\x9B" "1m", "\\xC2\\x9B1m"},                 // an 8-bit CSI in UTF-8 form
      {"\xEF\xBB\xBF" "1", "\\xEF\\xBB\\xBF1"},         // a byte-order mark
      {"\xC3", "\\xC3"},                                  // cut short
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},              // overlong
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [bytes, shown] : cases) {
    EXPECT_EQ(LogText(bytes), shown) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace brackwen
