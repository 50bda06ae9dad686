/*
 * Takes a block line by line through a LineWalk, which carries the line's start and finds from one
 * scan to the next. Wide steps go first where avx2_ is set, ScanScalar takes the bytes they leave,
 * and a last LineEnd closes a line without a line end. Once the sink declines, no scan may go on.
 */
#include "police/name_matcher.h"

#include "police/name_matcher_internal.h"

// The portable scan, byte by byte, and the way in for both scans.
namespace brackwen {

template <class W>
std::size_t NameMatcher::WalkLines(W& walk, std::size_t from, std::size_t to) {
  std::size_t at = from;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (avx2_) at = ScanAvx2(walk, at, to);
#endif
  if (!walk.stopped) ScanScalar(walk, at, to);
  if (!walk.stopped) walk.LineEnd(to);
  return walk.stopped ? walk.stoppedAt : to;
}

std::size_t NameMatcher::ScanLines(std::string_view block, std::size_t from,
                                   std::size_t to, std::size_t cut, LineSink& sink) {
  LineWalk<false> walk{*this, BytesOf(block), block.size(), to, cut, sink, from};
  StartText();
  return WalkLines(walk, from, to);
}

std::size_t NameMatcher::ScreenLines(std::string_view block, std::size_t from,
                                     std::size_t to, std::size_t cut, LineSink& sink) {
  LineWalk<true> walk{*this, BytesOf(block), block.size(), to, cut, sink, from};
  std::size_t at = from;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (avx2_) at = ScreenAvx2(walk, at, to);
  // WalkLines starts a wide scan without looking at `stopped`, so a stopped walk must leave here.
  if (walk.stopped) return walk.stoppedAt;
#endif
  return WalkLines(walk, at, to);
}

bool NameMatcher::Vetoed(const unsigned char* line, std::size_t size) const {
  // An empty string is found in every line, so without this no line would pass.
  if (veto_.empty()) return false;
  return std::string_view(reinterpret_cast<const char*>(line), size).find(veto_) !=
         std::string_view::npos;
}

template <class W>
std::size_t NameMatcher::ScanScalar(W& walk, std::size_t at, std::size_t to) {
  const unsigned char* const p = walk.bytes;
  for (; at < to; ++at) {
    const unsigned char c = p[at];
    if (IsLineEndByte(c)) {
      // In "ab\r\ncd" the CR at 2 moves the line's start to 4; the LF at 3 finds no news and sets
      // 4 again.
      if (!walk.LineEnd(at)) return at;
    } else if (firstByte_[c]) {
      walk.Candidate(at);
    }
  }
  return at;
}

}  // namespace brackwen
