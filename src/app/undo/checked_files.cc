/*
 * Takes files back to other contents, provided they are still as they were when looked at.
 * ReadState or LookAt records a FileState; Replace, Cut and Delete call `before` and then compare
 * size and time with that state right ahead of the change. A mismatch returns false and leaves the
 * file alone, while an I/O failure throws RuntimeError. `before` has already run when false comes
 * back, so callers must allow for a step announced but not done.
 */
#include "app/undo/checked_files.h"

#include <memory>

#include "journal/line_format.h"
#include "platform/replace_file.h"

namespace brackwen {

// The kind comes from the open handle, so the check and the bytes concern the same file. `exists`
// is set last: a missing file returns with it false, and a failure throws instead of giving a
// half-filled state.
FileState ReadState(FileSystem& files, const std::string& path) {
  FileState state;
  if (files.Stat(path) == EntryKind::kMissing) return state;
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kUndoFileSite, "cannot open", path);
  IoStatus status = file->Info(&state.info);
  if (status.ok() && state.info.kind != EntryKind::kFile) {
    file->Close();
    throw RuntimeError(dos_error::kAccessDenied, kUndoFileSite,
                       "cannot take back " + path + ": not a regular file");
  }
  if (status.ok()) status = ReadToEnd(*file, &state.bytes);
  // Closed before either status is checked, because CheckAt throws. A failed read is reported
  // ahead of a failed close.
  const IoStatus closed = file->Close();
  CheckAt(status, kUndoFileSite, "cannot read", path);
  CheckAt(closed, kUndoFileSite, "cannot close", path);
  state.exists = true;
  return state;
}

// Makes ReadState's checks without reading the contents. The result is enough for Unchanged and
// Cut, but not for SumOf, which needs the bytes.
FileState LookAt(FileSystem& files, const std::string& path) {
  FileState state;
  if (files.Stat(path) == EntryKind::kMissing) return state;
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kUndoFileSite, "cannot open", path);
  const IoStatus status = file->Info(&state.info);
  const IoStatus closed = file->Close();
  CheckAt(status, kUndoFileSite, "cannot read", path);
  CheckAt(closed, kUndoFileSite, "cannot close", path);
  if (state.info.kind != EntryKind::kFile) {
    throw RuntimeError(dos_error::kAccessDenied, kUndoFileSite,
                       "cannot take back " + path + ": not a regular file");
  }
  state.exists = true;
  return state;
}

FileSum SumOf(const FileState& state) {
  return state.exists ? SumOfBytes(state.bytes) : FileSum{};
}

bool Unchanged(FileSystem& files, const std::string& path, const FileState& state) {
  if (files.Stat(path) == EntryKind::kMissing) return !state.exists;
  // A failure to look (too many open files, an I/O error) is the run's,
  // never a change of the game's: the next --undo finishes the step.
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kUndoFileSite, "cannot open", path);
  FileInfo now;
  const IoStatus looked = file->Info(&now);
  file->Close();
  CheckAt(looked, kUndoFileSite, "cannot look at", path);
  // Contents are not compared: a file of 4096 bytes rewritten at the same length is told apart by
  // its time.
  return now.kind == EntryKind::kFile && now.size == state.info.size &&
         now.modified == state.info.modified;
}

// The caller owns the open temporary and ends it with CommitChecked or Abandon, giving the same
// `path` so that both arrive at the same target.
std::unique_ptr<File> CheckedFiles::Temporary(const std::string& path) {
  const std::string target = ReplacedPath(files_, path, kUndoReplaceSite);
  const std::optional<FileInfo> old = InspectReplaced(files_, target, kUndoReplaceSite);
  return CreateTemporaryFor(files_, target, old, NewFileLike{}, kUndoReplaceSite, notes_);
}

bool CheckedFiles::CommitChecked(const std::string& path, const FileState& state,
                                 std::unique_ptr<File> temp, const BeforeChange& before) {
  const std::string target = ReplacedPath(files_, path, kUndoReplaceSite);
  before();
  // The game may have written meanwhile: size and time once more, just
  // before the rename.
  bool same = false;
  // The temporary is removed on a failed look as well as on a mismatch; without the catch, the
  // exception would leave it behind.
  try {
    same = Unchanged(files_, target, state);
  } catch (const RuntimeError&) {
    AbandonTemporary(files_, std::move(temp), target);
    throw;
  }
  if (!same) {
    AbandonTemporary(files_, std::move(temp), target);
    return false;
  }
  CommitTemporary(files_, std::move(temp), target, kUndoReplaceSite, Durability::kByLaterFlush);
  return true;
}

// Being noexcept, it has to swallow the RuntimeError here: one that escaped would terminate the
// process.
void CheckedFiles::Abandon(const std::string& path, std::unique_ptr<File> temp) noexcept {
  try {
    AbandonTemporary(files_, std::move(temp), ReplacedPath(files_, path, kUndoReplaceSite));
  } catch (const RuntimeError&) {
    // Left for the next undo, which removes it first.
  }
}

bool CheckedFiles::Replace(const std::string& path, const FileState& state,
                           const std::string& bytes, const BeforeChange& before) {
  std::unique_ptr<File> temp = Temporary(path);
  const IoStatus written = temp->Write(bytes);
  // A failed write throws before `before` is called, so no step has been announced and the target
  // still has its old contents.
  if (!written.ok()) {
    const std::string target = ReplacedPath(files_, path, kUndoReplaceSite);
    AbandonTemporary(files_, std::move(temp), target);
    throw ErrorAt(written, kUndoReplaceSite, "cannot write", TemporaryNameOf(target));
  }
  return CommitChecked(path, state, std::move(temp), before);
}

// Changes the file in place, without a temporary, and checks size and time on the very handle it
// then cuts. Cutting 5000 bytes to 4800 with a `then` of one byte leaves 4801. A failure after the
// truncation throws with the file already shortened.
bool CheckedFiles::Cut(const std::string& path, const FileState& state, std::uint64_t size,
                       const BeforeChange& before, const std::string& then) {
  before();
  std::unique_ptr<File> file;
  CheckAt(files_.Open(path, OpenMode::kReadWrite, &file), kUndoFileSite, "cannot open", path);
  FileInfo now;
  IoStatus status = file->Info(&now);
  const bool same =
      status.ok() && now.size == state.info.size && now.modified == state.info.modified;
  if (same) status = file->Truncate(size);
  // Without the seek, `then` would land wherever the handle's position stands and not at the new
  // end.
  if (same && status.ok() && !then.empty()) status = file->Seek(size);
  if (same && status.ok() && !then.empty()) status = file->Write(then);
  const IoStatus closed = file->Close();
  CheckAt(status, kUndoFileSite, "cannot cut", path);
  CheckAt(closed, kUndoFileSite, "cannot close", path);
  return same;
}

bool CheckedFiles::Delete(const std::string& path, const FileState& state,
                          const BeforeChange& before) {
  before();
  // Looked at after `before`, so that a change made while the callback ran is still noticed.
  if (!Unchanged(files_, path, state)) return false;
  CheckAt(files_.Delete(path), kUndoFileSite, "cannot remove", path);
  return true;
}

// Takes no FileState and makes no comparison, so unlike Replace it can't answer false: it commits
// or throws.
void CheckedFiles::Make(const std::string& path, const std::string& bytes,
                        const BeforeChange& before) {
  const std::string target = ReplacedPath(files_, path, kUndoReplaceSite);
  std::unique_ptr<File> temp = Temporary(path);
  const IoStatus written = temp->Write(bytes);
  if (!written.ok()) {
    AbandonTemporary(files_, std::move(temp), target);
    throw ErrorAt(written, kUndoReplaceSite, "cannot write", TemporaryNameOf(target));
  }
  // Called once the temporary holds all the bytes, leaving only the commit to follow.
  before();
  CommitTemporary(files_, std::move(temp), target, kUndoReplaceSite, Durability::kByLaterFlush);
}

}  // namespace brackwen
