#include "police/name_matcher.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "police/name_matcher_internal.h"

// The wide scans: the fingerprint marks where names may start 32 or 64
// bytes at a time, together with the line ends.
namespace brackwen {

namespace {

// The buckets whose names may have, at one offset, the bytes of `v`.
__attribute__((target("avx2"))) inline __m256i Buckets(__m256i v, __m256i low,
                                                       __m256i high, __m256i nibble) {
  const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
  const __m256i hi =
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  return _mm256_and_si256(lo, hi);
}

// The candidates, CRs and LFs of the 32 bytes at `p`, a bit each.
struct Marks {
  std::uint32_t candidates, crs, lfs;
};

__attribute__((target("avx2"))) inline Marks MarksAt(const unsigned char* p,
                                                     const __m256i* low,
                                                     const __m256i* high) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  const __m256i hits =
      _mm256_and_si256(_mm256_and_si256(Buckets(v0, low[0], high[0], nibble),
                                        Buckets(v1, low[1], high[1], nibble)),
                       Buckets(v2, low[2], high[2], nibble));
  const __m256i none = _mm256_cmpeq_epi8(hits, _mm256_setzero_si256());
  return {~static_cast<std::uint32_t>(_mm256_movemask_epi8(none)),
          static_cast<std::uint32_t>(
              _mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8('\r')))),
          static_cast<std::uint32_t>(
              _mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8('\n'))))};
}

// The candidates and line ends of the 64 bytes at `p`, of which `left`
// count; `crBefore` tells whether the byte before was a CR, and is moved on.
struct WideMarks {
  std::uint64_t candidates, ends;
};

__attribute__((target("avx2"))) inline WideMarks WideMarksAt(const unsigned char* p,
                                                             std::size_t left,
                                                             const __m256i* low,
                                                             const __m256i* high,
                                                             std::uint64_t* crBefore) {
  const Marks first = MarksAt(p, low, high);
  const Marks second = MarksAt(p + 32, low, high);
  const std::uint64_t crBits = first.crs | (std::uint64_t{second.crs} << 32);
  const std::uint64_t lfBits = first.lfs | (std::uint64_t{second.lfs} << 32);
  WideMarks marks{
      (first.candidates | (std::uint64_t{second.candidates} << 32)) & ~(crBits | lfBits),
      crBits | (lfBits & ~((crBits << 1) | *crBefore))};
  *crBefore = crBits >> 63;
  if (left < 64) {
    const std::uint64_t inside = (std::uint64_t{1} << left) - 1;
    marks.candidates &= inside;
    marks.ends &= inside;
  }
  return marks;
}

// The fingerprint's nibble tables, per offset, in registers.
__attribute__((target("avx2"))) inline void LoadTables(
    const std::uint8_t (&tables)[kFingerprintBytes][32], __m256i (&into)[kFingerprintBytes]) {
  for (std::size_t k = 0; k < kFingerprintBytes; ++k) {
    into[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(tables[k]));
  }
}

// 32 bytes at a time while `readable` lets it.
__attribute__((target("avx2"))) std::size_t LineEndFrom(const unsigned char* p, std::size_t at,
                                                        std::size_t to, std::size_t readable) {
  for (; at < to && at + 32 <= readable; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    const auto stops = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                             _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')))));
    if (stops != 0) return std::min(to, at + static_cast<std::size_t>(std::countr_zero(stops)));
  }
  while (at < to && !IsLineEndByte(p[at])) ++at;
  return std::min(at, to);
}

// The veto of the wide screen, where it is two to eight bytes long: its
// first and last bytes, each where it would stand, 32 places at a time,
// then the whole in one masked load.
struct WideVeto {
  __m256i first, last;
  std::uint64_t bytes = 0, mask = 0;
  std::size_t size = 0;  // 0: the plain look-up
};

__attribute__((target("avx2"))) inline WideVeto WideVetoOf(std::string_view veto) {
  WideVeto wide;
  if (veto.size() < 2 || veto.size() > 8) return wide;
  wide.first = _mm256_set1_epi8(veto.front());
  wide.last = _mm256_set1_epi8(veto.back());
  std::memcpy(&wide.bytes, veto.data(), veto.size());
  wide.mask = veto.size() == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * veto.size())) - 1;
  wide.size = veto.size();
  return wide;
}

// Whether the bytes from `s` to `end` hold the veto; false also where the
// wide test cannot tell, which leaves it to the plain one.
__attribute__((target("avx2"), always_inline)) inline bool HoldsVeto(const WideVeto& veto,
                                                                    const unsigned char* s,
                                                                    const unsigned char* end,
                                                                    const unsigned char* last) {
  // The loads reach at most 31 bytes past the end.
  const auto size = static_cast<std::size_t>(end - s);
  if (veto.size == 0 || size < veto.size || last - end < 32) return false;
  const std::size_t starts = size - veto.size + 1;
  for (std::size_t at = 0; at < starts; at += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at + veto.size - 1));
    auto places = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, veto.first), _mm256_cmpeq_epi8(b, veto.last))));
    if (starts - at < 32) places &= (std::uint32_t{1} << (starts - at)) - 1;
    for (; places != 0; places &= places - 1) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(places));
      if (((Load64(s + at + bit) ^ veto.bytes) & veto.mask) == 0) return true;
    }
  }
  return false;
}

// The end of the line of a candidate: the first of `ends` (the line ends
// after it among the 64 bytes from `at`), or the first beyond them.
__attribute__((target("avx2"))) inline std::size_t LineEndAfter(const unsigned char* p,
                                                                std::size_t at,
                                                                std::uint64_t ends,
                                                                std::size_t to,
                                                                std::size_t readable) {
  if (ends != 0) return at + static_cast<std::size_t>(std::countr_zero(ends));
  return LineEndFrom(p, std::min(at + 64, to), to, readable);
}

}  // namespace

// Out of the wide loop's way, and by value, so that the loop's state
// stays in registers.
__attribute__((noinline)) NameMatcher::ScreenValue NameMatcher::ScreenSlow(
    const unsigned char* p, std::size_t room, ScreenValue line) const {
  ScreenAt(p, room, kLongName * 3, &line.low, &line.high);
  return line;
}

template <class W>
__attribute__((target("avx2"))) std::size_t NameMatcher::ScanAvx2(W& walk,
                                                                   std::size_t at,
                                                                   std::size_t to) {
  const unsigned char* const p = walk.bytes;
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  __m256i low[kFingerprintBytes], high[kFingerprintBytes];
  LoadTables(low_, low);
  LoadTables(high_, high);
  std::uint32_t crBefore = 0;
  // Each step reads 32 bytes and the two after them.
  for (; at < to && at + 32 + kFingerprintBytes - 1 <= walk.readable; at += 32) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 2));
    const __m256i hits =
        _mm256_and_si256(_mm256_and_si256(Buckets(v0, low[0], high[0], nibble),
                                          Buckets(v1, low[1], high[1], nibble)),
                         Buckets(v2, low[2], high[2], nibble));
    const auto crBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, cr)));
    const auto lfBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, lf)));
    std::uint32_t candidates =
        ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, zero))) &
        ~(crBits | lfBits);
    // The LF of a CR LF ends an empty line, which names nobody.
    std::uint32_t ends = crBits | (lfBits & ~((crBits << 1) | crBefore));
    crBefore = crBits >> 31;
    if (to - at < 32) {
      const std::uint32_t inside = (std::uint32_t{1} << (to - at)) - 1;
      candidates &= inside;
      ends &= inside;
    }
    while (candidates != 0) {
      const auto bit = static_cast<unsigned>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      if (const std::uint32_t before = ends & ((std::uint32_t{1} << bit) - 1)) {
        if (!walk.LineEnds(at, before)) return at;
        ends &= ~before;
      }
      walk.Candidate(at + bit);
    }
    if (ends != 0 && !walk.LineEnds(at, ends)) return at;
  }
  return at;
}

// One candidate of the wide screen, into its line's values. `room` may be
// too wide for a name longer than a slot holds: `limit` says where the
// line stops for those.
__attribute__((always_inline)) inline NameMatcher::ScreenValue NameMatcher::ScreenCandidate(
    const unsigned char* q, std::size_t room, const ScreenLimit& limit, ScreenValue line,
    const ScreenTable& table) const {
  const std::uint32_t key = Load32(q);
  const ScreenSlot* const two = &table.slots[2 * (key * table.multiplier >> table.shift)];
  if ((two[0].id == ScreenSlot::kExact) | table.shortFirst[q[0]]) {
    return ScreenSlow(q, limit.RoomAt(q), line);
  }
  // An empty slot's values pass nothing, whatever it matches. No branch
  // on the outcome, which is hard to foresee where other words look like
  // names.
  const std::uint64_t rest = Load64(q + kLongName);
  for (int k = 0; k < 2; ++k) {
    const std::uint64_t size = two[k].tail >> 56;
    const bool same = (two[k].key == key) & (size <= room) &
                      (((rest ^ two[k].tail) & kTailMasks[size & 15]) == 0);
    const ScreenValue value = table.values[two[k].id];
    line.low = same ? std::min(line.low, value.low) : line.low;
    line.high = same ? std::max(line.high, value.high) : line.high;
  }
  return line;
}

// A line end among `ends` (bits of the 64 bytes from `at`) starts a new
// line after the last of them: chosen without a branch, as it comes about
// every other candidate.
__attribute__((always_inline)) inline void NameMatcher::StartLineAfter(std::size_t at,
                                                                      std::uint64_t ends,
                                                                      ScreenLimit* limit,
                                                                      ScreenValue* line) {
  const std::size_t lastEnd = at + 63 - static_cast<std::size_t>(std::countl_zero(ends | 1));
  limit->start = ends != 0 ? lastEnd + 1 : limit->start;
  *line = ends != 0 ? ScreenValue{} : *line;
}

// The screen's own wide scan: a line needs no work at its end, as the
// values are reset at the first candidate after it, and a line that
// passes is handed on at once and the scan goes on past its end.
__attribute__((target("avx2"))) std::size_t NameMatcher::ScreenAvx2(LineWalk<true>& walk,
                                                                     std::size_t at,
                                                                     std::size_t to) {
  const unsigned char* const p = walk.bytes;
  __m256i low[kFingerprintBytes], high[kFingerprintBytes];
  LoadTables(low_, low);
  LoadTables(high_, high);
  std::uint64_t crBefore = 0;
  // Kept here, not in the walk, so that they stay in registers. The line's
  // start skips the LF of a CR LF only once it is needed.
  ScreenLimit limit{p, walk.lineStart, walk.cut, to};
  ScreenValue line{walk.low, walk.high};
  const ScreenTable table{screenSlots_.data(), screenValues_.data(), shortFirst_,
                          screenMultiplier_, screenShift_};
  const WideVeto veto = WideVetoOf(veto_);
  // 64 bytes at a time, and the two after them for the fingerprint; a
  // candidate at the last of the 64 reads 12 bytes for its compare.
  while (at < to && at + 64 + 16 <= walk.readable) {
    const WideMarks marks = WideMarksAt(p + at, to - at, low, high, &crBefore);
    std::uint64_t candidates = marks.candidates, ends = marks.ends;
    // When the line from before (which started here or earlier) has room
    // for a name a slot holds at any of these bytes, every line that
    // starts among them has too: no candidate needs its room worked out.
    const bool roomy = at + 64 + 16 <= std::min(to, limit.start + limit.cut);
    std::size_t next = at + 64;
    while (candidates != 0) {
      const auto bit = static_cast<unsigned>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      const std::uint64_t before = ends & ((std::uint64_t{1} << bit) - 1);
      StartLineAfter(at, before, &limit, &line);
      ends &= ~before;
      const unsigned char* const q = p + at + bit;
      const std::size_t room = roomy ? kScreenedName : limit.RoomAt(q);
      if (room == 0) continue;
      line = ScreenCandidate(q, room, limit, line, table);
      if (line.low < line.high) {
        const std::size_t lineEnd = LineEndAfter(p, at, ends, to, walk.readable);
        const bool vetoed =
            HoldsVeto(veto, p + limit.Start(), p + limit.CutEnd(lineEnd), p + walk.readable);
        if (vetoed && ends != 0) {
          // Held back, and its end is among these bytes: passed over here.
          line = ScreenValue{};
          candidates &= ~((std::uint64_t{2} << std::countr_zero(ends)) - 1);
          continue;
        }
        walk.SetLine(limit.Start(), vetoed ? kNoLow : line.low, line.high);
        if (!walk.LineEnd(lineEnd)) return at;
        limit.start = next = walk.lineStart;
        line = ScreenValue{};
        // The fingerprint starts afresh there.
        crBefore = 0;
        break;
      }
    }
    if (next == at + 64) StartLineAfter(at, ends, &limit, &line);
    at = next;
  }
  walk.SetLine(limit.Start(), line.low, line.high);
  return at;
}

template std::size_t NameMatcher::ScanAvx2(LineWalk<false>&, std::size_t, std::size_t);
template std::size_t NameMatcher::ScanAvx2(LineWalk<true>&, std::size_t, std::size_t);

}  // namespace brackwen
#endif
