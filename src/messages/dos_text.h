#pragma once

#include <cstddef>
#include <string_view>

namespace brackwen {

// How the game's DOS text files are read, for every reader of them: CR, LF
// and CR LF each end a line, byte 26 ends what can be read, and only the
// first 255 characters of a line count.
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEndOfFileMark = 26;
inline constexpr std::size_t kMaxLineLength = 255;

// Every byte that stops a line's text.
inline constexpr std::string_view kLineStops{"\r\n\x1a", 3};

constexpr bool IsLineEnd(char c) { return c == kCarriageReturn || c == kLineFeed; }
constexpr bool IsLineStop(char c) { return IsLineEnd(c) || c == kEndOfFileMark; }

}  // namespace brackwen
