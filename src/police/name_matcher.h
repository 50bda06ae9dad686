#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brackwen {

// Finds which of a fixed set of names occur in a text, or in each line of a
// block. Exact and case-sensitive; occurrences inside longer words count.
//
// A name is only compared where it may start. Where the processor has
// AVX2, a fingerprint of the names' first three bytes (eight buckets of
// names, each byte looked up by its two nibbles) marks those places 32 or
// 64 bytes at a time, together with the line ends; elsewhere, and in the
// last bytes of a block, a table of first bytes does, byte by byte. There
// the names are looked up by their first four bytes (shorter ones whole)
// and compared.
class NameMatcher {
 public:
  // Which way the places to compare are found; kPortable is the one of
  // processors without AVX2, and always agrees with the other.
  enum class Scan { kFastest, kPortable };

  // `names` must be distinct and non-empty; a name's id is its index.
  explicit NameMatcher(const std::vector<std::string>& names,
                       Scan scan = Scan::kFastest);

  // The ids of the names that occur in `text`, each once, in no set order.
  // The result stays valid until the next call.
  const std::vector<std::uint32_t>& NamesIn(std::string_view text);

  class LineSink {
   public:
    virtual ~LineSink() = default;
    // `line` holds the ids of the names that lie wholly within it, each
    // once, in no set order. False ends the scan after this line.
    virtual bool OnLine(std::string_view line,
                        const std::vector<std::uint32_t>& ids) = 0;
  };

  // Goes through the lines of block[from, to) in one pass: CR and LF end a
  // line, and so does `to`. Each line counts with its first `cut` bytes;
  // the sink hears of every line that holds a name there. Bytes of the
  // block beyond `to` may be read, never matched. Returns where the scan
  // stopped: `to`, or just past the line end of the line that ended it.
  std::size_t ScanLines(std::string_view block, std::size_t from,
                        std::size_t to, std::size_t cut, LineSink& sink);

  // Each name's low and high value, by id, for ScreenLines.
  void SetScreen(const std::vector<std::int32_t>& low,
                 const std::vector<std::int32_t>& high);

  // As ScanLines, but the sink hears (with no ids) only of the lines where
  // the lowest low value among their names is below the highest high value.
  // With no screen set no line passes.
  std::size_t ScreenLines(std::string_view block, std::size_t from,
                          std::size_t to, std::size_t cut, LineSink& sink);

  // ScreenLines passes no line that holds `text` within its cut. The
  // empty text (the default) holds back none.
  void SetVeto(std::string_view text) { veto_ = text; }

  std::size_t size() const { return names_.size(); }

 private:
  static constexpr std::int32_t kNoLow = INT32_MAX;
  static constexpr std::int32_t kNoHigh = INT32_MIN;
  template <bool kScreen>
  struct LineWalk;

  // Open addressing over a 32-bit key; a key's ids stand in one run.
  struct PrefixTable {
    struct Slot {
      std::uint32_t key = 0;
      std::uint32_t begin = 0;
      std::uint32_t end = 0;  // begin == end: an empty slot
    };
    std::vector<Slot> slots;
    std::vector<std::uint32_t> ids;
    std::uint32_t mask = 0;
    int shift = 28;
    // The top bits of the product, which every byte of the key moves.
    std::uint32_t Home(std::uint32_t key) const { return key * 2654435761u >> shift; }
    void Build(std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed);
    const Slot* Find(std::uint32_t key) const;
  };

  // A name of four bytes or more, for the compare after its first four.
  struct LongName {
    std::uint64_t tail = 0;  // bytes 4 to 11, as far as the name goes
    std::uint64_t tailMask = 0;
    std::uint32_t size = 0;
    std::uint32_t id = 0;
  };
  bool LongNameAt(const LongName& name, const unsigned char* p, std::size_t room,
                  std::size_t readable) const;

  // Where a candidate's first four bytes lead in the screen: a pair of
  // slots, each for one name of four to eleven bytes, compared in one
  // masked load; or, when the pair's first slot says kExact, the full
  // look-up, for a third name in a pair and a longer name. Small, so that
  // the table stays in the cache beside the news streaming through it.
  struct ScreenSlot {
    static constexpr std::uint32_t kExact = 0xFFFFFFFFu;  // in `id`
    std::uint32_t key = 0;
    std::uint32_t id = 0;  // an empty slot's is the one past the names
    std::uint64_t tail = 0;  // bytes 4 to 10, the name's size in the top byte
  };
  // A name's screen values, by id; one more, which no value passes, for
  // the empty slots.
  struct ScreenValue {
    std::int32_t low = kNoLow;
    std::int32_t high = kNoHigh;
  };
  void BuildScreenSlots();
  std::uint32_t ScreenMultiplier(std::size_t size) const;
  // ScreenAt for the wide scan, with at least 12 bytes readable from `p`.
  ScreenValue ScreenSlow(const unsigned char* p, std::size_t room, ScreenValue line) const;
  // The screen's tables, held apart from the object in the wide loop.
  struct ScreenTable {
    const ScreenSlot* slots;
    const ScreenValue* values;
    const bool* shortFirst;
    std::uint32_t multiplier;
    int shift;
  };
  // Where the wide screen's line stops: `cut` bytes past its start, or at
  // `to`. Its start may stand on the LF of a CR LF, which it skips.
  struct ScreenLimit {
    const unsigned char* bytes;
    std::size_t start, cut, to;
    std::size_t Start() const {
      const bool lfOfCrLf = start > 0 && start < to && bytes[start] == '\n' &&
                            bytes[start - 1] == '\r';
      return start + static_cast<std::size_t>(lfOfCrLf);
    }
    std::size_t CutEnd(std::size_t lineEnd) const { return std::min(lineEnd, Start() + cut); }
    std::size_t RoomAt(const unsigned char* q) const {
      const auto at = static_cast<std::size_t>(q - bytes);
      const std::size_t limit = std::min(to, Start() + cut);
      return at < limit ? limit - at : 0;
    }
  };
  static void StartLineAfter(std::size_t at, std::uint64_t ends, ScreenLimit* limit,
                             ScreenValue* line);
  ScreenValue ScreenCandidate(const unsigned char* q, std::size_t room,
                              const ScreenLimit& limit, ScreenValue line,
                              const ScreenTable& table) const;

  void BuildFingerprint();
  // Notes every name that starts at `p` and ends within `room` bytes; in a
  // line, none that holds a line end.
  void NoteNamesAt(const unsigned char* p, std::size_t room, bool inLine);
  void Note(std::uint32_t id, bool inLine);
  void Note(std::uint32_t id);
  void StartText();
  // `readable` bytes from `p` may be read, `room` of them matched.
  void ScreenAt(const unsigned char* p, std::size_t room, std::size_t readable,
                std::int32_t* low, std::int32_t* high) const;
  // Whether the `size` bytes at `line` hold the veto.
  bool Vetoed(const unsigned char* line, std::size_t size) const;
  template <class W>
  std::size_t WalkLines(W& walk, std::size_t from, std::size_t to);
  template <class W>
  std::size_t ScanScalar(W& walk, std::size_t at, std::size_t to);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  template <class W>
  std::size_t ScanAvx2(W& walk, std::size_t at, std::size_t to);
  std::size_t ScreenAvx2(LineWalk<true>& walk, std::size_t at, std::size_t to);
  bool avx2_ = false;
#endif

  std::vector<std::string> names_;
  std::vector<bool> holdsLineEnd_;
  bool firstByte_[256] = {};
  bool shortFirst_[256] = {};  // first bytes of the names under four bytes
  PrefixTable long_;           // names of four bytes and more, by those four
  std::vector<LongName> longNames_;  // in the order of long_.ids
  PrefixTable short_;          // shorter names, by their bytes and length
  // Per offset 0 to 2 of a name: the buckets whose names may have a byte
  // of this low (then high) nibble there, twice, for both halves of a
  // 32-byte register.
  alignas(32) std::uint8_t low_[3][32] = {};
  alignas(32) std::uint8_t high_[3][32] = {};
  // The screen's values by id; none pass until they are set.
  std::vector<ScreenValue> screenValues_;
  // Pairs of slots, a pair a name at least, a name in either slot of its
  // pair.
  std::vector<ScreenSlot> screenSlots_;
  int screenShift_ = 32;
  std::uint32_t screenMultiplier_ = 1;
  std::string veto_;
  std::vector<std::uint32_t> seenAt_;  // per name: stamp of the last text
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> found_;
};

}  // namespace brackwen
