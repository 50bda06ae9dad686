/*
 * Writes JSON objects one to a line, from bytes that need not be valid text. JsonLine collects its
 * members as finished JSON in one string: each adding method calls Key for the comma and the key,
 * then appends the value, and AppendTo puts the braces and the line end around them. Keys and
 * strings go through AppendJsonString, which copies runs of plain bytes whole and looks closer
 * only where a run stops.
 */
#include "app/common/json_line.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace brackwen {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string Escaped(unsigned char byte) {
  return std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// The length of the valid UTF-8 sequence at `at`, 0 when there is none:
// no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t Utf8Length(std::string_view bytes, std::size_t at) {
  // Does not check the end of the text: byte(0) needs `at` inside it, and the later bytes are read
  // only after the length test below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 are left out, as they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by less than A0 would be overlong; ED followed by more than 9F would be a
    // surrogate. F0 and F4 below narrow the second byte in the same way.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (at + length > bytes.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

// Plain bytes go as they are, a run at a time: a table, as a history of
// many nights writes many strings.
constexpr std::array<bool, 256> kPlainJson = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x7F; ++byte) plain[static_cast<std::size_t>(byte)] = true;
  plain['"'] = plain['\\'] = false;
  return plain;
}();
bool IsPlainJson(unsigned char byte) { return kPlainJson[byte]; }

// Whether the eight bytes at `bytes` are all plain, tested together: a
// byte below 0x20, from 0x7F up, a quote or a backslash is not.
bool EightPlain(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  std::uint64_t eight = 0;
  std::memcpy(&eight, bytes, sizeof eight);
  const auto anyZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (eight - 0x20 * kOnes) & ~eight & kHighs;
  return (below | (eight & kHighs) | anyZero(eight ^ (0x7F * kOnes)) |
          anyZero(eight ^ ('"' * kOnes)) | anyZero(eight ^ ('\\' * kOnes))) == 0;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string text;
  AppendJsonString(bytes, &text);
  return text;
}

// Adds to what `*out` already holds. `bytes` must not point into `*out`, whose storage may move as
// it grows.
void AppendJsonString(std::string_view bytes, std::string* out) {
  std::string& text = *out;
  text += '"';
  for (std::size_t at = 0; at < bytes.size();) {
    // Steps of eight while they are plain, then single bytes up to the end or the exact byte that
    // needs care.
    std::size_t plain = at;
    while (plain + 8 <= bytes.size() && EightPlain(bytes.data() + plain)) plain += 8;
    while (plain < bytes.size() && IsPlainJson(static_cast<unsigned char>(bytes[plain]))) ++plain;
    text.append(bytes.substr(at, plain - at));
    if ((at = plain) == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(bytes, at);
      // Length 2 has already shown that the byte at `at` + 1 exists.
      const bool c1Control = length == 2 && c == 0xC2 &&
                             static_cast<unsigned char>(bytes[at + 1]) <= 0x9F;
      if (length == 0) {
        text += Escaped(c);
        ++at;
      } else if (c1Control) {
        // U+0080 to U+009F: a terminal may take them for control codes.
        text += Escaped(static_cast<unsigned char>(bytes[at + 1]));
        at += 2;
      } else {
        text.append(bytes.substr(at, length));
        at += length;
      }
      continue;
    }
    ++at;
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default: text += Escaped(c);  // below 0x20, and 0x7F
    }
  }
  text += '"';
}

// An empty members_ means no comma. Repeated keys are not detected, so the caller must keep them
// distinct.
JsonLine& JsonLine::Key(std::string_view key) {
  if (!members_.empty()) members_ += ',';
  AppendJsonString(key, &members_);
  members_ += ':';
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view text) {
  Key(key);
  AppendJsonString(text, &members_);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, std::int64_t number) {
  Key(key);
  // The longest 64-bit value has 20 characters with its sign, so the conversion fits and its error
  // needs no test.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  members_.append(digits, end);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, bool value) {
  Key(key);
  members_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, const std::vector<std::string>& texts) {
  Key(key);
  members_ += '[';
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) members_ += ',';
    AppendJsonString(texts[k], &members_);
  }
  members_ += ']';
  return *this;
}

JsonLine& JsonLine::AddNull(std::string_view key) {
  Key(key);
  members_ += "null";
  return *this;
}

void JsonLine::Clear() { members_.clear(); }

void JsonLine::AppendTo(std::string* out) const {
  // The three extra bytes are the two braces and the line end.
  out->reserve(out->size() + members_.size() + 3);
  out->push_back('{');
  out->append(members_);
  out->append("}\n");
}

}  // namespace brackwen
