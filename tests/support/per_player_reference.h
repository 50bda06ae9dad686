#pragma once

// The assault check as the rules give it, player by player, straight from
// the text: the yardstick for the one-pass search.

#include <cstdint>
#include <string>
#include <vector>

#include "police/minor_search.h"

namespace brackwen::test_support {

class PerPlayerReference {
 public:
  PerPlayerReference(const std::vector<NamedLevel>& records, std::uint8_t gap,
                     const std::string& log)
      : records_(records), gap_(gap), lines_(SplitLines(log)) {}

  bool Guilty(const NamedLevel& player) const {
    std::vector<std::string> minors;
    for (const NamedLevel& r : records_) {
      if (int{r.level} < int{player.level} - int{gap_}) minors.push_back(r.name);
    }
    for (const std::string& line : lines_) {
      if (!Contains(line, player.name) || Contains(line, "self d")) continue;
      for (const std::string& minor : minors) {
        if (Contains(line, minor)) return true;
      }
    }
    return false;
  }

 private:
  static bool Contains(const std::string& line, const std::string& text) {
    return !text.empty() && line.find(text) != std::string::npos;
  }

  // CR, LF and CR LF end a line, byte 26 ends the file, a line counts with
  // its first 255 characters.
  static std::vector<std::string> SplitLines(const std::string& log) {
    const std::string text = log.substr(0, log.find('\x1a'));
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '\r' && c != '\n') {
        line.push_back(c);
        continue;
      }
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line.substr(0, 255));
      line.clear();
    }
    if (!line.empty()) lines.push_back(line.substr(0, 255));
    return lines;
  }

  std::vector<NamedLevel> records_;
  std::uint8_t gap_;
  std::vector<std::string> lines_;
};

}  // namespace brackwen::test_support
