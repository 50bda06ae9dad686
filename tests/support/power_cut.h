#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_platform.h"
#include "support/test_platform.h"
#include "support/fault_injection.h"

namespace brackwen::test_support {

// A disk as a power cut may leave it: every file's bytes and what its
// descriptor says, and the directories.
struct CrashState {
  std::string name;  // which unflushed work it keeps or loses
  std::map<std::string, std::string> files;
  std::map<std::string, FileInfo> infos;
  std::map<std::string, FileIdentity> identities;  // a cut keeps every file's inode
  std::vector<std::string> directories;
};

// A fresh memory disk holding `state`.
std::unique_ptr<TestFileSystem> DiskOf(const CrashState& state);

// How many states a cut offers beyond the single changes: mixes drawn at
// random (from a seed, so a sweep is the same every time), each keeping or
// losing every unflushed change on its own.
struct CrashChoices {
  int randomMixes = 6;
  std::uint64_t seed = 1;
};

// The memory disk as a power cut sees it. For each file it keeps the bytes
// as of its last Sync and the writes since; for each directory the names
// as of its last SyncDirectory and the creates, renames and removals
// since. Everything on the disk when it is wrapped counts as flushed; so
// does a file's owner and mode, which this model never loses.
//
// A watcher is told of every operation before it happens, numbered from 1
// as the fault injector numbers them; CutBefore(n) cuts the power there:
// the states are taken, and from then on every operation fails with 101
// without reaching the disk, so the run ends as a failed run ends.
class PowerCutFileSystem : public FileSystemWrapper {
 public:
  using Watcher = std::function<void(const OperationRecord& next)>;

  explicit PowerCutFileSystem(TestFileSystem& disk);
  ~PowerCutFileSystem() override;

  void Watch(Watcher watcher) { watcher_ = std::move(watcher); }
  void CutBefore(std::uint64_t number, const CrashChoices& choices = {});
  bool powerCut() const { return cut_; }
  // The states taken at the cut.
  const std::vector<CrashState>& statesAtCut() const { return statesAtCut_; }
  std::uint64_t operationCount() const { return log_.size(); }
  const std::vector<OperationRecord>& operations() const { return log_; }

  // The disks a power cut now could leave, each different from the others:
  // every unflushed change lost; every one kept; each file's unflushed
  // bytes lost alone or kept alone, and cut after its first and middle
  // write; each unflushed directory change undone alone or kept alone;
  // then the random mixes.
  std::vector<CrashState> CrashStates(const CrashChoices& choices = {});

  EntryKind Stat(const std::string& path) override;
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override;
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  IoStatus Delete(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
  IoStatus GetMode(const std::string& path, std::uint32_t* mode) override;
  IoStatus SyncDirectory(const std::string& dir) override;
  IoStatus SyncFileSystems(const std::vector<std::string>& paths) override;
  IoStatus ChangeDirectory(const std::string& dir) override;
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;
  IoStatus LockFile(const std::string& path, LockKind kind, LockAttempt* attempt) override;
  IoStatus DirectoryChain(const std::string& dir, std::vector<DirectoryOwner>* chain) override;
  IoStatus ResolveLink(const std::string& path, std::string* target) override;

  // What a file's bytes went through since its last flush.
  struct Change {
    bool cut = false;  // a truncation to `at`; else `bytes` written at `at`
    std::uint64_t at = 0;
    std::string bytes;
  };
  struct Inode {
    std::string flushed;
    std::vector<Change> since;
    FileInfo info;
    FileIdentity identity;
  };
  // A directory change not yet flushed.
  struct NameChange {
    enum class Kind { kCreate, kRemove, kRename } kind = Kind::kCreate;
    std::string dir;
    std::string from;  // the name removed, or renamed from
    std::string to;    // the name created, or renamed to
    int inode = -1;
  };

  // For the wrapped files.
  IoStatus Perform(FileOperation operation, const std::string& path,
                   const std::function<IoStatus()>& perform);
  void Changed(int inode, Change change);
  void Flushed(int inode);

 private:
  // `path`: where it is made, for its identity on the disk.
  int NewInode(std::string flushed, const std::string& path);
  int InodeAt(const std::string& path);
  void Named(NameChange change);
  IoStatus WrapNew(IoStatus status, const std::string& path, bool existed,
                   std::unique_ptr<File>* file);
  void TakeUnknownFiles();
  CrashState StateOf(const std::string& name, const std::vector<bool>& keepName,
                     const std::vector<std::size_t>& changesKept) const;

  TestFileSystem& disk_;
  Watcher watcher_;
  std::uint64_t cutBefore_ = 0;
  CrashChoices cutChoices_;
  bool cut_ = false;
  std::vector<CrashState> statesAtCut_;
  std::vector<OperationRecord> log_;
  std::vector<Inode> inodes_;
  std::map<std::string, int> live_;
  std::map<std::string, int> flushedNames_;
  std::vector<NameChange> pendingNames_;
  std::vector<std::string> directories_;
};

// A path as the memory disk keys it when the run stays in its first
// directory: without "./" and doubled slashes.
std::string PlainPath(const std::string& path);

}  // namespace brackwen::test_support
