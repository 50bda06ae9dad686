#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A journal line: words parted by blanks, closed by " #" and the CRC-32
// of what stands before it. Framing (does the line check?) is kept apart
// from decoding (which words does it hold?), so that a line that checks
// but holds no record can be told from one that was torn.
namespace brackwen {

using JournalWords = std::vector<std::string>;

std::uint32_t Crc32(std::string_view bytes);
// Eight lower-case hexadecimal digits.
std::string HexOf(std::uint32_t value);
// The value of exactly eight lower-case hexadecimal digits.
std::optional<std::uint32_t> ParseHex(std::string_view text);

// Bytes as one word: printable characters as they are, others as %XX;
// the empty word as "%-".
std::string EscapeWord(std::string_view bytes);
std::optional<std::string> UnescapeWord(std::string_view word);
// The same into `*bytes`, whose room is used again; false for no word.
bool UnescapeWord(std::string_view word, std::string* bytes);

// The line of `text`: the checksum and the line end added.
std::string FrameLine(std::string_view text);
// The text of a line whose checksum holds (line ends and trailing blanks
// ignored); none when it does not check. `*sum`: the text's checksum.
std::optional<std::string_view> UnframeLine(std::string_view line, std::uint32_t* sum = nullptr);

// The escaped words joined by blanks, and back; none when a word is no
// escaped word.
std::string WordsText(const JournalWords& words);
std::optional<JournalWords> SplitWords(std::string_view text);
// The same into `*words`, whose strings are written over, so that a reader
// of many lines makes no new ones a line; false for no words.
bool SplitWords(std::string_view text, JournalWords* words);

// Both steps at once.
std::string WordsLine(const JournalWords& words);

}  // namespace brackwen
