#include "app/previews/file_diff.h"

#include <algorithm>
#include <memory>

namespace brackwen {

std::optional<std::string> ReadWholeFile(FileSystem& files, const std::string& path) {
  if (files.Stat(path) != EntryKind::kFile) return std::nullopt;
  std::unique_ptr<File> file;
  if (!files.Open(path, OpenMode::kRead, &file).ok()) return std::nullopt;
  std::string contents;
  // A read that fails shows what could be read; the report goes on.
  ReadToEnd(*file, &contents);
  file->Close();
  return contents;
}

std::vector<FileChange> ChangedFiles(const OverlayFileSystem& overlay, FileSystem& real) {
  std::vector<FileChange> changes;
  for (const std::string& path : overlay.ChangedPaths()) {
    FileChange change{path, ReadWholeFile(real, path), overlay.ChangedContents(path)};
    if (change.before != change.after) changes.push_back(std::move(change));
  }
  return changes;
}

std::vector<std::string> AddedLines(const std::optional<std::string>& before,
                                    const std::optional<std::string>& after) {
  const std::string old = before.value_or("");
  const std::string now = after.value_or("");
  const auto differ = std::mismatch(old.begin(), old.end(), now.begin(), now.end());
  const std::string added(differ.second, now.end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < added.size()) {
    std::size_t end = added.find("\r\n", start);
    if (end == std::string::npos) end = added.size();
    lines.push_back(added.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace brackwen
