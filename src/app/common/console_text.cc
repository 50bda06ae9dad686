/*
 * Prepares arbitrary bytes for a terminal or a log by replacing what would act as a control code.
 * LogText takes the bytes as ASCII or UTF-8 and writes the rest as hexadecimal escapes, so their
 * values stay readable; ConsoleText takes them as code page 437 and puts a question mark for a
 * control. Both walk the input once, build a new string and keep no state between calls.
 */
#include "app/common/console_text.h"

#include <array>
#include <cstdint>

namespace brackwen {
namespace {

// Code page 437, bytes 128 to 255.
constexpr std::array<char16_t, 128> kCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Every character of the table lies below U+10000: two or three bytes.
void AppendUtf8(char16_t character, std::string* out) {
  // The table's lowest character is U+00A0, so the one-byte form is not needed. U+00C7 becomes C3
  // 87, and U+2591 becomes E2 96 91.
  const auto c = static_cast<std::uint32_t>(character);
  if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  }
  out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

// Tab, CR and LF count too, so a shown text stays on one line.
bool IsControl(unsigned char byte) { return byte < 32 || byte == 127; }

// 128 to 159 are the 8-bit control codes of terminals that are not UTF-8.
bool IsEightBitControl(unsigned char byte) { return byte >= 128 && byte < 160; }

// The length of the UTF-8 character at the start of `bytes` when it is a
// well-formed one outside the 8-bit control codes; 0 otherwise.
std::size_t Utf8CharacterLength(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  std::uint32_t value = 0;
  // C0 and C1 could only begin overlong forms and F5 upwards only values past U+10FFFF, so they
  // are refused as lead bytes, as are stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // A character cut off by the end of the input is refused before the loop could read past it.
  if (bytes.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // E0 80 AF would spell the slash, 2F, in three bytes, and ED A0 80 the surrogate D800.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // A byte-order mark shows as nothing at all.
  const bool invisible = value == 0xFEFF;
  // Below A0 lie the 8-bit controls, which C2 80 to C2 9F would otherwise bring in as UTF-8.
  if (overlong || surrogate || invisible || value > 0x10FFFF || value < 0xA0) return 0;
  return length;
}

void AppendEscaped(unsigned char byte, std::string* out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out->append("\\x");
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0x0F]);
}

}  // namespace

std::string LogText(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (IsControl(byte)) {
      AppendEscaped(byte, &shown);
      ++at;
    } else if (byte < 128) {
      shown.push_back(bytes[at++]);
    } else if (const std::size_t length = Utf8CharacterLength(bytes.substr(at))) {
      shown.append(bytes.substr(at, length));
      at += length;
    } else {
      // Only one byte is given up, and the next is tried afresh: C3 followed by the letter A shows
      // as \xC3A, with the letter kept.
      AppendEscaped(byte, &shown);
      ++at;
    }
  }
  return shown;
}

std::string ConsoleText(std::string_view bytes, bool utf8) {
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControl(byte)) {
      shown.push_back('?');
    } else if (byte < 128) {
      shown.push_back(c);
    } else if (utf8) {
      AppendUtf8(kCodePage437[byte - 128], &shown);
    } else {
      // Without UTF-8 the byte goes out raw, so 128 to 159 must become question marks; in the
      // branch above they have turned into printable characters, as 128 into U+00C7.
      shown.push_back(IsEightBitControl(byte) ? '?' : c);
    }
  }
  return shown;
}

std::string QuotedLogText(std::string_view bytes) { return "\"" + LogText(bytes) + "\""; }

}  // namespace brackwen
