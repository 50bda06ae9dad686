#include "police/name_matcher.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "police/name_matcher_internal.h"

namespace brackwen {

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

NameMatcher::NameMatcher(const std::vector<std::string>& names, Scan scan)
    : names_(names),
      holdsLineEnd_(names.size(), false),
      screenValues_(names.size() + 1),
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

// Of some multipliers the first that leaves no pair a third name, or the
// one that leaves the fewest, as such a pair sends its names to the full
// look-up. Many are tried for the few hundred names of a usual night.
std::uint32_t NameMatcher::ScreenMultiplier(std::size_t size) const {
  const int tries = longNames_.size() <= 1024 ? 64 : 4;
  std::uint32_t multiplier = 2654435761u;
  std::uint32_t best = multiplier;
  std::size_t fewest = SIZE_MAX;
  std::vector<std::uint8_t> taken(size);
  for (int t = 0; t < tries && fewest > 0; ++t) {
    std::fill(taken.begin(), taken.end(), 0);
    std::size_t shared = 0;
    for (const LongName& name : longNames_) {
      const std::size_t at = Load32(BytesOf(names_[name.id])) * multiplier >> screenShift_;
      shared += taken[at] >= 2 ? 1 : 0;
      taken[at] = static_cast<std::uint8_t>(std::min(taken[at] + 1, 2));
    }
    if (shared < fewest) {
      fewest = shared;
      best = multiplier;
    }
    // The next odd multiplier, from a linear congruential step.
    multiplier = (multiplier * 1664525u + 1013904223u) | 1u;
  }
  return best;
}

void NameMatcher::BuildScreenSlots() {
  std::size_t pairs = 16;
  screenShift_ = 28;
  while (pairs < 2 * longNames_.size()) {
    pairs *= 2;
    --screenShift_;
  }
  screenMultiplier_ = ScreenMultiplier(pairs);
  const auto none = static_cast<std::uint32_t>(names_.size());
  screenSlots_.assign(2 * pairs, ScreenSlot{0, none, 0});
  for (const LongName& name : longNames_) {
    const std::uint32_t key = Load32(BytesOf(names_[name.id]));
    ScreenSlot* const two = &screenSlots_[2 * (key * screenMultiplier_ >> screenShift_)];
    const std::size_t free = two[0].id == none ? 0 : 1;
    if (name.size > kScreenedName || holdsLineEnd_[name.id] || two[free].id != none) {
      // A longer name, or a third name in the pair: the full look-up for
      // the pair. Two names of one key each take a slot.
      two[0].id = ScreenSlot::kExact;
      continue;
    }
    two[free] = ScreenSlot{key, name.id, name.tail | std::uint64_t{name.size} << 56};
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

const std::vector<std::uint32_t>& NameMatcher::NamesIn(std::string_view text) {
  StartText();
  const auto* p = BytesOf(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (firstByte_[p[i]]) NoteNamesAt(p + i, text.size() - i, false);
  }
  return found_;
}

void NameMatcher::SetScreen(const std::vector<std::int32_t>& low,
                            const std::vector<std::int32_t>& high) {
  for (std::uint32_t id = 0; id < names_.size(); ++id) {
    // A name that holds a line end never stands in a line.
    screenValues_[id] =
        holdsLineEnd_[id] ? ScreenValue{} : ScreenValue{low[id], high[id]};
  }
}

}  // namespace brackwen
