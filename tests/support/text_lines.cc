/*
 * Searches for each end marker in turn and copies the text before it into a string of its own.
 */
#include "support/text_lines.h"

namespace brackwen::test_support {

std::vector<std::string> SplitLines(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find(end, start);
    // An unended last line runs to the text's end, and the step past it stops the loop.
    if (at == std::string_view::npos) at = text.size();
    lines.emplace_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

}  // namespace brackwen::test_support
