#include "messages/news_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "messages/dos_text.h"

namespace brackwen {
namespace {

// FindLineStop's word test finds the bytes below 27.
static_assert(kCarriageReturn < 27 && kLineFeed < 27 && kEndOfFileMark < 27);

const char* FindLastLineEnd(const char* from, const char* to) {
  for (const char* p = to; p > from; --p) {
    if (IsLineEnd(p[-1])) return p - 1;
  }
  return nullptr;
}

}  // namespace

// Looks at eight bytes at a time for any byte below 27, which all three
// stops are; a word that holds another such byte (a tab, say) is looked at
// byte by byte.
const char* FindLineStop(const char* from, const char* to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  constexpr std::uint64_t kBelow = kOnes * 27;
  const char* p = from;
  for (;;) {
    while (to - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (((word - kBelow) & ~word & kHighs) != 0) break;
      p += 8;
    }
    const char* const wordEnd = to - p >= 8 ? p + 8 : to;
    for (; p < wordEnd; ++p) {
      if (IsLineStop(*p)) return p;
    }
    if (p == to) return to;
  }
}

NewsBlocks::NewsBlocks(File& file, Site readSite, std::size_t chunkSize)
    : file_(file), site_(readSite), chunkSize_(std::max<std::size_t>(chunkSize, 1)) {}

void NewsBlocks::ExtendCarry(std::string_view text) {
  const std::size_t room = kMaxLineLength - std::min(carry_.size(), kMaxLineLength);
  carry_.append(text.substr(0, room));
}

bool NewsBlocks::ReadChunk() {
  queued_.clear();
  nextQueued_ = 0;
  if (finished_) return false;
  const std::string_view data = ReadRaw();
  const char* begin = data.data();
  const char* end = begin + data.size();
  const char* first = FindLineStop(begin, end);
  if (first == end) {
    // No line ends here: the line from before runs on.
    ExtendCarry(data);
  } else {
    ExtendCarry(std::string_view(begin, static_cast<std::size_t>(first - begin)));
    completed_.swap(carry_);
    carry_.clear();
    if (!completed_.empty()) queued_.push_back(completed_);
    const char* last = FindLastLineEnd(first, end);
    if (last - first > 1) {
      queued_.emplace_back(first + 1, static_cast<std::size_t>(last - first - 1));
    }
    ExtendCarry(std::string_view(last + 1, static_cast<std::size_t>(end - last - 1)));
  }
  if (finished_ && !carry_.empty()) {
    // The last line needs no line end.
    lastLine_.swap(carry_);
    carry_.clear();
    queued_.push_back(lastLine_);
  }
  return true;
}

bool NewsBlocks::Next(std::string_view* block) {
  while (nextQueued_ == queued_.size()) {
    if (!ReadChunk()) return false;
  }
  *block = queued_[nextQueued_++];
  return true;
}

void NewsBlocks::Drain() {
  queued_.clear();
  nextQueued_ = 0;
  while (!finished_) ReadRaw();
}

std::string_view NewsBlocks::ReadRaw() {
  chunk_.resize(chunkSize_);
  std::size_t got = 0;
  Check(file_.Read(chunk_.data(), chunk_.size(), &got), site_);
  const std::string_view data(chunk_.data(), got);
  const std::size_t mark = data.find(kEndOfFileMark);
  if (got == 0 || mark != std::string_view::npos) finished_ = true;
  return data.substr(0, mark);
}

}  // namespace brackwen
