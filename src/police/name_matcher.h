#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brackwen {

// Finds every one of a fixed set of names in a text in a single pass over
// its bytes (an Aho-Corasick automaton, built once). Exact and
// case-sensitive; occurrences inside longer words count.
class NameMatcher {
 public:
  // `names` must be distinct and non-empty; a name's id is its index.
  explicit NameMatcher(const std::vector<std::string>& names);

  // The ids of the names that occur in `text`, each once, in no set order.
  // The result stays valid until the next call.
  const std::vector<std::uint32_t>& NamesIn(std::string_view text);

  std::size_t size() const { return nameCount_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  void AssignByteClasses(const std::vector<std::string>& names);
  void BuildTrie(const std::vector<std::string>& names);
  void LinkFailures();
  std::uint32_t& Next(std::uint32_t state, std::uint8_t byteClass) {
    return next_[state * classCount_ + byteClass];
  }

  std::size_t nameCount_ = 0;
  // Bytes that occur in no name share class 0, which keeps the table small.
  std::uint8_t classOf_[256] = {};
  std::uint32_t classCount_ = 1;
  std::vector<std::uint32_t> next_;      // complete transition table
  std::vector<std::uint32_t> nameAt_;    // name ending exactly here, or kNone
  std::vector<std::uint32_t> outLink_;   // nearest shorter suffix with a name
  std::vector<std::uint32_t> seenAt_;    // per name: stamp of the last text
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> found_;
};

}  // namespace brackwen
