#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/overlay_file_system.h"
#include "platform/plan_file_system.h"

namespace brackwen {

// One file the night changed. An appended file's bytes are given from
// where the night's writes start, never from the file's start, so no
// change holds a copy of a big file.
struct FileChange {
  std::string path;                   // in the overlay's spelling
  std::optional<std::string> before;  // nothing: the file was not there
  std::optional<std::string> after;   // nothing: the night deleted it
};

// A file's whole contents, nothing when it is not a file; a read that
// fails gives what could be read.
std::optional<std::string> ReadWholeFile(FileSystem& files, const std::string& path);

// At most `most` bytes of a file from `from`, nothing when it is not a
// file; a read that fails gives what could be read.
std::optional<std::string> ReadFileSpan(FileSystem& files, const std::string& path,
                                        std::uint64_t from, std::size_t most);

// Where a planned file's writes start: an appended file's kept length.
std::uint64_t StartOf(const PlannedFile& planned);

// The bytes a planned file has at its start on `files`, as far as they can
// differ from the plan's (one byte more than the plan writes).
std::optional<std::string> PlannedSpan(const PlannedFile& planned, FileSystem& files);

// What a planned file changes: its bytes on `real` before the plan against
// the plan's, at `path`.
FileChange PlannedChange(const PlannedFile& planned, const std::string& path,
                         FileSystem& real);

// Every file the overlay changed, with its bytes on `real` before the night
// and in the overlay after it, in the overlay's order. A file written back
// just as it was is left out.
std::vector<FileChange> ChangedFiles(const OverlayFileSystem& overlay, FileSystem& real);

// The lines a text file gained, split at CR LF. The night only appends,
// after cutting an end-of-file mark, so what follows the common start is
// what it added.
std::vector<std::string> AddedLines(const std::optional<std::string>& before,
                                    const std::optional<std::string>& after);

}  // namespace brackwen
