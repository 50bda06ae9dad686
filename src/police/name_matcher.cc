#include "police/name_matcher.h"

#include <algorithm>

namespace brackwen {

NameMatcher::NameMatcher(const std::vector<std::string>& names)
    : nameCount_(names.size()), seenAt_(names.size(), 0) {
  AssignByteClasses(names);
  BuildTrie(names);
  LinkFailures();
}

void NameMatcher::AssignByteClasses(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    for (const char c : name) {
      std::uint8_t& byteClass = classOf_[static_cast<unsigned char>(c)];
      if (byteClass == 0) byteClass = static_cast<std::uint8_t>(classCount_++);
    }
  }
}

void NameMatcher::BuildTrie(const std::vector<std::string>& names) {
  next_.assign(classCount_, kNone);
  nameAt_.assign(1, kNone);
  for (std::uint32_t id = 0; id < names.size(); ++id) {
    std::uint32_t state = 0;
    for (const char c : names[id]) {
      const std::uint8_t byteClass = classOf_[static_cast<unsigned char>(c)];
      if (Next(state, byteClass) == kNone) {
        const auto fresh = static_cast<std::uint32_t>(nameAt_.size());
        nameAt_.push_back(kNone);
        next_.resize(next_.size() + classCount_, kNone);
        Next(state, byteClass) = fresh;
      }
      state = Next(state, byteClass);
    }
    nameAt_[state] = id;
  }
}

// Breadth first, so every state's failure target is complete before it is
// used; missing moves are then filled in from it.
void NameMatcher::LinkFailures() {
  const std::size_t stateCount = nameAt_.size();
  std::vector<std::uint32_t> failure(stateCount, 0);
  outLink_.assign(stateCount, kNone);
  std::vector<std::uint32_t> queue;
  queue.reserve(stateCount);
  for (std::uint32_t c = 0; c < classCount_; ++c) {
    std::uint32_t& child = Next(0, static_cast<std::uint8_t>(c));
    if (child == kNone) {
      child = 0;
    } else {
      queue.push_back(child);
    }
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t state = queue[head];
    const std::uint32_t fail = failure[state];
    outLink_[state] = nameAt_[fail] != kNone ? fail : outLink_[fail];
    for (std::uint32_t c = 0; c < classCount_; ++c) {
      const auto byteClass = static_cast<std::uint8_t>(c);
      std::uint32_t& child = Next(state, byteClass);
      if (child == kNone) {
        child = Next(fail, byteClass);
      } else {
        failure[child] = Next(fail, byteClass);
        queue.push_back(child);
      }
    }
  }
}

const std::vector<std::uint32_t>& NameMatcher::NamesIn(std::string_view text) {
  found_.clear();
  if (++stamp_ == 0) {
    // The stamps went round: start them afresh.
    std::fill(seenAt_.begin(), seenAt_.end(), 0);
    stamp_ = 1;
  }
  std::uint32_t state = 0;
  for (const char c : text) {
    state = Next(state, classOf_[static_cast<unsigned char>(c)]);
    std::uint32_t hit = nameAt_[state] != kNone ? state : outLink_[state];
    while (hit != kNone) {
      const std::uint32_t id = nameAt_[hit];
      if (seenAt_[id] != stamp_) {
        seenAt_[id] = stamp_;
        found_.push_back(id);
      }
      hit = outLink_[hit];
    }
  }
  return found_;
}

}  // namespace brackwen
