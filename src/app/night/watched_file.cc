#include "app/night/watched_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "roster/record_layout.h"

namespace brackwen {
namespace {

// A file the night writes, watched: what it appends and cuts, and what it
// writes into the player file, is recorded before it reaches the file.
class WatchedFile : public FileWrapper {
 public:
  WatchedFile(std::unique_ptr<File> inner, JournalRecorder& recorder, std::string path)
      : FileWrapper(std::move(inner)),
        recorder_(recorder),
        path_(std::move(path)),
        original_(recorder.OriginalOf(path_)),
        players_(recorder.IsPlayerFile(original_)) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    const IoStatus status = inner().Read(buffer, n, got);
    if (status.ok()) position_ += *got;
    return status;
  }
  IoStatus Write(std::string_view data) override {
    const bool intended = players_ && TakeIntended(data);
    if (players_ && !intended) {
      if (const IoStatus noted = NoteWriteIntoPlayers(position_, data); !noted.ok()) {
        return noted;
      }
    }
    const IoStatus status = inner().Write(data);
    if (status.ok()) {
      position_ += data.size();
      if (players_) {
        wrote_ = true;
        // An intended write is proven once the flush after it is made.
        if (intended) {
          recorder_.RecordAfterTheFlush(PatchedRecord{original_}, path_);
          return status;
        }
        return recorder_.Record(PatchedRecord{original_}, path_);
      }
    }
    return status;
  }
  // Once the night's writes into the player file are in, the file they
  // went into is named: an undo tells by it a file put there since.
  IoStatus Close() override {
    const IoStatus status = inner().Close();
    if (!status.ok() || !players_ || !wrote_) return status;
    wrote_ = false;
    return recorder_.NotePlayerFileWritten(path_);
  }
  // A write into the player file in place is recorded when it is
  // intended, ahead of the flush that comes before it.
  IoStatus Intend(std::uint64_t at, std::string_view data) override {
    if (!players_) return inner().Intend(at, data);
    if (const IoStatus noted = NoteWriteIntoPlayers(at, data); !noted.ok()) return noted;
    intended_.push_back({at, std::string(data)});
    return inner().Intend(at, data);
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
    // A planned append is in the journal already; only an unplanned one
    // needs the size it starts from.
    IoStatus noted = IoStatus::Ok();
    const bool planned = recorder_.TakePlanned(path_, JournalRecorder::Planned::kAppend);
    if (!planned) {
      FileInfo info;
      noted = inner().Info(&info);
      if (noted.ok()) {
        noted = recorder_.Record(AppendRecord{original_, info.size, data.size(), Crc32(data)},
                                 path_);
      }
    }
    if (!noted.ok()) {
      *start = 0;
      *written = 0;
      return noted;
    }
    const IoStatus status = inner().Append(data, start, written);
    lastStart_ = *start;
    lastFailed_ = !status.ok();
    // Where it went is known only now; a kill before it is journaled leaves
    // the undo to look from where the plan or the size seen above says.
    // Where the planned ones went goes to the journal together, with the
    // night's next record.
    const AppendedRecord appended{original_, *start, *written};
    if (planned && status.ok()) {
      recorder_.Defer(appended);
      return status;
    }
    const IoStatus placed = recorder_.Record(appended, path_);
    return status.ok() ? placed : status;
  }

 private:
  // A cut of the part a failed append left takes that append back; any
  // other cut removes bytes the undo may have to put back.
  IoStatus NoteCut(std::uint64_t size) {
    if (recorder_.TakePlanned(path_, JournalRecorder::Planned::kCut)) return IoStatus::Ok();
    if (lastFailed_ && size == lastStart_) {
      lastFailed_ = false;
      return recorder_.Record(AppendedRecord{original_, size, 0}, path_);
    }
    std::uint64_t now = 0;
    if (const IoStatus measured = inner().Size(&now); !measured.ok()) return measured;
    std::string removed;
    if (now > size) {
      if (const IoStatus read = ReadAt(size, now - size, &removed); !read.ok()) return read;
    }
    return recorder_.Record(CutRecord{original_, size, removed}, path_);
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

  struct Intended {
    std::uint64_t at;
    std::string data;
  };
  // `bytes` from `first`, as far as `end`: with `write` made.
  static void Overlay(const Intended& write, std::uint64_t first, std::uint64_t end,
                      std::string* bytes) {
    const std::uint64_t from = std::max(write.at, first);
    const std::uint64_t to = std::min<std::uint64_t>(write.at + write.data.size(), end);
    if (from >= to) return;
    if (to - first > bytes->size()) bytes->resize(static_cast<std::size_t>(to - first), '\0');
    bytes->replace(static_cast<std::size_t>(from - first), static_cast<std::size_t>(to - from),
                   write.data, static_cast<std::size_t>(from - write.at),
                   static_cast<std::size_t>(to - from));
  }
  // True when this write at the position was intended, and recorded then.
  bool TakeIntended(std::string_view data) {
    const auto it = std::find_if(intended_.begin(), intended_.end(), [&](const Intended& w) {
      return w.at == position_ && w.data == data;
    });
    if (it == intended_.end()) return false;
    intended_.erase(it);
    return true;
  }

  // A write into the player file in place (a player was on-line): the
  // records it touches, before and after.
  IoStatus NoteWriteIntoPlayers(std::uint64_t at, std::string_view data) {
    const std::uint64_t size = record_layout::kRecordSize;
    const std::uint64_t first = at / size * size;
    const std::uint64_t end = (at + data.size() + size - 1) / size * size;
    std::string before;
    if (const IoStatus read = ReadAt(first, end - first, &before); !read.ok()) return read;
    // The writes intended ahead of this one are in the file by the time
    // it is made.
    for (const Intended& earlier : intended_) Overlay(earlier, first, end, &before);
    std::string after = before;
    const std::size_t offset = static_cast<std::size_t>(at - first);
    if (after.size() < offset + data.size()) after.resize(offset + data.size(), '\0');
    after.replace(offset, data.size(), data);
    if (const IoStatus noted = recorder_.RecordAll(
            recorder_.PlayerChanges(before, after, static_cast<std::size_t>(first / size) + 1),
            path_);
        !noted.ok()) {
      return noted;
    }
    return recorder_.Record(PatchRecord{original_, at, data.size(), Crc32(data)}, path_);
  }

  JournalRecorder& recorder_;
  std::string path_;
  std::string original_;
  bool players_;
  bool wrote_ = false;  // into the player file, since it was opened
  std::uint64_t position_ = 0;
  std::uint64_t lastStart_ = 0;
  bool lastFailed_ = false;
  std::vector<Intended> intended_;
};

// The player file's temporary: once the write-back has cut it to what
// it holds (its last change before the flush that precedes the rename),
// the journal takes the player file's records from it.
class PlayerTemporary : public FileWrapper {
 public:
  PlayerTemporary(std::unique_ptr<File> inner, JournalRecorder& recorder, std::string path)
      : FileWrapper(std::move(inner)), recorder_(recorder), path_(std::move(path)) {}
  IoStatus Truncate(std::uint64_t size) override {
    const IoStatus status = inner().Truncate(size);
    return status.ok() ? recorder_.AnnouncePlayerFile(path_) : status;
  }

 private:
  JournalRecorder& recorder_;
  std::string path_;
};

}  // namespace

std::unique_ptr<File> WatchFile(std::unique_ptr<File> file, JournalRecorder& recorder,
                                std::string path) {
  return std::make_unique<WatchedFile>(std::move(file), recorder, std::move(path));
}

std::unique_ptr<File> WatchPlayerTemporary(std::unique_ptr<File> file, JournalRecorder& recorder,
                                           std::string path) {
  return std::make_unique<PlayerTemporary>(std::move(file), recorder, std::move(path));
}

}  // namespace brackwen
