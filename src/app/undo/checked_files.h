#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
// What the file is, without its bytes: for files read only in parts.
FileState LookAt(FileSystem& files, const std::string& path);

// Whether the file is still as `state` saw it: size and time, again.
bool Unchanged(FileSystem& files, const std::string& path, const FileState& state);

// Called once a change is ready, just before it reaches the file: what
// makes the undo's intent durable first. The change itself is flushed by
// the caller's next call of it, or at the end.
using BeforeChange = std::function<void()>;

class CheckedFiles {
 public:
  // `notes`: lines for standard error about owners a replacement could
  // not keep.
  CheckedFiles(FileSystem& files, std::vector<std::string>* notes)
      : files_(files), notes_(notes) {}

  // Each is false, and changes nothing, when the file changed since
  // `state`; a failure throws RuntimeError. None flushes the change.
  bool Replace(const std::string& path, const FileState& state, const std::string& bytes,
               const BeforeChange& before);
  // `then`: bytes written behind the cut.
  bool Cut(const std::string& path, const FileState& state, std::uint64_t size,
           const BeforeChange& before, const std::string& then = "");
  bool Delete(const std::string& path, const FileState& state, const BeforeChange& before);
  // A file that is missing, made with `bytes`.
  void Make(const std::string& path, const std::string& bytes, const BeforeChange& before);
  // A temporary of `path` made like it, for bytes written a part at a
  // time; committed by CommitChecked.
  std::unique_ptr<File> Temporary(const std::string& path);
  bool CommitChecked(const std::string& path, const FileState& state, std::unique_ptr<File> temp,
                     const BeforeChange& before);
  // A temporary of `path` that will not be used, closed and removed.
  void Abandon(const std::string& path, std::unique_ptr<File> temp) noexcept;

 private:
  FileSystem& files_;
  std::vector<std::string>* notes_;
};

}  // namespace brackwen
