#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace brackwen {

struct MemoryFileSystem::Node {
  std::string contents;
  std::uint32_t mode = 0644;
  std::uint32_t owner = 1000;
  std::uint32_t group = 1000;
  std::uint64_t links = 1;
  bool device = false;  // a device, FIFO or socket: never opened
  std::int64_t modified = 0;  // the change that last wrote it
};

struct MemoryFileSystem::LockState {
  int exclusive = 0;
  int shared = 0;
  std::list<LockHolder> holders;
};

namespace {

// Every change anywhere counts up, so that a file written anew never shows
// the time of one written before.
std::int64_t NextChange() {
  static std::int64_t changes = 0;
  return ++changes;
}

IoStatus NotARegularFile(const std::string& what, const std::string& path) {
  return IoStatus::Error(dos_error::kAccessDenied,
                         what + " " + path +
                             ": not a regular file (a device, FIFO or socket)");
}

class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, bool writable,
             std::string path, const MemoryFileSystem& files)
      : node_(std::move(node)),
        writable_(writable),
        path_(std::move(path)),
        files_(files) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    if (closed_) {
      *got = 0;
      return Closed();
    }
    const std::string& data = node_->contents;
    const std::size_t available =
        position_ < data.size() ? data.size() - position_ : 0;
    *got = std::min(n, available);
    if (*got > 0) std::memcpy(buffer, data.data() + position_, *got);
    position_ += *got;
    return IoStatus::Ok();
  }

  IoStatus Write(std::string_view data) override {
    if (closed_) return Closed();
    if (!writable_) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             "file not open for writing: " + path_);
    }
    std::string& contents = node_->contents;
    if (contents.size() < position_) contents.resize(position_, '\0');
    contents.replace(position_, std::min(data.size(), contents.size() - position_),
                     data);
    position_ += data.size();
    node_->modified = NextChange();
    return IoStatus::Ok();
  }

  IoStatus Seek(std::uint64_t offset) override {
    if (closed_) return Closed();
    position_ = static_cast<std::size_t>(offset);
    return IoStatus::Ok();
  }

  IoStatus Size(std::uint64_t* size) override {
    if (closed_) return Closed();
    *size = node_->contents.size();
    return IoStatus::Ok();
  }

  IoStatus Truncate(std::uint64_t size) override {
    if (closed_) return Closed();
    if (!writable_) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             "file not open for writing: " + path_);
    }
    node_->contents.resize(static_cast<std::size_t>(size), '\0');
    node_->modified = NextChange();
    return IoStatus::Ok();
  }

  IoStatus Sync() override { return closed_ ? Closed() : IoStatus::Ok(); }

  IoStatus Close() override {
    if (closed_) return Closed();
    closed_ = true;
    return IoStatus::Ok();
  }

  // --- Shared files ---------------------------------------------------------
  IoStatus Info(FileInfo* info) override {
    if (closed_) return Closed();
    info->kind = EntryKind::kFile;
    info->owner = node_->owner;
    info->group = node_->group;
    info->mode = node_->mode & 07777;
    info->links = node_->links;
    info->size = node_->contents.size();
    info->modified = node_->modified;
    return IoStatus::Ok();
  }

  IoStatus Append(std::string_view data, std::uint64_t* start,
                  std::size_t* written) override {
    *start = node_->contents.size();
    *written = 0;
    if (closed_) return Closed();
    if (!writable_) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             "file not open for writing: " + path_);
    }
    node_->contents.append(data);
    node_->modified = NextChange();
    *written = data.size();
    position_ = node_->contents.size();
    return IoStatus::Ok();
  }

  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (closed_) return Closed();
    if (owner != kKeepId && owner != node_->owner && !files_.mayGiveAway) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             "cannot set the owner of " + path_ +
                                 ": Operation not permitted");
    }
    if (owner != kKeepId) node_->owner = owner;
    if (group != kKeepId) node_->group = group;
    return IoStatus::Ok();
  }

  IoStatus SetMode(std::uint32_t mode) override {
    if (closed_) return Closed();
    node_->mode = mode & 07777;
    return IoStatus::Ok();
  }
  // --- end of shared files --------------------------------------------------

 private:
  IoStatus Closed() const {
    return IoStatus::Error(dos_error::kAccessDenied, "file closed: " + path_);
  }

  std::shared_ptr<MemoryFileSystem::Node> node_;
  bool writable_;
  std::string path_;
  const MemoryFileSystem& files_;
  std::size_t position_ = 0;
  bool closed_ = false;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
  directories_.insert("");
  directories_.insert("/");
}

MemoryFileSystem::~MemoryFileSystem() = default;

bool MemoryFileSystem::Writable(const Node& node) const {
  return ignoreModes || (node.mode & 0200) != 0;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode(
    std::uint32_t mode) const {
  auto node = std::make_shared<Node>();
  node->mode = mode;
  node->owner = user;
  node->group = group;
  return node;
}

void MemoryFileSystem::Unlink(const std::string& name) {
  const auto it = files_.find(name);
  if (it == files_.end()) return;
  --it->second->links;
  files_.erase(it);
}

void MemoryFileSystem::HardLink(const std::string& existing,
                                const std::string& path) {
  const auto it = files_.find(Normalize(existing));
  if (it == files_.end()) return;
  auto node = it->second;
  const std::string name = Normalize(path);
  Unlink(name);
  MakeDirectory(DirectoryOf(name));
  ++node->links;
  files_[name] = std::move(node);
}

void MemoryFileSystem::SetOwnership(const std::string& path,
                                    std::uint32_t owner, std::uint32_t group,
                                    std::uint64_t links) {
  const auto it = files_.find(Normalize(path));
  if (it == files_.end()) return;
  it->second->owner = owner;
  it->second->group = group;
  if (links > 0) it->second->links = links;
}

std::optional<FileInfo> MemoryFileSystem::InfoOf(
    const std::string& path) const {
  const auto it = files_.find(Normalize(path));
  if (it == files_.end()) return std::nullopt;
  const Node& node = *it->second;
  return FileInfo{EntryKind::kFile, node.owner, node.group, node.mode & 07777,
                  node.links, node.contents.size()};
}

IoStatus MemoryFileSystem::CreateTemporary(const std::string& path,
                                           std::uint32_t mode,
                                           std::unique_ptr<File>* file) {
  return CreateNew(path, mode, file);
}

// "./", empty names and trailing slashes drop out; ".." goes up a level.
std::string MemoryFileSystem::Normalize(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = !path.empty() && path.front() == '/' ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    result += (k == 0 ? "" : "/") + parts[k];
  }
  return result;
}

// Relative paths count from the current directory.
std::string MemoryFileSystem::Here(const std::string& path) const {
  if (path.empty() || path.front() == '/' || cwd_.empty()) return Normalize(path);
  return Normalize(cwd_ + "/" + path);
}

IoStatus MemoryFileSystem::ChangeDirectory(const std::string& dir) {
  const std::string target = Here(dir);
  if (dir.empty() || directories_.count(target) == 0) {
    return IoStatus::Error(dos_error::kPathNotFound, "no such directory: " + dir);
  }
  cwd_ = target;
  return IoStatus::Ok();
}

// Shown as if the memory's root were the machine's.
std::string MemoryFileSystem::FullPath(const std::string& path) {
  const std::string full = Here(path);
  return !full.empty() && full.front() == '/' ? full : "/" + full;
}

void MemoryFileSystem::WriteFile(const std::string& path,
                                 std::string_view contents,
                                 std::uint32_t mode) {
  const std::string name = Normalize(path);
  MakeDirectory(DirectoryOf(name));
  auto node = NewNode(mode);
  node->contents = std::string(contents);
  node->modified = NextChange();
  Unlink(name);
  files_[name] = std::move(node);
}

std::optional<std::string> MemoryFileSystem::ReadFile(
    const std::string& path) const {
  const auto it = files_.find(Normalize(path));
  if (it == files_.end()) return std::nullopt;
  return it->second->contents;
}

void MemoryFileSystem::MakeDirectory(const std::string& path) {
  std::string dir = Normalize(path);
  while (!dir.empty() && directories_.insert(dir).second) {
    dir = DirectoryOf(dir);
  }
}

void MemoryFileSystem::SetMode(const std::string& path, std::uint32_t mode) {
  const std::string name = Normalize(path);
  const auto it = files_.find(name);
  if (it != files_.end()) it->second->mode = mode;
  if (directories_.count(name) == 0) return;
  if ((mode & 0200) == 0) {
    readOnlyDirectories_.insert(name);
  } else {
    readOnlyDirectories_.erase(name);
  }
}

bool MemoryFileSystem::CanWrite(const std::string& path) {
  const std::string name = Here(path);
  const auto it = files_.find(name);
  if (it != files_.end()) return Writable(*it->second);
  return directories_.count(name) != 0 && readOnlyDirectories_.count(name) == 0;
}

IoStatus MemoryFileSystem::CheckWritableParent(const std::string& name) const {
  if (readOnlyDirectories_.count(DirectoryOf(name)) != 0) {
    return IoStatus::Error(dos_error::kAccessDenied, "read-only directory for " + name);
  }
  return IoStatus::Ok();
}

std::vector<std::string> MemoryFileSystem::FilePaths() const {
  std::vector<std::string> paths;
  for (const auto& [name, node] : files_) paths.push_back(name);
  return paths;
}

IoStatus MemoryFileSystem::CheckParent(const std::string& path) const {
  if (directories_.count(DirectoryOf(path)) == 0) {
    return IoStatus::Error(dos_error::kPathNotFound, "no such directory for " + path);
  }
  return IoStatus::Ok();
}

EntryKind MemoryFileSystem::Stat(const std::string& path) {
  if (path.empty()) return EntryKind::kMissing;
  const std::string name = Here(path);
  if (const auto it = files_.find(name); it != files_.end()) {
    return it->second->device ? EntryKind::kOther : EntryKind::kFile;
  }
  if (directories_.count(name) != 0) return EntryKind::kDirectory;
  return EntryKind::kMissing;
}

IoStatus MemoryFileSystem::Open(const std::string& path, OpenMode mode,
                                std::unique_ptr<File>* file) {
  const std::string name = Here(path);
  const auto it = files_.find(name);
  if (it == files_.end()) {
    if (directories_.count(name) != 0 && !path.empty()) {
      return IoStatus::Error(dos_error::kAccessDenied, path + " is a directory");
    }
    IoStatus parent = CheckParent(name);
    if (!parent.ok()) return parent;
    return IoStatus::Error(dos_error::kFileNotFound, "no such file: " + path);
  }
  if (it->second->device) return NotARegularFile("cannot open", path);
  const bool writable = mode == OpenMode::kReadWrite;
  if (writable && !Writable(*it->second)) {
    return IoStatus::Error(dos_error::kAccessDenied, "read-only file: " + path);
  }
  *file = std::make_unique<MemoryFile>(it->second, writable, path, *this);
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::Create(const std::string& path,
                                  std::unique_ptr<File>* file) {
  const std::string name = Here(path);
  if (name.empty() || directories_.count(name) != 0) {
    return IoStatus::Error(dos_error::kAccessDenied, "cannot create " + path);
  }
  IoStatus parent = CheckParent(name);
  if (!parent.ok()) return parent;
  if (files_.count(name) == 0) {
    IoStatus writable = CheckWritableParent(name);
    if (!writable.ok()) return writable;
  }
  auto& node = files_[name];
  if (!node) {
    node = NewNode(0644);
  } else if (node->device) {
    return NotARegularFile("cannot create", path);
  } else if (!Writable(*node)) {
    return IoStatus::Error(dos_error::kAccessDenied, "read-only file: " + path);
  }
  node->contents.clear();
  *file = std::make_unique<MemoryFile>(node, true, path, *this);
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::CreateNew(const std::string& path,
                                     std::uint32_t mode,
                                     std::unique_ptr<File>* file) {
  const std::string name = Here(path);
  if (name.empty() || files_.count(name) != 0 || directories_.count(name) != 0) {
    return IoStatus::Error(dos_error::kAccessDenied, "already exists: " + path);
  }
  IoStatus parent = CheckParent(name);
  if (!parent.ok()) return parent;
  IoStatus writable = CheckWritableParent(name);
  if (!writable.ok()) return writable;
  auto node = NewNode(mode & 07777);
  files_[name] = node;
  *file = std::make_unique<MemoryFile>(node, true, path, *this);
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::Delete(const std::string& path) {
  const std::string name = Here(path);
  if (const auto it = files_.find(name); it != files_.end() && it->second->device) {
    return NotARegularFile("cannot delete", path);
  }
  if (files_.count(name) != 0) {
    IoStatus writable = CheckWritableParent(name);
    if (!writable.ok()) return writable;
    Unlink(name);
  } else {
    if (directories_.count(name) != 0) {
      return IoStatus::Error(dos_error::kAccessDenied, path + " is a directory");
    }
    IoStatus parent = CheckParent(name);
    if (!parent.ok()) return parent;
    return IoStatus::Error(dos_error::kFileNotFound, "no such file: " + path);
  }
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::Rename(const std::string& from,
                                  const std::string& to) {
  const std::string source = Here(from);
  const std::string target = Here(to);
  const auto it = files_.find(source);
  if (it == files_.end()) {
    return IoStatus::Error(dos_error::kFileNotFound, "no such file: " + from);
  }
  if (directories_.count(target) != 0) {
    return IoStatus::Error(dos_error::kAccessDenied, to + " is a directory");
  }
  IoStatus parent = CheckParent(target);
  if (!parent.ok()) return parent;
  IoStatus writable = CheckWritableParent(target);
  if (writable.ok()) writable = CheckWritableParent(source);
  if (!writable.ok()) return writable;
  if (source == target) return IoStatus::Ok();
  auto node = it->second;
  files_.erase(it);
  Unlink(target);
  files_[target] = std::move(node);
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::ListDirectory(const std::string& dir,
                                         std::vector<std::string>* names) {
  const std::string base = Here(dir);
  if (directories_.count(base) == 0) {
    return IoStatus::Error(dos_error::kPathNotFound, "no such directory: " + dir);
  }
  names->clear();
  auto collect = [&](const std::string& path) {
    if (!path.empty() && path != "/" && DirectoryOf(path) == base) {
      names->push_back(BaseNameOf(path));
    }
  };
  for (const auto& [path, node] : files_) collect(path);
  for (const auto& path : directories_) collect(path);
  std::sort(names->begin(), names->end());
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::GetMode(const std::string& path,
                                   std::uint32_t* mode) {
  const auto it = files_.find(Here(path));
  if (it == files_.end()) {
    return IoStatus::Error(dos_error::kFileNotFound, "no such file: " + path);
  }
  *mode = it->second->mode;
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::SyncDirectory(const std::string& dir) {
  if (directories_.count(Here(dir)) == 0) {
    return IoStatus::Error(dos_error::kPathNotFound, "no such directory: " + dir);
  }
  return IoStatus::Ok();
}

void MemoryFileSystem::MakeDevice(const std::string& path) {
  WriteFile(path, "");
  files_[Normalize(path)]->device = true;
}

void MemoryFileSystem::SetDirectoryOwner(const std::string& path,
                                         const DirectoryOwner& owner) {
  MakeDirectory(path);
  owners_[Normalize(path)] = owner;
}

bool MemoryFileSystem::LockedExclusively(const std::string& path) const {
  const auto it = locks_.find(Normalize(path));
  return it != locks_.end() && it->second->exclusive > 0;
}

bool MemoryFileSystem::LockedShared(const std::string& path) const {
  const auto it = locks_.find(Normalize(path));
  return it != locks_.end() && it->second->shared > 0;
}

namespace {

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
  std::shared_ptr<MemoryFileSystem::LockState> state_;
  LockKind kind_;
  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::list<LockHolder>::iterator holder_;
};

}  // namespace

IoStatus MemoryFileSystem::Lock(const std::string& key,
                                const std::string& noteFrom, LockKind kind,
                                LockAttempt* attempt) {
  auto& state = locks_[key];
  if (!state) state = std::make_shared<LockState>();
  const bool busy = state->exclusive > 0 ||
                    (kind == LockKind::kExclusive && state->shared > 0);
  *attempt = LockAttempt{};
  if (busy) {
    attempt->busy = true;
    attempt->heldExclusively = state->exclusive > 0;
    attempt->holders.assign(state->holders.begin(), state->holders.end());
    std::stable_sort(attempt->holders.begin(), attempt->holders.end(),
                     [](const LockHolder& a, const LockHolder& b) { return a.started < b.started; });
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
    if (!parent.ok()) return parent;
    WriteFile(name, "", 0600);
    files_[name]->owner = user;
    files_[name]->group = group;
  } else if (kind == LockKind::kExclusive && !Writable(*it->second)) {
    return IoStatus::Error(dos_error::kAccessDenied, "read-only file: " + path);
  } else if (kind == LockKind::kExclusive) {
    // As on the disk: the night's lock file is its user's alone.
    Node& node = *it->second;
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

IoStatus MemoryProcess::BecomeUser(std::uint32_t user, std::uint32_t group,
                                   const std::vector<std::uint32_t>& groups) {
  if (whenBecoming) whenBecoming();
  if (becomeFails) return *becomeFails;
  became.emplace_back(user, group);
  becameGroups = groups;
  realUser = user;
  effectiveUser = user;
  effectiveGroup = group;
  return IoStatus::Ok();
}

std::string MemoryProcess::UserName(std::uint32_t user) {
  const auto it = accounts.find(user);
  return it == accounts.end() ? "" : it->second.name;
}

std::optional<Account> MemoryProcess::FindAccount(std::uint32_t user) {
  const auto it = accounts.find(user);
  if (it == accounts.end()) return std::nullopt;
  return it->second;
}

Process& OrdinaryProcess() {
  static MemoryProcess process;
  return process;
}

}  // namespace brackwen
