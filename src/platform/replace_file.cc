/*
 * Replaces a file by preparing a temporary beside it and renaming that over the target.
 * PreparedReplacement resolves links first, inspects the old file, creates the temporary and
 * writes the bytes; Commit then hands the open file to CommitTemporary, and ReplaceFile runs both
 * in one go. Failures that stop the replacement are thrown as RuntimeError, and a TemporaryGuard
 * covers the stretches where a throw would otherwise leave the temporary behind.
 */
#include "platform/replace_file.h"

namespace brackwen {
namespace {


// Only the offset moves: base 0004:0010 with kRename (4) gives 0004:0014.
Site At(Site base, std::uint16_t step) {
  return Site{base.segment, static_cast<std::uint16_t>(base.offset + step)};
}

// A temporary that goes away unless it is renamed.
class TemporaryGuard {
 public:
  // Holds a reference to the caller's pointer, not the file, so it sees a later reset; the pointer
  // must outlive the guard.
  TemporaryGuard(FileSystem& files, std::unique_ptr<File>& file,
                 std::string path)
      : files_(files), file_(file), path_(std::move(path)) {}
  // The results of Close and Delete are dropped, because this may run while an exception unwinds
  // and must not throw another.
  ~TemporaryGuard() {
    if (!armed_) return;
    if (file_) file_->Close();
    file_.reset();
    files_.Delete(path_);
  }
  void Release() { armed_ = false; }

 private:
  FileSystem& files_;
  std::unique_ptr<File>& file_;
  std::string path_;
  bool armed_ = true;
};

// Gives the temporary the owner and group it should have. Only root may
// give a file away; a group is ours to give when we belong to it.
void SetOwnership(File& file, const std::string& temp,
                  const std::string& target, std::uint32_t owner,
                  std::uint32_t group, Site site,
                  std::vector<std::string>* notes) {
  FileInfo now;
  CheckAt(file.Info(&now), site, "cannot query", temp);
  const bool otherOwner = owner != kKeepId && owner != now.owner;
  if (!otherOwner && now.group == group) return;
  if (otherOwner) {
    // A refused owner is not fatal: with owner 1000 wanted and 500 held, the note names both and
    // the code goes on to set the group alone. A refused group does throw.
    if (file.SetOwner(owner, group).ok()) return;
    if (notes) {
      notes->push_back(target + " now belongs to the night's user (uid " +
                       std::to_string(now.owner) + "): it may not keep its owner (uid " +
                       std::to_string(owner) + ")");
    }
    if (now.group == group) return;
  }
  CheckAt(file.SetOwner(kKeepId, group), site,
          "cannot keep the group " + std::to_string(group) + " of", target);
}

}  // namespace

std::string ReplacedPath(FileSystem& files, const std::string& target, Site base) {
  std::string replaced;
  IoStatus status = files.ResolveLink(target, &replaced);
  if (!status.ok()) {
    // Any failure to follow links is reported as access denied, whatever code came back; the
    // detail text is kept.
    status.dosError = dos_error::kAccessDenied;
    throw ErrorAt(status, At(base, replace_step::kMake), "cannot follow the links of",
                  target);
  }
  return replaced;
}

std::string TemporaryNameOf(const std::string& target) {
  return target + std::string(kTemporarySuffix);
}

bool IsTemporaryName(const std::string& path, std::string* target) {
  const std::size_t n = kTemporarySuffix.size();
  // The suffix has 13 characters; a path of 13 or fewer is refused because no target name would
  // remain before it. `*target` is left alone on false.
  if (path.size() <= n || path.compare(path.size() - n, n, kTemporarySuffix) != 0) return false;
  if (target) *target = path.substr(0, path.size() - n);
  return true;
}

void RemoveLeftoverTemporary(FileSystem& files, const std::string& target,
                             Site base) {
  // kMake is 0, so a link failure inside ReplacedPath is still reported at kLeftover, base offset
  // + 6.
  const std::string temp =
      TemporaryNameOf(ReplacedPath(files, target, At(base, replace_step::kLeftover)));
  if (files.Stat(temp) == EntryKind::kMissing) return;
  CheckAt(files.Delete(temp), At(base, replace_step::kLeftover),
          "cannot remove what a stopped night left:", temp);
}

std::optional<FileInfo> InspectReplaced(FileSystem& files,
                                        const std::string& target, Site base) {
  // `target` is what ReplacedPath gave: a link's target, not the link.
  if (files.Stat(target) == EntryKind::kMissing) return std::nullopt;
  const Site site = At(base, replace_step::kMake);
  std::unique_ptr<File> file;
  CheckAt(files.Open(target, OpenMode::kReadWrite, &file), site,
          "cannot open for replacing", target);
  FileInfo info;
  const IoStatus status = file->Info(&info);
  // Closed before either result is checked, so a failed query does not skip the close; the query's
  // error is then reported first.
  const IoStatus closed = file->Close();
  CheckAt(status, site, "cannot query", target);
  CheckAt(closed, site, "cannot close", target);
  if (info.kind != EntryKind::kFile) {
    throw RuntimeError(dos_error::kAccessDenied, site,
                       "cannot replace " + target + ": not a regular file");
  }
  return info;
}

std::unique_ptr<File> CreateTemporaryFor(FileSystem& files,
                                         const std::string& target,
                                         const std::optional<FileInfo>& old,
                                         const NewFileLike& like, Site base,
                                         std::vector<std::string>* notes) {
  RemoveLeftoverTemporary(files, target, base);
  const Site site = At(base, replace_step::kMake);
  const std::string temp = TemporaryNameOf(target);
  const std::uint32_t mode = old ? old->mode : like.mode;
  std::unique_ptr<File> file;
  CheckAt(files.CreateTemporary(temp, mode, &file), site, "cannot create", temp);
  TemporaryGuard guard(files, file, temp);
  if (old) {
    SetOwnership(*file, temp, target, old->owner, old->group, site, notes);
  } else if (like.group) {
    SetOwnership(*file, temp, target, kKeepId, *like.group, site, notes);
  }
  // A change of owner clears the set-id bits; the mode goes on last.
  CheckAt(file->SetMode(mode), site, "cannot keep the mode of", target);
  // An armed guard would run as the function returns and delete the temporary the caller is about
  // to use.
  guard.Release();
  return file;
}

void CommitTemporary(FileSystem& files, std::unique_ptr<File> temporary,
                     const std::string& target, Site base, Durability durability) {
  const std::string temp = TemporaryNameOf(target);
  {
    TemporaryGuard guard(files, temporary, temp);
    if (durability == Durability::kFlushed || durability == Durability::kTemporaryOnly) {
      CheckAt(temporary->Sync(), At(base, replace_step::kSync), "cannot flush", temp);
    }
    const IoStatus closed = temporary->Close();
    // Reset before the check, so that on a throw the guard only deletes and does not close a
    // second time.
    temporary.reset();
    CheckAt(closed, At(base, replace_step::kClose), "cannot close", temp);
    CheckAt(files.Rename(temp, target), At(base, replace_step::kRename),
            "cannot replace", target);
    guard.Release();
  }
  // kTemporaryOnly and kByLaterFlush end here, with the directory left unflushed.
  if (durability != Durability::kFlushed && durability != Durability::kDirectoryOnly) return;
  const IoStatus synced = files.SyncDirectory(DirectoryOf(target));
  // The rename has already happened, so this throw leaves the new contents in place; a caller must
  // not read it as an unchanged target.
  if (!synced.ok()) {
    throw ErrorAt(synced, At(base, replace_step::kSyncDirectory),
                  "written but may not survive a power cut:", target);
  }
}

void AbandonTemporary(FileSystem& files, std::unique_ptr<File> temporary,
                      const std::string& target) {
  TemporaryGuard guard(files, temporary, TemporaryNameOf(target));
}

PreparedReplacement::PreparedReplacement(FileSystem& files, const std::string& named,
                                         std::string_view contents, const NewFileLike& like,
                                         Site base, std::vector<std::string>* notes)
    : files_(files), target_(ReplacedPath(files, named, base)), base_(base) {
  const std::optional<FileInfo> old = InspectReplaced(files, target_, base);
  file_ = CreateTemporaryFor(files, target_, old, like, base, notes);
  // A second guard is needed because a constructor that throws never gets its destructor run, so
  // Abandon would not clean up after a failed write.
  TemporaryGuard guard(files, file_, TemporaryNameOf(target_));
  CheckAt(file_->Write(contents), At(base, replace_step::kWrite), "cannot write",
          TemporaryNameOf(target_));
  guard.Release();
}

PreparedReplacement::~PreparedReplacement() { Abandon(); }

// The moved-from object is left with a null `file_`, so its destructor's Abandon does nothing and
// one object owns the temporary.
PreparedReplacement::PreparedReplacement(PreparedReplacement&& other) noexcept
    : files_(other.files_),
      target_(std::move(other.target_)),
      base_(other.base_),
      file_(std::move(other.file_)) {}

void PreparedReplacement::Commit(Durability durability) {
  // Call only while pending(): CommitTemporary uses the pointer without a null check. The move
  // empties `file_` even when the commit throws, so the destructor finds nothing left to do.
  CommitTemporary(files_, std::move(file_), target_, base_, durability);
}

void PreparedReplacement::Abandon() {
  if (file_) AbandonTemporary(files_, std::move(file_), target_);
}

void ReplaceFile(FileSystem& files, const std::string& named,
                 std::string_view contents, const NewFileLike& like,
                 Site base, std::vector<std::string>* notes, Durability durability) {
  PreparedReplacement(files, named, contents, like, base, notes).Commit(durability);
}

}  // namespace brackwen
