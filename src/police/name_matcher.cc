#include "police/name_matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace brackwen {
namespace {

constexpr std::size_t kBuckets = 8;
constexpr std::size_t kFingerprintBytes = 3;
constexpr std::size_t kLongName = 4;

std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

std::uint32_t ShortKey(const unsigned char* p, std::size_t length) {
  std::uint32_t key = static_cast<std::uint32_t>(length) << 24;
  for (std::size_t i = 0; i < length; ++i) key |= std::uint32_t{p[i]} << (8 * i);
  return key;
}

const unsigned char* BytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

constexpr bool IsLineEndByte(unsigned char c) { return c == '\r' || c == '\n'; }

}  // namespace

void NameMatcher::PrefixTable::Build(
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed) {
  std::sort(keyed.begin(), keyed.end());
  std::size_t runs = 0;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i == 0 || keyed[i].first != keyed[i - 1].first) ++runs;
  }
  std::size_t size = 16;
  shift = 28;
  while (size < 2 * runs) {
    size *= 2;
    --shift;
  }
  slots.assign(size, Slot{});
  mask = static_cast<std::uint32_t>(size - 1);
  ids.clear();
  for (std::size_t i = 0; i < keyed.size();) {
    const std::uint32_t key = keyed[i].first;
    const auto begin = static_cast<std::uint32_t>(ids.size());
    for (; i < keyed.size() && keyed[i].first == key; ++i) ids.push_back(keyed[i].second);
    std::uint32_t at = Home(key);
    while (slots[at].begin != slots[at].end) at = (at + 1) & mask;
    slots[at] = Slot{key, begin, static_cast<std::uint32_t>(ids.size())};
  }
}

const NameMatcher::PrefixTable::Slot* NameMatcher::PrefixTable::Find(
    std::uint32_t key) const {
  for (std::uint32_t at = Home(key);; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    if (slot.begin == slot.end) return nullptr;
    if (slot.key == key) return &slot;
  }
}

NameMatcher::NameMatcher(const std::vector<std::string>& names, Scan scan)
    : names_(names),
      holdsLineEnd_(names.size(), false),
      screenLow_(names.size(), kNoLow),
      screenHigh_(names.size(), kNoHigh),
      seenAt_(names.size(), 0) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> longKeys, shortKeys;
  for (std::uint32_t id = 0; id < names_.size(); ++id) {
    const auto* bytes = BytesOf(names_[id]);
    firstByte_[bytes[0]] = true;
    holdsLineEnd_[id] = names_[id].find_first_of("\r\n") != std::string::npos;
    if (names_[id].size() >= kLongName) {
      longKeys.emplace_back(Load32(bytes), id);
    } else {
      shortFirst_[bytes[0]] = true;
      shortKeys.emplace_back(ShortKey(bytes, names_[id].size()), id);
    }
  }
  long_.Build(std::move(longKeys));
  for (const std::uint32_t id : long_.ids) {
    LongName entry;
    entry.size = static_cast<std::uint32_t>(names_[id].size());
    entry.id = id;
    for (std::size_t i = kLongName; i < std::min<std::size_t>(entry.size, 12); ++i) {
      const auto shift = 8 * (i - kLongName);
      entry.tail |= std::uint64_t{static_cast<unsigned char>(names_[id][i])} << shift;
      entry.tailMask |= std::uint64_t{0xFF} << shift;
    }
    longNames_.push_back(entry);
  }
  short_.Build(std::move(shortKeys));
  BuildFingerprint();
  BuildScreenSlots();
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  avx2_ = scan == Scan::kFastest && __builtin_cpu_supports("avx2");
#else
  (void)scan;
#endif
}

// Of a few multipliers the one that leaves the fewest keys sharing a slot,
// as a shared slot sends its names to the full look-up.
std::uint32_t NameMatcher::ScreenMultiplier(std::size_t size) const {
  static constexpr std::uint32_t kMultipliers[] = {
      2654435761u, 2246822519u, 3266489917u, 668265263u,  374761393u, 3735928559u,
      1597334677u, 2869860233u, 3624381081u, 1103515245u, 2891336453u, 1664525u};
  std::uint32_t best = kMultipliers[0];
  std::size_t fewest = SIZE_MAX;
  std::vector<std::uint8_t> taken(size);
  for (const std::uint32_t multiplier : kMultipliers) {
    std::fill(taken.begin(), taken.end(), 0);
    std::size_t shared = 0;
    for (const LongName& name : longNames_) {
      const std::size_t at = Load32(BytesOf(names_[name.id])) * multiplier >> screenShift_;
      shared += taken[at] >= 2 ? 1 : 0;
      ++taken[at];
    }
    if (shared < fewest) {
      fewest = shared;
      best = multiplier;
    }
  }
  return best;
}

void NameMatcher::BuildScreenSlots() {
  std::size_t pairs = 32;
  screenShift_ = 27;
  while (pairs < 2 * longNames_.size()) {
    pairs *= 2;
    --screenShift_;
  }
  screenMultiplier_ = ScreenMultiplier(pairs);
  screenSlots_.assign(2 * pairs, ScreenSlot{});
  screenIds_.assign(2 * pairs, 0);
  for (const LongName& name : longNames_) {
    const std::uint32_t key = Load32(BytesOf(names_[name.id]));
    const std::size_t pair = key * screenMultiplier_ >> screenShift_;
    ScreenSlot* const two = &screenSlots_[2 * pair];
    const bool exact = name.size > 12 || holdsLineEnd_[name.id] ||
                       two[0].key == key || two[1].key == key;
    const std::size_t free = two[0].size == ScreenSlot::kEmpty ? 0 : 1;
    if (exact || two[free].size != ScreenSlot::kEmpty) {
      // A longer name, two names of one key, or a third key in the pair:
      // the full look-up for the pair.
      two[0].size = ScreenSlot::kExact;
      continue;
    }
    ScreenSlot& slot = two[free];
    slot.key = key;
    slot.size = name.size;
    slot.tail = name.tail;
    slot.tailMask = name.tailMask;
    screenIds_[2 * pair + free] = name.id;
  }
}

inline void NameMatcher::ScreenFast(const unsigned char* p, std::size_t room,
                                    std::int32_t* low, std::int32_t* high) const {
  const std::uint32_t key = Load32(p);
  const ScreenSlot* const two = &screenSlots_[2 * (key * screenMultiplier_ >> screenShift_)];
  if ((two[0].size == ScreenSlot::kExact) | shortFirst_[p[0]]) {
    ScreenAt(p, room, kLongName * 3, low, high);
    return;
  }
  // An empty slot's size fits no room. No branch on the outcome, which is
  // hard to foresee where other words look like names.
  const std::uint64_t rest = Load64(p + kLongName);
  for (int k = 0; k < 2; ++k) {
    const bool same = (two[k].key == key) & (two[k].size <= room) &
                      (((rest ^ two[k].tail) & two[k].tailMask) == 0);
    *low = same ? std::min(*low, two[k].low) : *low;
    *high = same ? std::max(*high, two[k].high) : *high;
  }
}

// Names next to each other in byte order share a bucket, so that each
// bucket's nibbles stay few and the fingerprint sharp.
void NameMatcher::BuildFingerprint() {
  std::vector<std::uint32_t> order(names_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::string& name = names_[order[rank]];
    const auto bit = static_cast<std::uint8_t>(1u << (rank * kBuckets / order.size()));
    for (std::size_t k = 0; k < kFingerprintBytes; ++k) {
      if (k >= name.size()) {
        // Past a short name's end any byte will do.
        for (std::size_t n = 0; n < 16; ++n) {
          low_[k][n] |= bit;
          high_[k][n] |= bit;
        }
        continue;
      }
      const auto byte = static_cast<unsigned char>(name[k]);
      low_[k][byte & 15] |= bit;
      high_[k][byte >> 4] |= bit;
    }
  }
  for (std::size_t k = 0; k < kFingerprintBytes; ++k) {
    std::memcpy(low_[k] + 16, low_[k], 16);
    std::memcpy(high_[k] + 16, high_[k], 16);
  }
}

void NameMatcher::StartText() {
  found_.clear();
  if (++stamp_ == 0) {
    // The stamps went round: start them afresh.
    std::fill(seenAt_.begin(), seenAt_.end(), 0);
    stamp_ = 1;
  }
}

void NameMatcher::Note(std::uint32_t id) {
  if (seenAt_[id] == stamp_) return;
  seenAt_[id] = stamp_;
  found_.push_back(id);
}

namespace {

// The bytes of `name` after its first four, against the text at `p`; in
// a few overlapping loads where the name is short.
bool RestEquals(const unsigned char* p, const std::string& name) {
  const auto* n = BytesOf(name);
  const std::size_t size = name.size();
  if (size <= 8) return Load32(p + size - 4) == Load32(n + size - 4);
  if (size <= 12) {
    return Load32(p + 4) == Load32(n + 4) && Load64(p + size - 8) == Load64(n + size - 8);
  }
  if (size <= 20) {
    return Load64(p + 4) == Load64(n + 4) && Load64(p + size - 8) == Load64(n + size - 8);
  }
  return std::memcmp(p + kLongName, n + kLongName, size - kLongName) == 0;
}

}  // namespace

// Most names end within twelve bytes: then one masked load compares the
// rest, where the text lets it be read.
bool NameMatcher::LongNameAt(const LongName& name, const unsigned char* p,
                             std::size_t room, std::size_t readable) const {
  if (name.size > room) return false;
  if (name.size <= 12 && readable >= 12) {
    return ((Load64(p + kLongName) ^ name.tail) & name.tailMask) == 0;
  }
  return RestEquals(p, names_[name.id]);
}

void NameMatcher::Note(std::uint32_t id, bool inLine) {
  if (inLine && holdsLineEnd_[id]) return;
  Note(id);
}

void NameMatcher::NoteNamesAt(const unsigned char* p, std::size_t room, bool inLine) {
  if (shortFirst_[p[0]]) {
    for (std::size_t length = 1; length < kLongName && length <= room; ++length) {
      if (const PrefixTable::Slot* slot = short_.Find(ShortKey(p, length))) {
        for (std::uint32_t i = slot->begin; i < slot->end; ++i) Note(short_.ids[i], inLine);
      }
    }
  }
  if (room < kLongName) return;
  const PrefixTable::Slot* slot = long_.Find(Load32(p));
  if (!slot) return;
  for (std::uint32_t i = slot->begin; i < slot->end; ++i) {
    if (LongNameAt(longNames_[i], p, room, room)) Note(longNames_[i].id, inLine);
  }
}

const std::vector<std::uint32_t>& NameMatcher::NamesIn(std::string_view text) {
  StartText();
  const auto* p = BytesOf(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (firstByte_[p[i]]) NoteNamesAt(p + i, text.size() - i, false);
  }
  return found_;
}

// The scan's place in its lines, shared by both ways of scanning. With
// kScreen it only gathers the screen's values of the names that may stand
// in the line; otherwise it notes the names that do.
template <bool kScreen>
struct NameMatcher::LineWalk {
  NameMatcher& matcher;
  const unsigned char* bytes;
  std::size_t readable;  // the block's size
  std::size_t to;
  std::size_t cut;
  LineSink& sink;
  std::size_t lineStart;
  bool stopped = false;
  std::size_t stoppedAt = 0;
  std::int32_t low = kNoLow;
  std::int32_t high = kNoHigh;

  bool LineHasNews() const {
    return kScreen ? low < high : !matcher.found_.empty();
  }

  // A line end at `at` (`to` for the last line); false once the sink is done.
  bool LineEnd(std::size_t at) {
    if (LineHasNews()) {
      const std::size_t end = std::min(at, lineStart + cut);
      const std::string_view line(reinterpret_cast<const char*>(bytes) + lineStart,
                                  end - lineStart);
      static const std::vector<std::uint32_t> kNoIds;
      const bool goOn = sink.OnLine(line, kScreen ? kNoIds : matcher.found_);
      if constexpr (!kScreen) matcher.StartText();
      if (!goOn) {
        stopped = true;
        stoppedAt = std::min(at + 1, to);
        return false;
      }
    }
    if constexpr (kScreen) {
      low = kNoLow;
      high = kNoHigh;
    }
    lineStart = NextLineStart(at);
    return true;
  }

  // The line ends of `ends`, bits of the 32 bytes from `at`: only the first
  // can close a line with a name in it.
  bool LineEnds(std::size_t at, std::uint32_t ends) {
    if (!LineEnd(at + static_cast<std::size_t>(std::countr_zero(ends)))) return false;
    lineStart = NextLineStart(at + 31 - static_cast<std::size_t>(std::countl_zero(ends)));
    return true;
  }

  // Past the line end at `at`, and past the LF of a CR LF there.
  std::size_t NextLineStart(std::size_t at) const {
    const bool crLf = at + 1 < to && bytes[at] == '\r' && bytes[at + 1] == '\n';
    return at + 1 + static_cast<std::size_t>(crLf);
  }

  void Candidate(std::size_t at) {
    const std::size_t limit = std::min(to, lineStart + cut);
    if (at >= limit) return;
    if constexpr (kScreen) {
      matcher.ScreenAt(bytes + at, limit - at, readable - at, &low, &high);
    } else {
      matcher.NoteNamesAt(bytes + at, limit - at, true);
    }
  }
};

inline void NameMatcher::ScreenAt(const unsigned char* p, std::size_t room,
                                  std::size_t readable, std::int32_t* low,
                                  std::int32_t* high) const {
  auto take = [&](std::uint32_t id) {
    *low = std::min(*low, screenLow_[id]);
    *high = std::max(*high, screenHigh_[id]);
  };
  if (shortFirst_[p[0]]) {
    for (std::size_t length = 1; length < kLongName && length <= room; ++length) {
      if (const PrefixTable::Slot* slot = short_.Find(ShortKey(p, length))) {
        for (std::uint32_t i = slot->begin; i < slot->end; ++i) take(short_.ids[i]);
      }
    }
  }
  if (room < kLongName) return;
  const PrefixTable::Slot* slot = long_.Find(Load32(p));
  if (!slot) return;
  const LongName* name = &longNames_[slot->begin];
  const LongName* const end = &longNames_[slot->end];
  if (readable >= 12) {
    // Without a branch on the outcome, which is hard to foresee.
    const std::uint64_t rest = Load64(p + kLongName);
    do {
      const bool fits = name->size <= 12 && name->size <= room;
      if (fits || name->size <= room) {
        const bool same = fits ? ((rest ^ name->tail) & name->tailMask) == 0
                               : RestEquals(p, names_[name->id]);
        *low = same ? std::min(*low, screenLow_[name->id]) : *low;
        *high = same ? std::max(*high, screenHigh_[name->id]) : *high;
      }
    } while (++name < end);
    return;
  }
  for (; name < end; ++name) {
    if (LongNameAt(*name, p, room, readable)) take(name->id);
  }
}

void NameMatcher::SetScreen(const std::vector<std::int32_t>& low,
                            const std::vector<std::int32_t>& high) {
  screenLow_ = low;
  screenHigh_ = high;
  for (std::uint32_t id = 0; id < names_.size(); ++id) {
    // A name that holds a line end never stands in a line.
    if (holdsLineEnd_[id]) {
      screenLow_[id] = kNoLow;
      screenHigh_[id] = kNoHigh;
    }
  }
  for (std::size_t at = 0; at < screenSlots_.size(); ++at) {
    ScreenSlot& slot = screenSlots_[at];
    if (slot.size > 12) continue;
    slot.low = screenLow_[screenIds_[at]];
    slot.high = screenHigh_[screenIds_[at]];
  }
}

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
  if (walk.stopped) return walk.stoppedAt;
#endif
  return WalkLines(walk, at, to);
}

template <class W>
std::size_t NameMatcher::ScanScalar(W& walk, std::size_t at, std::size_t to) {
  const unsigned char* const p = walk.bytes;
  for (; at < to; ++at) {
    const unsigned char c = p[at];
    if (IsLineEndByte(c)) {
      if (!walk.LineEnd(at)) return at;
    } else if (firstByte_[c]) {
      walk.Candidate(at);
    }
  }
  return at;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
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

}  // namespace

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
  for (std::size_t k = 0; k < kFingerprintBytes; ++k) {
    low[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_[k]));
    high[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_[k]));
  }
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

// The screen's own wide scan: a line needs no work at its end, as the
// values are reset at the first candidate after it, and a line that
// passes is handed on at once and the scan goes on past its end.
__attribute__((target("avx2"))) std::size_t NameMatcher::ScreenAvx2(LineWalk<true>& walk,
                                                                     std::size_t at,
                                                                     std::size_t to) {
  const unsigned char* const p = walk.bytes;
  __m256i low[kFingerprintBytes], high[kFingerprintBytes];
  for (std::size_t k = 0; k < kFingerprintBytes; ++k) {
    low[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_[k]));
    high[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_[k]));
  }
  std::uint64_t crBefore = 0;
  // Kept here, not in the walk, so that they stay in registers.
  std::size_t lineStart = walk.lineStart;
  std::int32_t lineLow = walk.low;
  std::int32_t lineHigh = walk.high;
  const std::size_t cut = walk.cut;
  // 64 bytes at a time, and the two after them for the fingerprint; a
  // candidate at the last of the 64 reads 12 bytes for its compare.
  while (at < to && at + 64 + 12 <= walk.readable) {
    const Marks first = MarksAt(p + at, low, high);
    const Marks second = MarksAt(p + at + 32, low, high);
    const std::uint64_t crBits = first.crs | (std::uint64_t{second.crs} << 32);
    const std::uint64_t lfBits = first.lfs | (std::uint64_t{second.lfs} << 32);
    std::uint64_t candidates =
        (first.candidates | (std::uint64_t{second.candidates} << 32)) & ~(crBits | lfBits);
    std::uint64_t ends = crBits | (lfBits & ~((crBits << 1) | crBefore));
    crBefore = crBits >> 63;
    if (to - at < 64) {
      const std::uint64_t inside = (std::uint64_t{1} << (to - at)) - 1;
      candidates &= inside;
      ends &= inside;
    }
    std::size_t next = at + 64;
    while (candidates != 0) {
      const auto bit = static_cast<unsigned>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      // A line end before the candidate starts a new line: chosen without
      // a branch, as it comes about every other candidate.
      const std::uint64_t before = ends & ((std::uint64_t{1} << bit) - 1);
      const std::size_t lastEnd =
          at + 63 - static_cast<std::size_t>(std::countl_zero(before | 1u));
      const bool crLf = (p[lastEnd] == '\r') & (p[lastEnd + 1] == '\n') & (lastEnd + 1 < to);
      const bool fresh = before != 0;
      lineStart = fresh ? lastEnd + 1 + static_cast<std::size_t>(crLf) : lineStart;
      lineLow = fresh ? kNoLow : lineLow;
      lineHigh = fresh ? kNoHigh : lineHigh;
      ends &= ~before;
      const std::size_t pos = at + bit;
      const std::size_t limit = std::min(to, lineStart + cut);
      if (pos >= limit) continue;
      ScreenFast(p + pos, limit - pos, &lineLow, &lineHigh);
      if (lineLow < lineHigh) {
        std::size_t lineEnd = pos;
        while (lineEnd < to && !IsLineEndByte(p[lineEnd])) ++lineEnd;
        walk.lineStart = lineStart;
        walk.low = lineLow;
        walk.high = lineHigh;
        if (!walk.LineEnd(lineEnd)) return at;
        lineStart = next = walk.lineStart;
        lineLow = kNoLow;
        lineHigh = kNoHigh;
        // The fingerprint starts afresh there.
        crBefore = 0;
        break;
      }
    }
    if (next == at + 64 && ends != 0) {
      lineStart =
          walk.NextLineStart(at + 63 - static_cast<std::size_t>(std::countl_zero(ends)));
      lineLow = kNoLow;
      lineHigh = kNoHigh;
    }
    at = next;
  }
  walk.lineStart = lineStart;
  walk.low = lineLow;
  walk.high = lineHigh;
  return at;
}
#endif

}  // namespace brackwen
