#include "journal/journal_file.h"

#include <algorithm>
#include <optional>

#include "platform/replace_file.h"
#include "platform/run_error.h"

namespace brackwen {
namespace {

constexpr Site kJournalSite{segment::kApp, 0x0400};

bool IsRoom(std::string_view line) {
  return line.find_first_not_of("\r\n ") == std::string_view::npos;
}

// Reads the journal's lines one by one into its contents.
class JournalParser {
 public:
  JournalContents Parse(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && !newer_) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      ++number_;
      Take(text.substr(at, end - at));
      at = end + 1;
    }
    // Bad lines with nothing good behind them: the last write, torn.
    contents_.tornTail = !unchecked_.empty();
    return std::move(contents_);
  }

 private:
  void Take(std::string_view line) {
    if (IsRoom(line)) return;
    const bool first = !seenLine_;
    seenLine_ = true;
    const std::optional<std::string_view> text = UnframeLine(line);
    if (!text) {
      unchecked_.push_back(number_);
      return;
    }
    for (const std::size_t bad : unchecked_) {
      Damage(DamagedLine::Kind::kBadChecksum, bad, "its checksum does not hold");
    }
    unchecked_.clear();
    std::string why = "a word is not escaped";
    const std::optional<JournalWords> words = SplitWords(*text);
    std::optional<JournalRecord> record = words ? DecodeRecord(*words, &why) : std::nullopt;
    if (!record) {
      Damage(DamagedLine::Kind::kNoRecord, number_, why);
      if (!contents_.nights.empty()) {
        JournalNight& night = contents_.nights.back();
        night.kept.push_back({night.records.size(), std::string(line) + "\n"});
      }
      return;
    }
    Place(std::move(*record), first);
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
      contents_.nights.push_back(JournalNight{std::move(*night), {}, {}});
      return;
    }
    if (const std::optional<std::uint64_t> undone = UndoneNightOf(record)) {
      // An undo's records go to the night they take back.
      for (auto night = contents_.nights.rbegin(); night != contents_.nights.rend(); ++night) {
        if (night->header.id == *undone) {
          night->records.push_back(std::move(record));
          break;
        }
      }
      return;
    }
    if (contents_.nights.empty()) {
      Damage(DamagedLine::Kind::kOutsideNight, number_, "a record in front of the first night");
      return;
    }
    contents_.nights.back().records.push_back(std::move(record));
  }

  void Damage(DamagedLine::Kind kind, std::size_t line, std::string why) {
    contents_.damaged.push_back({kind, line, std::move(why)});
  }

  JournalContents contents_;
  std::vector<std::size_t> unchecked_;
  std::size_t number_ = 0;
  bool seenLine_ = false;
  bool newer_ = false;
};

std::string OctalText(std::uint32_t value) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + (value & 7)));
    value >>= 3;
  } while (value != 0);
  return "0" + text;
}

IoStatus StatusOf(const RuntimeError& error) {
  return IoStatus::Error(error.code(), error.detail());
}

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

JournalContents ParseJournal(std::string_view text) { return JournalParser().Parse(text); }

std::string JournalText(const std::vector<JournalNight>& nights) {
  std::string text = RecordLine(FormatRecord{kJournalVersion});
  for (const JournalNight& night : nights) text += NightText(night);
  return text;
}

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

const DamagedLine* UnreadableDamage(const JournalContents& contents) {
  for (const DamagedLine& damage : contents.damaged) {
    if (damage.kind != DamagedLine::Kind::kBadChecksum &&
        damage.kind != DamagedLine::Kind::kOutsideNight) {
      return &damage;
    }
  }
  return nullptr;
}

std::uint64_t NextNightId(const std::vector<JournalNight>& nights) {
  std::uint64_t id = 1;
  for (const JournalNight& night : nights) id = std::max(id, night.header.id + 1);
  return id;
}

void MakeRoomForOneMore(std::vector<JournalNight>* nights) {
  if (nights->size() >= kNightsKept) {
    nights->erase(nights->begin(), nights->end() - (kNightsKept - 1));
  }
}

JournalWriter::~JournalWriter() {
  if (file_) Close();
}

IoStatus JournalWriter::Open(const std::vector<JournalNight>& nights) {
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

}  // namespace brackwen
