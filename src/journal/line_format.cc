/*
 * Turns lists of byte strings into checksummed journal lines and reads them back. Writing escapes
 * each word, joins the words with blanks, then appends the sum of that joined text. Reading runs
 * the other way in two separate calls: UnframeLine checks the sum and hands back a view of the
 * text, and SplitWords cuts and decodes it. The sum covers the escaped form, so a line is checked
 * before any word is decoded. The only shared state is the set of CRC tables, built on first use
 * and constant afterwards.
 */
#include "journal/line_format.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace brackwen {
namespace {

// Sums are written and accepted in lower case only, escapes in upper case only: "%2F" decodes,
// "%2f" is refused.
constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool NeedsEscape(char c) {
  // Blank and '#' are escaped because they part words and mark the sum, '%' because it opens an
  // escape.
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b >= 0x7F || c == '%' || c == '#';
}

}  // namespace

namespace {

// Sixteen tables: tables[k][b] is byte b's step followed by k zero bytes,
// so that sixteen bytes take one step together (a long journal's every
// line is summed).
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;
const CrcTables& Tables() {
  static const CrcTables tables = [] {
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // The low bit goes first, so the polynomial stands bit-reversed. Byte 0x80 shifts down to 1
      // in seven rounds, and the eighth makes its entry 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
      for (std::size_t n = 0; n < 256; ++n) {
        // One more zero byte stepped through the previous table's entry, so table 0 must be
        // complete first.
        t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
      }
    }
    return t;
  }();
  return tables;
}

std::uint32_t CrcStep(std::uint32_t crc, unsigned char byte) {
  return Tables()[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// The register over `bytes`, sixteen at a time.
std::uint32_t CrcRun(std::uint32_t crc, std::string_view bytes) {
  const CrcTables& t = Tables();
  std::size_t at = 0;
  const auto word = [&](std::size_t k) {
    const auto byte = [&](std::size_t j) {
      // Through unsigned char first, or a byte from 0x80 up could sign-extend and spoil the other
      // three in the word.
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k + j]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  };
  const auto steps = [&t](std::uint32_t value, std::size_t table) {
    return t[table + 3][value & 0xFF] ^ t[table + 2][(value >> 8) & 0xFF] ^
           t[table + 1][(value >> 16) & 0xFF] ^ t[table][value >> 24];
  };
  for (; at + 16 <= bytes.size(); at += 16) {
    // The register mixes into the first four bytes only. Byte 0 has fifteen bytes behind it and so
    // uses table 15; byte 15 has none and uses table 0.
    crc = steps(crc ^ word(0), 12) ^ steps(word(4), 8) ^ steps(word(8), 4) ^ steps(word(12), 0);
  }
  for (; at < bytes.size(); ++at) crc = CrcStep(crc, static_cast<unsigned char>(bytes[at]));
  return crc;
}

// The value of each lower-case hexadecimal digit, -1 for any other byte.
constexpr std::array<std::int8_t, 256> kLowerHex = [] {
  std::array<std::int8_t, 256> value{};
  value.fill(-1);
  for (int k = 0; k < 16; ++k) {
    value[static_cast<unsigned char>(kLowerDigits[k])] = static_cast<std::int8_t>(k);
  }
  return value;
}();

}  // namespace

// Starts from all ones and inverts at the end: "123456789" gives cbf43926, empty text gives 0.
std::uint32_t Crc32(std::string_view bytes) { return CrcRun(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu; }

std::string HexOf(std::uint32_t value) {
  std::string text(8, '0');
  // Filled from the last digit back, so leading zeros stay: 0x1F becomes "0000001f".
  for (int k = 7; k >= 0; --k) {
    text[static_cast<std::size_t>(k)] = kLowerDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  bool digits = true;
  for (const char c : text) {
    const std::int8_t digit = kLowerHex[static_cast<unsigned char>(c)];
    // A bad digit is only noted here; the value it spoils is dropped after the loop.
    digits &= digit >= 0;
    value = (value << 4) | static_cast<std::uint32_t>(digit & 0xF);
  }
  if (!digits) return std::nullopt;
  return value;
}

std::string EscapeWord(std::string_view bytes) {
  // Cannot clash with real data, since a literal '%' is written "%25".
  if (bytes.empty()) return "%-";
  std::string word;
  for (const char c : bytes) {
    if (!NeedsEscape(c)) {
      word += c;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    word += '%';
    word += kUpperDigits[b >> 4];
    word += kUpperDigits[b & 0xF];
  }
  return word;
}

std::optional<std::string> UnescapeWord(std::string_view word) {
  std::string bytes;
  if (!UnescapeWord(word, &bytes)) return std::nullopt;
  return bytes;
}

// On false, `*bytes` may hold the part decoded so far. `word` must not view `*bytes`, which is
// overwritten while `word` is still being read.
bool UnescapeWord(std::string_view word, std::string* bytes) {
  if (word == "%-") {
    bytes->clear();
    return true;
  }
  std::size_t escape = word.find('%');
  bytes->assign(word.substr(0, escape));
  while (escape != std::string_view::npos) {
    // Two digits must follow: "%4" is refused, "%41" is 'A'.
    if (escape + 2 >= word.size()) return false;
    const int high = UpperHexValue(word[escape + 1]);
    const int low = UpperHexValue(word[escape + 2]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
    const std::size_t from = escape + 3;
    escape = word.find('%', from);
    bytes->append(word.substr(from, escape == std::string_view::npos ? escape : escape - from));
  }
  return true;
}

std::string FrameLine(std::string_view text) {
  return std::string(text) + " #" + HexOf(Crc32(text)) + "\n";
}

// The result points into `line` and lives no longer than its bytes; `*sum` is written only on
// success.
std::optional<std::string_view> UnframeLine(std::string_view line, std::uint32_t* sum) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  // The last mark counts, so an earlier " #" in the text stays part of it.
  const std::size_t mark = line.rfind(" #");
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view text = line.substr(0, mark);
  const std::optional<std::uint32_t> stated = ParseHex(line.substr(mark + 2));
  if (!stated || *stated != Crc32(text)) return std::nullopt;
  if (sum != nullptr) *sum = *stated;
  return text;
}

std::string WordsText(const JournalWords& words) {
  std::string text;
  for (const std::string& word : words) {
    // An escaped word is never empty, so empty `text` means that no word has been added yet.
    if (!text.empty()) text += ' ';
    text += EscapeWord(word);
  }
  return text;
}

std::optional<JournalWords> SplitWords(std::string_view text) {
  JournalWords words;
  if (!SplitWords(text, &words)) return std::nullopt;
  return words;
}

// Empty text gives one empty word, as does each blank with nothing behind it. On failure `*words`
// keeps the words decoded before the bad one.
bool SplitWords(std::string_view text, JournalWords* words) {
  std::size_t count = 0;
  for (std::size_t at = 0;; ++count) {
    // One look at each byte: most words hold no escape.
    std::size_t end = at;
    bool escaped = false;
    for (; end < text.size() && text[end] != ' '; ++end) escaped |= text[end] == '%';
    // The strings of the words before are written over, not made anew.
    if (count == words->size()) words->emplace_back();
    std::string& word = (*words)[count];
    const std::string_view raw = text.substr(at, end - at);
    if (!escaped) {
      word.assign(raw);
    } else if (!UnescapeWord(raw, &word)) {
      words->resize(count);
      return false;
    }
    if (end == text.size()) break;
    at = end + 1;
  }
  // Drops words left over from a longer earlier line; `count` is still the last word's index, as
  // the break skips the increment.
  words->resize(count + 1);
  return true;
}

std::string WordsLine(const JournalWords& words) { return FrameLine(WordsText(words)); }

}  // namespace brackwen
