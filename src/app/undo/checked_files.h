#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/records.h"
#include "platform/file_system.h"
#include "platform/run_error.h"

// The undo's file operations: each one checks, just before it changes a
// file, that the game has not written it since the undo looked.
namespace brackwen {

// The replacement's steps count up from kUndoReplaceSite (to + 6).
inline constexpr Site kUndoReplaceSite{segment::kApp, 0x0410};
inline constexpr Site kUndoFileSite{segment::kApp, 0x0420};

// A file as the undo found it, judged by what it opened.
struct FileState {
  bool exists = false;
  std::string bytes;
  FileInfo info;
};

// Throws RuntimeError when the file cannot be read or is no regular file.
FileState ReadState(FileSystem& files, const std::string& path);
FileSum SumOf(const FileState& state);

// Whether the file is still as `state` saw it: size and time, again.
bool Unchanged(FileSystem& files, const std::string& path, const FileState& state);

class CheckedFiles {
 public:
  // `notes`: lines for standard error about owners a replacement could
  // not keep.
  CheckedFiles(FileSystem& files, std::vector<std::string>* notes)
      : files_(files), notes_(notes) {}

  // Each is false, and changes nothing, when the file changed since
  // `state`; a failure throws RuntimeError.
  bool Replace(const std::string& path, const FileState& state, const std::string& bytes);
  bool Cut(const std::string& path, const FileState& state, std::uint64_t size);
  bool Delete(const std::string& path, const FileState& state);
  // A file that is missing, made with `bytes`.
  void Make(const std::string& path, const std::string& bytes);

 private:
  FileSystem& files_;
  std::vector<std::string>* notes_;
};

}  // namespace brackwen
