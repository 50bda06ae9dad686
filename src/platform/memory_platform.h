#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"

namespace brackwen {

// A file system in memory, for the dry run's overlay and for tests. Paths
// are plain strings; "" and "." are the current directory, which always
// exists. Other directories exist only once made. What only a test does to
// it (devices, hard links, owners, modes, looking at locks) is a subclass's
// in the test support, which reaches the protected state below.
class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Writes a whole file, making its directories.
  void WriteFile(const std::string& path, std::string_view contents,
                 std::uint32_t mode = 0644);
  // A file's whole contents, or nothing when there is no such file.
  std::optional<std::string> ReadFile(const std::string& path) const;
  void MakeDirectory(const std::string& path);
  // Every file's path, sorted.
  std::vector<std::string> FilePaths() const;
  // The owner and group of an existing file, and the links it counts (the
  // dry run's store copies them from the real file).
  void SetOwnership(const std::string& path, std::uint32_t owner,
                    std::uint32_t group, std::uint64_t links = 0);
  // True: every file can be written whatever its mode (the dry run's store,
  // which keeps the real modes only to report them).
  bool ignoreModes = false;
  // Who takes the locks taken from now on: what a busy attempt names (no
  // one, while its processId is 0).
  LockHolder lockHolder;

  EntryKind Stat(const std::string& path) override;
  // One device; a directory's inode stands for its name.
  IoStatus Identify(const std::string& path, FileIdentity* identity) override;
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
  IoStatus ChangeDirectory(const std::string& dir) override;
  std::string FullPath(const std::string& path) override;
  bool CanWrite(const std::string& path) override;
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;

  // ---- Locks and directory owners ----
  IoStatus LockFile(const std::string& path, LockKind kind,
                    LockAttempt* attempt) override;
  // The chain of a relative path ends at the current directory ("").
  IoStatus DirectoryChain(const std::string& dir,
                          std::vector<DirectoryOwner>* chain) override;
  // There are no links here: every path stands for itself.
  IoStatus ResolveLink(const std::string& path, std::string* target) override;

  struct Node {
    std::string contents;
    std::uint32_t mode = 0644;
    std::uint32_t owner = 1000;
    std::uint32_t group = 1000;
    std::uint64_t links = 1;
    bool device = false;  // a device, FIFO or socket: never opened
    std::int64_t modified = 0;  // the change that last wrote it
    std::uint64_t inode = 0;
  };
  struct LockState {
    int exclusive = 0;
    int shared = 0;
    std::list<LockHolder> holders;
  };

 protected:
  // Set-up paths count from the root; the FileSystem calls from cwd_.
  static std::string Normalize(const std::string& path);
  // Takes a name away from a node (a delete, or a rename or write over it).
  void Unlink(const std::string& name);

  // Who the program runs as: files it creates are theirs.
  std::uint32_t user = 1000;
  std::uint32_t group = 1000;
  // False: like a user who is not root, the program cannot give a file to
  // another owner (SetOwner to another owner fails with 5).
  bool mayGiveAway = true;

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::set<std::string> directories_;
  // Mode bits without 0200 on a directory forbid creating, renaming and
  // deleting files in it.
  std::set<std::string> readOnlyDirectories_;
  // Who owns a directory, for DirectoryChain; a directory nobody set is
  // user 1000's, group 1000's, with mode 0755.
  std::map<std::string, DirectoryOwner> owners_;
  std::map<std::string, std::shared_ptr<LockState>> locks_;
  // The last inode number given to a file.
  mutable std::uint64_t lastInode_ = 0;

 private:
  static IoStatus NotARegularFile(const std::string& what, const std::string& path);
  std::string Here(const std::string& path) const;
  IoStatus CheckParent(const std::string& path) const;
  IoStatus CheckWritableParent(const std::string& name) const;
  bool Writable(const Node& node) const;
  std::shared_ptr<Node> NewNode(std::uint32_t mode) const;

  IoStatus Lock(const std::string& key, const std::string& noteFrom,
               LockKind kind, LockAttempt* attempt);

  std::string cwd_;  // "" is the root
};

// Records what a run shows; stands for a terminal when told so.
class MemoryConsole : public Console {
 public:
  bool IsTerminal() const override { return terminal; }
  bool UsesColour() const override { return terminal && colour; }
  bool IsUtf8() const override { return utf8; }
  void Write(std::string_view text) override { out.append(text); }
  void WriteError(std::string_view text) override { err.append(text); }
  void ResetOnStop(std::string_view bytes) override { resetOnStop = bytes; }
  void WriteLog(std::string_view line) override { log.append(line); }

  bool terminal = false;
  bool colour = true;
  bool utf8 = false;
  std::string out;
  std::string err;
  std::string log;
  std::string resetOnStop;
};

}  // namespace brackwen
