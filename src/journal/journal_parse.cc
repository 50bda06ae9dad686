#include "journal/journal_parse.h"

#include <cstddef>
#include <utility>
#include <variant>

namespace brackwen {

// Reads the journal's lines one by one into its contents.
class JournalStream::Parser {
 public:
  explicit Parser(std::size_t linesBefore) : number_(linesBefore) {}

  JournalContents Finish() {
    // Bad lines with nothing good behind them: the last write, torn.
    contents_.tornTail = !unchecked_.empty();
    if (seenLine_ && !newer_ && !lastEnds_ && !roomBehind_) contents_.cut = CutText();
    return std::move(contents_);
  }

  void Line(std::string_view line) {
    ++number_;
    Take(line);
  }
  bool stopped() const { return newer_; }
  bool unreadable() const { return unreadable_; }
  std::size_t line() const { return number_; }


  void TakeNights(const std::function<bool(const JournalNight&)>& done,
                  const std::function<void(const JournalNight&)>& each) {
    std::vector<JournalNight>& nights = contents_.nights;
    std::size_t taken = 0;
    while (taken + 1 < nights.size() && done(nights[taken])) ++taken;
    if (taken == 0) return;
    for (std::size_t k = 0; k < taken; ++k) each(nights[k]);
    nights.erase(nights.begin(), nights.begin() + static_cast<std::ptrdiff_t>(taken));
    contents_.nightLines.erase(contents_.nightLines.begin(),
                               contents_.nightLines.begin() + static_cast<std::ptrdiff_t>(taken));
    for (JournalContents::Withheld& withheld : contents_.withheld) {
      withheld.night = withheld.night < taken ? 0 : withheld.night - taken;
    }
  }

 private:
  std::string CutText() const {
    if (!unchecked_.empty()) {
      return "its last line (" + std::to_string(unchecked_.back()) +
             ") does not check and nothing stands behind it: it was cut short or damaged";
    }
    return "its last line (" + std::to_string(lastGood_) +
           ") is no end and nothing stands behind it: it was cut short";
  }

  void Take(std::string_view line) {
    if (IsRoomLine(line)) {
      roomBehind_ = true;
      return;
    }
    const bool first = !seenLine_;
    seenLine_ = true;
    roomBehind_ = false;
    std::uint32_t sum = 0;
    const std::optional<std::string_view> text = UnframeLine(line, &sum);
    if (!text) {
      unchecked_.push_back(number_);
      return;
    }
    lastGood_ = number_;
    lastEnds_ = false;
    for (const std::size_t bad : unchecked_) {
      Damage(DamagedLine::Kind::kBadChecksum, bad, "its checksum does not hold");
    }
    // What follows may belong to a night whose first line that was.
    if (!unchecked_.empty()) suspect_ = true;
    unchecked_.clear();
    std::string why = "a word is not escaped";
    std::optional<JournalRecord> record = Decoded(*text, sum, &why);
    if (!record) {
      Damage(DamagedLine::Kind::kNoRecord, number_, why);
      if (!contents_.nights.empty()) {
        JournalNight& night = contents_.nights.back();
        night.kept.push_back({night.records.size(), std::string(line) + "\n"});
      }
      return;
    }
    lastEnds_ = std::holds_alternative<EndRecord>(*record) ||
                std::holds_alternative<UndoEndRecord>(*record);
    Place(std::move(*record), first);
  }

  // The record of a line's text, from the last line of the same text when
  // one is remembered: a journal repeats many lines (every quiet night
  // ends alike), and decoding is the parse's dearest part. Keyed by the
  // text's checksum; a text decodes alike wherever it stands. A night's
  // first line is never kept (no two name the same night), nor a long
  // one: what is kept stays small, whatever lines a journal holds. A
  // short read (a block, a first line) remembers nothing.
  std::optional<JournalRecord> Decoded(std::string_view text, std::uint32_t sum, std::string* why) {
    if (++decoded_ <= kRemembered) {
      return SplitWords(text, &words_) ? DecodeRecord(words_, why) : std::nullopt;
    }
    if (remembered_.empty()) remembered_.resize(kRemembered);
    Remembered& slot = remembered_[sum % kRemembered];
    if (slot.record && slot.text == text) return slot.record;
    std::optional<JournalRecord> record =
        SplitWords(text, &words_) ? DecodeRecord(words_, why) : std::nullopt;
    if (record && text.size() <= kMostRemembered &&
        !std::holds_alternative<NightRecord>(*record)) {
      slot.text.assign(text);
      slot.record = record;
    }
    return record;
  }

  void Place(JournalRecord record, bool first) {
    if (const auto* format = std::get_if<FormatRecord>(&record)) {
      if (!first) {
        Damage(DamagedLine::Kind::kNoRecord, number_, "the format line stands inside");
      } else if (format->version > kJournalVersion || format->version < 2) {
        Damage(DamagedLine::Kind::kNewerFormat, number_,
               "format version " + std::to_string(format->version) + " is not one this "
               "program reads");
        newer_ = true;
      } else {
        contents_.version = format->version;
      }
      return;
    }
    if (auto* night = std::get_if<NightRecord>(&record)) {
      // Ids only grow: an undo's records name their night by it.
      if (!contents_.nights.empty() && night->id <= contents_.nights.back().header.id) {
        Damage(DamagedLine::Kind::kOutOfOrder, number_,
               "night " + std::to_string(night->id) + " follows night " +
                   std::to_string(contents_.nights.back().header.id));
      }
      suspect_ = false;
      contents_.nights.push_back(JournalNight{std::move(*night), {}, {}});
      contents_.nightLines.push_back(number_);
      return;
    }
    if (const std::optional<std::uint64_t> undone = UndoneNightOf(record)) {
      if (!contents_.firstUndone || *undone < *contents_.firstUndone) contents_.firstUndone = *undone;
      // An undo's records go to the night they take back.
      for (auto night = contents_.nights.rbegin(); night != contents_.nights.rend(); ++night) {
        if (night->header.id == *undone) {
          night->records.push_back(std::move(record));
          return;
        }
      }
      return;
    }
    if (contents_.nights.empty()) {
      Damage(DamagedLine::Kind::kOutsideNight, number_, "a record in front of the first night");
      return;
    }
    if (suspect_) {
      contents_.withheld.push_back({contents_.nights.size() - 1, number_, std::move(record)});
      return;
    }
    contents_.nights.back().records.push_back(std::move(record));
  }

  void Damage(DamagedLine::Kind kind, std::size_t line, std::string why) {
    if (kind != DamagedLine::Kind::kBadChecksum && kind != DamagedLine::Kind::kOutsideNight) {
      unreadable_ = true;
    }
    contents_.damaged.push_back({kind, line, std::move(why)});
  }

  struct Remembered {
    std::string text;
    std::optional<JournalRecord> record;
  };
  static constexpr std::size_t kRemembered = 64;
  static constexpr std::size_t kMostRemembered = 256;  // bytes of a line's text

  JournalContents contents_;
  JournalWords words_;  // the last line's, their room used again
  std::vector<Remembered> remembered_;  // made once kRemembered lines are decoded
  std::size_t decoded_ = 0;
  std::vector<std::size_t> unchecked_;
  std::size_t number_ = 0;
  std::size_t lastGood_ = 0;
  bool seenLine_ = false;
  bool newer_ = false;
  bool lastEnds_ = false;    // the last line that checks is an end
  bool roomBehind_ = false;  // room follows the last line
  bool suspect_ = false;     // a damaged line stands in this block
  bool unreadable_ = false;
};

namespace {

std::string NightText(const JournalNight& night) {
  std::string text = RecordLine(night.header);
  std::size_t kept = 0;
  for (std::size_t k = 0; k <= night.records.size(); ++k) {
    while (kept < night.kept.size() && night.kept[kept].before <= k) {
      text += night.kept[kept++].line;
    }
    if (k < night.records.size()) text += RecordLine(night.records[k]);
  }
  return text;
}

}  // namespace

bool IsRoomLine(std::string_view line) {
  return line.find_first_not_of("\r\n ") == std::string_view::npos;
}

JournalContents ParseJournal(std::string_view text, std::size_t linesBefore) {
  JournalStream stream(linesBefore);
  std::size_t at = 0;
  while (at < text.size() && !stream.stopped()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    stream.Take(text.substr(at, end - at));
    at = end + 1;
  }
  return stream.Finish();
}

JournalStream::JournalStream(std::size_t linesBefore)
    : parser_(std::make_unique<Parser>(linesBefore)) {}
JournalStream::~JournalStream() = default;
void JournalStream::Take(std::string_view line) { parser_->Line(line); }
bool JournalStream::stopped() const { return parser_->stopped(); }
bool JournalStream::unreadable() const { return parser_->unreadable(); }
std::size_t JournalStream::line() const { return parser_->line(); }
void JournalStream::TakeNights(const std::function<bool(const JournalNight&)>& done,
                               const std::function<void(const JournalNight&)>& each) {
  parser_->TakeNights(done, each);
}
JournalContents JournalStream::Finish() { return parser_->Finish(); }

std::string JournalText(const std::vector<JournalNight>& nights) {
  std::string text = RecordLine(FormatRecord{kJournalVersion});
  for (const JournalNight& night : nights) text += NightText(night);
  return text;
}

const DamagedLine* UnreadableDamage(const JournalContents& contents) {
  for (const DamagedLine& damage : contents.damaged) {
    if (damage.kind != DamagedLine::Kind::kBadChecksum &&
        damage.kind != DamagedLine::Kind::kOutsideNight) {
      return &damage;
    }
  }
  return nullptr;
}

bool IsDamaged(const JournalContents& contents) {
  return IsDamagedInside(contents) || contents.cut.has_value();
}

bool IsDamagedInside(const JournalContents& contents) {
  return !contents.damaged.empty() || !contents.withheld.empty();
}

}  // namespace brackwen
