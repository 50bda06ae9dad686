#include "police/name_matcher.h"

#include <algorithm>

namespace brackwen {
namespace {

constexpr std::size_t kPairCount = 256 * 256;

std::uint32_t PairOf(unsigned char first, unsigned char second) {
  return first | (std::uint32_t{second} << 8);
}

}  // namespace

NameMatcher::NameMatcher(const std::vector<std::string>& names)
    : nameCount_(names.size()),
      pairs_(kPairCount / 64, 0),
      seenAt_(names.size(), 0) {
  AssignByteClasses(names);
  trie_.assign(classCount_, kNone);
  for (std::uint32_t id = 0; id < names.size(); ++id) {
    AddToTrie(id, names[id]);
    AddStart(names[id]);
  }
}

void NameMatcher::AssignByteClasses(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    for (const char c : name) {
      std::uint8_t& byteClass = classOf_[static_cast<unsigned char>(c)];
      if (byteClass == 0) byteClass = static_cast<std::uint8_t>(classCount_++);
    }
  }
}

void NameMatcher::AddToTrie(std::uint32_t id, const std::string& name) {
  std::uint32_t row = 0;
  for (const char c : name) {
    const std::size_t slot = row + classOf_[static_cast<unsigned char>(c)];
    if (trie_[slot] == kNone) {
      trie_[slot] = static_cast<std::uint32_t>(trie_.size());
      trie_.resize(trie_.size() + classCount_, kNone);
    }
    row = trie_[slot];
  }
  trie_[row + kNameSlot] = id;
}

void NameMatcher::AddStart(const std::string& name) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  firstByte_[bytes[0]] = true;
  if (name.size() == 1) {
    startsAlone_[bytes[0]] = true;
    return;
  }
  const std::uint32_t pair = PairOf(bytes[0], bytes[1]);
  pairs_[pair / 64] |= std::uint64_t{1} << (pair % 64);
}

bool NameMatcher::PairMayStart(const unsigned char* p, std::size_t left) const {
  if (startsAlone_[p[0]]) return true;
  if (left < 2) return false;
  const std::uint32_t pair = PairOf(p[0], p[1]);
  return (pairs_[pair / 64] >> (pair % 64)) & 1;
}

bool NameMatcher::NameStartsAt(const unsigned char* p, std::size_t left) const {
  if (left == 0 || !PairMayStart(p, left)) return false;
  std::uint32_t row = 0;
  for (std::size_t i = 0; i < left; ++i) {
    const std::uint8_t byteClass = classOf_[p[i]];
    if (byteClass == 0) return false;
    row = trie_[row + byteClass];
    if (row == kNone) return false;
    if (trie_[row + kNameSlot] != kNone) return true;
  }
  return false;
}

void NameMatcher::Note(std::uint32_t id) {
  if (seenAt_[id] == stamp_) return;
  seenAt_[id] = stamp_;
  found_.push_back(id);
}

void NameMatcher::NoteNamesAt(const unsigned char* p, std::size_t left) {
  if (left == 0 || !PairMayStart(p, left)) return;
  std::uint32_t row = 0;
  for (std::size_t i = 0; i < left; ++i) {
    const std::uint8_t byteClass = classOf_[p[i]];
    if (byteClass == 0) return;
    row = trie_[row + byteClass];
    if (row == kNone) return;
    if (trie_[row + kNameSlot] != kNone) Note(trie_[row + kNameSlot]);
  }
}

const std::vector<std::uint32_t>& NameMatcher::NamesIn(std::string_view text) {
  found_.clear();
  if (++stamp_ == 0) {
    // The stamps went round: start them afresh.
    std::fill(seenAt_.begin(), seenAt_.end(), 0);
    stamp_ = 1;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    if (firstByte_[p[i]]) NoteNamesAt(p + i, size - i);
  }
  return found_;
}

}  // namespace brackwen
