#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/records.h"

// The journal's text read into nights, and written back: what each block
// holds, and where the text is damaged.
namespace brackwen {

// 1: no format line. 2: the format line.
inline constexpr std::uint32_t kJournalVersion = 2;
// One night's block: its night record, then what it did, then the records
// of the undo that took it back.
struct JournalNight {
  NightRecord header;
  std::vector<JournalRecord> records;
  // Lines of the block that check but hold no record: written back as
  // they stand, before records[before].
  struct KeptLine {
    std::size_t before = 0;
    std::string line;
  };
  std::vector<KeptLine> kept;
};

struct DamagedLine {
  enum class Kind {
    kBadChecksum,  // in the middle: a torn tail is no damage
    kNoRecord,     // checks, but holds no record the decoder takes
    kOutsideNight, // a record in front of the first night
    kOutOfOrder,   // a night whose id is not above the one before
    kNewerFormat,  // the format line names a version this program does not read
  };
  Kind kind = Kind::kBadChecksum;
  std::size_t line = 0;  // from 1
  std::string why;
};

struct JournalContents {
  std::uint32_t version = 1;
  std::vector<JournalNight> nights;
  std::vector<DamagedLine> damaged;
  bool tornTail = false;  // a line the last write left unfinished
  // Why the journal was cut short, when it was: its last line is no end
  // and no room follows it. A stopped run leaves its room behind; a closed
  // journal ends on an end.
  std::optional<std::string> cut;
  // The line of each night's first record, from 1.
  std::vector<std::size_t> nightLines;
  // Records that stand behind a damaged line of a night's block: that line
  // may have been another night's first, so they are not known to be this
  // night's. Not in `nights`.
  struct Withheld {
    std::size_t night = 0;  // its block, in `nights`
    std::size_t line = 0;
    JournalRecord record;
  };
  std::vector<Withheld> withheld;
  // The lowest id of a night that an undo's records name.
  std::optional<std::uint64_t> firstUndone;
  // Of a journal read back from its end only: an undo's record names a
  // night further back than those read.
  bool undoFurtherBack = false;
};

// `linesBefore`: the lines of the journal in front of `text`.
JournalContents ParseJournal(std::string_view text, std::size_t linesBefore = 0);

// The same parse a line at a time, for a journal read in pieces; the
// nights it has finished can be taken out on the way, so that memory
// holds only the nights still open.
class JournalStream {
 public:
  // `linesBefore`: the lines of the journal in front of the first given.
  explicit JournalStream(std::size_t linesBefore = 0);
  ~JournalStream();
  JournalStream(const JournalStream&) = delete;
  JournalStream& operator=(const JournalStream&) = delete;

  // One line, without its line end.
  void Take(std::string_view line);
  // A newer format heads the journal: nothing behind it is read.
  bool stopped() const;
  // Damage that makes the journal unreadable (UnreadableDamage) was met.
  bool unreadable() const;
  // The lines taken so far, with those in front.
  std::size_t line() const;
  // Takes out the nights in front that `done` lets go of, up to the first
  // it keeps and never the last (later lines may still add to it), each
  // to `each` on the way out. Their withheld records stay, with night 0.
  void TakeNights(const std::function<bool(const JournalNight&)>& done,
                  const std::function<void(const JournalNight&)>& each);
  JournalContents Finish();

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
};
// The format line and the nights.
std::string JournalText(const std::vector<JournalNight>& nights);
// The first damage that makes the journal unreadable as a whole story: a
// line that checks but is no record, nights out of order, or a newer
// format. Null when none.
const DamagedLine* UnreadableDamage(const JournalContents& contents);

// True when the journal holds damage that a rewrite would drop or that
// leaves a night's story in doubt.
bool IsDamaged(const JournalContents& contents);
// The same, for a night that adds its block: a journal only cut short at
// its end is a run stopped before its first flush (a power cut may take
// the unflushed tail, reserved room and all), whose block shows what it
// wrote; only damage inside moves the journal aside.
bool IsDamagedInside(const JournalContents& contents);

// A line of the room a writer reserves: nothing but line ends and blanks.
bool IsRoomLine(std::string_view line);

}  // namespace brackwen
