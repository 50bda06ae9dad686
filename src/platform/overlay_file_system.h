#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_platform.h"

namespace brackwen {

// A file system that reads through to another one and keeps every change
// in memory: created, rewritten, deleted and renamed files live only here,
// so a whole night can be played on the real files without writing a byte.
//
// A file is copied in when it is first changed. Its open for writing is
// tried on the real file, so a file the night could not write fails here
// with the same error. Creating a file or
// deleting one cannot be tried without doing it; those succeed whenever
// the directory exists.
class OverlayFileSystem : public FileSystemWrapper {
 public:
  explicit OverlayFileSystem(FileSystem& target);

  // The one spelling of a path that the overlay names its files by:
  // "./game//player.dat" is "game/player.dat".
  static std::string NormalPath(const std::string& path);

  // Paths the overlay holds a file for or has deleted, in their normal
  // spelling.
  std::vector<std::string> ChangedPaths() const;
  // The overlay's view of a path it changed: the contents, or nothing when
  // it deleted the file.
  std::optional<std::string> ChangedContents(const std::string& path) const;

  EntryKind Stat(const std::string& path) override;
  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path,
                  std::unique_ptr<File>* file) override;
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  IoStatus Delete(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus ListDirectory(const std::string& dir,
                         std::vector<std::string>* names) override;
  IoStatus GetMode(const std::string& path, std::uint32_t* mode) override;
  IoStatus SyncDirectory(const std::string& dir) override;
  IoStatus SyncFileSystems(const std::vector<std::string>& paths) override;
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;

  // ---- Locks and directory owners ----
  // A night played here locks nothing real: the preview takes its own
  // shared locks on the real files, and the lock file is never created.
  IoStatus LockFile(const std::string& path, LockKind kind,
                    LockAttempt* attempt) override;

 private:
  class CopyOnWriteFile;

  bool Holds(const std::string& key);
  bool Deleted(const std::string& key) const;
  // What the night would see at `key`: the overlay's file, or the real one.
  EntryKind KindOf(const std::string& key);
  IoStatus CheckDirectory(const std::string& key);
  IoStatus NoSuchFile(const std::string& key, const std::string& path);
  // Reads the real file at `path` in under `key`, opening it with `openMode`.
  IoStatus CopyIn(const std::string& path, const std::string& key,
                  OpenMode openMode);
  void Keep(const std::string& key, const std::string& contents,
            std::uint32_t mode);
  IoStatus OpenHeld(const std::string& key, std::unique_ptr<File>* file);

  // Files held here are always writable in the store; their real mode
  // bits are kept beside them for GetMode.
  MemoryFileSystem store_;
  std::map<std::string, std::uint32_t> modes_;
  std::set<std::string> deleted_;
};

}  // namespace brackwen
