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
              const std::vector<NamedLevel>& players);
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
  // Longer windows would skip little more, and a skip must fit a byte.
  static constexpr std::size_t kLongestWindow = 32;

  // Names to their patterns, needed only while the search is built.
  using PatternIds = std::unordered_map<std::string, std::uint32_t>;
  std::uint32_t PatternFor(const std::string& name, PatternIds* ids);
  // Judges a line, cut to 255 characters.
  void JudgeLine(std::string_view line);
  // Where the next trigger within the first 255 characters of its line
  // starts, at or after `from` in `block`, or npos. `lineStart` is a line
  // start at or before `from`, and is moved to the one of that trigger.
  std::size_t NextTrigger(std::string_view block, std::size_t from,
                          std::size_t* lineStart) const;
  // `lookedBack` is where TriggerAt would look back to, at or before
  // `from`.
  std::size_t NextBySkips(std::string_view block, std::size_t from,
                          std::size_t* lineStart, std::size_t lookedBack) const;
  std::size_t NextByStartBytes(std::string_view block, std::size_t from,
                               std::size_t* lineStart) const;
  // True when a trigger starts at `start` within the first 255 characters
  // of its line. Asked in rising order of `start`, it keeps `*lineStart`
  // at the start of that line, looking back no further than `*lookedBack`.
  bool TriggerAt(std::string_view block, std::size_t start,
                 std::size_t* lineStart, std::size_t* lookedBack) const;
  // Only a line that names a player still without a finding can give one:
  // the triggers match those players' names, and are rebuilt as they grow
  // fewer, so that most lines are passed over at a glance.
  void RebuildTriggers();
  void BuildSkips(const std::vector<std::string>& names);

  std::vector<Pattern> patterns_;
  std::vector<int> thresholds_;  // per player, exact
  std::vector<bool> found_;
  std::size_t open_ = 0;        // players who may yet be found
  std::size_t neverFound_ = 0;  // no minor among the records, or no name
  NameMatcher matcher_;  // every name of the file and of the players
  std::unique_ptr<NameMatcher> triggers_;
  std::size_t triggersBuiltFor_ = 0;
  // A skip search over the triggers cut to the shortest one's length:
  // a trigger can only start `window_` - 1 bytes before a byte that ends
  // one of those cut names, and a byte it does not end lets the window
  // move on by its skip.
  std::size_t window_ = 1;
  std::uint8_t skip_[256] = {};
  bool endsWindow_[256] = {};
  // When the triggers start with only these few bytes, the library's
  // byte search jumps from one of them to the next much faster still.
  std::vector<unsigned char> startBytes_;
  static constexpr std::size_t kMostStartBytes = 3;
  static constexpr std::size_t kMostMissesPerSkip = 64;
  static constexpr std::size_t kFewestBytesPerMiss = 16;
};

}  // namespace brackwen
