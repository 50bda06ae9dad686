// The line frame: a line checks only as written; words of any bytes come
// back as they went in.
#include "journal/line_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace brackwen {
namespace {

TEST(LineFormatTest, ALineThatDoesNotCheckHoldsNothing) {
  const std::string line = WordsLine({"append", "game/mail 1.dat", "at", "0"});
  EXPECT_EQ(line, "append game/mail%201.dat at 0 #" + HexOf(Crc32("append game/mail%201.dat at 0")) +
                      "\n");
  ASSERT_TRUE(UnframeLine(line));
  EXPECT_EQ(SplitWords(*UnframeLine(line)),
            (JournalWords{"append", "game/mail 1.dat", "at", "0"}));
  // Torn in the middle, cut short, one byte changed, no frame at all.
  for (const std::string& broken : {line.substr(0, 12), line.substr(0, line.size() - 3),
                                    "x" + line.substr(1), std::string("append")}) {
    EXPECT_FALSE(UnframeLine(broken)) << broken;
  }
}

TEST(LineFormatTest, WordsOfAnyBytesComeBack) {
  for (const std::string& bytes :
       {std::string("\0\r\n%# ~\x7f\xff", 10), std::string(), std::string("%-")}) {
    EXPECT_EQ(UnescapeWord(EscapeWord(bytes)), bytes);
    EXPECT_EQ(EscapeWord(bytes).find_first_of(" #\r\n"), std::string::npos);
  }
  // Escapes cut short or not in upper-case hexadecimal are no words.
  for (const char* word : {"%", "%4", "%4g", "%4a", "a%"}) EXPECT_FALSE(UnescapeWord(word)) << word;
  EXPECT_FALSE(SplitWords("night %4"));
}

// The CRC-32 of every length and alignment, as a bit at a time gives it:
// the tables take sixteen bytes a step, and what a journal of an older
// build summed must still check.
TEST(LineFormatTest, ChecksumsAreTheCrc32OfEveryLength) {
  const auto bitwise = [](std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
      crc ^= static_cast<unsigned char>(c);
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
  };
  std::mt19937 random(18);
  std::string bytes(200, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (std::size_t from = 0; from < 17; ++from) {
    for (std::size_t length = 0; from + length <= bytes.size(); ++length) {
      const std::string_view part = std::string_view(bytes).substr(from, length);
      ASSERT_EQ(Crc32(part), bitwise(part)) << from << " " << length;
    }
  }
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414fa339u);
}

TEST(LineFormatTest, ChecksumsAreEightLowerCaseDigits) {
  EXPECT_EQ(HexOf(Crc32("123456789")), "cbf43926");
  EXPECT_EQ(ParseHex("cbf43926"), 0xcbf43926u);
  EXPECT_EQ(ParseHex("0123abef"), 0x0123abefu);
  for (const char* text : {"CBF43926", "cbf4392", "cbf439266", "cbf4392g", "", "cbf4392:",
                           "cbf4392/", "gbf43926"}) {
    EXPECT_FALSE(ParseHex(text)) << text;
  }
}

}  // namespace
}  // namespace brackwen
