#include "app/night/plan_records.h"

#include <memory>
#include <optional>

#include "journal/line_format.h"

namespace brackwen {
namespace {

// A file's size and its bytes from `from` on; a failure is the step's.
IoStatus ReadTailFrom(FileSystem& files, const std::string& path, std::uint64_t from,
                      std::uint64_t* size, std::string* tail) {
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return status;
  status = file->Size(size);
  tail->clear();
  if (status.ok() && *size > from) status = file->Seek(from);
  if (status.ok() && *size > from) status = ReadToEnd(*file, tail);
  const IoStatus closed = file->Close();
  return status.ok() ? closed : status;
}

// A number file's bytes, none when it is missing.
IoStatus ReadSmallFile(FileSystem& files, const std::string& path,
                       std::optional<std::string>* bytes) {
  bytes->reset();
  if (files.Stat(path) == EntryKind::kMissing) return IoStatus::Ok();
  std::uint64_t size = 0;
  std::string read;
  const IoStatus status = ReadTailFrom(files, path, 0, &size, &read);
  if (status.ok()) *bytes = std::move(read);
  return status;
}

}  // namespace

IoStatus PlanRecordsOf(FileSystem& files, const PlannedFile& file, const std::string& original,
                       std::vector<JournalRecord>* records) {
  if (file.kind == PlannedFile::Kind::kReplaced) {
    std::optional<std::string> before;
    if (const IoStatus read = ReadSmallFile(files, file.path, &before); !read.ok()) return read;
    records->push_back(ReplaceRecord{original, file.bytes.size(), Crc32(file.bytes), before,
                                     std::nullopt});
    return IoStatus::Ok();
  }
  std::uint64_t at = 0;
  if (file.kind == PlannedFile::Kind::kCreated) {
    records->push_back(CreateRecord{original});
  } else if (!file.cut) {
    // The size the plan saw, not looked at again: the undo looks for a
    // planned append from there on, so bytes the game added since only
    // move it further along.
    at = file.keep;
  } else {
    // Only what a cut removes is read: never the whole news file.
    std::string removed;
    if (const IoStatus read = ReadTailFrom(files, file.path, file.keep, &at, &removed);
        !read.ok()) {
      return read;
    }
    if (at > file.keep) {
      records->push_back(CutRecord{original, file.keep, removed});
      at = file.keep;
    }
  }
  if (!file.bytes.empty()) {
    records->push_back(AppendRecord{original, at, file.bytes.size(), Crc32(file.bytes)});
  }
  return IoStatus::Ok();
}

}  // namespace brackwen
