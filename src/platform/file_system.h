#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io_status.h"

namespace brackwen {

enum class EntryKind { kMissing, kFile, kDirectory, kOther };

// After a failure an out-parameter is as it was; Read's *got counts the bytes read before it.

// --- Shared files: what an open file is ---------------------------------
// Taken from the open descriptor, never from a path looked at before.
struct FileInfo {
  EntryKind kind = EntryKind::kFile;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;   // permission bits, 07777
  std::uint64_t links = 1;  // hard links to the file
  std::uint64_t size = 0;
  // When the contents last changed, in nanoseconds: only compared.
  std::int64_t modified = 0;
};
// Where a file or directory lives on the system: a copy, or another one of
// the same name, has another.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// An owner or group that SetOwner leaves as it is.
inline constexpr std::uint32_t kKeepId = 0xFFFFFFFFu;
// --- end of shared files --------------------------------------------------

// An open file with a current position, as DOS gives one.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `n` bytes at the position; `*got` is 0 only at the end.
  virtual IoStatus Read(void* buffer, std::size_t n, std::size_t* got) = 0;
  // Writes all of `data` at the position, or fails (101 when it falls short).
  virtual IoStatus Write(std::string_view data) = 0;
  virtual IoStatus Seek(std::uint64_t offset) = 0;
  virtual IoStatus Size(std::uint64_t* size) = 0;
  // Cuts the file at `size`; the position is left where it was.
  virtual IoStatus Truncate(std::uint64_t size) = 0;
  // Flushes the contents to the disk.
  virtual IoStatus Sync() = 0;
  virtual IoStatus Close() = 0;

  // --- Shared files: writes beside a live game ----------------------------
  virtual IoStatus Info(FileInfo* info) = 0;
  // Writes `data` with one write at the file's real end, behind whatever
  // was appended since it was opened (O_APPEND). `*start` is where it went
  // and `*written` how much of it reached the file: unlike the other
  // out-parameters, also when it fails (101 when it falls short), so the
  // caller can take a part back.
  virtual IoStatus Append(std::string_view data, std::uint64_t* start,
                          std::size_t* written) = 0;
  // kKeepId leaves the owner or the group as it is.
  virtual IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
  virtual IoStatus SetMode(std::uint32_t mode) = 0;
  // Says what a Write of `data` at `at` is going to put there, and writes
  // nothing: a file that journals its writes records it now, so that the
  // record can be made durable before the write is made.
  virtual IoStatus Intend(std::uint64_t at, std::string_view data) {
    (void)at;
    (void)data;
    return IoStatus::Ok();
  }
  // --- end of shared files ------------------------------------------------
};

enum class OpenMode { kRead, kReadWrite };

// ---- Locks and directory owners ----

enum class LockKind { kExclusive, kShared };

// A lock that lasts until it is destroyed.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  // Writes `text` over the start of a locked file; the file is never cut,
  // so a note of the same length replaces the last holder's.
  virtual IoStatus WriteNote(std::string_view text) = 0;
};

// A process that holds a lock, as the system names it.
struct LockHolder {
  std::uint32_t processId = 0;
  std::int64_t started = 0;  // when the process started, in seconds since 1970
  std::string command;       // its name, as short as the system keeps it
};

struct LockAttempt {
  std::unique_ptr<HeldLock> held;  // null when busy, or nothing to lock
  bool busy = false;               // another holder has it
  bool heldExclusively = false;    // busy, and that holder is a night
  std::string note;                // the lock file's start, when busy
  // When busy: the holders the system names, the longest-running first;
  // none where it names none.
  std::vector<LockHolder> holders;
};

// A directory as the system sees it: who may change it.
struct DirectoryOwner {
  std::string path;  // with every link resolved
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // permission bits, sticky bit included
};

// Every file access of the program goes through this seam.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What exactly `path` names; never fails.
  virtual EntryKind Stat(const std::string& path) = 0;
  // The device and inode of what `path` names, links followed ("" is the
  // current directory).
  virtual IoStatus Identify(const std::string& path, FileIdentity* identity) = 0;
  // Opens an existing file at position 0.
  virtual IoStatus Open(const std::string& path, OpenMode mode,
                        std::unique_ptr<File>* file) = 0;
  // Creates a file, or empties an existing one, open for reading and writing.
  virtual IoStatus Create(const std::string& path,
                          std::unique_ptr<File>* file) = 0;
  // Creates a file that must not exist yet, with exactly the permission
  // bits `mode` (the umask does not narrow them).
  virtual IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                             std::unique_ptr<File>* file) = 0;
  virtual IoStatus Delete(const std::string& path) = 0;
  // Replaces `to` with `from` in one step.
  virtual IoStatus Rename(const std::string& from, const std::string& to) = 0;
  virtual IoStatus ListDirectory(const std::string& dir,
                                 std::vector<std::string>* names) = 0;
  virtual IoStatus GetMode(const std::string& path, std::uint32_t* mode) = 0;
  // Makes a rename in `dir` survive a power cut.
  virtual IoStatus SyncDirectory(const std::string& dir) = 0;
  // Makes every file and directory on the file systems that hold `paths`
  // survive a power cut: one flush a file system, however many files were
  // written there.
  virtual IoStatus SyncFileSystems(const std::vector<std::string>& paths) = 0;
  // Makes `dir` the directory that relative paths count from.
  virtual IoStatus ChangeDirectory(const std::string& dir) = 0;
  // `path` from the root of the file system, for the operator's messages.
  virtual std::string FullPath(const std::string& path) = 0;
  // Whether this process may write the file `path`, or create and remove
  // files in the directory `path`; never fails.
  virtual bool CanWrite(const std::string& path) = 0;

  // --- Shared files: temporaries ------------------------------------------
  // Creates, like CreateNew, a file that will replace another by a rename
  // or be deleted. Until then a real file system removes it when the
  // program is stopped by SIGINT, SIGTERM or SIGHUP.
  virtual IoStatus CreateTemporary(const std::string& path,
                                   std::uint32_t mode,
                                   std::unique_ptr<File>* file) = 0;
  // --- end of shared files ------------------------------------------------

  // ---- Locks and directory owners ----

  // Locks `path` without waiting, never through a link. An exclusive lock
  // opens the file for reading and writing, creating it when missing; a
  // shared one opens an existing file for reading only and takes nothing
  // when there is none. Only "held by another" is busy; any other failure
  // is an error.
  virtual IoStatus LockFile(const std::string& path, LockKind kind,
                            LockAttempt* attempt) = 0;
  // `dir` ("" is the current directory) and every directory above it up
  // to the root, innermost first, links resolved, and those that hold a
  // link on the way (or on a link's own way); such a link in a sticky
  // directory is listed too, with its owner and mode 0.
  virtual IoStatus DirectoryChain(const std::string& dir,
                                  std::vector<DirectoryOwner>* chain) = 0;
  // The file that `path` stands for: where its links lead, or `path`
  // itself. A file replaced by rename is replaced there, so a link stays
  // a link.
  virtual IoStatus ResolveLink(const std::string& path,
                               std::string* target) = 0;
};

// Forwards every call to the file it owns; watchers and injectors override
// what they need.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    return inner_->Read(buffer, n, got);
  }
  IoStatus Write(std::string_view data) override { return inner_->Write(data); }
  IoStatus Seek(std::uint64_t offset) override { return inner_->Seek(offset); }
  IoStatus Size(std::uint64_t* size) override { return inner_->Size(size); }
  IoStatus Truncate(std::uint64_t size) override { return inner_->Truncate(size); }
  IoStatus Sync() override { return inner_->Sync(); }
  IoStatus Intend(std::uint64_t at, std::string_view data) override {
    return inner_->Intend(at, data);
  }
  IoStatus Close() override { return inner_->Close(); }
  IoStatus Info(FileInfo* info) override { return inner_->Info(info); }
  IoStatus Append(std::string_view data, std::uint64_t* start,
                  std::size_t* written) override {
    return inner_->Append(data, start, written);
  }
  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return inner_->SetOwner(owner, group);
  }
  IoStatus SetMode(std::uint32_t mode) override { return inner_->SetMode(mode); }

 protected:
  File& inner() { return *inner_; }

 private:
  std::unique_ptr<File> inner_;
};

// Forwards every call; fault injectors and overlays override what they need.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  EntryKind Stat(const std::string& path) override {
    return target_.Stat(path);
  }
  IoStatus Identify(const std::string& path, FileIdentity* identity) override {
    return target_.Identify(path, identity);
  }
  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    return target_.Open(path, mode, file);
  }
  IoStatus Create(const std::string& path,
                  std::unique_ptr<File>* file) override {
    return target_.Create(path, file);
  }
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    return target_.CreateNew(path, mode, file);
  }
  IoStatus Delete(const std::string& path) override {
    return target_.Delete(path);
  }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  IoStatus ListDirectory(const std::string& dir,
                         std::vector<std::string>* names) override {
    return target_.ListDirectory(dir, names);
  }
  IoStatus GetMode(const std::string& path, std::uint32_t* mode) override {
    return target_.GetMode(path, mode);
  }
  IoStatus SyncDirectory(const std::string& dir) override {
    return target_.SyncDirectory(dir);
  }
  IoStatus SyncFileSystems(const std::vector<std::string>& paths) override {
    return target_.SyncFileSystems(paths);
  }
  IoStatus ChangeDirectory(const std::string& dir) override {
    return target_.ChangeDirectory(dir);
  }
  std::string FullPath(const std::string& path) override {
    return target_.FullPath(path);
  }
  bool CanWrite(const std::string& path) override {
    return target_.CanWrite(path);
  }

  // --- Shared files -------------------------------------------------------
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override {
    return target_.CreateTemporary(path, mode, file);
  }
  // --- end of shared files ------------------------------------------------

  // ---- Locks and directory owners ----
  IoStatus LockFile(const std::string& path, LockKind kind,
                    LockAttempt* attempt) override {
    return target_.LockFile(path, kind, attempt);
  }
  IoStatus DirectoryChain(const std::string& dir,
                          std::vector<DirectoryOwner>* chain) override {
    return target_.DirectoryChain(dir, chain);
  }
  IoStatus ResolveLink(const std::string& path, std::string* target) override {
    return target_.ResolveLink(path, target);
  }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// Reads from the position to the end of the file into `contents`.
IoStatus ReadToEnd(File& file, std::string* contents);

// The directory part of `path` ("" for a bare name) and the last name.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace brackwen
