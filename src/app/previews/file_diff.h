#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/overlay_file_system.h"

namespace brackwen {

// One file the night changed.
struct FileChange {
  std::string path;                   // in the overlay's spelling
  std::optional<std::string> before;  // nothing: the file was not there
  std::optional<std::string> after;   // nothing: the night deleted it
};

// A file's whole contents, nothing when it is not a file; a read that
// fails gives what could be read.
std::optional<std::string> ReadWholeFile(FileSystem& files, const std::string& path);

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
