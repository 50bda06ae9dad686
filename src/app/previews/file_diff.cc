/*
 * Gives the reports a file's bytes before and after a change, and the text lines it gained.
 * ChangedFiles compares whole files with an overlay, while PlannedSpan and PlannedChange look only
 * at the part a plan writes. A file that is missing or won't open gives nothing, which stays
 * distinct from an empty string, so a newly made empty file still counts as a change.
 */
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

std::optional<std::string> ReadFileSpan(FileSystem& files, const std::string& path,
                                        std::uint64_t from, std::size_t most) {
  if (files.Stat(path) != EntryKind::kFile) return std::nullopt;
  std::unique_ptr<File> file;
  if (!files.Open(path, OpenMode::kRead, &file).ok()) return std::nullopt;
  std::string contents;
  if (file->Seek(from).ok()) {
    std::string chunk(std::min<std::size_t>(most, 64 * 1024), '\0');
    while (contents.size() < most) {
      std::size_t got = 0;
      // With `most` at 100000 and full reads, the first pass wants 65536 bytes and the second
      // 34464. A short read just leads to another pass.
      const std::size_t want = std::min(chunk.size(), most - contents.size());
      // A read that fails shows what could be read; the report goes on.
      if (!file->Read(chunk.data(), want, &got).ok() || got == 0) break;
      contents.append(chunk.data(), got);
    }
  }
  file->Close();
  return contents;
}

std::uint64_t StartOf(const PlannedFile& planned) {
  return planned.kind == PlannedFile::Kind::kAppended ? planned.keep : 0;
}

std::optional<std::string> PlannedSpan(const PlannedFile& planned, FileSystem& files) {
  // For a plan that writes 10 bytes, up to 11 are read: a file that already holds those 10 and
  // then more gives 11, so it compares as changed.
  return ReadFileSpan(files, planned.path, StartOf(planned), planned.bytes.size() + 1);
}

FileChange PlannedChange(const PlannedFile& planned, const std::string& path,
                         FileSystem& real) {
  return FileChange{path, PlannedSpan(planned, real), planned.bytes};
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
  // The four-iterator form stops at the end of the shorter text. When "A\r\n" grows to
  // "A\r\nB\r\n" they part at index 3, and the rest gives the one line "B".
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
