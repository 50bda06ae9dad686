/*
 * Models what a disk may hold after a power cut by keeping flushed state apart from pending
 * changes. Counted operations pass through Perform, which numbers and logs them and refuses them
 * once the cut has come. After a success the caller records the effect in an inode's `since` list
 * or in pendingNames_, and the flushes fold those into the flushed bytes and flushedNames_.
 * CrashStates checks this bookkeeping against the wrapped disk, then replays chosen parts of the
 * pending changes over the flushed state. Files and locks hold an index into inodes_, not a name.
 */
#include "support/power_cut.h"

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>

namespace brackwen::test_support {
namespace {

// Larger than any list of changes, so Applied clamps it to the list's length; a caller need not
// know how many changes an inode has.
constexpr std::size_t kEveryChange = std::numeric_limits<std::size_t>::max();

// Replays the first `count` changes in order over a copy of the flushed bytes. With "1" and one
// pending write of "Z" at 3, count 0 gives "1" and count 1 gives "1", two zero bytes, then "Z".
std::string Applied(std::string bytes, const std::vector<PowerCutFileSystem::Change>& changes,
                    std::size_t count) {
  count = std::min(count, changes.size());
  for (std::size_t k = 0; k < count; ++k) {
    const PowerCutFileSystem::Change& change = changes[k];
    const auto at = static_cast<std::size_t>(change.at);
    if (change.cut) {
      // One resize serves both directions: a truncation below the end drops bytes, one beyond it
      // fills with zeros.
      bytes.resize(at, '\0');
      continue;
    }
    // As the memory disk writes: a gap before the position fills with zeros.
    if (bytes.size() < at) bytes.resize(at, '\0');
    // Overwrites what is there and grows past the end: "XY" at 2 over "abc" replaces one byte and
    // gives "abXY". The resize above keeps `at` within the string, since replace throws for a
    // position past the end.
    bytes.replace(at, std::min(change.bytes.size(), bytes.size() - at), change.bytes);
  }
  return bytes;
}

// Passes each call to the inner file and, only once that has succeeded, tells the model what
// changed. Write does not report where it wrote, so the wrapper follows the file position itself.
class PowerCutFile : public File {
 public:
  PowerCutFile(PowerCutFileSystem& files, std::unique_ptr<File> inner, std::string path,
               int inode)
      : files_(files), inner_(std::move(inner)), path_(std::move(path)), inode_(inode) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    return Run(FileOperation::kRead, [&] {
      const IoStatus status = inner_->Read(buffer, n, got);
      // Moves by the bytes really read, not by `n`, so that a short read near the end leaves the
      // next Write recorded at the right offset.
      if (status.ok()) position_ += *got;
      return status;
    });
  }
  IoStatus Write(std::string_view data) override {
    return Run(FileOperation::kWrite, [&] {
      const IoStatus status = inner_->Write(data);
      if (status.ok()) {
        // The change takes the position before the write, so it must be recorded before position_
        // moves on.
        files_.Changed(inode_, {false, position_, std::string(data)});
        position_ += data.size();
      }
      return status;
    });
  }
  IoStatus Seek(std::uint64_t offset) override {
    return Run(FileOperation::kSeek, [&] {
      const IoStatus status = inner_->Seek(offset);
      if (status.ok()) position_ = offset;
      return status;
    });
  }
  IoStatus Size(std::uint64_t* size) override {
    return Run(FileOperation::kSize, [&] { return inner_->Size(size); });
  }
  IoStatus Truncate(std::uint64_t size) override {
    return Run(FileOperation::kTruncate, [&] {
      const IoStatus status = inner_->Truncate(size);
      // position_ stays where it was; a later Write beyond the new end is then replayed with a gap
      // of zeros.
      if (status.ok()) files_.Changed(inode_, {true, size, ""});
      return status;
    });
  }
  IoStatus Sync() override {
    return Run(FileOperation::kSync, [&] {
      const IoStatus status = inner_->Sync();
      // A failed Sync leaves the changes pending, so a cut may still lose them.
      if (status.ok()) files_.Flushed(inode_);
      return status;
    });
  }
  IoStatus Close() override {
    return Run(FileOperation::kClose, [&] { return inner_->Close(); });
  }
  IoStatus Info(FileInfo* info) override {
    return Run(FileOperation::kInfo, [&] { return inner_->Info(info); });
  }
  IoStatus Append(std::string_view data, std::uint64_t* start, std::size_t* written) override {
    *start = 0;
    *written = 0;
    return Run(FileOperation::kAppend, [&] {
      const IoStatus status = inner_->Append(data, start, written);
      // Goes by `*written` and not by the status: an append that fails part way has still changed
      // the disk, and CrashStates throws if the model misses those bytes. Two bytes written of
      // "234" at 1 are recorded as "23" at 1.
      if (*written > 0) files_.Changed(inode_, {false, *start, std::string(data.substr(0, *written))});
      position_ = *start + *written;
      return status;
    });
  }
  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return Run(FileOperation::kSetOwner, [&] { return inner_->SetOwner(owner, group); });
  }
  IoStatus SetMode(std::uint32_t mode) override {
    return Run(FileOperation::kSetMode, [&] { return inner_->SetMode(mode); });
  }

 private:
  IoStatus Run(FileOperation operation, const std::function<IoStatus()>& perform) {
    return files_.Perform(operation, path_, perform);
  }

  // A reference, so the file system must outlive each file it hands out.
  PowerCutFileSystem& files_;
  std::unique_ptr<File> inner_;
  // The spelling the file was opened with, used for the log only; it does not follow a rename.
  std::string path_;
  // Handles opened on the same file share this index, so a Sync through one flushes what was
  // written through the other.
  int inode_;
  std::uint64_t position_ = 0;
};

// A lock's note is a write over the start of its file.
class PowerCutLock : public HeldLock {
 public:
  PowerCutLock(PowerCutFileSystem& files, std::unique_ptr<HeldLock> inner, std::string path,
               int inode)
      : files_(files), inner_(std::move(inner)), path_(std::move(path)), inode_(inode) {}

  IoStatus WriteNote(std::string_view text) override {
    return files_.Perform(FileOperation::kWrite, path_, [&] {
      const IoStatus status = inner_->WriteNote(text);
      // The inode is -1 when LockFile found no file behind the lock; there are then no bytes to
      // track, and -1 must not reach Changed as an index.
      if (status.ok() && inode_ >= 0) files_.Changed(inode_, {false, 0, std::string(text)});
      return status;
    });
  }

 private:
  PowerCutFileSystem& files_;
  std::unique_ptr<HeldLock> inner_;
  std::string path_;
  int inode_;
};

// A rename does both steps, and its target takes over a name already in use: b -> a on {a: 0, b:
// 1} gives {a: 1}. The change carries its inode, so it can be applied even where the create before
// it was dropped.
void ApplyName(std::map<std::string, int>& names, const PowerCutFileSystem::NameChange& change) {
  using Kind = PowerCutFileSystem::NameChange::Kind;
  if (change.kind != Kind::kCreate) names.erase(change.from);
  if (change.kind != Kind::kRemove) names[change.to] = change.inode;
}

std::string Describe(const PowerCutFileSystem::NameChange& change) {
  using Kind = PowerCutFileSystem::NameChange::Kind;
  switch (change.kind) {
    case Kind::kCreate: return "create " + change.to;
    case Kind::kRemove: return "remove " + change.from;
    case Kind::kRename: return "rename " + change.from + " -> " + change.to;
  }
  return "?";
}

}  // namespace

// Turns ".//d/./x/" into "d/x", and "." or "./" into "", the first directory. A lone "/" stays,
// and ".." is not resolved. The model's maps compare paths as text, so each path must pass through
// here before a lookup.
std::string PlainPath(const std::string& path) {
  std::string plain = path;
  for (std::size_t at; (at = plain.find("//")) != std::string::npos;) plain.erase(at, 1);
  for (std::size_t at; (at = plain.find("/./")) != std::string::npos;) plain.erase(at, 2);
  while (plain.rfind("./", 0) == 0) plain.erase(0, 2);
  if (plain == ".") plain.clear();
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  return plain;
}

std::unique_ptr<TestFileSystem> DiskOf(const CrashState& state) {
  auto disk = std::make_unique<TestFileSystem>();
  // Made on their own because an empty directory has no file whose path would show it.
  for (const std::string& dir : state.directories) disk->MakeDirectory(dir);
  for (const auto& [path, bytes] : state.files) {
    const auto info = state.infos.find(path);
    // StateOf gives every file an info; this branch serves a state put together without one.
    if (info == state.infos.end()) {
      disk->WriteFile(path, bytes);
      continue;
    }
    disk->WriteFile(path, bytes, info->second.mode);
    disk->SetOwnership(path, info->second.owner, info->second.group);
  }
  // Runs after the files are written, so each path already names a file when its inode number is
  // put back.
  for (const auto& [path, identity] : state.identities) disk->SetInode(path, identity.inode);
  return disk;
}

// Walks the tree from the first directory, "", and lists each parent before its children. It asks
// the disk directly, so the walk takes no operation numbers.
PowerCutFileSystem::PowerCutFileSystem(TestFileSystem& disk)
    : FileSystemWrapper(disk), disk_(disk) {
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    std::vector<std::string> names;
    if (!disk_.ListDirectory(dir, &names).ok()) continue;
    for (const std::string& name : names) {
      const std::string path = dir.empty() ? name : dir + "/" + name;
      if (disk_.Stat(path) != EntryKind::kDirectory) continue;
      directories_.push_back(path);
      pending.push_back(path);
    }
  }
  TakeUnknownFiles();
}

PowerCutFileSystem::~PowerCutFileSystem() = default;

// Operation `number` is the first to fail: with 3, operations 1 and 2 still reach the disk.
// Numbers start at 1, so the initial 0 means no cut, and a number already passed has no effect.
void PowerCutFileSystem::CutBefore(std::uint64_t number, const CrashChoices& choices) {
  cutBefore_ = number;
  cutChoices_ = choices;
}

// The order matters: the watcher and the cut both see the disk before this operation, and only
// then is it logged and carried out.
IoStatus PowerCutFileSystem::Perform(FileOperation operation, const std::string& path,
                                     const std::function<IoStatus()>& perform) {
  const OperationRecord record{log_.size() + 1, operation, path};
  if (!cut_ && watcher_) watcher_(record);
  if (!cut_ && record.number == cutBefore_) {
    // Taken before cut_ is set and without `perform`, so the states hold the effects of the
    // earlier operations only. CrashStates reads the disk directly and does not come back through
    // here.
    statesAtCut_ = CrashStates(cutChoices_);
    cut_ = true;
  }
  // Refused operations are logged too, so operationCount goes on rising after the cut.
  log_.push_back(record);
  if (cut_) {
    return IoStatus::Error(dos_error::kWriteFault,
                           std::string("power cut: ") + OperationName(operation) + " " + path);
  }
  return perform();
}

// Returns an index into inodes_, which is not the disk's own inode number kept in `identity`.
// Entries are not removed, even for deleted files, so indexes held by files and pending changes
// stay valid.
int PowerCutFileSystem::NewInode(std::string flushed, const std::string& path) {
  FileIdentity identity;
  disk_.Identify(path, &identity);
  inodes_.push_back(Inode{std::move(flushed), {}, {}, identity});
  return static_cast<int>(inodes_.size()) - 1;
}

int PowerCutFileSystem::InodeAt(const std::string& path) {
  TakeUnknownFiles();
  const auto it = live_.find(path);
  if (it == live_.end()) throw std::logic_error("the power-cut model lost " + path);
  return it->second;
}

// live_ follows at once, while flushedNames_ waits for a directory flush; the difference between
// the two is what a cut may undo.
void PowerCutFileSystem::Named(NameChange change) {
  if (change.kind != NameChange::Kind::kCreate) live_.erase(change.from);
  if (change.kind != NameChange::Kind::kRemove) live_[change.to] = change.inode;
  pendingNames_.push_back(std::move(change));
}

void PowerCutFileSystem::Changed(int inode, Change change) {
  // Writes are not merged: each stays an entry of its own so that CrashStates can stop between
  // them.
  inodes_[static_cast<std::size_t>(inode)].since.push_back(std::move(change));
}

void PowerCutFileSystem::Flushed(int inode) {
  Inode& node = inodes_[static_cast<std::size_t>(inode)];
  // With "1" flushed and "2" pending at 1, the flushed bytes become "12" and the list empties.
  node.flushed = Applied(std::move(node.flushed), node.since, kEveryChange);
  node.since.clear();
}

// Files that appeared without an operation of ours (the set-up, a lock
// file made by the lock) count as flushed where they stand.
void PowerCutFileSystem::TakeUnknownFiles() {
  for (const std::string& path : disk_.FilePaths()) {
    if (live_.count(path) != 0) continue;
    // The bytes and the name both count as durable. An operation that makes a file must therefore
    // record it before the next scan, or the new file could no longer be lost.
    const int inode = NewInode(*disk_.ReadFile(path), path);
    live_[path] = inode;
    flushedNames_[path] = inode;
  }
}

IoStatus PowerCutFileSystem::WrapNew(IoStatus status, const std::string& path, bool existed,
                                     std::unique_ptr<File>* file) {
  if (!status.ok() || cut_) return status;
  const std::string plain = PlainPath(path);
  int inode = -1;
  if (existed) {
    inode = InodeAt(plain);
    // Creating over a file keeps its inode and name and only empties it: with "1" flushed, a cut
    // may leave "1" or "".
    Changed(inode, {true, 0, ""});
  } else {
    // InodeAt would be wrong here, because its scan would take the new file as flushed. Empty
    // flushed bytes and a pending create let a cut lose the contents, the name or both.
    inode = NewInode("", plain);
    Named({NameChange::Kind::kCreate, DirectoryOf(plain), "", plain, inode});
  }
  *file = std::make_unique<PowerCutFile>(*this, std::move(*file), path, inode);
  return status;
}

// Not counted as an operation: it takes no number, tells no watcher and is still passed on after
// the cut.
EntryKind PowerCutFileSystem::Stat(const std::string& path) {
  return FileSystemWrapper::Stat(path);
}

IoStatus PowerCutFileSystem::Open(const std::string& path, OpenMode mode,
                                  std::unique_ptr<File>* file) {
  const IoStatus status = Perform(FileOperation::kOpen, path,
                                  [&] { return FileSystemWrapper::Open(path, mode, file); });
  if (!status.ok() || cut_) return status;
  *file = std::make_unique<PowerCutFile>(*this, std::move(*file), path, InodeAt(PlainPath(path)));
  return status;
}

IoStatus PowerCutFileSystem::Create(const std::string& path, std::unique_ptr<File>* file) {
  TakeUnknownFiles();
  // Must be asked before the operation, since afterwards the file is there in either case.
  const bool existed = live_.count(PlainPath(path)) != 0;
  return WrapNew(Perform(FileOperation::kCreate, path,
                         [&] { return FileSystemWrapper::Create(path, file); }),
                 path, existed, file);
}

IoStatus PowerCutFileSystem::CreateNew(const std::string& path, std::uint32_t mode,
                                       std::unique_ptr<File>* file) {
  // Passes false for `existed`: a success is taken to mean that the name was free.
  return WrapNew(Perform(FileOperation::kCreateNew, path,
                         [&] { return FileSystemWrapper::CreateNew(path, mode, file); }),
                 path, false, file);
}

IoStatus PowerCutFileSystem::CreateTemporary(const std::string& path, std::uint32_t mode,
                                             std::unique_ptr<File>* file) {
  return WrapNew(Perform(FileOperation::kCreateTemporary, path,
                         [&] { return FileSystemWrapper::CreateTemporary(path, mode, file); }),
                 path, false, file);
}

IoStatus PowerCutFileSystem::Delete(const std::string& path) {
  const IoStatus status =
      Perform(FileOperation::kDelete, path, [&] { return FileSystemWrapper::Delete(path); });
  if (!status.ok() || cut_) return status;
  const std::string plain = PlainPath(path);
  // The disk has lost the file by now, but live_ still has the name until Named drops it. The
  // inode keeps its bytes, as the removal may be undone.
  Named({NameChange::Kind::kRemove, DirectoryOf(plain), plain, "", InodeAt(plain)});
  return status;
}

IoStatus PowerCutFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string source = PlainPath(from);
  const std::string target = PlainPath(to);
  TakeUnknownFiles();
  // Looked up before the rename; a scan after it would find the target name on the disk and could
  // take it for a new, flushed file.
  const int inode = live_.count(source) != 0 ? InodeAt(source) : -1;
  const IoStatus status = Perform(FileOperation::kRename, from + " -> " + to,
                                  [&] { return FileSystemWrapper::Rename(from, to); });
  if (!status.ok() || cut_ || source == target) return status;
  // A NameChange has one `dir`, and one SyncDirectory settles it. A move between directories would
  // need two flushes, which the model cannot express.
  if (DirectoryOf(source) != DirectoryOf(target)) {
    throw std::logic_error("the power-cut model renames within one directory only: " + from);
  }
  Named({NameChange::Kind::kRename, DirectoryOf(target), source, target, inode});
  return status;
}

IoStatus PowerCutFileSystem::ListDirectory(const std::string& dir,
                                           std::vector<std::string>* names) {
  // Changes nothing the model keeps; it goes through Perform to be numbered, watched and refused
  // after the cut, as the other queries are.
  return Perform(FileOperation::kListDirectory, dir,
                 [&] { return FileSystemWrapper::ListDirectory(dir, names); });
}

IoStatus PowerCutFileSystem::GetMode(const std::string& path, std::uint32_t* mode) {
  return Perform(FileOperation::kGetMode, path,
                 [&] { return FileSystemWrapper::GetMode(path, mode); });
}

// The memory disk is one file system: its flush makes every file and
// every directory durable.
IoStatus PowerCutFileSystem::SyncFileSystems(const std::vector<std::string>& paths) {
  const IoStatus status =
      Perform(FileOperation::kSyncFileSystems, paths.empty() ? "" : paths.front(),
              [&] { return FileSystemWrapper::SyncFileSystems(paths); });
  if (!status.ok() || cut_) return status;
  for (std::size_t inode = 0; inode < inodes_.size(); ++inode) Flushed(static_cast<int>(inode));
  // Applied in the order they happened. Creating t and renaming t -> a leaves only a; the reverse
  // order would leave t as well.
  for (const NameChange& change : pendingNames_) ApplyName(flushedNames_, change);
  pendingNames_.clear();
  return status;
}

IoStatus PowerCutFileSystem::SyncDirectory(const std::string& dir) {
  const IoStatus status = Perform(FileOperation::kSyncDirectory, dir,
                                  [&] { return FileSystemWrapper::SyncDirectory(dir); });
  if (!status.ok() || cut_) return status;
  // The plain form makes "d", "./d" and "d/" match the `dir` stored with each change. Only names
  // in exactly this directory become durable, not those in its subdirectories and not any file's
  // bytes.
  const std::string plain = PlainPath(dir);
  std::vector<NameChange> left;
  for (NameChange& change : pendingNames_) {
    if (change.dir == plain) {
      ApplyName(flushedNames_, change);
    } else {
      left.push_back(std::move(change));
    }
  }
  pendingNames_ = std::move(left);
  return status;
}

IoStatus PowerCutFileSystem::ChangeDirectory(const std::string& dir) {
  // The model's paths are relative to the first directory, so moving elsewhere would make the same
  // text name another file.
  if (!PlainPath(dir).empty()) {
    throw std::logic_error("the power-cut model follows runs in their first directory only");
  }
  return FileSystemWrapper::ChangeDirectory(dir);
}

IoStatus PowerCutFileSystem::LockFile(const std::string& path, LockKind kind,
                                      LockAttempt* attempt) {
  // Settles which files stood before the lock, so that one the lock makes is recorded as a pending
  // create.
  TakeUnknownFiles();
  const std::string plain = PlainPath(path);
  const bool existed = live_.count(plain) != 0;
  const IoStatus status = Perform(FileOperation::kLockFile, path, [&] {
    return FileSystemWrapper::LockFile(path, kind, attempt);
  });
  if (!status.ok() || cut_) return status;
  int inode = -1;
  if (!existed && disk_.ReadFile(plain)) {
    inode = NewInode("", plain);
    Named({NameChange::Kind::kCreate, DirectoryOf(plain), "", plain, inode});
  } else if (existed) {
    inode = InodeAt(plain);
  }
  // An ok status may still come without a held lock; there is then nothing to wrap.
  if (attempt->held) {
    attempt->held = std::make_unique<PowerCutLock>(*this, std::move(attempt->held), path, inode);
  }
  return status;
}

IoStatus PowerCutFileSystem::DirectoryChain(const std::string& dir,
                                            std::vector<DirectoryOwner>* chain) {
  return Perform(FileOperation::kDirectoryChain, dir,
                 [&] { return FileSystemWrapper::DirectoryChain(dir, chain); });
}

IoStatus PowerCutFileSystem::ResolveLink(const std::string& path, std::string* target) {
  return Perform(FileOperation::kResolveLink, path,
                 [&] { return FileSystemWrapper::ResolveLink(path, target); });
}

// Needs one `keepName` entry for each pending name and one `changesKept` entry for each inode.
// Bytes and names are chosen apart, so a file can keep its name and lose its contents, and an
// inode that no kept name reaches does not appear.
CrashState PowerCutFileSystem::StateOf(const std::string& name,
                                       const std::vector<bool>& keepName,
                                       const std::vector<std::size_t>& changesKept) const {
  std::map<std::string, int> names = flushedNames_;
  for (std::size_t k = 0; k < pendingNames_.size(); ++k) {
    if (keepName[k]) ApplyName(names, pendingNames_[k]);
  }
  CrashState state;
  state.name = name;
  state.directories = directories_;
  for (const auto& [path, inode] : names) {
    const Inode& node = inodes_[static_cast<std::size_t>(inode)];
    state.files[path] = Applied(node.flushed, node.since, changesKept[static_cast<std::size_t>(inode)]);
    state.infos[path] = node.info;
    state.identities[path] = node.identity;
  }
  return state;
}

std::vector<CrashState> PowerCutFileSystem::CrashStates(const CrashChoices& choices) {
  TakeUnknownFiles();
  // The model must see the disk as it is: every name, every byte.
  for (const std::string& path : disk_.FilePaths()) {
    Inode& node = inodes_[static_cast<std::size_t>(live_.at(path))];
    // Replaying every change must give the disk's bytes exactly; a write the model missed stops
    // the test here instead of yielding wrong states.
    if (Applied(node.flushed, node.since, kEveryChange) != *disk_.ReadFile(path)) {
      throw std::logic_error("the power-cut model differs from the disk at " + path);
    }
    // Mode and owner are read as they stand now, so this loop must run before the states are
    // built.
    node.info = *disk_.InfoOf(path);
  }
  // The loop has found each disk file in live_, so equal counts mean equal sets of names.
  if (live_.size() != disk_.FilePaths().size()) {
    throw std::logic_error("the power-cut model names a file the disk does not have");
  }

  const std::size_t changes = pendingNames_.size();
  const std::vector<bool> allNames(changes, true), noNames(changes, false);
  const std::vector<std::size_t> allBytes(inodes_.size(), kEveryChange), noBytes(inodes_.size(), 0);
  std::vector<CrashState> states;
  auto add = [&](const std::string& name, const std::vector<bool>& keepName,
                 const std::vector<std::size_t>& changesKept) {
    CrashState state = StateOf(name, keepName, changesKept);
    for (const CrashState& other : states) {
      // Compares only paths and bytes, not infos or identities. The first label wins: with nothing
      // pending, "lost" and "kept" are one state.
      if (other.files == state.files) return;
    }
    states.push_back(std::move(state));
  };
  auto nameOf = [&](std::size_t inode) {
    for (const auto& [path, at] : live_) {
      if (static_cast<std::size_t>(at) == inode) return path;
    }
    for (const NameChange& change : pendingNames_) {
      if (static_cast<std::size_t>(change.inode) == inode) return change.to;
    }
    return "inode " + std::to_string(inode);
  };

  add("every unflushed change lost", noNames, noBytes);
  add("every unflushed change kept", allNames, allBytes);
  std::vector<std::size_t> dirty;
  for (std::size_t k = 0; k < inodes_.size(); ++k) {
    // Deleted files count too: while their removal can be undone, their bytes still matter.
    if (!inodes_[k].since.empty()) dirty.push_back(k);
  }
  for (const std::size_t inode : dirty) {
    const std::string file = nameOf(inode);
    // Two opposites: `lost` drops this file's changes and keeps all else, names included; `kept`
    // does the reverse. A new file kept alone has no name, so that state repeats the first one and
    // is dropped.
    std::vector<std::size_t> lost = allBytes, kept = noBytes;
    lost[inode] = 0;
    kept[inode] = kEveryChange;
    add("the unflushed bytes of " + file + " lost alone", allNames, lost);
    add("the unflushed bytes of " + file + " kept alone", noNames, kept);
    const std::size_t count = inodes_[inode].since.size();
    // Of 9 writes it stops after 1 and after 4; of 3 both parts are 1 and the repeat is dropped; a
    // single write has no part between. A write is kept whole or not at all.
    for (const std::size_t part : {std::size_t{1}, count / 2}) {
      if (part == 0 || part >= count) continue;
      std::vector<std::size_t> cut = allBytes;
      cut[inode] = part;
      add(file + " kept up to its unflushed write " + std::to_string(part) + " of " +
              std::to_string(count),
          allNames, cut);
    }
  }
  for (std::size_t k = 0; k < changes; ++k) {
    std::vector<bool> undone = allNames, kept = noNames;
    undone[k] = false;
    kept[k] = true;
    add("the unflushed " + Describe(pendingNames_[k]) + " undone alone", undone, allBytes);
    add("the unflushed " + Describe(pendingNames_[k]) + " kept alone", kept, noBytes);
  }
  std::mt19937_64 random(choices.seed);
  // With nothing pending each mix would repeat the first state. randomMixes is an upper limit,
  // since repeated disks are dropped, and labels may then skip numbers.
  for (int mix = 0; mix < choices.randomMixes && (changes > 0 || !dirty.empty()); ++mix) {
    std::vector<bool> keepName(changes);
    for (std::size_t k = 0; k < changes; ++k) keepName[k] = random() % 2 == 0;
    std::vector<std::size_t> changesKept = allBytes;
    for (const std::size_t inode : dirty) {
      const std::size_t count = inodes_[inode].since.size();
      const std::uint64_t draw = random() % 3;
      // About a third of the draws lose everything, a third keep everything, and the rest stop at
      // a random point from 0 to `count`. With two changes, none and both each come up about 4
      // times in 9, and one alone about 1 in 9.
      changesKept[inode] = draw == 0 ? 0 : draw == 1 ? kEveryChange : random() % (count + 1);
    }
    add("mix " + std::to_string(mix + 1), keepName, changesKept);
  }
  return states;
}

}  // namespace brackwen::test_support
