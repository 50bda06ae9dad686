#include "police/minor_search.h"

#include <algorithm>

#include "messages/dos_text.h"

namespace brackwen {
namespace {

constexpr std::string_view kSelfDefense = "self d";

// A line never holds a line end or byte 26, nor the empty text.
bool CanBeFound(std::string_view name) {
  return !name.empty() &&
         name.find_first_of(kLineStops) == std::string_view::npos;
}

}  // namespace

// Judges each line the scan hands it with its names, and stops the scan
// when nobody is left to find or the triggers are due to be rebuilt.
class MinorSearch::LineJudge : public NameMatcher::LineSink {
 public:
  explicit LineJudge(MinorSearch& search) : search_(search) {}
  bool OnLine(std::string_view line,
              const std::vector<std::uint32_t>& named) override {
    search_.JudgeLine(line, named);
    return search_.open_ > 0 && !search_.TriggersDue();
  }

 private:
  MinorSearch& search_;
};

// A line that passed the screen (which holds back those with "self d") is
// scanned once more, for its names.
class MinorSearch::ScreenedLines : public NameMatcher::LineSink {
 public:
  ScreenedLines(MinorSearch& search, std::string_view block)
      : search_(search), block_(block) {}
  bool OnLine(std::string_view line, const std::vector<std::uint32_t>&) override {
    const auto from = static_cast<std::size_t>(line.data() - block_.data());
    LineJudge judge(search_);
    search_.matcher_.ScanLines(block_, from, from + line.size(), kMaxLineLength, judge);
    return search_.open_ > 0 && !search_.TriggersDue();
  }

 private:
  MinorSearch& search_;
  std::string_view block_;
};

MinorSearch::MinorSearch(const std::vector<NamedLevel>& records,
                         std::uint8_t minorLevelGap,
                         const std::vector<NamedLevel>& players,
                         NameMatcher::Scan scan)
    : found_(players.size(), false), scan_(scan), matcher_({}, scan) {
  PatternIds ids;
  for (const NamedLevel& record : records) {
    if (!CanBeFound(record.name)) continue;
    Pattern& pattern = patterns_[PatternFor(record.name, &ids)];
    pattern.lowestRecordLevel =
        std::min<int>(pattern.lowestRecordLevel, record.level);
  }
  int lowestOfAll = kNoRecord;
  for (const Pattern& pattern : patterns_) {
    lowestOfAll = std::min(lowestOfAll, pattern.lowestRecordLevel);
  }
  for (std::uint32_t p = 0; p < players.size(); ++p) {
    thresholds_.push_back(int{players[p].level} - int{minorLevelGap});
    // Without a minor anywhere in the file no line can be a finding.
    if (!CanBeFound(players[p].name) || lowestOfAll >= thresholds_.back()) {
      ++neverFound_;
      continue;
    }
    patterns_[PatternFor(players[p].name, &ids)].players.push_back(p);
    ++open_;
  }
  std::vector<std::string> names;
  names.reserve(patterns_.size());
  for (const Pattern& pattern : patterns_) names.push_back(pattern.name);
  matcher_ = NameMatcher(names, scan_);
  matcher_.SetVeto(kSelfDefense);
  UpdateScreen();
  RebuildTriggers();
}

MinorSearch::~MinorSearch() = default;

void MinorSearch::RebuildTriggers() {
  std::vector<std::string> names;
  for (const Pattern& pattern : patterns_) {
    const bool stillOpen = std::any_of(
        pattern.players.begin(), pattern.players.end(),
        [&](std::uint32_t player) { return !found_[player]; });
    if (stillOpen) names.push_back(pattern.name);
  }
  triggersBuiltFor_ = open_;
  // Scanning twice costs more than judging the lines of a few names more.
  if (names.size() * 2 > patterns_.size()) {
    triggers_.reset();
    return;
  }
  triggers_ = std::make_unique<NameMatcher>(names, scan_);
  triggers_->SetVeto(kSelfDefense);
  // Every line with a trigger passes, to be judged by all its names.
  triggers_->SetScreen(std::vector<std::int32_t>(names.size(), INT32_MIN),
                       std::vector<std::int32_t>(names.size(), INT32_MAX));
}

// A line can only be a finding when the lowest record among its names is
// below the threshold of a player still open among them.
void MinorSearch::UpdateScreen() {
  std::vector<std::int32_t> low, high;
  for (const Pattern& pattern : patterns_) {
    low.push_back(pattern.lowestRecordLevel);
    std::int32_t highest = INT32_MIN;
    for (const std::uint32_t player : pattern.players) {
      if (!found_[player]) highest = std::max(highest, thresholds_[player]);
    }
    high.push_back(highest);
  }
  matcher_.SetScreen(low, high);
}

std::uint32_t MinorSearch::PatternFor(const std::string& name, PatternIds* ids) {
  const auto [it, added] =
      ids->try_emplace(name, static_cast<std::uint32_t>(patterns_.size()));
  if (added) patterns_.push_back(Pattern{name, kNoRecord, {}});
  return it->second;
}

void MinorSearch::JudgeLine(std::string_view line,
                            const std::vector<std::uint32_t>& named) {
  int lowest = kNoRecord;
  for (const std::uint32_t id : named) {
    lowest = std::min(lowest, patterns_[id].lowestRecordLevel);
  }
  if (lowest == kNoRecord) return;
  // "self d" is looked for only once the line would convict someone.
  bool selfDefenseChecked = false;
  const std::size_t wasOpen = open_;
  for (const std::uint32_t id : named) {
    for (const std::uint32_t player : patterns_[id].players) {
      if (found_[player] || lowest >= thresholds_[player]) continue;
      if (!selfDefenseChecked) {
        if (line.find(kSelfDefense) != std::string_view::npos) return;
        selfDefenseChecked = true;
      }
      found_[player] = true;
      --open_;
    }
  }
  if (open_ != wasOpen) UpdateScreen();
}

bool MinorSearch::TestBlock(std::string_view block) {
  std::size_t from = 0;
  while (open_ > 0 && from < block.size()) {
    if (TriggersDue()) RebuildTriggers();
    ScreenedLines sink(*this, block);
    NameMatcher& scan = triggers_ ? *triggers_ : matcher_;
    from = scan.ScreenLines(block, from, block.size(), kMaxLineLength, sink);
  }
  return open_ > 0;
}

}  // namespace brackwen
