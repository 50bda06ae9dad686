// The memory file system's locks, the owners of its directories, and its
// links (there are none).
#include <algorithm>
#include <list>
#include <memory>
#include <string>

#include "platform/memory_platform.h"

namespace brackwen {
namespace {

// One lock in force. Lock has already raised the count for `kind` when it builds this; the
// constructor adds the holder to the shared list, and the destructor takes both back, so
// destroying the object is what releases the lock.
class MemoryLock : public HeldLock {
 public:
  MemoryLock(std::shared_ptr<MemoryFileSystem::LockState> state, LockKind kind,
             std::shared_ptr<MemoryFileSystem::Node> node, const LockHolder& holder)
      : state_(std::move(state)), kind_(kind), node_(std::move(node)),
        holder_(holder.processId == 0 ? state_->holders.end()
                                      : state_->holders.insert(state_->holders.end(), holder)) {}
  ~MemoryLock() override {
    --(kind_ == LockKind::kExclusive ? state_->exclusive : state_->shared);
    if (holder_ != state_->holders.end()) state_->holders.erase(holder_);
  }

  // Needs an exclusive lock and a file to write to; node_ is null when Lock found no file under
  // `noteFrom`. A shorter text leaves the old tail: "99" over "12345" gives "99345".
  IoStatus WriteNote(std::string_view text) override {
    if (!node_ || kind_ != LockKind::kExclusive) {
      return IoStatus::Error(dos_error::kAccessDenied, "lock not open for writing");
    }
    std::string& contents = node_->contents;
    if (contents.size() < text.size()) contents.resize(text.size());
    contents.replace(0, text.size(), text);
    return IoStatus::Ok();
  }

 private:
  // Shared with locks_, so the counts and the list stay alive as long as a lock refers to them.
  // Declared before holder_, whose initializer already uses it.
  std::shared_ptr<MemoryFileSystem::LockState> state_;
  LockKind kind_;
  std::shared_ptr<MemoryFileSystem::Node> node_;
  // This lock's own entry, or end() when the process id was 0 and no holder is named. A list keeps
  // the iterator valid while other locks come and go.
  std::list<LockHolder>::iterator holder_;
};

}  // namespace

// Being busy is a result, not an error: the status is Ok and the caller must look at `attempt`.
// The counts are kept under `key`, while the note is read from the file `noteFrom`.
IoStatus MemoryFileSystem::Lock(const std::string& key,
                                const std::string& noteFrom, LockKind kind,
                                LockAttempt* attempt) {
  auto& state = locks_[key];
  if (!state) state = std::make_shared<LockState>();
  // Shared locks exclude only an exclusive one. With two shared locks held, a third shared attempt
  // succeeds, but an exclusive one is busy with heldExclusively false.
  const bool busy = state->exclusive > 0 ||
                    (kind == LockKind::kExclusive && state->shared > 0);
  *attempt = LockAttempt{};
  if (busy) {
    attempt->busy = true;
    attempt->heldExclusively = state->exclusive > 0;
    attempt->holders.assign(state->holders.begin(), state->holders.end());
    std::stable_sort(attempt->holders.begin(), attempt->holders.end(),
                     [](const LockHolder& a, const LockHolder& b) { return a.started < b.started; });
    // As on a real system: a process is one holder, however many locks it has.
    std::vector<LockHolder> once;
    // The sort goes by start time alone, so one process's entries need not be neighbours: ids 7,
    // 9, 7 with equal starts stay in that order and become 7, 9.
    for (const LockHolder& holder : attempt->holders) {
      const bool seen = std::any_of(once.begin(), once.end(), [&](const LockHolder& other) {
        return other.processId == holder.processId;
      });
      if (!seen) once.push_back(holder);
    }
    attempt->holders = std::move(once);
    if (const auto it = files_.find(noteFrom); it != files_.end()) {
      attempt->note = it->second->contents;
    }
    return IoStatus::Ok();
  }
  ++(kind == LockKind::kExclusive ? state->exclusive : state->shared);
  std::shared_ptr<Node> node;
  if (const auto it = files_.find(noteFrom); it != files_.end()) node = it->second;
  attempt->held = std::make_unique<MemoryLock>(state, kind, std::move(node), lockHolder);
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::LockFile(const std::string& path, LockKind kind,
                                    LockAttempt* attempt) {
  const std::string name = Here(path);
  if (name.empty() || directories_.count(name) != 0) {
    return IoStatus::Error(dos_error::kAccessDenied, "cannot lock " + path + ": is a directory");
  }
  const auto it = files_.find(name);
  if (it != files_.end() && it->second->device) return NotARegularFile("cannot lock", path);
  if (it == files_.end()) {
    if (kind == LockKind::kShared) {  // nothing to lock
      *attempt = LockAttempt{};
      return IoStatus::Ok();
    }
    IoStatus parent = CheckParent(name);
    // This check must come before WriteFile, which would create the missing directories itself.
    if (!parent.ok()) return parent;
    WriteFile(name, "", 0600);
    files_[name]->owner = user;
    files_[name]->group = group;
  } else if (kind == LockKind::kExclusive && !Writable(*it->second)) {
    return IoStatus::Error(dos_error::kAccessDenied, "read-only file: " + path);
  } else if (kind == LockKind::kExclusive) {
    // As on the disk: the night's lock file is its user's alone.
    Node& node = *it->second;
    // Owner and link count are checked before the mode is set to 0600, so a refused file keeps its
    // mode.
    if (node.owner != user) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             "cannot lock " + path + ": it belongs to uid " +
                                 std::to_string(node.owner) + "; remove it");
    }
    if (node.links > 1) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             "cannot lock " + path + ": it has more than one name");
    }
    node.mode = 0600;
  }
  return Lock(name, name, kind, attempt);
}

IoStatus MemoryFileSystem::DirectoryChain(const std::string& dir,
                                          std::vector<DirectoryOwner>* chain) {
  std::string name = Here(dir);
  if (directories_.count(name) == 0) {
    return IoStatus::Error(dos_error::kPathNotFound, "no such directory: " + dir);
  }
  chain->clear();
  // Climbs by name: "data/x" yields "data/x", "data" and "". DirectoryOf returns "" and "/"
  // unchanged, so the loop has to stop there. Directories without an entry in owners_ count as
  // user and group 1000, mode 0755.
  while (true) {
    DirectoryOwner owner{name, 1000, 1000, 0755};
    if (const auto it = owners_.find(name); it != owners_.end()) {
      owner = it->second;
      owner.path = name;
    }
    chain->push_back(owner);
    if (name.empty() || name == "/") break;
    name = DirectoryOf(name);
  }
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::ResolveLink(const std::string& path,
                                       std::string* target) {
  *target = path;
  return IoStatus::Ok();
}

}  // namespace brackwen
