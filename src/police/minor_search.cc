#include "police/minor_search.h"

#include <algorithm>
#include <bit>

#include "messages/text_reader.h"

namespace brackwen {
namespace {

constexpr std::string_view kSelfDefense = "self d";

// A line never holds a line end or byte 26, nor the empty text.
bool CanBeFound(std::string_view name) {
  return !name.empty() &&
         name.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos;
}

constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kLineEnd = 1;
constexpr std::uint8_t kNameStart = 2;

}  // namespace

MinorSearch::MinorSearch(const std::vector<NamedLevel>& records,
                         std::uint8_t minorLevelGap,
                         const std::vector<NamedLevel>& players)
    : found_(players.size(), false), matcher_({}) {
  for (const NamedLevel& record : records) {
    if (!CanBeFound(record.name)) continue;
    Pattern& pattern = patterns_[PatternFor(record.name)];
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
    patterns_[PatternFor(players[p].name)].players.push_back(p);
    ++open_;
  }
  std::vector<std::string> names;
  names.reserve(patterns_.size());
  for (const Pattern& pattern : patterns_) names.push_back(pattern.name);
  matcher_ = NameMatcher(names);
  patternIds_.clear();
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
  ++triggersGeneration_;
  for (int byte = 0; byte < 256; ++byte) {
    kind_[byte] = triggers_->MayStartWith(static_cast<unsigned char>(byte))
                      ? kNameStart
                      : kPlain;
  }
  // Names with a line end never take part, so no byte is both.
  kind_[static_cast<unsigned char>('\r')] = kLineEnd;
  kind_[static_cast<unsigned char>('\n')] = kLineEnd;
}

std::uint32_t MinorSearch::PatternFor(const std::string& name) {
  const auto [it, added] =
      patternIds_.try_emplace(name, static_cast<std::uint32_t>(patterns_.size()));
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

bool MinorSearch::TestBlock(std::string_view block) {
  if (open_ == 0) return false;
  const auto* const p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t size = block.size();
  std::size_t lineStart = 0;
  std::size_t cut = std::min(size, kMaxLineLength);
  bool namesSomeoneOpen = false;

  auto lookAt = [&](std::size_t i) {
    const std::uint8_t kind = kind_[p[i]];
    if (kind == kPlain) return;
    if (kind == kNameStart) {
      if (!namesSomeoneOpen && i < cut) {
        namesSomeoneOpen = triggers_->NameStartsAt(p + i, cut - i);
      }
      return;
    }
    if (namesSomeoneOpen) {
      JudgeLine(block.substr(lineStart, std::min(i, cut) - lineStart));
      namesSomeoneOpen = false;
    }
    lineStart = i + 1;
    cut = std::min(size, lineStart + kMaxLineLength);
  };

  // Most bytes neither end a line nor start a trigger: take eight at a
  // time and look only at those that do.
  auto markedFrom = [&](std::size_t i, unsigned first) {
    unsigned marked = 0;
    for (unsigned k = first; k < 8; ++k) {
      marked |= static_cast<unsigned>(kind_[p[i + k]] != kPlain) << k;
    }
    return marked;
  };
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    unsigned marked = markedFrom(i, 0);
    while (marked != 0) {
      const auto k = static_cast<unsigned>(std::countr_zero(marked));
      const std::size_t generation = triggersGeneration_;
      lookAt(i + k);
      if (open_ == 0) return false;
      // New triggers mark other bytes: mark the rest of the eight anew.
      marked = generation == triggersGeneration_ ? marked & (marked - 1)
                                                 : markedFrom(i, k + 1);
    }
  }
  for (; i < size; ++i) {
    if (kind_[p[i]] != kPlain) lookAt(i);
    if (open_ == 0) return false;
  }
  if (namesSomeoneOpen) {
    JudgeLine(block.substr(lineStart, std::min(size, cut) - lineStart));
  }
  return open_ > 0;
}

}  // namespace brackwen
