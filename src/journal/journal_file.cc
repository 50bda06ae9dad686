#include "journal/journal_file.h"

#include <algorithm>
#include <optional>

#include "journal/journal_read.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"

namespace brackwen {
namespace {

constexpr Site kJournalSite{segment::kApp, 0x0400};

std::string OctalText(std::uint32_t value) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + (value & 7)));
    value >>= 3;
  } while (value != 0);
  return "0" + text;
}

// What adding behind a journal needs of it: how it begins, where its last
// line that checks ends, and the last night's id.
struct JournalTail {
  bool current = false;               // headed by this version's format line
  std::optional<std::string> newer;   // why its format is not one read here
  std::uint64_t end = 0;              // behind the last line that checks
  bool lineEnded = true;              // that line has its line end
  std::uint64_t lastNight = 0;        // 0: none
  bool damaged = false;               // its last block, or a journal of no night
};

constexpr std::size_t kHeadSize = 256;
constexpr std::size_t kTailChunk = 64 * 1024;

IoStatus ReadHead(File& file, std::uint64_t size, JournalTail* tail) {
  std::string head;
  const IoStatus status =
      ReadJournalBytes(file, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadSize)), &head);
  const std::size_t end = head.find('\n');
  if (!status.ok() || end == std::string::npos) return status;
  const JournalContents first = ParseJournal(std::string_view(head).substr(0, end + 1));
  for (const DamagedLine& damage : first.damaged) {
    if (damage.kind == DamagedLine::Kind::kNewerFormat) tail->newer = damage.why;
  }
  tail->current =
      first.damaged.empty() && first.version == kJournalVersion && first.nights.empty();
  return status;
}

// Reads from the end back, a chunk at a time, until the last night's
// first line: on a steady journal, the last block alone.
IoStatus ReadTail(File& file, std::uint64_t size, JournalTail* tail) {
  std::string bytes;  // the file from `from` on
  std::uint64_t from = size;
  std::uint64_t lineEnd = size;
  bool found = false;
  while (lineEnd > 0) {
    // The line's own end is no start of it.
    std::size_t before = std::string::npos;
    if (lineEnd - 1 > from) before = bytes.rfind('\n', static_cast<std::size_t>(lineEnd - 2 - from));
    if (before == std::string::npos && from > 0) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(from, kTailChunk));
      from -= chunk;
      std::string more;
      if (const IoStatus read = ReadJournalBytes(file, from, chunk, &more); !read.ok()) return read;
      if (more.size() != chunk) {
        return IoStatus::Error(dos_error::kReadFault,
                               std::string(kJournalFileName) + ": shorter than its size");
      }
      bytes.insert(0, more);
      continue;
    }
    const std::uint64_t start = before == std::string::npos ? 0 : from + before + 1;
    const std::string_view line(bytes.data() + (start - from),
                                static_cast<std::size_t>(lineEnd - start));
    if (!found && !IsRoomLine(line) && UnframeLine(line)) {
      found = true;
      tail->end = lineEnd;
      tail->lineEnded = line.back() == '\n';
    }
    if (found) {
      if (const std::optional<std::uint64_t> id = NightIdOfLine(line)) {
        tail->lastNight = *id;
        tail->damaged = IsDamagedInside(ParseJournal(std::string_view(bytes).substr(start - from)));
        return IoStatus::Ok();
      }
    }
    lineEnd = start;
  }
  tail->damaged = IsDamagedInside(ParseJournal(bytes));
  return IoStatus::Ok();
}

// A night that trims the journal keeps kNightsKept nights of each kind:
// read back until those are found.
bool KeptNightsRead(const WroteGameFiles& wrote, const JournalContents& read) {
  if (read.undoFurtherBack) return false;
  std::size_t writers = 0;
  for (const JournalNight& night : read.nights) writers += wrote(night) ? 1 : 0;
  return writers >= kNightsKept && read.nights.size() - writers >= kNightsKept;
}

IoStatus StatusOf(const RuntimeError& error) {
  return IoStatus::Error(error.code(), error.detail());
}

}  // namespace

JournalContents ReadJournal(FileSystem& files, FileInfo* read) {
  if (files.Stat(kJournalFileName) == EntryKind::kMissing) return {};
  std::unique_ptr<File> file;
  CheckAt(files.Open(kJournalFileName, OpenMode::kRead, &file), kJournalSite, "cannot open",
          kJournalFileName);
  FileInfo info;
  CheckAt(file->Info(&info), kJournalSite, "cannot query", kJournalFileName);
  if (info.kind != EntryKind::kFile) {
    file->Close();
    throw RuntimeError(dos_error::kAccessDenied, kJournalSite,
                       std::string(kJournalFileName) + ": not a regular file");
  }
  if (read != nullptr) *read = info;
  std::string text;
  // One allocation, not a copy each time it doubles.
  text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(info.size, kMostFileBytes)));
  const IoStatus status = ReadToEnd(*file, &text);
  file->Close();
  CheckAt(status, kJournalSite, "cannot read", kJournalFileName);
  return ParseJournal(text);
}

std::optional<std::string> UntrustedJournal(const FileInfo& info, std::uint32_t user) {
  if (info.owner != user) {
    return "it belongs to user " + std::to_string(info.owner) + ", not to the night's user " +
           std::to_string(user);
  }
  if ((info.mode & 0022) != 0) {
    return "others may write it (mode " + OctalText(info.mode & 07777) + ")";
  }
  return std::nullopt;
}

namespace {

std::string DamagedName(std::uint64_t id) {
  return std::string(kJournalFileName) + ".damaged-" + std::to_string(id);
}

// The first name of DamagedName(id), DamagedName(id).2, ... that no file has.
std::optional<std::string> FreeDamagedName(FileSystem& files, std::uint64_t id) {
  constexpr int kMostCopies = 100;
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    std::string name = DamagedName(id) + (copy == 1 ? "" : "." + std::to_string(copy));
    if (files.Stat(name) == EntryKind::kMissing) return name;
  }
  return std::nullopt;
}

// A block at a time: a copied or forged journal may be of any length. A
// copy that fails goes again, so that only a whole one stands under `name`.
IoStatus CopyJournalTo(FileSystem& files, const std::string& name) {
  std::unique_ptr<File> from;
  IoStatus status = files.Open(kJournalFileName, OpenMode::kRead, &from);
  if (!status.ok()) return status;
  std::unique_ptr<File> to;
  status = files.CreateNew(name, kJournalMode, &to);
  if (!status.ok()) {
    from->Close();
    return status;
  }
  constexpr std::size_t kBlock = 1 << 20;
  std::string block(kBlock, '\0');
  for (std::size_t got = 0; status.ok(); ) {
    status = from->Read(block.data(), block.size(), &got);
    if (!status.ok() || got == 0) break;
    status = to->Write(std::string_view(block.data(), got));
  }
  from->Close();
  if (status.ok()) status = to->Sync();
  const IoStatus closed = to->Close();
  if (status.ok()) status = closed;
  if (!status.ok()) files.Delete(name);
  return status;
}

}  // namespace

IoStatus KeepDamagedJournal(FileSystem& files, std::uint64_t id, std::string* name) {
  *name = DamagedName(id);
  if (files.Stat(*name) != EntryKind::kMissing) return IoStatus::Ok();
  return CopyJournalTo(files, *name);
}

IoStatus MoveDamagedJournal(FileSystem& files, std::uint64_t id, std::string* name) {
  const std::optional<std::string> free = FreeDamagedName(files, id);
  if (!free) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "no free name to keep the damaged journal under");
  }
  *name = *free;
  IoStatus status = files.Rename(kJournalFileName, *name);
  // An older journal may have had a wider mode.
  std::unique_ptr<File> moved;
  if (status.ok()) status = files.Open(*name, OpenMode::kReadWrite, &moved);
  if (status.ok()) status = moved->SetMode(kJournalMode);
  if (moved) moved->Close();
  return status;
}

std::uint64_t NextNightId(const std::vector<JournalNight>& nights) {
  std::uint64_t id = 1;
  for (const JournalNight& night : nights) id = std::max(id, night.header.id + 1);
  return id;
}

void TrimNights(std::vector<JournalNight>* nights, const WroteGameFiles& wrote) {
  std::size_t writers = 0;
  std::size_t others = 0;
  std::vector<bool> keep(nights->size());
  for (std::size_t k = nights->size(); k-- > 0;) {
    keep[k] = wrote((*nights)[k]) ? ++writers <= kNightsKept : ++others <= kNightsKept;
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < nights->size(); ++k) {
    if (!keep[k]) continue;
    if (kept != k) (*nights)[kept] = std::move((*nights)[k]);
    ++kept;
  }
  nights->resize(kept);
}

JournalWriter::~JournalWriter() {
  if (file_) file_->Close();
}

IoStatus JournalWriter::OpenNight(NightRecord* header, const WroteGameFiles& wrote,
                                  std::optional<std::uint32_t> user) {
  return OpenAt(header, &wrote, user);
}

IoStatus JournalWriter::OpenBehind() { return OpenAt(nullptr, nullptr, std::nullopt); }

IoStatus JournalWriter::OpenAt(NightRecord* header, const WroteGameFiles* wrote,
                               std::optional<std::uint32_t> user) {
  if (file_) return IoStatus::Error(dos_error::kAccessDenied, "the journal is open already");
  // Anything but a regular file gets the whole read's verdict.
  if (files_.Stat(kJournalFileName) != EntryKind::kFile) return Rewrite(header, wrote);
  std::unique_ptr<File> file;
  IoStatus status = files_.Open(kJournalFileName, OpenMode::kReadWrite, &file);
  FileInfo info;
  if (status.ok()) status = file->Info(&info);
  JournalTail tail;
  if (status.ok()) status = ReadHead(*file, info.size, &tail);
  if (!status.ok()) {
    if (file) file->Close();
    return status;
  }
  if (tail.newer) {
    file->Close();
    return IoStatus::Error(dos_error::kAccessDenied, *tail.newer);
  }
  // Lines of a journal another user owns are carried into no journal the
  // night's undo trusts: it is set aside whole. (A mode that lets others
  // write, an older version's, the night narrows: who could write it could
  // write the game's files.)
  if (header && user && info.owner != *user) {
    const std::optional<std::string> untrusted = UntrustedJournal(info, *user);
    if (!ReadTail(*file, info.size, &tail).ok()) tail.lastNight = 0;
    file->Close();
    return StartAfresh(header, tail.lastNight + 1, untrusted);
  }
  if (!tail.current || (header && info.size > trimSize_)) {
    file->Close();
    return Rewrite(header, wrote);
  }
  status = ReadTail(*file, info.size, &tail);
  if (status.ok() && header && tail.damaged) {
    file->Close();
    return StartAfresh(header, tail.lastNight + 1);
  }
  // What a stopped run left behind its last line: room, a torn line.
  if (status.ok() && info.size > tail.end) status = file->Truncate(tail.end);
  if (!status.ok()) {
    file->Close();
    return status;
  }
  std::string lines = tail.lineEnded ? "" : "\n";
  if (header) {
    header->id = tail.lastNight + 1;
    lines += RecordLine(*header);
  }
  return AppendBehind(std::move(file), tail.end, std::move(lines));
}

IoStatus JournalWriter::Rewrite(NightRecord* header, const WroteGameFiles* wrote) {
  JournalContents journal;
  try {
    // A night keeps only the last nights: it reads no further back. What
    // else rewrites the journal keeps every night.
    const auto kept = [wrote](const JournalContents& read) {
      return KeptNightsRead(*wrote, read);
    };
    journal = header && wrote ? ReadLastNights(files_, kept) : ReadJournal(files_);
  } catch (const RuntimeError& error) {
    return StatusOf(error);
  }
  // A newer program's journal is not this one's to rewrite.
  const DamagedLine* damage = UnreadableDamage(journal);
  if (damage && damage->kind == DamagedLine::Kind::kNewerFormat) {
    return IoStatus::Error(dos_error::kAccessDenied, damage->why);
  }
  std::vector<JournalNight>& nights = journal.nights;
  if (header && IsDamagedInside(journal)) return StartAfresh(header, NextNightId(nights));
  if (header) {
    header->id = NextNightId(nights);
    if (wrote) TrimNights(&nights, *wrote);
    nights.push_back(JournalNight{*header, {}, {}});
  }
  // A night flushes the file systems before its first game write, which
  // makes the rename durable: a journal that was there is flushed before
  // it (a cut keeps the old one or the new, never one that lost its
  // bytes); a new one needs nothing (a cut before that flush leaves no
  // game file written). Records added behind the last block flush here.
  Durability durability = Durability::kFlushed;
  if (header) {
    durability = files_.Stat(kJournalFileName) == EntryKind::kMissing ? Durability::kByLaterFlush
                                                                      : Durability::kTemporaryOnly;
  }
  return Replace(nights, durability);
}

IoStatus JournalWriter::StartAfresh(NightRecord* header, std::uint64_t id,
                                    const std::optional<std::string>& untrusted) {
  const std::uint64_t last = id - 1;
  std::string name;
  IoStatus moved = IoStatus::Ok();
  if (!untrusted) {
    moved = MoveDamagedJournal(files_, last, &name);
  } else if (const std::optional<std::string> free = FreeDamagedName(files_, last)) {
    // Its mode may not be this user's to change: it stays as it was.
    name = *free;
    moved = files_.Rename(kJournalFileName, name);
  } else {
    moved = IoStatus::Error(dos_error::kAccessDenied, "no free name to keep the journal under");
  }
  if (!moved.ok()) return moved;
  const std::string what = untrusted ? " is not to be trusted (" + *untrusted + ")" : " is damaged";
  notice_ = "the journal " + std::string(kJournalFileName) + what + "; kept as " + name +
            ", and this night starts a journal of its own";
  header->id = id;
  return Replace({JournalNight{*header, {}, {}}}, Durability::kByLaterFlush);
}

IoStatus JournalWriter::Replace(const std::vector<JournalNight>& nights, Durability durability) {
  const std::string text = JournalText(nights);
  try {
    // Only to refuse what is no regular file, or one it may not write.
    InspectReplaced(files_, kJournalFileName, kJournalSite);
    // Whatever mode an older journal had: it holds what the player file
    // holds, and an undo that root runs trusts it.
    NewFileLike like;
    like.mode = kJournalMode;
    std::unique_ptr<File> temp =
        CreateTemporaryFor(files_, kJournalFileName, std::nullopt, like, kJournalSite, nullptr);
    const std::string room(kJournalRoom, '\n');
    IoStatus written = temp->Write(text);
    if (written.ok()) written = temp->Write(room);
    if (!written.ok()) {
      AbandonTemporary(files_, std::move(temp), kJournalFileName);
      return written;
    }
    CommitTemporary(files_, std::move(temp), kJournalFileName, kJournalSite, durability);
  } catch (const RuntimeError& error) {
    return StatusOf(error);
  }
  std::unique_ptr<File> file;
  IoStatus status = files_.Open(kJournalFileName, OpenMode::kReadWrite, &file);
  if (!status.ok()) return status;
  file_ = std::move(file);
  end_ = text.size();
  return IoStatus::Ok();
}

// The lines and the room behind them in one write: a full disk stops the
// run here, and leaves the journal as it was.
IoStatus JournalWriter::AppendBehind(std::unique_ptr<File> file, std::uint64_t at,
                                     std::string lines) {
  const std::size_t size = lines.size();
  lines.append(kJournalRoom, '\n');
  IoStatus status = file->Seek(at);
  if (status.ok()) status = file->Write(lines);
  if (!status.ok()) {
    file->Truncate(at);
    file->Close();
    return status;
  }
  file_ = std::move(file);
  end_ = at + size;
  return IoStatus::Ok();
}

IoStatus JournalWriter::Put(const std::string& lines) {
  if (!file_) return IoStatus::Error(dos_error::kAccessDenied, "the journal is not open");
  IoStatus status = file_->Seek(end_);
  if (status.ok()) status = file_->Write(lines);
  if (status.ok()) end_ += lines.size();
  return status;
}

IoStatus JournalWriter::Add(const JournalRecord& record) { return Put(RecordLine(record)); }

IoStatus JournalWriter::AddAll(const std::vector<JournalRecord>& records) {
  std::string lines;
  for (const JournalRecord& record : records) lines += RecordLine(record);
  return Put(lines);
}
IoStatus JournalWriter::Sync() {
  return file_ ? file_->Sync() : IoStatus::Ok();
}

IoStatus JournalWriter::SetMode(std::uint32_t mode) {
  return file_ ? file_->SetMode(mode) : IoStatus::Ok();
}

IoStatus JournalWriter::Close(Flush flush) {
  if (!file_) return IoStatus::Ok();
  IoStatus status = file_->Truncate(end_);
  if (status.ok() && flush == Flush::kHere) status = file_->Sync();
  const IoStatus closed = file_->Close();
  file_.reset();
  return status.ok() ? closed : status;
}

IoStatus JournalWriter::CloseLeavingRoom() {
  if (!file_) return IoStatus::Ok();
  const IoStatus status = file_->Sync();
  const IoStatus closed = file_->Close();
  file_.reset();
  return status.ok() ? closed : status;
}

}  // namespace brackwen
