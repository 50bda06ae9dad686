#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brackwen {

// Text that the reports line up in columns. `columns` is how wide it shows
// on the console, which for a game name is its length in bytes.
struct Cell {
  std::string text;
  std::size_t columns = 0;
};

// Plain ASCII text: one column per byte.
Cell Plain(std::string_view text);
// A game name or news line for the console, one column per game byte.
Cell GameText(std::string_view bytes, bool utf8);

std::string PadRight(const Cell& cell, std::size_t width);
std::string PadLeft(const Cell& cell, std::size_t width);

// A day as the journal and the stamp write it, "YYYYMMDD", as the reports
// show it, "YYYY-MM-DD"; any other text as it is.
std::string DashedDayText(std::string_view day);

}  // namespace brackwen
