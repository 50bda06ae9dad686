#include "police/minor_search.h"

#include <algorithm>
#include <iterator>

#include "messages/dos_text.h"

namespace brackwen {
namespace {

constexpr std::string_view kSelfDefense = "self d";

// A line never holds a line end or byte 26, nor the empty text.
bool CanBeFound(std::string_view name) {
  return !name.empty() &&
         name.find_first_of(kLineStops) == std::string_view::npos;
}

// The last CR or LF in [from, to) of `block`, or npos.
std::size_t LastLineEndIn(std::string_view block, std::size_t from,
                          std::size_t to) {
  for (std::size_t i = to; i > from; --i) {
    if (IsLineEnd(block[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// The first CR or LF at or after `from`, or the size of the block.
std::size_t FirstLineEndIn(std::string_view block, std::size_t from) {
  std::size_t i = from;
  while (i < block.size() && !IsLineEnd(block[i])) ++i;
  return i;
}

}  // namespace

MinorSearch::MinorSearch(const std::vector<NamedLevel>& records,
                         std::uint8_t minorLevelGap,
                         const std::vector<NamedLevel>& players)
    : found_(players.size(), false), matcher_({}) {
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
  matcher_ = NameMatcher(names);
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
  triggers_ = std::make_unique<NameMatcher>(names);
  triggersBuiltFor_ = open_;
  BuildSkips(names);
  startBytes_.clear();
  for (const std::string& name : names) {
    const auto first = static_cast<unsigned char>(name[0]);
    if (std::find(startBytes_.begin(), startBytes_.end(), first) ==
        startBytes_.end()) {
      startBytes_.push_back(first);
    }
  }
  if (startBytes_.size() > kMostStartBytes) startBytes_.clear();
}

void MinorSearch::BuildSkips(const std::vector<std::string>& names) {
  window_ = kLongestWindow;
  for (const std::string& name : names) window_ = std::min(window_, name.size());
  window_ = std::max<std::size_t>(window_, 1);
  std::fill(std::begin(skip_), std::end(skip_),
            static_cast<std::uint8_t>(window_));
  std::fill(std::begin(endsWindow_), std::end(endsWindow_), false);
  for (const std::string& name : names) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (std::size_t k = 0; k + 1 < window_; ++k) {
      skip_[bytes[k]] = std::min(skip_[bytes[k]],
                                 static_cast<std::uint8_t>(window_ - 1 - k));
    }
    endsWindow_[bytes[window_ - 1]] = true;
  }
}

std::uint32_t MinorSearch::PatternFor(const std::string& name, PatternIds* ids) {
  const auto [it, added] =
      ids->try_emplace(name, static_cast<std::uint32_t>(patterns_.size()));
  if (added) patterns_.push_back(Pattern{name, kNoRecord, {}});
  return it->second;
}

void MinorSearch::JudgeLine(std::string_view line) {
  const std::vector<std::uint32_t>& named = matcher_.NamesIn(line);
  int lowest = kNoRecord;
  for (const std::uint32_t id : named) {
    lowest = std::min(lowest, patterns_[id].lowestRecordLevel);
  }
  if (lowest == kNoRecord) return;
  // "self d" is looked for only once the line would convict someone.
  bool selfDefenseChecked = false;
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
  if (open_ > 0 && open_ <= triggersBuiltFor_ / 2) RebuildTriggers();
}

bool MinorSearch::TriggerAt(std::string_view block, std::size_t start,
                            std::size_t* lineStart,
                            std::size_t* lookedBack) const {
  const auto* const p = reinterpret_cast<const unsigned char*>(block.data());
  // Most candidates fail here, before their line is looked for.
  if (!triggers_->NameStartsAt(p + start, block.size() - start)) return false;
  const std::size_t lineEnd = LastLineEndIn(block, *lookedBack, start);
  if (lineEnd != std::string_view::npos) *lineStart = lineEnd + 1;
  *lookedBack = start;
  const std::size_t cut = std::min(block.size(), *lineStart + kMaxLineLength);
  return start < cut && triggers_->NameStartsAt(p + start, cut - start);
}

std::size_t MinorSearch::NextTrigger(std::string_view block, std::size_t from,
                                     std::size_t* lineStart) const {
  return startBytes_.empty() ? NextBySkips(block, from, lineStart, from)
                             : NextByStartBytes(block, from, lineStart);
}

std::size_t MinorSearch::NextBySkips(std::string_view block, std::size_t from,
                                     std::size_t* lineStart,
                                     std::size_t lookedBack) const {
  const auto* const p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t size = block.size();
  for (std::size_t end = from + window_ - 1; end < size; end += skip_[p[end]]) {
    if (!endsWindow_[p[end]]) continue;
    const std::size_t start = end + 1 - window_;
    if (TriggerAt(block, start, lineStart, &lookedBack)) return start;
  }
  return std::string_view::npos;
}

std::size_t MinorSearch::NextByStartBytes(std::string_view block,
                                          std::size_t from,
                                          std::size_t* lineStart) const {
  std::size_t next[kMostStartBytes];
  const std::size_t count = startBytes_.size();
  auto find = [&](std::size_t k, std::size_t at) {
    next[k] = block.find(static_cast<char>(startBytes_[k]), at);
  };
  for (std::size_t k = 0; k < count; ++k) find(k, from);
  std::size_t lookedBack = from;
  std::size_t missed = 0;
  for (;;) {
    std::size_t k = 0;
    for (std::size_t other = 1; other < count; ++other) {
      if (next[other] < next[k]) k = other;
    }
    const std::size_t start = next[k];
    if (start == std::string_view::npos) return start;
    if (TriggerAt(block, start, lineStart, &lookedBack)) return start;
    // Text thick with those bytes costs a byte search per few bytes: the
    // skip table is the cheaper way through it.
    if (++missed > kMostMissesPerSkip &&
        (start - from) / missed < kFewestBytesPerMiss) {
      return NextBySkips(block, start + 1, lineStart, lookedBack);
    }
    find(k, start + 1);
  }
}

bool MinorSearch::TestBlock(std::string_view block) {
  std::size_t lineStart = 0;
  std::size_t from = 0;
  while (open_ > 0) {
    const std::size_t trigger = NextTrigger(block, from, &lineStart);
    if (trigger == std::string_view::npos) return true;
    const std::size_t lineEnd = FirstLineEndIn(block, trigger);
    const std::size_t cut = std::min(lineEnd, lineStart + kMaxLineLength);
    JudgeLine(block.substr(lineStart, cut - lineStart));
    if (lineEnd == block.size()) break;
    lineStart = from = lineEnd + 1;
  }
  return open_ > 0;
}

}  // namespace brackwen
