/*
 * Pads report cells by their columns, not their bytes, since a converted game name can hold more
 * bytes than it shows.
 */
#include "app/common/report_text.h"

#include "app/common/console_text.h"

namespace brackwen {

Cell Plain(std::string_view text) { return {std::string(text), text.size()}; }

Cell GameText(std::string_view bytes, bool utf8) {
  return {ConsoleText(bytes, utf8), bytes.size()};
}

std::string PadRight(const Cell& cell, std::size_t width) {
  std::string text = cell.text;
  if (cell.columns < width) text.append(width - cell.columns, ' ');
  return text;
}

std::string PadLeft(const Cell& cell, std::size_t width) {
  std::string text;
  if (cell.columns < width) text.append(width - cell.columns, ' ');
  return text + cell.text;
}

std::string DashedDayText(std::string_view day) {
  std::string text(day);
  if (text.size() != 8) return text;
  // The later dash goes in first, so position 4 is still right: YYYYMMDD, YYYYMM-DD, YYYY-MM-DD.
  return text.insert(6, "-").insert(4, "-");
}

}  // namespace brackwen
