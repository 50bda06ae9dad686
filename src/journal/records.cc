/*
 * Turns journal records into lists of words and back. Encoding writes a head taken from one table
 * of kinds and then lets the `Put` overload for the record's type add its fields. Decoding reads
 * the head, finds the kind in the same table and hands a `WordReader` to the matching `Get`. That
 * reader carries the position and the first error through the whole record, so the `Get` functions
 * read straight on and success is judged at the end. A type's `Put` and `Get` must agree on keys
 * and order, or its records no longer read back.
 */
#include "journal/records.h"

#include <limits>
#include <type_traits>

namespace brackwen {
namespace {

// Lookups compare both words, which is what tells the undo rows apart, as they share their first
// word. The other kinds leave `undoWord` empty.
struct KindWords {
  RecordKind kind;
  std::string_view word;
  std::string_view undoWord;  // the third word of an undo's record
};

// Every record's words on disk; nothing else spells them.
constexpr KindWords kKindWords[] = {
    {RecordKind::kFormat, "brackwen-journal", ""},
    {RecordKind::kNight, "night", ""},
    {RecordKind::kEnd, "end", ""},
    {RecordKind::kAppend, "append", ""},
    {RecordKind::kAppended, "appended", ""},
    {RecordKind::kCut, "cut", ""},
    {RecordKind::kPatch, "patch", ""},
    {RecordKind::kPatched, "patched", ""},
    {RecordKind::kReplace, "replace", ""},
    {RecordKind::kReplaced, "replaced", ""},
    {RecordKind::kCreate, "create", ""},
    {RecordKind::kCreateFailed, "create-failed", ""},
    {RecordKind::kDelete, "delete", ""},
    {RecordKind::kDeleted, "deleted", ""},
    {RecordKind::kGold, "gold", ""},
    {RecordKind::kHoldingRenamed, "holding-renamed", ""},
    {RecordKind::kHoldingCreated, "holding-created", ""},
    {RecordKind::kUndoBegin, "undo", "begin"},
    {RecordKind::kUndoStep, "undo", "step"},
    {RecordKind::kUndoDone, "undo", "done"},
    {RecordKind::kUndoEnd, "undo", "end"},
    {RecordKind::kGame, "game", ""},
};
// Must stay the first word of the undo rows above: `DecodeRecord` compares against it to know that
// a night id and a further word belong to the head.
constexpr std::string_view kUndoWord = "undo";
// Holds no colon, so it can't be mistaken for a "SIZE:CRC" word.
constexpr std::string_view kMissingWord = "missing";

// A new kind needs a row in the table, or it would be written with the format record's head.
const KindWords& WordsOfKind(RecordKind kind) {
  for (const KindWords& entry : kKindWords) {
    if (entry.kind == kind) return entry;
  }
  return kKindWords[0];  // every kind has its row
}

// A bare "undo" with an empty second word matches no row, so an undo's head is only accepted
// whole.
std::optional<RecordKind> KindOfWords(std::string_view word, std::string_view undoWord) {
  for (const KindWords& entry : kKindWords) {
    if (entry.word == word && entry.undoWord == undoWord) return entry.kind;
  }
  return std::nullopt;
}

// Digits as the encoder writes them: no sign, no leading zero.
std::optional<std::uint64_t> ParseCanonical(std::string_view text) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so nothing longer can fit. "0"
  // passes, "007" does not.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since the product itself could wrap. With `value` at
    // 1844674407370955161, digit 5 still passes the limit exactly, while digit 6 lowers the right
    // side to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The words of one record, taken in order; the first thing wrong is kept
// and every later read gives nothing.
class WordReader {
 public:
  // The words are held by reference and must outlive the reader. `from` is the first word to read,
  // 1 when the caller has looked at the head word itself.
  WordReader(const JournalWords& words, std::size_t from) : words_(words), at_(from) {}

  // An empty reason means no failure, so `Fail` must always be given some text.
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  // An empty result may be a failure or a word that is truly empty; only `ok()` tells which.
  // `what` serves the message alone.
  std::string Text(std::string_view what) {
    if (!ok()) return {};
    if (at_ >= words_.size()) return Fail("no " + std::string(what)), std::string();
    return words_[at_++];
  }
  // At the end of the words `Text` has already failed with "no ...", and that reason stays because
  // the second `Fail` changes nothing.
  void Key(std::string_view key) {
    if (ok() && Text(key) != key) Fail("no \"" + std::string(key) + "\" where it belongs");
  }
  std::uint64_t Unsigned(std::string_view what, std::uint64_t most) {
    const std::string word = Text(what);
    if (!ok()) return 0;
    const std::optional<std::uint64_t> value = ParseCanonical(word);
    if (!value || *value > most) return Fail(std::string(what) + " is no number in range"), 0;
    return *value;
  }
  // `most` bounds the magnitude, so the range is the same on both sides of zero. It must not
  // exceed the largest signed 64-bit value, which keeps the cast and the negation below from
  // overflowing. "-0" is refused because the encoder never writes it, and a lone "-" because no
  // digits follow.
  std::int64_t Signed(std::string_view what, std::uint64_t most) {
    const std::string word = Text(what);
    if (!ok()) return 0;
    const bool negative = !word.empty() && word[0] == '-';
    const std::optional<std::uint64_t> magnitude =
        ParseCanonical(std::string_view(word).substr(negative ? 1 : 0));
    if (!magnitude || *magnitude > most || (negative && *magnitude == 0)) {
      return Fail(std::string(what) + " is no number in range"), 0;
    }
    const auto value = static_cast<std::int64_t>(*magnitude);
    return negative ? -value : value;
  }
  std::uint32_t Hex(std::string_view what) {
    const std::string word = Text(what);
    if (!ok()) return 0;
    const std::optional<std::uint32_t> value = ParseHex(word);
    if (!value) return Fail(std::string(what) + " is no checksum"), 0;
    return *value;
  }
  // "missing" and a failure both give a `FileSum` with `exists` false, so a caller has to look at
  // `ok()` before believing the file is missing.
  FileSum Sum(std::string_view what) {
    const std::string word = Text(what);
    if (!ok() || word == kMissingWord) return {};
    const std::size_t colon = word.find(':');
    const std::optional<std::uint64_t> size =
        colon == std::string::npos ? std::nullopt : ParseCanonical(word.substr(0, colon));
    const std::optional<std::uint32_t> crc =
        colon == std::string::npos ? std::nullopt : ParseHex(word.substr(colon + 1));
    if (!size || *size > kMostFileBytes || !crc) {
      return Fail(std::string(what) + " is no file's size and checksum"), FileSum{};
    }
    return FileSum{true, *size, *crc};
  }
  // Splits at the first colon: "5:77" gives device 5 and inode 77. In "5:7:7" the rest, "7:7", is
  // no number, so the word is refused.
  FileIdentity Identity(std::string_view what) {
    const std::string word = Text(what);
    if (!ok()) return {};
    const std::size_t colon = word.find(':');
    const std::optional<std::uint64_t> device =
        colon == std::string::npos ? std::nullopt : ParseCanonical(word.substr(0, colon));
    const std::optional<std::uint64_t> inode =
        colon == std::string::npos ? std::nullopt : ParseCanonical(word.substr(colon + 1));
    if (!device || !inode) return Fail(std::string(what) + " is no device and inode"), FileIdentity{};
    return FileIdentity{*device, *inode};
  }
  // False after a failure too. `Peek` then gives an empty view, and the optional parts of a record
  // that test it are skipped.
  bool More() const { return ok() && at_ < words_.size(); }
  std::string_view Peek() const { return More() ? std::string_view(words_[at_]) : ""; }
  std::size_t Left() const { return ok() ? words_.size() - at_ : 0; }
  // Without this check a record with extra words would decode, though no encoder writes it so.
  void Finish() {
    if (More()) Fail("words left over");
  }
  void Fail(std::string why) {
    if (ok()) why_ = std::move(why);
  }

 private:
  const JournalWords& words_;
  std::size_t at_;
  std::string why_;
};

std::string Number(std::uint64_t value) { return std::to_string(value); }
std::string Number(std::int64_t value) { return std::to_string(value); }
std::string IdentityText(const FileIdentity& id) {
  return Number(id.device) + ":" + Number(id.inode);
}

// --- encoders: the head (kind words, and an undo's night) comes first ---

void Put(JournalWords& w, const FormatRecord& r) { w.push_back(Number(std::uint64_t{r.version})); }
// The count goes before the arguments, and they go last, so an argument may be spelled like any
// key without being taken for one.
void Put(JournalWords& w, const NightRecord& r) {
  w.insert(w.end(), {Number(r.id), "day", r.day, "at", Number(r.at), "seed",
                     r.seed ? Number(std::uint64_t{*r.seed}) : "-", "args",
                     Number(std::uint64_t{r.args.size()})});
  w.insert(w.end(), r.args.begin(), r.args.end());
}
void Put(JournalWords& w, const EndRecord& r) {
  w.insert(w.end(), {r.how, "exit", Number(std::int64_t{r.exitCode}), "visit",
                     r.visit ? (*r.visit ? "yes" : "no") : "-", "fines", Number(r.fines),
                     "compensation", Number(r.compensation)});
}
void Put(JournalWords& w, const AppendRecord& r) {
  w.insert(w.end(), {r.path, "at", Number(r.at), "length", Number(r.length), "sum", HexOf(r.crc)});
}
void Put(JournalWords& w, const AppendedRecord& r) {
  w.insert(w.end(), {r.path, "at", Number(r.at), "length", Number(r.length)});
}
void Put(JournalWords& w, const CutRecord& r) {
  w.insert(w.end(), {r.path, "at", Number(r.at), "removed", r.removed});
}
void Put(JournalWords& w, const PatchRecord& r) {
  w.insert(w.end(), {r.path, "at", Number(r.at), "length", Number(r.length), "sum", HexOf(r.crc)});
}
void Put(JournalWords& w, const ReplaceRecord& r) {
  w.insert(w.end(), {r.path, "after", Number(r.afterSize), HexOf(r.afterCrc)});
  // At most one of `before` and `from` may be set. The decoder takes one of them, and words of the
  // other behind it would make it refuse the record.
  if (r.before) w.insert(w.end(), {"before", *r.before});
  if (r.from) w.insert(w.end(), {"from", SumText(*r.from)});
}
// The kinds that carry only a path share this body; the head alone tells them apart on disk.
template <RecordKind K>
void Put(JournalWords& w, const PathRecord<K>& r) { w.push_back(r.path); }
void Put(JournalWords& w, const GoldRecord& r) {
  w.insert(w.end(), {Number(r.index), Number(r.change), "name", r.name});
  if (r.record) w.insert(w.end(), {"record", HexOf(*r.record)});
}
void Put(JournalWords& w, const HoldingRenamedRecord& r) {
  w.insert(w.end(), {Number(r.index), "from", r.from, "to", r.to});
}
void Put(JournalWords& w, const HoldingCreatedRecord& r) {
  w.insert(w.end(), {Number(r.index), "sum", HexOf(r.crc), "name", r.name});
}
// The night id of an undo's record is not written here or in the other undo overloads:
// `EncodeRecord` has already put it in the head.
void Put(JournalWords& w, const UndoBeginRecord& r) { w.insert(w.end(), {"at", Number(r.at)}); }
void Put(JournalWords& w, const UndoStepRecord& r) {
  w.insert(w.end(), {r.path, "from", SumText(r.from), "to", SumText(r.to)});
}
void Put(JournalWords& w, const UndoDoneRecord& r) {
  w.push_back(r.path);
  if (r.as) w.insert(w.end(), {"as", IdentityText(*r.as)});
}
// The optional parts have a fixed order, players, size, names, which differs from the order of the
// fields. The decoder looks for each just once in that order.
void Put(JournalWords& w, const GameRecord& r) {
  w.insert(w.end(), {"program", IdentityText(r.program), "directory", IdentityText(r.directory)});
  if (r.players) w.insert(w.end(), {"players", IdentityText(*r.players)});
  if (r.size) w.insert(w.end(), {"size", Number(*r.size)});
  if (r.names) w.insert(w.end(), {"names", HexOf(*r.names)});
}
void Put(JournalWords& w, const UndoEndRecord& r) {
  w.push_back(r.complete ? "complete" : "partial");
}

// --- decoders: the reader stands behind the head ---

std::int64_t Time(WordReader& in, std::string_view what) {
  // Fines and compensation are read through this as well, so it takes the widest range `Signed`
  // can hold, negative values included.
  return in.Signed(what, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

void Get(WordReader& in, FormatRecord& r) {
  r.version = static_cast<std::uint32_t>(in.Unsigned("version", 0xFFFFFFFFu));
}
void Get(WordReader& in, NightRecord& r) {
  r.id = in.Unsigned("night id", kMostNightId);
  in.Key("day");
  r.day = in.Text("day");
  // Checks the shape only, eight digits, not that the calendar has such a day.
  if (in.ok() && (r.day.size() != 8 || r.day.find_first_not_of("0123456789") != std::string::npos)) {
    in.Fail("day is no YYYYMMDD");
  }
  in.Key("at");
  r.at = Time(in, "start");
  in.Key("seed");
  if (in.Peek() == "-") {
    in.Text("seed");
  } else {
    r.seed = static_cast<std::uint32_t>(in.Unsigned("seed", 0xFFFFFFFFu));
  }
  in.Key("args");
  const std::uint64_t count = in.Unsigned("argument count", in.Left());
  // The limit given above is taken before the count word itself is read, so it is one too high.
  // For "args 2 a b" it is 3, while `Left()` is 2 by now; a count of 3 gets past the first check
  // and fails here.
  if (in.ok() && count != in.Left()) in.Fail("argument count is not the arguments'");
  for (std::uint64_t k = 0; in.ok() && k < count; ++k) r.args.push_back(in.Text("argument"));
}
void Get(WordReader& in, EndRecord& r) {
  r.how = in.Text("end");
  if (in.ok() && (r.how.empty() || r.how.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") !=
                                       std::string::npos)) {
    in.Fail("end is no end's name");
  }
  in.Key("exit");
  // The encoder writes any int, so an exit code must lie within 0 to 255 for its record to read
  // back.
  r.exitCode = static_cast<int>(in.Unsigned("exit code", 255));
  in.Key("visit");
  const std::string visit = in.Text("visit");
  if (visit == "yes" || visit == "no") r.visit = visit == "yes";
  else if (in.ok() && visit != "-") in.Fail("visit is not yes, no or -");
  in.Key("fines");
  r.fines = Time(in, "fines");
  in.Key("compensation");
  r.compensation = Time(in, "compensation");
}
// An offset and a length that lie within a file together.
void Span(WordReader& in, std::uint64_t* at, std::uint64_t* length) {
  in.Key("at");
  *at = in.Unsigned("offset", kMostFileBytes);
  // The limit is what the offset leaves over, so the two never add up to more than
  // `kMostFileBytes`. A failed offset reads as 0, so the subtraction can't wrap.
  in.Key("length");
  *length = in.Unsigned("length", kMostFileBytes - *at);
}
void Get(WordReader& in, AppendRecord& r) {
  r.path = in.Text("path");
  Span(in, &r.at, &r.length);
  in.Key("sum");
  r.crc = in.Hex("sum");
}
void Get(WordReader& in, AppendedRecord& r) {
  r.path = in.Text("path");
  Span(in, &r.at, &r.length);
}
void Get(WordReader& in, CutRecord& r) {
  r.path = in.Text("path");
  in.Key("at");
  r.at = in.Unsigned("offset", kMostFileBytes);
  in.Key("removed");
  r.removed = in.Text("removed bytes");
}
void Get(WordReader& in, PatchRecord& r) {
  r.path = in.Text("path");
  Span(in, &r.at, &r.length);
  in.Key("sum");
  r.crc = in.Hex("sum");
}
void Get(WordReader& in, ReplaceRecord& r) {
  r.path = in.Text("path");
  in.Key("after");
  r.afterSize = in.Unsigned("size", kMostFileBytes);
  r.afterCrc = in.Hex("sum");
  if (in.Peek() == "before") {
    in.Text("before");
    r.before = in.Text("bytes before");
  } else if (in.Peek() == "from") {
    in.Text("from");
    r.from = in.Sum("file before");
  }
}
template <RecordKind K>
void Get(WordReader& in, PathRecord<K>& r) { r.path = in.Text("path"); }
void Get(WordReader& in, GoldRecord& r) {
  r.index = in.Unsigned("entry", kMostEntryIndex);
  r.change = in.Signed("gold change", kMostGoldChange);
  in.Key("name");
  r.name = in.Text("name");
  if (in.Peek() == "record") {
    in.Text("record");
    r.record = in.Hex("record's sum");
  }
  // Entries count from 1, while `Unsigned` lets 0 through, so it is refused separately.
  if (in.ok() && r.index == 0) in.Fail("entry 0");
}
void Get(WordReader& in, HoldingRenamedRecord& r) {
  r.index = in.Unsigned("entry", kMostEntryIndex);
  in.Key("from");
  r.from = in.Text("old name");
  in.Key("to");
  r.to = in.Text("new name");
  if (in.ok() && r.index == 0) in.Fail("entry 0");
}
void Get(WordReader& in, HoldingCreatedRecord& r) {
  r.index = in.Unsigned("entry", kMostEntryIndex);
  in.Key("sum");
  r.crc = in.Hex("sum");
  in.Key("name");
  r.name = in.Text("name");
  if (in.ok() && r.index == 0) in.Fail("entry 0");
}
void Get(WordReader& in, UndoBeginRecord& r) {
  in.Key("at");
  r.at = Time(in, "start");
}
void Get(WordReader& in, UndoStepRecord& r) {
  r.path = in.Text("path");
  in.Key("from");
  r.from = in.Sum("file now");
  in.Key("to");
  r.to = in.Sum("file after");
}
void Get(WordReader& in, UndoDoneRecord& r) {
  r.path = in.Text("path");
  if (in.Peek() == "as") {
    in.Text("as");
    r.as = in.Identity("file left");
  }
}
void Get(WordReader& in, GameRecord& r) {
  in.Key("program");
  r.program = in.Identity("program directory");
  in.Key("directory");
  r.directory = in.Identity("game directory");
  if (in.Peek() == "players") {
    in.Text("players");
    r.players = in.Identity("player file");
  }
  if (in.Peek() == "size") {
    in.Text("size");
    r.size = in.Unsigned("player file's size", kMostFileBytes);
  }
  if (in.Peek() == "names") {
    in.Text("names");
    r.names = in.Hex("names' sum");
  }
}
void Get(WordReader& in, UndoEndRecord& r) {
  const std::string how = in.Text("how");
  if (in.ok() && how != "complete" && how != "partial") in.Fail("undo end is not complete or partial");
  r.complete = how == "complete";
}

// Does nothing for types without an `id`. `NightRecord` has one too, but reads it from its own
// words, hence the test of the kind.
template <typename T>
void SetUndoneNight(T& r, std::uint64_t id) {
  if constexpr (requires { r.id; } && IsUndoKind(T::kKind)) r.id = id;
}

// The record of `kind` read from behind its head.
template <std::size_t I = 0>
std::optional<JournalRecord> DecodeKind(RecordKind kind, std::uint64_t undone, WordReader& in) {
  // Tries the variant's alternatives one after another until a type's `kKind` matches, so their
  // order need not follow the enum. Each alternative needs a `Get` overload for this to compile.
  if constexpr (I < std::variant_size_v<JournalRecord>) {
    using T = std::variant_alternative_t<I, JournalRecord>;
    if (T::kKind != kind) return DecodeKind<I + 1>(kind, undone, in);
    T record;
    SetUndoneNight(record, undone);
    Get(in, record);
    in.Finish();
    // `Get` runs to its end even after a failure and leaves defaults in the fields, so the record
    // counts only if the reader is still good.
    if (!in.ok()) return std::nullopt;
    return JournalRecord(std::move(record));
  } else {
    in.Fail("unknown kind");
    return std::nullopt;
  }
}

}  // namespace

// Empty bytes give size 0 with `exists` true, which is not the same as a missing file.
FileSum SumOfBytes(std::string_view bytes) { return FileSum{true, bytes.size(), Crc32(bytes)}; }

std::string SumText(const FileSum& sum) {
  if (!sum.exists) return std::string(kMissingWord);
  return std::to_string(sum.size) + ":" + HexOf(sum.crc);
}

RecordKind KindOf(const JournalRecord& record) {
  return std::visit([](const auto& r) { return std::decay_t<decltype(r)>::kKind; }, record);
}

std::optional<std::uint64_t> UndoneNightOf(const JournalRecord& record) {
  return std::visit(
      [](const auto& r) -> std::optional<std::uint64_t> {
        using T = std::decay_t<decltype(r)>;
        // Has to be `if constexpr`, as most record types have no `id` to name.
        if constexpr (IsUndoKind(T::kKind)) return r.id;
        return std::nullopt;
      },
      record);
}

// An `UndoEndRecord` for night 7 that is complete becomes "undo", "7", "end", "complete".
// `DecodeRecord` takes the id and the undo word in this same order.
JournalWords EncodeRecord(const JournalRecord& record) {
  const KindWords& kind = WordsOfKind(KindOf(record));
  JournalWords words{std::string(kind.word)};
  if (const std::optional<std::uint64_t> undone = UndoneNightOf(record)) {
    words.push_back(std::to_string(*undone));
    words.emplace_back(kind.undoWord);
  }
  std::visit([&words](const auto& r) { Put(words, r); }, record);
  return words;
}

// `why` may be null and is left untouched on success. An empty list of words is refused like an
// unknown kind.
std::optional<JournalRecord> DecodeRecord(const JournalWords& words, std::string* why) {
  WordReader in(words, 1);
  const std::string_view head = words.empty() ? "" : std::string_view(words[0]);
  std::uint64_t undone = 0;
  std::string undoWord;
  if (head == kUndoWord) {
    undone = in.Unsigned("night id", kMostNightId);
    undoWord = in.Text("undo step");
  }
  std::optional<JournalRecord> record;
  // When the undo head itself was cut short, the lookup is skipped and the `Fail` below has no
  // effect, so the reason still names the word that was lacking.
  if (const std::optional<RecordKind> kind = in.ok() ? KindOfWords(head, undoWord) : std::nullopt) {
    record = DecodeKind(*kind, undone, in);
  } else {
    in.Fail("no record kind \"" + EscapeWord(head) +
            (undoWord.empty() ? "" : " " + EscapeWord(undoWord)) + "\"");
  }
  if (!record && why) *why = in.why();
  return record;
}

std::string RecordLine(const JournalRecord& record) { return WordsLine(EncodeRecord(record)); }

}  // namespace brackwen
