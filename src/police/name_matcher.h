#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brackwen {

// Finds which of a fixed set of names occur in a text. Exact and
// case-sensitive; occurrences inside longer words count. A name can only
// start where its first two bytes stand (a table of those pairs), and only
// there is the trie of the names walked, so most bytes cost one look-up.
class NameMatcher {
 public:
  // `names` must be distinct and non-empty; a name's id is its index.
  explicit NameMatcher(const std::vector<std::string>& names);

  // The ids of the names that occur in `text`, each once, in no set order.
  // The result stays valid until the next call.
  const std::vector<std::uint32_t>& NamesIn(std::string_view text);

  // For a caller that walks a text itself: only where MayStartWith holds
  // can a name start.
  bool MayStartWith(unsigned char byte) const { return firstByte_[byte]; }
  // True when a name starts at `p`, with `left` bytes of text there.
  bool NameStartsAt(const unsigned char* p, std::size_t left) const;

  std::size_t size() const { return nameCount_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Class 0 never leads on in the trie, so its slot holds the node's name.
  static constexpr std::uint32_t kNameSlot = 0;

  void AssignByteClasses(const std::vector<std::string>& names);
  void AddToTrie(std::uint32_t id, const std::string& name);
  void AddStart(const std::string& name);
  bool PairMayStart(const unsigned char* p, std::size_t left) const;
  // Notes every name that starts at `p`, with `left` bytes of text there.
  void NoteNamesAt(const unsigned char* p, std::size_t left);
  void Note(std::uint32_t id);

  std::size_t nameCount_ = 0;
  // Bytes that occur in no name share class 0, which ends every walk.
  std::uint8_t classOf_[256] = {};
  std::uint32_t classCount_ = 1;
  // One row of classCount_ slots per trie node: the name ending there (or
  // kNone), then per byte class where the next row starts (or kNone).
  std::vector<std::uint32_t> trie_;
  bool firstByte_[256] = {};           // first bytes of the names
  bool startsAlone_[256] = {};         // names of a single byte
  std::vector<std::uint64_t> pairs_;   // bit per first two bytes of a name
  std::vector<std::uint32_t> seenAt_;  // per name: stamp of the last text
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> found_;
};

}  // namespace brackwen
