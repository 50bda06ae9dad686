#pragma once

// What the name matcher's files share: the loads of a few bytes, the
// compares at one place, and the walk through the lines that both ways of
// scanning drive. Here, not in name_matcher.cc, so that the scans inline
// them.
#include <algorithm>
#include <bit>
#include <cstring>

#include "police/name_matcher.h"

namespace brackwen {
namespace name_matcher {

inline constexpr std::size_t kBuckets = 8;
inline constexpr std::size_t kFingerprintBytes = 3;
inline constexpr std::size_t kLongName = 4;
// The longest name the screen's slots hold; the top byte of their tail
// holds its size.
inline constexpr std::size_t kScreenedName = 11;

// The bytes of a tail that a name of each size (its last byte 15) compares.
inline constexpr std::uint64_t kTailMasks[16] = {
    0, 0, 0, 0, 0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF,
    0xFFFFFFFFFFFFFF, 0, 0, 0, 0};

inline std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

inline std::uint32_t ShortKey(const unsigned char* p, std::size_t length) {
  std::uint32_t key = static_cast<std::uint32_t>(length) << 24;
  for (std::size_t i = 0; i < length; ++i) key |= std::uint32_t{p[i]} << (8 * i);
  return key;
}

inline const unsigned char* BytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

constexpr bool IsLineEndByte(unsigned char c) { return c == '\r' || c == '\n'; }

// The bytes of `name` after its first four, against the text at `p`; in
// a few overlapping loads where the name is short.
inline bool RestEquals(const unsigned char* p, const std::string& name) {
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

}  // namespace name_matcher

using name_matcher::BytesOf;
using name_matcher::IsLineEndByte;
using name_matcher::kBuckets;
using name_matcher::kFingerprintBytes;
using name_matcher::kLongName;
using name_matcher::kScreenedName;
using name_matcher::kTailMasks;
using name_matcher::Load32;
using name_matcher::Load64;
using name_matcher::RestEquals;
using name_matcher::ShortKey;

inline const NameMatcher::PrefixTable::Slot* NameMatcher::PrefixTable::Find(
    std::uint32_t key) const {
  for (std::uint32_t at = Home(key);; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    if (slot.begin == slot.end) return nullptr;
    if (slot.key == key) return &slot;
  }
}

inline void NameMatcher::Note(std::uint32_t id) {
  if (seenAt_[id] == stamp_) return;
  seenAt_[id] = stamp_;
  found_.push_back(id);
}

// Most names end within twelve bytes: then one masked load compares the
// rest, where the text lets it be read.
inline bool NameMatcher::LongNameAt(const LongName& name, const unsigned char* p,
                                    std::size_t room, std::size_t readable) const {
  if (name.size > room) return false;
  if (name.size <= 12 && readable >= 12) {
    return ((Load64(p + kLongName) ^ name.tail) & name.tailMask) == 0;
  }
  return RestEquals(p, names_[name.id]);
}

inline void NameMatcher::Note(std::uint32_t id, bool inLine) {
  if (inLine && holdsLineEnd_[id]) return;
  Note(id);
}

inline void NameMatcher::NoteNamesAt(const unsigned char* p, std::size_t room, bool inLine) {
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

inline void NameMatcher::ScreenAt(const unsigned char* p, std::size_t room,
                                  std::size_t readable, std::int32_t* low,
                                  std::int32_t* high) const {
  auto take = [&](std::uint32_t id) {
    *low = std::min(*low, screenValues_[id].low);
    *high = std::max(*high, screenValues_[id].high);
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
        const ScreenValue& value = screenValues_[name->id];
        *low = same ? std::min(*low, value.low) : *low;
        *high = same ? std::max(*high, value.high) : *high;
      }
    } while (++name < end);
    return;
  }
  for (; name < end; ++name) {
    if (LongNameAt(*name, p, room, readable)) take(name->id);
  }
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
    const std::size_t end = std::min(at, lineStart + cut);
    if (LineHasNews() &&
        !(kScreen && matcher.Vetoed(bytes + lineStart, end - lineStart))) {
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

  // The line as a wide scan kept it, in registers.
  void SetLine(std::size_t start, std::int32_t lineLow, std::int32_t lineHigh) {
    lineStart = start;
    low = lineLow;
    high = lineHigh;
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

}  // namespace brackwen
