/*
 * Answers file calls from three layers, asked in a fixed order: files held in store_, names marked
 * in deleted_, and last the real file system beneath. Paths are first reduced to a normal key,
 * which store_, modes_ and deleted_ share, while the caller's own spelling goes to the real system
 * and into messages. A file opened for writing gets a handle that reads the real file until its
 * first change, then copies it into the store and works there. Creating, deleting and renaming
 * change only the store, the recorded modes and the deletion marks, which have to be updated
 * together.
 */
#include "platform/overlay_file_system.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace brackwen {
namespace {

// Used for a file made by Create where none is visible, and as the fallback when the real file's
// mode cannot be read.
constexpr std::uint32_t kNewFileMode = 0644;

// Has to spell a key just as NormalPath does, or lookups in deleted_ would miss: "" and "a" give
// "a", "/" and "a" give "/a", "game" and "a" give "game/a".
std::string ChildKey(const std::string& dirKey, const std::string& name) {
  if (dirKey.empty()) return name;
  if (dirKey == "/") return "/" + name;
  return dirKey + "/" + name;
}

// Stands for a lock that is held without locking anything; a note written to it is accepted and
// dropped.
class NoLock : public HeldLock {
 public:
  IoStatus WriteNote(std::string_view) override { return IoStatus::Ok(); }
};

// Callers test for an empty path before normalising it, because NormalPath turns both "" and "."
// into the key "", after which the two cannot be told apart.
IoStatus EmptyName() {
  return IoStatus::Error(dos_error::kFileNotFound, "empty file name");
}

}  // namespace

// A real file opened for writing: read through until the first change,
// which copies it in, so a file only looked at (the player file the roster
// load opens for writing, a news file the plan only probes) is never
// copied whole.
class OverlayFileSystem::CopyOnWriteFile : public File {
 public:
  // Keeps both spellings: the path for opening the real file again in CopyIn, the key for finding
  // the copy in the store. The overlay is held by reference, so it must outlive the handle.
  CopyOnWriteFile(OverlayFileSystem& overlay, std::string path, std::string key,
                  std::unique_ptr<File> real)
      : overlay_(overlay), path_(std::move(path)), key_(std::move(key)), real_(std::move(real)) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    if (File* held = Held()) return held->Read(buffer, n, got);
    *got = 0;
    // Seek only records the offset, so the real handle is positioned here, just before the read.
    // If this fails, *got stays 0 and position_ does not move.
    IoStatus status = real_->Seek(position_);
    if (status.ok()) status = real_->Read(buffer, n, got);
    position_ += *got;
    return status;
  }
  IoStatus Write(std::string_view data) override {
    return Copied([&](File& held) { return held.Write(data); });
  }
  IoStatus Seek(std::uint64_t offset) override {
    // Recorded before Held() is called, since Held() may open the copy at this moment and places
    // it at position_.
    position_ = offset;
    if (File* held = Held()) return held->Seek(offset);
    return IoStatus::Ok();
  }
  IoStatus Size(std::uint64_t* size) override {
    if (File* held = Held()) return held->Size(size);
    return real_->Size(size);
  }
  IoStatus Truncate(std::uint64_t size) override {
    return Copied([&](File& held) { return held.Truncate(size); });
  }
  // Changes live in memory, so there is nothing to flush.
  IoStatus Sync() override { return IoStatus::Ok(); }
  IoStatus Close() override {
    if (held_) held_->Close();
    return real_->Close();
  }
  IoStatus Info(FileInfo* info) override {
    if (File* held = Held()) return held->Info(info);
    return real_->Info(info);
  }
  IoStatus Append(std::string_view data, std::uint64_t* start, std::size_t* written) override {
    return Copied([&](File& held) { return held.Append(data, start, written); });
  }
  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return Copied([&](File& held) { return held.SetOwner(owner, group); });
  }
  IoStatus SetMode(std::uint32_t mode) override {
    return Copied([&](File& held) { return held.SetMode(mode); });
  }

 private:
  // The overlay's copy once this handle or another one has made it; from
  // then on it keeps the position.
  File* Held() {
    // Asking the overlay again on each call is what lets this handle notice a copy made through
    // another handle or by Create. Once held_ is set it stays, and position_ is no longer used for
    // reading.
    if (!held_ && overlay_.Holds(key_)) {
      if (!overlay_.OpenHeld(key_, &held_).ok()) return nullptr;
      // Carries the offset over: a handle that has read 128 bytes of the real file goes on at byte
      // 128 of the copy.
      held_->Seek(position_);
    }
    return held_.get();
  }
  // Runs a change on the copy, making the copy first if there is none. After Seek(100), a first
  // Write reads the whole real file in, opens the copy, moves it to 100 and writes there. If the
  // copying fails, its error is returned and the change is not run.
  template <typename Change>
  IoStatus Copied(Change change) {
    if (!Held()) {
      const IoStatus copied = overlay_.CopyIn(path_, key_, OpenMode::kReadWrite);
      if (!copied.ok()) return copied;
      if (!Held()) return IoStatus::Error(dos_error::kAccessDenied, "cannot write " + path_);
    }
    return change(*held_);
  }

  OverlayFileSystem& overlay_;
  std::string path_;
  std::string key_;
  std::unique_ptr<File> real_;
  std::unique_ptr<File> held_;
  // The offset that counts while reads still come from real_.
  std::uint64_t position_ = 0;
};

OverlayFileSystem::OverlayFileSystem(FileSystem& target)
    : FileSystemWrapper(target) {
  // The store keeps the real modes to report them; the night may write
  // every file it holds.
  store_.ignoreModes = true;
}

// "./game//player.dat" and "game/player.dat" are one file to the system
// below, so they must be one file here too.
std::string OverlayFileSystem::NormalPath(const std::string& path) {
  // Splits at slashes and drops empty and "." parts: "./game//player.dat" yields ".", "game", ""
  // and "player.dat", which leaves "game/player.dat". "game/" becomes "game", and "." becomes "".
  // A ".." part is kept like a name, not resolved.
  std::string key = path.size() > 0 && path[0] == '/' ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      // The root key already ends in a slash, so "/game" must not become "//game".
      if (!key.empty() && key != "/") key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key;
}

// Asks for a file and not just for existence, because the store also has directories of its own,
// made to hold its files.
bool OverlayFileSystem::Holds(const std::string& key) {
  return store_.Stat(key) == EntryKind::kFile;
}

bool OverlayFileSystem::Deleted(const std::string& key) const {
  return deleted_.count(key) != 0;
}

// The store is asked before the deletion marks and both before the real system, so an overlay
// change hides what lies beneath. The empty key is the current directory and is passed on as ".".
EntryKind OverlayFileSystem::KindOf(const std::string& key) {
  if (Holds(key)) return EntryKind::kFile;
  if (Deleted(key)) return EntryKind::kMissing;
  return target().Stat(key.empty() ? "." : key);
}

// Only the real system is asked, since the overlay records files and deletions but no new
// directories of its own.
IoStatus OverlayFileSystem::CheckDirectory(const std::string& key) {
  const std::string parent = DirectoryOf(key);
  if (target().Stat(parent.empty() ? "." : parent) == EntryKind::kDirectory) {
    return IoStatus::Ok();
  }
  return IoStatus::Error(dos_error::kPathNotFound,
                         "no such directory for " + key);
}

// Puts a file into the overlay with its three records in step: contents in the store, an entry in
// modes_, and no deletion mark. GetMode, Create and Rename read modes_ for a held key and count on
// that entry.
void OverlayFileSystem::Keep(const std::string& key,
                             const std::string& contents, std::uint32_t mode) {
  store_.WriteFile(key, contents, mode);
  modes_[key] = mode;
  deleted_.erase(key);
}

IoStatus OverlayFileSystem::OpenHeld(const std::string& key,
                                     std::unique_ptr<File>* file) {
  return store_.Open(key, OpenMode::kReadWrite, file);
}

// A missing file, as the system below reports it: 3 when its directory is
// missing too.
IoStatus OverlayFileSystem::NoSuchFile(const std::string& key,
                                       const std::string& path) {
  IoStatus directory = CheckDirectory(key);
  if (!directory.ok()) return directory;
  return IoStatus::Error(dos_error::kFileNotFound, "no such file: " + path);
}

// Copies contents, mode and ownership of the real file into the store. Nothing is kept unless the
// open, the read and the close all succeed.
IoStatus OverlayFileSystem::CopyIn(const std::string& path,
                                   const std::string& key, OpenMode openMode) {
  std::unique_ptr<File> real;
  // The open the night asked for, so that a file it could not open that
  // way fails here the same; nothing is written through this handle.
  IoStatus status = target().Open(path, openMode, &real);
  if (!status.ok()) return status;
  std::string contents;
  status = ReadToEnd(*real, &contents);
  FileInfo info;
  // Has to be asked while the handle is still open. A failure here does not stop the copy; it only
  // leaves the store's own ownership in place.
  const bool known = real->Info(&info).ok();
  const IoStatus closed = real->Close();
  // Checked after the close, so that the handle is closed on a failed read too; the read's error
  // is reported ahead of the close's.
  if (!status.ok()) return status;
  if (!closed.ok()) return closed;
  std::uint32_t mode = kNewFileMode;
  if (!target().GetMode(path, &mode).ok()) mode = kNewFileMode;
  Keep(key, contents, mode);
  // The copy answers for the real file: its owner, group and links.
  if (known) store_.SetOwnership(key, info.owner, info.group, info.links);
  return IoStatus::Ok();
}

// A rename of "a" to "b" lists both, "a" as deleted and "b" as held. A file created and then
// deleted here is listed as well, because Delete marks the name either way.
std::vector<std::string> OverlayFileSystem::ChangedPaths() const {
  std::vector<std::string> paths = store_.FilePaths();
  paths.insert(paths.end(), deleted_.begin(), deleted_.end());
  std::sort(paths.begin(), paths.end());
  // std::unique drops only neighbouring equals, so it depends on the sort before it.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// A path the overlay never touched also gives nothing, so this means "deleted" only for names that
// come from ChangedPaths.
std::optional<std::string> OverlayFileSystem::ChangedContents(
    const std::string& path) const {
  return store_.ReadFile(NormalPath(path));
}

EntryKind OverlayFileSystem::Stat(const std::string& path) {
  if (path.empty()) return EntryKind::kMissing;
  const std::string key = NormalPath(path);
  if (Holds(key)) return EntryKind::kFile;
  if (Deleted(key)) return EntryKind::kMissing;
  return target().Stat(path);
}

IoStatus OverlayFileSystem::Open(const std::string& path, OpenMode mode,
                                 std::unique_ptr<File>* file) {
  if (path.empty()) return EmptyName();
  const std::string key = NormalPath(path);
  if (Holds(key)) return store_.Open(key, mode, file);
  if (Deleted(key)) return NoSuchFile(key, path);
  // A plain read gets the real handle itself, with no copy and no wrapper.
  if (mode == OpenMode::kRead) return target().Open(path, mode, file);
  // Opened the way the night asked, so that it fails the same; nothing is
  // written through it.
  std::unique_ptr<File> real;
  const IoStatus status = target().Open(path, OpenMode::kReadWrite, &real);
  if (!status.ok()) return status;
  *file = std::make_unique<CopyOnWriteFile>(*this, path, key, std::move(real));
  return IoStatus::Ok();
}

IoStatus OverlayFileSystem::Create(const std::string& path,
                                   std::unique_ptr<File>* file) {
  if (path.empty()) return EmptyName();
  const std::string key = NormalPath(path);
  const EntryKind kind = KindOf(key);
  if (kind == EntryKind::kDirectory) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot create " + path + ": is a directory");
  }
  IoStatus directory = CheckDirectory(key);
  if (!directory.ok()) return directory;
  std::uint32_t mode = kNewFileMode;
  if (Holds(key)) {
    // Emptying a held file keeps its mode. A real file of mode 0600 likewise stays 0600, but one
    // deleted here and created again starts at 0644.
    mode = modes_[key];
  } else if (kind != EntryKind::kMissing) {
    // Emptying a real file needs the right to write it.
    std::unique_ptr<File> real;
    IoStatus status = target().Open(path, OpenMode::kReadWrite, &real);
    if (!status.ok()) return status;
    real->Close();
    if (!target().GetMode(path, &mode).ok()) mode = kNewFileMode;
  }
  Keep(key, "", mode);
  return OpenHeld(key, file);
}

IoStatus OverlayFileSystem::CreateNew(const std::string& path,
                                      std::uint32_t mode,
                                      std::unique_ptr<File>* file) {
  if (path.empty()) return EmptyName();
  const std::string key = NormalPath(path);
  // A file deleted in the overlay counts as missing, so its name may be used again; Keep then
  // lifts the mark.
  if (KindOf(key) != EntryKind::kMissing) {
    return IoStatus::Error(dos_error::kAccessDenied, "already exists: " + path);
  }
  IoStatus directory = CheckDirectory(key);
  if (!directory.ok()) return directory;
  Keep(key, "", mode);
  return OpenHeld(key, file);
}

IoStatus OverlayFileSystem::Delete(const std::string& path) {
  if (path.empty()) return EmptyName();
  const std::string key = NormalPath(path);
  const EntryKind kind = KindOf(key);
  if (kind == EntryKind::kDirectory) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot delete " + path + ": is a directory");
  }
  if (kind == EntryKind::kMissing) return NoSuchFile(key, path);
  // A held file has to leave the store, because Holds is asked before Deleted and would still show
  // it. For a real file the mark alone hides it.
  if (Holds(key)) store_.Delete(key);
  modes_.erase(key);
  deleted_.insert(key);
  return IoStatus::Ok();
}

IoStatus OverlayFileSystem::Rename(const std::string& from,
                                   const std::string& to) {
  if (from.empty() || to.empty()) return EmptyName();
  const std::string source = NormalPath(from);
  const std::string destination = NormalPath(to);
  const EntryKind kind = KindOf(source);
  if (kind == EntryKind::kMissing) return NoSuchFile(source, from);
  if (kind == EntryKind::kDirectory ||
      KindOf(destination) == EntryKind::kDirectory) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot rename " + from + " to " + to);
  }
  IoStatus directory = CheckDirectory(destination);
  if (!directory.ok()) return directory;
  // Must come before the bookkeeping below: renaming "./a" to "a" would otherwise erase the file's
  // mode and mark it deleted.
  if (source == destination) return IoStatus::Ok();
  if (!Holds(source)) {
    // A rename needs no right to write the file itself, only to read it in.
    IoStatus status = CopyIn(from, source, OpenMode::kRead);
    if (!status.ok()) return status;
  }
  // CheckDirectory looked at the real directory; the store may not have it yet, as it only knows
  // directories made for its own files.
  store_.MakeDirectory(DirectoryOf(destination));
  IoStatus moved = store_.Rename(source, destination);
  if (!moved.ok()) return moved;
  // The mode moves with the file, and must be read before the source entry is erased. The marks
  // then swap: the destination becomes visible, and the source hides any real file of that name.
  modes_[destination] = modes_[source];
  modes_.erase(source);
  deleted_.erase(destination);
  deleted_.insert(source);
  return IoStatus::Ok();
}

// Merges the real listing with the held files. With real "a" and "b", where "a" was changed, "b"
// deleted and "c" created, the list goes from a, b to a, then a, a, c, and ends as a, c.
IoStatus OverlayFileSystem::ListDirectory(const std::string& dir,
                                          std::vector<std::string>* names) {
  const std::string dirKey = NormalPath(dir);
  std::vector<std::string> held;
  for (const std::string& key : store_.FilePaths()) {
    if (DirectoryOf(key) == dirKey) held.push_back(BaseNameOf(key));
  }
  IoStatus status = target().ListDirectory(dir, names);
  if (!status.ok()) {
    // A directory the real system cannot list still gives the held names, if there are any;
    // otherwise its error is passed on.
    if (held.empty()) return status;
    names->clear();
  }
  names->erase(std::remove_if(names->begin(), names->end(),
                              [&](const std::string& name) {
                                return Deleted(ChildKey(dirKey, name));
                              }),
               names->end());
  names->insert(names->end(), held.begin(), held.end());
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
  return IoStatus::Ok();
}

IoStatus OverlayFileSystem::GetMode(const std::string& path,
                                    std::uint32_t* mode) {
  const std::string key = NormalPath(path);
  // Guards the lookup: operator[] on a key without an entry would add one with mode 0.
  if (Holds(key)) {
    *mode = modes_[key];
    return IoStatus::Ok();
  }
  if (Deleted(key)) {
    return IoStatus::Error(dos_error::kFileNotFound, "no such file: " + path);
  }
  return target().GetMode(path, mode);
}

// Nothing reaches the disk beneath, so nothing needs flushing there.
IoStatus OverlayFileSystem::SyncFileSystems(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // An empty path means the current directory here, whereas Stat would call it missing. The
    // first missing path ends the check.
    if (Stat(path.empty() ? "." : path) == EntryKind::kMissing) {
      return IoStatus::Error(dos_error::kPathNotFound, "no such file or directory: " + path);
    }
  }
  return IoStatus::Ok();
}

IoStatus OverlayFileSystem::SyncDirectory(const std::string& dir) {
  if (target().Stat(dir.empty() ? "." : dir) == EntryKind::kDirectory) {
    return IoStatus::Ok();
  }
  return IoStatus::Error(dos_error::kPathNotFound, "no such directory: " + dir);
}

// The kind is ignored because shared and exclusive locks are granted alike, and an attempt is
// never reported busy. A missing file in an existing directory gets its lock too, without being
// created.
IoStatus OverlayFileSystem::LockFile(const std::string& path, LockKind,
                                    LockAttempt* attempt) {
  // It fails where the night's lock would: no directory, or no file there.
  const std::string key = NormalPath(path);
  IoStatus status = CheckDirectory(key);
  if (!status.ok()) return status;
  if (KindOf(key) == EntryKind::kDirectory || KindOf(key) == EntryKind::kOther) {
    return IoStatus::Error(dos_error::kAccessDenied, "cannot lock " + path + ": not a regular file");
  }
  *attempt = LockAttempt{};
  attempt->held = std::make_unique<NoLock>();
  return IoStatus::Ok();
}

}  // namespace brackwen

namespace brackwen {

IoStatus OverlayFileSystem::CreateTemporary(const std::string& path,
                                            std::uint32_t mode,
                                            std::unique_ptr<File>* file) {
  // A temporary file is held like any other: its name must be free and its directory must exist.
  return CreateNew(path, mode, file);
}

}  // namespace brackwen
