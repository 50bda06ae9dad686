#include "journal/journal_read.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/run_error.h"

namespace brackwen {

IoStatus ReadJournalBytes(File& file, std::uint64_t at, std::size_t length, std::string* bytes) {
  bytes->assign(length, '\0');
  IoStatus status = file.Seek(at);
  std::size_t done = 0;
  while (status.ok() && done < length) {
    std::size_t got = 0;
    status = file.Read(bytes->data() + done, length - done, &got);
    if (got == 0) break;
    done += got;
  }
  bytes->resize(done);
  return status;
}

std::optional<std::uint64_t> NightIdOfLine(std::string_view line) {
  if (line.rfind("night ", 0) != 0) return std::nullopt;
  const std::optional<std::string_view> text = UnframeLine(line);
  const std::optional<JournalWords> words = text ? SplitWords(*text) : std::nullopt;
  std::string why;
  const std::optional<JournalRecord> record = words ? DecodeRecord(*words, &why) : std::nullopt;
  const NightRecord* night = record ? std::get_if<NightRecord>(&*record) : nullptr;
  if (!night) return std::nullopt;
  return night->id;
}

namespace {

constexpr Site kReadSite{segment::kApp, 0x0400};
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kHeadSize = 256;

// The journal opened to read; null when there is none.
std::unique_ptr<File> OpenToRead(FileSystem& files, FileInfo* info) {
  if (files.Stat(kJournalFileName) == EntryKind::kMissing) return nullptr;
  std::unique_ptr<File> file;
  CheckAt(files.Open(kJournalFileName, OpenMode::kRead, &file), kReadSite, "cannot open",
          kJournalFileName);
  const IoStatus status = file->Info(info);
  if (!status.ok() || info->kind != EntryKind::kFile) file->Close();
  CheckAt(status, kReadSite, "cannot query", kJournalFileName);
  if (info->kind != EntryKind::kFile) {
    throw RuntimeError(dos_error::kAccessDenied, kReadSite,
                       std::string(kJournalFileName) + ": not a regular file");
  }
  return file;
}

// Runs `read` on the open journal and closes it, whatever `read` ends with.
template <typename Read>
auto WithJournal(std::unique_ptr<File> file, Read read) {
  try {
    auto result = read(*file);
    file->Close();
    return result;
  } catch (...) {
    file->Close();
    throw;
  }
}

// The journal's lines from the end back, read in chunks that grow with
// what is held, so that reading far back costs no copy a chunk.
class BackwardLines {
 public:
  BackwardLines(File& file, std::uint64_t size) : file_(file), from_(size), lineEnd_(size) {}

  // The line in front of the last one given (its line end included);
  // false at the journal's start.
  bool Previous(std::uint64_t* start, std::string_view* line) {
    while (lineEnd_ > 0) {
      // The line's own end is no start of it.
      std::size_t before = std::string::npos;
      if (lineEnd_ - 1 > from_) {
        before = bytes_.rfind('\n', static_cast<std::size_t>(lineEnd_ - 2 - from_));
      }
      if (before == std::string::npos && from_ > 0) {
        More();
        continue;
      }
      *start = before == std::string::npos ? 0 : from_ + before + 1;
      *line = std::string_view(bytes_.data() + (*start - from_),
                               static_cast<std::size_t>(lineEnd_ - *start));
      lineEnd_ = *start;
      return true;
    }
    return false;
  }

  // The bytes from `at` to the end; `at` is no further back than read.
  std::string_view From(std::uint64_t at) const {
    return std::string_view(bytes_).substr(static_cast<std::size_t>(at - from_));
  }

 private:
  void More() {
    const std::uint64_t want = std::max<std::uint64_t>(kChunk, bytes_.size());
    const std::size_t chunk = static_cast<std::size_t>(std::min(from_, want));
    std::string more;
    CheckAt(ReadJournalBytes(file_, from_ - chunk, chunk, &more), kReadSite, "cannot read",
            kJournalFileName);
    if (more.size() != chunk) {
      throw RuntimeError(dos_error::kReadFault, kReadSite,
                         std::string(kJournalFileName) + ": shorter than its size");
    }
    from_ -= chunk;
    more += bytes_;
    bytes_ = std::move(more);
  }

  File& file_;
  std::string bytes_;  // the journal from from_ on
  std::uint64_t from_;
  std::uint64_t lineEnd_;
};

// Each line of the journal from its start, without its line end, to
// `take`; `chunkDone` after each chunk. Stops when `take` says so.
template <typename Take, typename ChunkDone>
void ForEachLine(File& file, Take take, ChunkDone chunkDone) {
  std::string carry;
  std::string chunk;
  std::uint64_t at = 0;
  for (;;) {
    CheckAt(ReadJournalBytes(file, at, kChunk, &chunk), kReadSite, "cannot read",
            kJournalFileName);
    if (chunk.empty()) break;
    at += chunk.size();
    std::size_t from = 0;
    for (std::size_t end; (end = chunk.find('\n', from)) != std::string::npos; from = end + 1) {
      std::string_view line(chunk.data() + from, end - from);
      if (!carry.empty()) line = carry.append(line);
      const bool more = take(line);
      carry.clear();
      if (!more) return;
    }
    carry.append(chunk, from, std::string::npos);
    chunkDone();
  }
  if (!carry.empty()) take(std::string_view(carry));
}

std::size_t LinesBefore(File& file, std::uint64_t end) {
  std::size_t lines = 0;
  std::string chunk;
  for (std::uint64_t at = 0; at < end; at += chunk.size()) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
    CheckAt(ReadJournalBytes(file, at, length, &chunk), kReadSite, "cannot read",
            kJournalFileName);
    if (chunk.empty()) break;
    lines += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
  }
  return lines;
}

// The line of the last undo record that names each night, from a look at
// the lines that begin as an undo's do.
std::map<std::uint64_t, std::size_t> UndoneLines(File& file) {
  std::map<std::uint64_t, std::size_t> lines;
  std::size_t number = 0;
  ForEachLine(
      file,
      [&](std::string_view line) {
        ++number;
        if (!line.starts_with("undo ")) return true;
        const std::optional<std::string_view> text = UnframeLine(line);
        const std::optional<JournalWords> words = text ? SplitWords(*text) : std::nullopt;
        std::string why;
        const std::optional<JournalRecord> record =
            words ? DecodeRecord(*words, &why) : std::nullopt;
        if (const std::optional<std::uint64_t> id = record ? UndoneNightOf(*record) : std::nullopt) {
          lines[*id] = number;
        }
        return true;
      },
      [] {});
  return lines;
}

bool ShowsLines(const JournalContents& contents) {
  return !contents.damaged.empty() || !contents.withheld.empty() || contents.cut.has_value();
}

// Drops the block read only to check the ids behind it: its nights, its
// damage, what was withheld from it. An undo record that names it, or a
// night in front of it, means the nights read are not yet enough.
void DropFirstBlock(JournalContents* tail) {
  const std::uint64_t first = tail->nights.front().header.id;
  const std::size_t kept = tail->nightLines.at(1);
  tail->undoFurtherBack = tail->firstUndone && *tail->firstUndone <= first;
  tail->nights.erase(tail->nights.begin());
  tail->nightLines.erase(tail->nightLines.begin());
  std::erase_if(tail->damaged, [kept](const DamagedLine& line) { return line.line < kept; });
  std::erase_if(tail->withheld,
                [](const JournalContents::Withheld& withheld) { return withheld.night == 0; });
  for (JournalContents::Withheld& withheld : tail->withheld) --withheld.night;
}

// The lines of the journal in front of a place, for damage to be named by
// the journal's own line numbers: counted from the start once, then, as
// reading goes further back, less those of the bytes read in between.
class LinesInFront {
 public:
  LinesInFront(File& file, const BackwardLines& back) : file_(file), back_(back) {}

  std::size_t At(std::uint64_t at) {
    if (!known_ || at > at_) {
      lines_ = LinesBefore(file_, at);
    } else {
      const std::string_view between = back_.From(at).substr(0, static_cast<std::size_t>(at_ - at));
      lines_ -= static_cast<std::size_t>(std::count(between.begin(), between.end(), '\n'));
    }
    known_ = true;
    at_ = at;
    return lines_;
  }

 private:
  File& file_;
  const BackwardLines& back_;
  bool known_ = false;
  std::uint64_t at_ = 0;
  std::size_t lines_ = 0;
};

// The nights from the block at `at` on, that block dropped. `lines`: none
// when damage may be named by lines counted from `at`.
JournalContents TailFrom(const BackwardLines& back, std::uint64_t at, std::uint32_t version,
                         LinesInFront* lines) {
  JournalContents tail = ParseJournal(back.From(at));
  DropFirstBlock(&tail);
  if (lines != nullptr && ShowsLines(tail)) {
    tail = ParseJournal(back.From(at), lines->At(at));
    DropFirstBlock(&tail);
  }
  tail.version = version;
  return tail;
}

JournalContents LastNights(File& file, std::uint64_t size, const EnoughNights& enough,
                           bool numbered) {
  std::string head;
  CheckAt(ReadJournalBytes(file, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadSize)),
                           &head),
          kReadSite, "cannot read", kJournalFileName);
  std::uint32_t version = 1;
  if (const std::size_t end = head.find('\n'); end != std::string::npos) {
    JournalContents first = ParseJournal(std::string_view(head).substr(0, end + 1));
    // A newer program's journal: nothing behind its first line is read.
    const DamagedLine* damage = UnreadableDamage(first);
    if (damage && damage->kind == DamagedLine::Kind::kNewerFormat) return first;
    version = first.version;
  }
  BackwardLines back(file, size);
  LinesInFront linesInFront(file, back);
  LinesInFront* lines = numbered ? &linesInFront : nullptr;
  std::vector<std::uint64_t> starts;  // of the night lines, the last first
  bool capped = false;                // the next would begin past kMostReadBack
  for (std::size_t want = 1;; want *= 2) {
    std::uint64_t start = 0;
    std::string_view line;
    while (!capped && starts.size() <= want && back.Previous(&start, &line)) {
      // Past it only for a block of its own bigger than that.
      if (size - start > kMostReadBack && starts.size() >= 2) capped = true;
      if (!capped && NightIdOfLine(line)) starts.push_back(start);
    }
    if (capped && starts.size() <= want) {
      return TailFrom(back, starts.back(), version, lines);
    }
    if (starts.size() <= want) return ParseJournal(back.From(0));
    JournalContents tail = TailFrom(back, starts[want], version, lines);
    if (enough(tail)) return tail;
  }
}

// The last nights of the journal at `files`, read back as `enough` says;
// `numbered`: damage named by the journal's own line numbers.
JournalContents OpenLastNights(FileSystem& files, const EnoughNights& enough, bool numbered,
                               FileInfo* read) {
  FileInfo info;
  std::unique_ptr<File> file = OpenToRead(files, &info);
  if (!file) return {};
  if (read != nullptr) *read = info;
  return WithJournal(std::move(file),
                     [&](File& open) { return LastNights(open, info.size, enough, numbered); });
}

}  // namespace

JournalContents ReadLastNights(FileSystem& files, const EnoughNights& enough, FileInfo* read) {
  return OpenLastNights(files, enough, true, read);
}

JournalContents ReadRecentNights(FileSystem& files) {
  return OpenLastNights(files, [](const JournalContents&) { return false; }, false, nullptr);
}

JournalContents ForEachNight(FileSystem& files,
                             const std::function<void(const JournalNight&)>& each) {
  FileInfo info;
  std::unique_ptr<File> file = OpenToRead(files, &info);
  if (!file) return {};
  return WithJournal(std::move(file), [&](File& open) {
    const std::map<std::uint64_t, std::size_t> undone = UndoneLines(open);
    JournalStream stream;
    // A night goes once a later one has begun and the last undo record
    // that names it is read.
    const std::function<bool(const JournalNight&)> done = [&](const JournalNight& night) {
      const auto last = undone.find(night.header.id);
      return last == undone.end() || last->second <= stream.line();
    };
    ForEachLine(
        open,
        [&](std::string_view line) {
          stream.Take(line);
          if (stream.unreadable()) return false;
          stream.TakeNights(done, each);
          return !stream.stopped();
        },
        [] {});
    JournalContents rest = stream.Finish();
    if (!UnreadableDamage(rest)) {
      for (const JournalNight& night : rest.nights) each(night);
    }
    rest.nights.clear();
    rest.nightLines.clear();
    return rest;
  });
}

}  // namespace brackwen
