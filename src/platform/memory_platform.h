#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brackwen {

// A file system in memory, for tests and for the dry run's overlay. Paths
// are plain strings; "" and "." are the current directory, which always
// exists. Other directories exist only once made.
class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Test set-up: writes a whole file, making its directories.
  void WriteFile(const std::string& path, std::string_view contents,
                 std::uint32_t mode = 0644);
  // A file's whole contents, or nothing when there is no such file.
  std::optional<std::string> ReadFile(const std::string& path) const;
  void MakeDirectory(const std::string& path);
  // Mode bits without 0200 make the file read-only: opening it for writing
  // or creating over it then fails with 5. On a directory they forbid
  // creating, renaming and deleting files in it.
  void SetMode(const std::string& path, std::uint32_t mode);
  // Every file's path, sorted.
  std::vector<std::string> FilePaths() const;
  // Test set-up: a device, FIFO or socket at `path`. It exists, but
  // opening, creating over or deleting it fails with 5.
  void MakeDevice(const std::string& path);
  // Who owns a directory, for DirectoryChain; a directory nobody set is
  // user 1000's, group 1000's, with mode 0755.
  void SetDirectoryOwner(const std::string& path, const DirectoryOwner& owner);
  // Who takes the locks taken from now on: what a busy attempt names (no
  // one, while its processId is 0).
  LockHolder lockHolder;
  // Whether a lock on `path` is held, and how.
  bool LockedExclusively(const std::string& path) const;
  bool LockedShared(const std::string& path) const;

  // --- Shared files -------------------------------------------------------
  // Test set-up: a second name for an existing file, as a hard link.
  void HardLink(const std::string& existing, const std::string& path);
  // Test set-up: the owner and group of an existing file, and the links
  // it counts (the dry run's store copies them from the real file).
  void SetOwnership(const std::string& path, std::uint32_t owner,
                    std::uint32_t group, std::uint64_t links = 0);
  // What the file's descriptor would say; nothing when there is none.
  std::optional<FileInfo> InfoOf(const std::string& path) const;
  // Who the program runs as: files it creates are theirs.
  std::uint32_t user = 1000;
  std::uint32_t group = 1000;
  // False: like a user who is not root, the program cannot give a file to
  // another owner (SetOwner to another owner fails with 5).
  bool mayGiveAway = true;
  // True: every file can be written whatever its mode (the dry run's store,
  // which keeps the real modes only to report them).
  bool ignoreModes = false;
  // --- end of shared files ------------------------------------------------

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

  struct Node;
  struct LockState;

 private:
  // Test set-up paths count from the root; the FileSystem calls from cwd_.
  static std::string Normalize(const std::string& path);
  std::string Here(const std::string& path) const;
  IoStatus CheckParent(const std::string& path) const;
  IoStatus CheckWritableParent(const std::string& name) const;
  bool Writable(const Node& node) const;
  std::shared_ptr<Node> NewNode(std::uint32_t mode) const;
  // Takes a name away from a node (a delete, or a rename or write over it).
  void Unlink(const std::string& name);

  IoStatus Lock(const std::string& key, const std::string& noteFrom,
               LockKind kind, LockAttempt* attempt);

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::set<std::string> directories_;
  std::set<std::string> readOnlyDirectories_;
  std::string cwd_;  // "" is the root
  std::map<std::string, DirectoryOwner> owners_;
  std::map<std::string, std::shared_ptr<LockState>> locks_;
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

// A process for tests: an ordinary user unless told otherwise, with a
// wall clock that moves only when set (or paused on).
class MemoryProcess : public Process {
 public:
  std::uint32_t RealUser() const override { return realUser; }
  std::uint32_t EffectiveUser() const override { return effectiveUser; }
  std::uint32_t EffectiveGroup() const override { return effectiveGroup; }
  IoStatus BecomeUser(std::uint32_t user, std::uint32_t group,
                      const std::vector<std::uint32_t>& groups) override;
  std::string UserName(std::uint32_t user) override;
  std::optional<Account> FindAccount(std::uint32_t user) override;
  std::uint32_t ProcessId() const override { return processId; }
  std::int64_t Now() override { return now; }
  void Pause(int milliseconds) override {
    pausedMilliseconds += milliseconds;
    if (whenPausing) whenPausing();
  }

  std::uint32_t realUser = 1000;
  std::uint32_t effectiveUser = 1000;
  std::uint32_t effectiveGroup = 1000;
  std::uint32_t processId = 4242;
  std::int64_t now = 1798000000;  // 2026-12-22
  // The account database: a user without an entry has no account.
  std::map<std::uint32_t, Account> accounts;
  // BecomeUser fails with this when set (as when root could be taken
  // back afterwards).
  std::optional<IoStatus> becomeFails;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> became;
  std::vector<std::uint32_t> becameGroups;  // the groups of the last BecomeUser
  // Called as BecomeUser begins, to see what had happened by then.
  std::function<void()> whenBecoming;
  // Called after each pause: what another process did meanwhile.
  std::function<void()> whenPausing;
  int pausedMilliseconds = 0;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(CalendarDate date, std::uint32_t entropy = 0)
      : date(date), entropy(entropy) {}
  CalendarDate Today() override { return date; }
  std::uint32_t SeedEntropy() override { return entropy; }

  CalendarDate date;
  std::uint32_t entropy;
};

}  // namespace brackwen
