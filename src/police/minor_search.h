#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// level is below l - minorLevelGap. A line is its first 255 characters.
class MinorSearch {
 public:
  MinorSearch(const std::vector<NamedLevel>& records,
              std::uint8_t minorLevelGap,
              const std::vector<NamedLevel>& players,
              NameMatcher::Scan scan = NameMatcher::Scan::kFastest);
  ~MinorSearch();

  // Tests every line of a block, lines separated by CR or LF, each cut to
  // 255 characters here, in one pass over its bytes. False once no further
  // line can give anyone a finding.
  bool TestBlock(std::string_view block);

  bool Found(std::size_t player) const { return found_[player]; }
  // True when every player has his finding; otherwise a player reading the
  // log for himself would have read it to its end.
  bool AllFound() const { return open_ == 0 && neverFound_ == 0; }

 private:
  struct Pattern {
    std::string name;
    // The lowest level among the records of this name; only a record this
    // low can make the line a finding for anyone.
    int lowestRecordLevel = kNoRecord;
    std::vector<std::uint32_t> players;
  };
  static constexpr int kNoRecord = 1 << 20;
  class LineJudge;
  class ScreenedLines;

  // Names to their patterns, needed only while the search is built.
  using PatternIds = std::unordered_map<std::string, std::uint32_t>;
  std::uint32_t PatternFor(const std::string& name, PatternIds* ids);
  // Judges a line, cut to 255 characters, by the patterns it names.
  void JudgeLine(std::string_view line, const std::vector<std::uint32_t>& named);
  // Only a line that names a player still without a finding can give one.
  // While those players' names are most of the names, every line is
  // screened by all names (the lowest record against the highest open
  // threshold); once they are few, by their names alone (the triggers).
  // Only a line that passes is scanned again for all its names and judged.
  // The triggers are rebuilt as the players grow fewer.
  void RebuildTriggers();
  void UpdateScreen();
  bool TriggersDue() const { return open_ > 0 && open_ <= triggersBuiltFor_ / 2; }

  std::vector<Pattern> patterns_;
  std::vector<std::int32_t> thresholds_;  // per player, exact
  std::vector<bool> found_;
  std::size_t open_ = 0;        // players who may yet be found
  std::size_t neverFound_ = 0;  // no minor among the records, or no name
  NameMatcher::Scan scan_;
  NameMatcher matcher_;  // every name of the file and of the players
  std::unique_ptr<NameMatcher> triggers_;  // none: scan with matcher_
  std::size_t triggersBuiltFor_ = 0;
};

}  // namespace brackwen
