/*
 * Reads a bounded start of a file, splits it into records and counts those of the whole file.
 * ReadAtMost tells whether bytes were left; only then do the counts come from the file's size, not
 * from the bytes in hand. Counts are filled in even when a read fails.
 */
#include "roster/player_file.h"

#include <algorithm>
#include <memory>

#include "roster/record_layout.h"

namespace brackwen {
namespace {

// Reads from the position until the end or `most` bytes, whichever comes
// first; true in `*cut` when bytes were left unread.
IoStatus ReadAtMost(File& file, std::size_t most, std::string* contents, bool* cut) {
  contents->clear();
  *cut = false;
  char buffer[64 * 1024];
  while (true) {
    std::size_t got = 0;
    // One byte past the limit tells a full file from a longer one: with `most` 10, a 10-byte file
    // gives 10, then 0, and is not cut.
    const std::size_t want = std::min(sizeof buffer, most + 1 - contents->size());
    const IoStatus status = file.Read(buffer, want, &got);
    if (!status.ok()) return status;
    if (got == 0) return IoStatus::Ok();
    contents->append(buffer, got);
    if (contents->size() > most) {
      contents->resize(most);
      *cut = true;
      return IoStatus::Ok();
    }
  }
}

}  // namespace

IoStatus ReadPlayerFile(FileSystem& files, const std::string& path,
                        PlayerFileContents* contents, std::size_t mostRecords) {
  *contents = PlayerFileContents{};
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return status;
  std::string bytes;
  bool cut = false;
  status = ReadAtMost(*file, mostRecords * record_layout::kRecordSize, &bytes, &cut);
  std::uint64_t size = bytes.size();
  if (status.ok() && cut) status = file->Size(&size);
  // Closed after a failed read too; the read's error is then the one returned.
  const IoStatus closed = file->Close();
  contents->records = WholeRecords(bytes);
  contents->wholeRecords = cut ? size / record_layout::kRecordSize : contents->records.size();
  contents->extraBytes = static_cast<std::size_t>(size % record_layout::kRecordSize);
  return status.ok() ? closed : status;
}

}  // namespace brackwen
