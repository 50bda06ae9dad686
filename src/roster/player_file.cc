#include "roster/player_file.h"

#include <memory>

#include "roster/record_layout.h"

namespace brackwen {

IoStatus ReadPlayerFile(FileSystem& files, const std::string& path,
                        PlayerFileContents* contents) {
  *contents = PlayerFileContents{};
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return status;
  std::string bytes;
  status = ReadToEnd(*file, &bytes);
  const IoStatus closed = file->Close();
  contents->records = WholeRecords(bytes);
  contents->extraBytes = bytes.size() % record_layout::kRecordSize;
  return status.ok() ? closed : status;
}

}  // namespace brackwen
