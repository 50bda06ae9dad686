#include "police/minor_search.h"

#include <algorithm>

namespace brackwen {
namespace {

constexpr std::string_view kSelfDefense = "self d";

}  // namespace

MinorSearch::MinorSearch(const std::vector<NamedLevel>& records,
                         std::uint8_t minorLevelGap,
                         const std::vector<NamedLevel>& players)
    : found_(players.size(), false), matcher_({}) {
  // An empty name is never found in a line, so it takes no pattern.
  for (const NamedLevel& record : records) {
    if (record.name.empty()) continue;
    Pattern& pattern = patterns_[PatternFor(record.name)];
    pattern.lowestRecordLevel =
        std::min<int>(pattern.lowestRecordLevel, record.level);
  }
  for (std::uint32_t p = 0; p < players.size(); ++p) {
    thresholds_.push_back(int{players[p].level} - int{minorLevelGap});
    if (players[p].name.empty()) continue;
    patterns_[PatternFor(players[p].name)].players.push_back(p);
    ++open_;
  }
  std::vector<std::string> names;
  names.reserve(patterns_.size());
  for (const Pattern& pattern : patterns_) names.push_back(pattern.name);
  matcher_ = NameMatcher(names);
  patternIds_.clear();
}

std::uint32_t MinorSearch::PatternFor(const std::string& name) {
  const auto [it, added] =
      patternIds_.try_emplace(name, static_cast<std::uint32_t>(patterns_.size()));
  if (added) patterns_.push_back(Pattern{name, kNoRecord, {}});
  return it->second;
}

bool MinorSearch::TestLine(std::string_view line) {
  if (open_ == 0) return false;
  if (line.find(kSelfDefense) != std::string_view::npos) return true;
  const std::vector<std::uint32_t>& named = matcher_.NamesIn(line);
  int lowest = kNoRecord;
  for (const std::uint32_t id : named) {
    lowest = std::min(lowest, patterns_[id].lowestRecordLevel);
  }
  if (lowest == kNoRecord) return true;
  for (const std::uint32_t id : named) {
    for (const std::uint32_t player : patterns_[id].players) {
      if (found_[player] || lowest >= thresholds_[player]) continue;
      found_[player] = true;
      --open_;
    }
  }
  return open_ > 0;
}

}  // namespace brackwen
