#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "police/name_matcher.h"

namespace brackwen {

// A name and a level: a record of the player file, or a player asked about.
struct NamedLevel {
  std::string name;
  std::int16_t level = 0;
};

// Answers, for many players at once and in one pass over the scan log,
// whether a line names the player, names a minor of his and holds no
// "self d". A minor of a player at level l is any record of the file whose
// level is below l - minorLevelGap. Feed the lines in file order.
class MinorSearch {
 public:
  MinorSearch(const std::vector<NamedLevel>& records,
              std::uint8_t minorLevelGap,
              const std::vector<NamedLevel>& players);

  // Tests one line (already cut to its first 255 characters). False once
  // every player has a finding, so the rest of the log can be left unread.
  bool TestLine(std::string_view line);

  bool Found(std::size_t player) const { return found_[player]; }

 private:
  struct Pattern {
    std::string name;
    // The lowest level among the records of this name; only a record this
    // low can make the line a finding for anyone.
    int lowestRecordLevel = kNoRecord;
    std::vector<std::uint32_t> players;
  };
  static constexpr int kNoRecord = 1 << 20;

  std::uint32_t PatternFor(const std::string& name);

  std::vector<Pattern> patterns_;
  std::unordered_map<std::string, std::uint32_t> patternIds_;  // while built
  std::vector<int> thresholds_;  // per player, exact
  std::vector<bool> found_;
  std::size_t open_ = 0;
  NameMatcher matcher_;
};

}  // namespace brackwen
