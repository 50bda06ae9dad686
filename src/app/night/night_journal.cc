#include "app/night/night_journal.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/guard/daily_guard.h"
#include "app/night/run_night.h"
#include "platform/dos_names.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"
#include "roster/player_record.h"
#include "roster/record_layout.h"

namespace brackwen {
namespace {

constexpr Site kJournalSite{segment::kApp, 0x0400};
constexpr std::uint32_t kFirstMode = 0600;

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}


IoStatus StatusOf(const RuntimeError& error) {
  return IoStatus::Error(error.code(), error.detail());
}

IoStatus JournalFailure(const IoStatus& status) {
  if (status.ok()) return status;
  return IoStatus::Error(status.dosError,
                         "the journal " + std::string(kJournalFileName) +
                             " cannot be written (" + status.detail + ")");
}

// A file's bytes, none when it is missing; a failure is the step's.
IoStatus ReadWhole(FileSystem& files, const std::string& path,
                   std::optional<std::string>* bytes) {
  bytes->reset();
  if (files.Stat(path) == EntryKind::kMissing) return IoStatus::Ok();
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return status;
  std::string read;
  status = ReadToEnd(*file, &read);
  const IoStatus closed = file->Close();
  if (!status.ok()) return status;
  if (!closed.ok()) return closed;
  *bytes = std::move(read);
  return IoStatus::Ok();
}

std::string RecordBytes(const PlayerRecord& record) {
  const auto& bytes = record.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file the night writes, watched: what it appends and cuts, and what it
// writes into the player file, is recorded before it reaches the file.
class WatchedFile : public FileWrapper {
 public:
  WatchedFile(std::unique_ptr<File> inner, JournalRecorder& recorder, std::string path)
      : FileWrapper(std::move(inner)),
        recorder_(recorder),
        path_(std::move(path)),
        original_(recorder.OriginalOf(path_)),
        players_(IsPlayerFilePath(original_)) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    const IoStatus status = inner().Read(buffer, n, got);
    if (status.ok()) position_ += *got;
    return status;
  }
  IoStatus Write(std::string_view data) override {
    if (players_) {
      if (const IoStatus noted = NoteWriteIntoPlayers(data); !noted.ok()) return noted;
    }
    const IoStatus status = inner().Write(data);
    if (status.ok()) {
      position_ += data.size();
      if (players_) return recorder_.Record({"patched", original_}, path_);
    }
    return status;
  }
  IoStatus Seek(std::uint64_t offset) override {
    const IoStatus status = inner().Seek(offset);
    if (status.ok()) position_ = offset;
    return status;
  }
  IoStatus Truncate(std::uint64_t size) override {
    if (const IoStatus noted = NoteCut(size); !noted.ok()) return noted;
    return inner().Truncate(size);
  }
  IoStatus Append(std::string_view data, std::uint64_t* start,
                  std::size_t* written) override {
    FileInfo info;
    const IoStatus queried = inner().Info(&info);
    if (!queried.ok()) {
      *start = 0;
      *written = 0;
      return queried;
    }
    const IoStatus noted = recorder_.Record(
        {"append", original_, "at", std::to_string(info.size), "length",
         std::to_string(data.size()), "sum", HexOf(Crc32(data))},
        path_);
    if (!noted.ok()) {
      *start = 0;
      *written = 0;
      return noted;
    }
    const IoStatus status = inner().Append(data, start, written);
    lastStart_ = *start;
    lastFailed_ = !status.ok();
    // Where it went is known only now; a kill before this line leaves the
    // undo to look from the size seen above.
    const IoStatus placed = recorder_.Record(
        {"appended", original_, "at", std::to_string(*start), "length",
         std::to_string(*written)},
        path_);
    return status.ok() ? placed : status;
  }

 private:
  // A cut of the part a failed append left takes that append back; any
  // other cut removes bytes the undo may have to put back.
  IoStatus NoteCut(std::uint64_t size) {
    if (lastFailed_ && size == lastStart_) {
      lastFailed_ = false;
      return recorder_.Record({"appended", original_, "at", std::to_string(size), "length", "0"},
                              path_);
    }
    std::uint64_t now = 0;
    if (const IoStatus measured = inner().Size(&now); !measured.ok()) return measured;
    std::string removed;
    if (now > size) {
      if (const IoStatus read = ReadAt(size, now - size, &removed); !read.ok()) return read;
    }
    return recorder_.Record(
        {"cut", original_, "at", std::to_string(size), "removed", removed}, path_);
  }

  IoStatus ReadAt(std::uint64_t at, std::uint64_t length, std::string* bytes) {
    IoStatus status = inner().Seek(at);
    bytes->assign(static_cast<std::size_t>(length), '\0');
    std::size_t done = 0;
    while (status.ok() && done < bytes->size()) {
      std::size_t got = 0;
      status = inner().Read(bytes->data() + done, bytes->size() - done, &got);
      if (got == 0) break;
      done += got;
    }
    bytes->resize(done);
    const IoStatus back = inner().Seek(position_);
    return status.ok() ? back : status;
  }

  // A write into the player file in place (a player was on-line): the
  // records it touches, before and after.
  IoStatus NoteWriteIntoPlayers(std::string_view data) {
    const std::uint64_t size = record_layout::kRecordSize;
    const std::uint64_t first = position_ / size * size;
    const std::uint64_t end = (position_ + data.size() + size - 1) / size * size;
    std::string before;
    if (const IoStatus read = ReadAt(first, end - first, &before); !read.ok()) return read;
    std::string after = before;
    const std::size_t offset = static_cast<std::size_t>(position_ - first);
    if (after.size() < offset + data.size()) after.resize(offset + data.size(), '\0');
    after.replace(offset, data.size(), data);
    for (const JournalRecord& change :
         recorder_.PlayerChanges(before, after, static_cast<std::size_t>(first / size) + 1)) {
      if (const IoStatus noted = recorder_.Record(change, path_); !noted.ok()) return noted;
    }
    return recorder_.Record({"patch", original_, "at", std::to_string(position_), "length",
                             std::to_string(data.size()), "sum", HexOf(Crc32(data))},
                            path_);
  }

  JournalRecorder& recorder_;
  std::string path_;
  std::string original_;
  bool players_;
  std::uint64_t position_ = 0;
  std::uint64_t lastStart_ = 0;
  bool lastFailed_ = false;
};

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string HexOf(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int k = 7; k >= 0; --k) {
    text[static_cast<std::size_t>(k)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::string EscapeWord(std::string_view bytes) {
  if (bytes.empty()) return "%-";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string word;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%' || c == '#') {
      word += '%';
      word += kDigits[b >> 4];
      word += kDigits[b & 0xF];
    } else {
      word += c;
    }
  }
  return word;
}

std::optional<std::string> UnescapeWord(std::string_view word) {
  if (word == "%-") return std::string();
  std::string bytes;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (word[k] != '%') {
      bytes += word[k];
      continue;
    }
    if (k + 2 >= word.size()) return std::nullopt;
    int value = 0;
    for (std::size_t d = k + 1; d <= k + 2; ++d) {
      const char c = word[d];
      value *= 16;
      if (c >= '0' && c <= '9') value += c - '0';
      else if (c >= 'A' && c <= 'F') value += c - 'A' + 10;
      else return std::nullopt;
    }
    bytes += static_cast<char>(value);
    k += 2;
  }
  return bytes;
}

std::string RecordLine(const JournalRecord& record) {
  std::string text;
  for (const std::string& word : record) {
    if (!text.empty()) text += ' ';
    text += EscapeWord(word);
  }
  return text + " #" + HexOf(Crc32(text)) + "\n";
}

std::optional<JournalRecord> ParseRecordLine(std::string_view line) {
  line = Trimmed(line);
  const std::size_t mark = line.rfind(" #");
  if (mark == std::string_view::npos || line.size() != mark + 10) return std::nullopt;
  const std::string_view text = line.substr(0, mark);
  if (HexOf(Crc32(text)) != line.substr(mark + 2)) return std::nullopt;
  JournalRecord record;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t blank = text.find(' ', at);
    if (blank == std::string_view::npos) blank = text.size();
    const std::optional<std::string> word = UnescapeWord(text.substr(at, blank - at));
    if (!word) return std::nullopt;
    record.push_back(*word);
    at = blank + 1;
  }
  if (record.empty()) return std::nullopt;
  return record;
}

std::vector<JournalNight> ParseJournal(std::string_view text) {
  std::vector<JournalNight> nights;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::optional<JournalRecord> record = ParseRecordLine(line);
    if (!record) continue;
    const std::string& kind = record->front();
    if (kind == "night" && record->size() > 1) {
      JournalNight night;
      night.id = std::strtoull((*record)[1].c_str(), nullptr, 10);
      night.records.push_back(*record);
      nights.push_back(std::move(night));
    } else if (kind == "undo" && record->size() > 1) {
      // An undo's records go to the night they take back.
      const std::uint64_t id = std::strtoull((*record)[1].c_str(), nullptr, 10);
      for (JournalNight& night : nights) {
        if (night.id == id) night.records.push_back(*record);
      }
    } else if (!nights.empty()) {
      nights.back().records.push_back(*record);
    }
  }
  return nights;
}

std::string JournalText(const std::vector<JournalNight>& nights) {
  std::string text;
  for (const JournalNight& night : nights) {
    for (const JournalRecord& record : night.records) text += RecordLine(record);
  }
  return text;
}

std::vector<JournalNight> ReadJournal(FileSystem& files) {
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
  std::string text;
  const IoStatus read = ReadToEnd(*file, &text);
  file->Close();
  CheckAt(read, kJournalSite, "cannot read", kJournalFileName);
  return ParseJournal(text);
}

std::string WordAfter(const JournalRecord& record, std::string_view key) {
  for (std::size_t k = 0; k + 1 < record.size(); ++k) {
    if (record[k] == key) return record[k + 1];
  }
  return "";
}

JournalWriter::~JournalWriter() {
  if (file_) Close();
}

IoStatus JournalWriter::Open(const std::vector<JournalNight>& nights) {
  const std::string text = JournalText(nights);
  try {
    std::optional<FileInfo> old = InspectReplaced(files_, kJournalFileName, kJournalSite);
    NewFileLike like;
    like.mode = old ? (old->mode & 0666) : kFirstMode;
    std::unique_ptr<File> temp =
        CreateTemporaryFor(files_, kJournalFileName, std::nullopt, like, kJournalSite, nullptr);
    const std::string room(kJournalRoom, '\n');
    IoStatus written = temp->Write(text);
    if (written.ok()) written = temp->Write(room);
    if (!written.ok()) {
      AbandonTemporary(files_, std::move(temp), kJournalFileName);
      return written;
    }
    CommitTemporary(files_, std::move(temp), kJournalFileName, kJournalSite);
  } catch (const RuntimeError& error) {
    return StatusOf(error);
  }
  std::unique_ptr<File> file;
  IoStatus status = files_.Open(kJournalFileName, OpenMode::kReadWrite, &file);
  if (status.ok()) status = file->Seek(text.size());
  if (!status.ok()) return status;
  file_ = std::move(file);
  end_ = text.size();
  return IoStatus::Ok();
}

IoStatus JournalWriter::Add(const JournalRecord& record) {
  if (!file_) return IoStatus::Error(dos_error::kAccessDenied, "the journal is not open");
  const std::string line = RecordLine(record);
  IoStatus status = file_->Seek(end_);
  if (status.ok()) status = file_->Write(line);
  if (status.ok()) end_ += line.size();
  return status;
}

IoStatus JournalWriter::Sync() {
  return file_ ? file_->Sync() : IoStatus::Ok();
}

IoStatus JournalWriter::SetMode(std::uint32_t mode) {
  return file_ ? file_->SetMode(mode) : IoStatus::Ok();
}

IoStatus JournalWriter::Close() {
  if (!file_) return IoStatus::Ok();
  IoStatus status = file_->Truncate(end_);
  if (status.ok()) status = file_->Sync();
  const IoStatus closed = file_->Close();
  file_.reset();
  return status.ok() ? closed : status;
}

JournalRecord NightRecord(std::uint64_t id, const CalendarDate& day, std::int64_t at,
                          std::optional<std::uint32_t> seed,
                          const std::vector<std::string>& args) {
  JournalRecord record = {"night", std::to_string(id), "day", DateText(day), "at",
                          std::to_string(at), "seed",
                          seed ? std::to_string(*seed) : std::string("-"), "args",
                          std::to_string(args.size())};
  record.insert(record.end(), args.begin(), args.end());
  return record;
}

namespace {
const char* EndKindName(RunEndKind kind) {
  switch (kind) {
    case RunEndKind::kAlreadyRun: return "already-run";
    case RunEndKind::kForceRefused: return "force-refused";
    case RunEndKind::kRuntimeError: return "runtime-error";
    case RunEndKind::kNoPlayerFile: return "no-player-file";
    case RunEndKind::kPlayerOnline: return "player-online";
    case RunEndKind::kTooManyPlayers: return "too-many-players";
    case RunEndKind::kNoVisit: return "no-visit";
    case RunEndKind::kWrittenBack: return "written-back";
    case RunEndKind::kWriteBackConflict: return "write-back-conflict";
    case RunEndKind::kBusy: return "busy";
    case RunEndKind::kStuckNight: return "stuck-night";
    case RunEndKind::kRefusedAsRoot: return "refused-as-root";
  }
  return "unknown";
}
}  // namespace

JournalRecord EndRecord(const RunEnd& end) {
  std::int64_t fines = 0;
  std::int64_t compensation = 0;
  for (const EntryEvent& event : end.events.entries) {
    if (event.kind == EntryEvent::Kind::kFine) fines += event.amount;
    if (event.kind == EntryEvent::Kind::kCompensation) compensation += event.amount;
  }
  const std::string visit =
      end.events.visit ? (*end.events.visit ? "yes" : "no") : "-";
  return {"end", EndKindName(end.kind), "exit", std::to_string(end.exitCode), "visit", visit,
          "fines", std::to_string(fines), "compensation", std::to_string(compensation)};
}

bool IsPlayerFilePath(const std::string& path) {
  return AsciiLower(BaseNameOf(path)) == "player.dat";
}

JournalRecorder::JournalRecorder(FileSystem& target, const CalendarDate& day,
                                 std::int64_t at, std::optional<std::uint32_t> seed,
                                 std::vector<std::string> args)
    : FileSystemWrapper(target), writer_(target), header_(NightRecord(0, day, at, seed, args)) {}

JournalRecorder::~JournalRecorder() = default;

IoStatus JournalRecorder::Begin() {
  if (failed_) return *failed_;
  if (writer_.open()) return IoStatus::Ok();
  std::vector<JournalNight> nights;
  try {
    nights = ReadJournal(target());
  } catch (const RuntimeError& error) {
    failed_ = JournalFailure(StatusOf(error));
    return *failed_;
  }
  std::uint64_t id = 1;
  for (const JournalNight& night : nights) id = std::max(id, night.id + 1);
  if (nights.size() >= kNightsKept) {
    nights.erase(nights.begin(), nights.end() - (kNightsKept - 1));
  }
  JournalNight night;
  night.id = id;
  header_[1] = std::to_string(id);
  night.records.push_back(header_);
  nights.push_back(std::move(night));
  const IoStatus opened = writer_.Open(nights);
  if (!opened.ok()) failed_ = JournalFailure(opened);
  return opened.ok() ? opened : *failed_;
}

IoStatus JournalRecorder::Record(const JournalRecord& record, const std::string& path) {
  if (const IoStatus begun = Begin(); !begun.ok()) return begun;
  IoStatus status = writer_.Add(record);
  // Once, before the first write to a file of the game's, the journal is
  // made to survive a power cut; the night's own stamp needs no such care.
  const std::string base = AsciiLower(BaseNameOf(path));
  const bool stamp = base == kStampFileName || base == TemporaryNameOf(kStampFileName);
  if (status.ok() && !synced_ && !stamp) {
    status = writer_.Sync();
    synced_ = status.ok();
  }
  if (!status.ok()) failed_ = JournalFailure(status);
  return status.ok() ? status : *failed_;
}

std::string JournalRecorder::OriginalOf(const std::string& path) const {
  const auto link = links_.find(path);
  return link != links_.end() ? link->second : path;
}

std::vector<JournalRecord> JournalRecorder::PlayerChanges(const std::string& before,
                                                          const std::string& after,
                                                          std::size_t firstIndex) const {
  const std::vector<PlayerRecord> old = WholeRecords(before);
  const std::vector<PlayerRecord> now = WholeRecords(after);
  std::vector<JournalRecord> changes;
  for (std::size_t k = 0; k < now.size(); ++k) {
    const std::string index = std::to_string(firstIndex + k);
    if (k >= old.size()) {
      changes.push_back({"holding-created", index, "sum", HexOf(Crc32(RecordBytes(now[k]))),
                         "name", now[k].name()});
      continue;
    }
    if (old[k].name() != now[k].name()) {
      changes.push_back({"holding-renamed", index, "from", old[k].name(), "to", now[k].name()});
    }
    if (old[k].gold() != now[k].gold()) {
      const std::int64_t change =
          static_cast<std::int64_t>(now[k].gold()) - old[k].gold();
      changes.push_back({"gold", index, std::to_string(change), "name", now[k].name()});
    }
  }
  return changes;
}

IoStatus JournalRecorder::NotePlayerFile(File& file) {
  if (modeSet_ || !writer_.open()) return IoStatus::Ok();
  // It holds what the player file holds: no one may read more of it.
  FileInfo info;
  IoStatus status = file.Info(&info);
  if (status.ok()) status = writer_.SetMode(info.mode & 0666);
  modeSet_ = status.ok();
  return status;
}

IoStatus JournalRecorder::Open(const std::string& path, OpenMode mode,
                               std::unique_ptr<File>* file) {
  IoStatus status = FileSystemWrapper::Open(path, mode, file);
  if (!status.ok()) return status;
  if (IsPlayerFilePath(OriginalOf(path))) {
    status = NotePlayerFile(**file);
    if (!status.ok()) {
      (*file)->Close();
      file->reset();
      return status;
    }
  }
  if (mode == OpenMode::kReadWrite && !IsTemporaryName(path)) {
    *file = std::make_unique<WatchedFile>(std::move(*file), *this, path);
  }
  return status;
}

IoStatus JournalRecorder::Create(const std::string& path, std::unique_ptr<File>* file) {
  std::optional<std::string> before;
  if (const IoStatus read = ReadWhole(target(), path, &before); !read.ok()) return read;
  JournalRecord record = {"replace", OriginalOf(path), "after", "0", HexOf(Crc32(""))};
  if (before) {
    record.push_back("before");
    record.push_back(*before);
  }
  if (const IoStatus noted = Record(record, path); !noted.ok()) return noted;
  IoStatus status = FileSystemWrapper::Create(path, file);
  if (status.ok()) status = Record({"replaced", OriginalOf(path)}, path);
  if (status.ok()) *file = std::make_unique<WatchedFile>(std::move(*file), *this, path);
  return status;
}

IoStatus JournalRecorder::CreateNew(const std::string& path, std::uint32_t mode,
                                    std::unique_ptr<File>* file) {
  if (const IoStatus noted = Record({"create", OriginalOf(path)}, path); !noted.ok()) {
    return noted;
  }
  const IoStatus status = FileSystemWrapper::CreateNew(path, mode, file);
  if (!status.ok()) {
    Record({"create-failed", OriginalOf(path)}, path);
    return status;
  }
  *file = std::make_unique<WatchedFile>(std::move(*file), *this, path);
  return status;
}

IoStatus JournalRecorder::CreateTemporary(const std::string& path, std::uint32_t mode,
                                          std::unique_ptr<File>* file) {
  if (const IoStatus begun = Begin(); !begun.ok()) return begun;
  return FileSystemWrapper::CreateTemporary(path, mode, file);
}

IoStatus JournalRecorder::Delete(const std::string& path) {
  if (IsTemporaryName(path)) return FileSystemWrapper::Delete(path);
  if (const IoStatus noted = Record({"delete", OriginalOf(path)}, path); !noted.ok()) {
    return noted;
  }
  const IoStatus status = FileSystemWrapper::Delete(path);
  if (status.ok()) return Record({"deleted", OriginalOf(path)}, path);
  return status;
}

IoStatus JournalRecorder::Rename(const std::string& from, const std::string& to) {
  std::string replaced;
  const bool replacement = IsTemporaryName(from, &replaced) && replaced == to;
  if (!replacement) return FileSystemWrapper::Rename(from, to);
  const std::string original = OriginalOf(to);
  std::optional<std::string> before;
  std::optional<std::string> after;
  if (const IoStatus read = ReadWhole(target(), to, &before); !read.ok()) return read;
  if (const IoStatus read = ReadWhole(target(), from, &after); !read.ok()) return read;
  if (!after) return FileSystemWrapper::Rename(from, to);
  JournalRecord record = {"replace", original, "after", std::to_string(after->size()),
                          HexOf(Crc32(*after))};
  if (IsPlayerFilePath(original)) {
    for (const JournalRecord& change : PlayerChanges(before.value_or(""), *after, 1)) {
      if (const IoStatus noted = Record(change, to); !noted.ok()) return noted;
    }
    // What it replaces: a file still so was never reached.
    record.push_back("from");
    record.push_back(before ? std::to_string(before->size()) + ":" + HexOf(Crc32(*before))
                            : "missing");
  } else if (before) {
    record.push_back("before");
    record.push_back(*before);
  }
  if (const IoStatus noted = Record(record, to); !noted.ok()) return noted;
  const IoStatus status = FileSystemWrapper::Rename(from, to);
  if (status.ok()) return Record({"replaced", original}, to);
  return status;
}

IoStatus JournalRecorder::ResolveLink(const std::string& path, std::string* target) {
  const IoStatus status = FileSystemWrapper::ResolveLink(path, target);
  if (status.ok() && *target != path && links_.count(path) == 0) links_[*target] = path;
  return status;
}

IoStatus JournalRecorder::Finish(const JournalRecord& end) {
  if (!writer_.open()) return failed_.value_or(IoStatus::Ok());
  IoStatus status = writer_.Add(end);
  const IoStatus closed = writer_.Close();
  return status.ok() ? closed : status;
}

}  // namespace brackwen
