#pragma once

// Plain, slow models of the reading rules, written apart from the program's
// own code, for the fuzz targets to compare the program against; and a way
// to stop on a broken promise that libFuzzer and the replay both see.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwen::fuzz {

[[noreturn]] inline void Broken(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "broken promise: %s %s\n", what, detail.c_str());
  std::abort();
}

inline void Expect(bool holds, const char* what, const std::string& detail = "") {
  if (!holds) Broken(what, detail);
}

inline std::string AsText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Everything in front of the first byte 26: nothing behind it can be read.
inline std::string_view Readable(std::string_view text) {
  return text.substr(0, std::min(text.find('\x1a'), text.size()));
}

// The lines of a text file: CR, LF and CR LF each end a line, a line keeps
// its first 255 characters, and a last line needs no line end.
inline std::vector<std::string> ReferenceLines(std::string_view text) {
  text = Readable(text);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(at, std::min<std::size_t>(end - at, 255)));
    at = end;
    if (at < text.size() && text[at] == '\r') {
      ++at;
      if (at < text.size() && text[at] == '\n') ++at;
    } else if (at < text.size()) {
      ++at;
    }
  }
  return lines;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number rule: an optional sign, then decimal digits within the 32-bit
// range, or '$' and at most eight significant hexadecimal digits whose bits
// are a signed value (negated by a minus).
inline std::optional<std::int32_t> ReferenceNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '$') {
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t bits = 0;
    int significant = 0;
    for (const char c : text) {
      const int digit = HexValue(c);
      if (digit < 0) return std::nullopt;
      if (significant > 0 || digit != 0) ++significant;
      bits = ((bits << 4) | static_cast<std::uint64_t>(digit)) & 0xFFFFFFFFu;
    }
    if (significant > 8) return std::nullopt;
    std::uint32_t value = static_cast<std::uint32_t>(bits);
    if (negative) value = ~value + 1u;
    return static_cast<std::int32_t>(value);
  }
  if (text.empty()) return std::nullopt;
  long double magnitude = 0;  // only compared with the range, never stored
  std::int64_t exact = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude <= 3e9L) exact = exact * 10 + (c - '0');
  }
  if (magnitude > 3e9L) return std::nullopt;
  const std::int64_t value = negative ? -exact : exact;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Splits `data` at its first `parts - 1` bytes 0 (fewer parts when it has
// fewer), so one input can fill several files.
inline std::vector<std::string> SplitAtZeros(std::string_view data, std::size_t parts) {
  std::vector<std::string> pieces;
  while (pieces.size() + 1 < parts) {
    const std::size_t zero = data.find('\0');
    if (zero == std::string_view::npos) break;
    pieces.emplace_back(data.substr(0, zero));
    data.remove_prefix(zero + 1);
  }
  pieces.emplace_back(data);
  return pieces;
}

}  // namespace brackwen::fuzz
