/*
 * Keeps a file tree in memory, so that code written against FileSystem can run without a disk.
 * Calls turn a path into a key, with Here when it counts from cwd_ and with Normalize when it does
 * not, and look that key up in files_ and directories_. Open, Create and CreateNew hand out a
 * MemoryFile that shares the file's Node with files_: a write through one handle shows at once in
 * the others, and an open file lives on after its name is deleted or replaced. These calls make
 * their checks before they change the tree, so a refusal leaves it as it was.
 */
#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace brackwen {
namespace {

// Every change anywhere counts up, so that a file written anew never shows
// the time of one written before.
std::int64_t NextChange() {
  // One counter for the whole process, not one for each file system. The values are good for
  // comparing, not for telling the time.
  static std::int64_t changes = 0;
  return ++changes;
}

// An open handle: the contents, owner and mode belong to the shared node, while the position, the
// write permission and the closed flag are its own. The right to write is settled at opening, so a
// later mode change does not take it away.
class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, bool writable,
             std::string path, const bool& mayGiveAway)
      : node_(std::move(node)),
        writable_(writable),
        path_(std::move(path)),
        mayGiveAway_(mayGiveAway) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    if (closed_) {
      *got = 0;
      return Closed();
    }
    const std::string& data = node_->contents;
    // A Seek may have gone past the end, where the unsigned subtraction would wrap round to a huge
    // number. With 10 bytes and position 8, a read of 4 gets 2 and the next gets 0.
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
    // Writing past the end first fills the gap with zero bytes: 3 bytes and position 5 give two
    // zeros before the data.
    if (contents.size() < position_) contents.resize(position_, '\0');
    // Overwrites what is there and lets the string grow for the rest. Writing "XYZ" at position 4
    // of "abcdef" replaces the 2 bytes left and gives "abcdXYZ".
    contents.replace(position_, std::min(data.size(), contents.size() - position_),
                     data);
    position_ += data.size();
    node_->modified = NextChange();
    return IoStatus::Ok();
  }

  IoStatus Seek(std::uint64_t offset) override {
    if (closed_) return Closed();
    // Any offset is accepted, even past the end; the file does not grow until something is written
    // there.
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
    // Also lengthens a file, with zero bytes. The position may end up behind the new end, which
    // Read and Write both handle.
    node_->contents.resize(static_cast<std::size_t>(size), '\0');
    node_->modified = NextChange();
    return IoStatus::Ok();
  }

  IoStatus Sync() override { return closed_ ? Closed() : IoStatus::Ok(); }

  IoStatus Close() override {
    if (closed_) return Closed();
    // The node is kept, since Append still reads its size for `*start` on a closed file. A second
    // Close fails.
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

  // Sets `*start` and `*written` before any check, because the caller may use them after a failure
  // too. The position is ignored for the write and then moved to the new end.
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
    // Naming the present owner again is allowed; only a real change needs mayGiveAway_. The test
    // precedes both assignments, so a refusal leaves the group alone as well.
    if (owner != kKeepId && owner != node_->owner && !mayGiveAway_) {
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
  // Being a reference, it shows SetOwner the setting of the moment, and the file system must
  // outlive its open files.
  const bool& mayGiveAway_;  // the file system's, which may change
  std::size_t position_ = 0;
  bool closed_ = false;
};

}  // namespace

IoStatus MemoryFileSystem::NotARegularFile(const std::string& what,
                                           const std::string& path) {
  return IoStatus::Error(dos_error::kAccessDenied,
                         what + " " + path +
                             ": not a regular file (a device, FIFO or socket)");
}

// There are two tops, since DirectoryOf gives "" for "a" and "/" for "/a". Both must exist from
// the start, or CheckParent would refuse files at the top level.
MemoryFileSystem::MemoryFileSystem() {
  directories_.insert("");
  directories_.insert("/");
}

MemoryFileSystem::~MemoryFileSystem() = default;

// Looks at the owner's write bit alone, whoever the current user is: 0444 is read-only and 0644 is
// writable, unless ignoreModes is set.
bool MemoryFileSystem::Writable(const Node& node) const {
  return ignoreModes || (node.mode & 0200) != 0;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode(
    std::uint32_t mode) const {
  auto node = std::make_shared<Node>();
  node->mode = mode;
  node->owner = user;
  node->group = group;
  node->inode = ++lastInode_;
  return node;
}

void MemoryFileSystem::Unlink(const std::string& name) {
  const auto it = files_.find(name);
  if (it == files_.end()) return;
  // Lowered before the erase, which may free the node. A handle still open then sees the smaller
  // count through Info, 0 for a file that had one name.
  --it->second->links;
  files_.erase(it);
}

void MemoryFileSystem::SetOwnership(const std::string& path,
                                    std::uint32_t owner, std::uint32_t group,
                                    std::uint64_t links) {
  const auto it = files_.find(Normalize(path));
  if (it == files_.end()) return;
  it->second->owner = owner;
  it->second->group = group;
  // A `links` of 0 leaves the count as it is.
  if (links > 0) it->second->links = links;
}

IoStatus MemoryFileSystem::CreateTemporary(const std::string& path,
                                           std::uint32_t mode,
                                           std::unique_ptr<File>* file) {
  // No signal handling is needed here: the memory goes with the process.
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
  // An empty path stays "" even after ChangeDirectory, so Identify and SyncFileSystems pass "."
  // where they mean the current directory.
  if (path.empty() || path.front() == '/' || cwd_.empty()) return Normalize(path);
  return Normalize(cwd_ + "/" + path);
}

IoStatus MemoryFileSystem::ChangeDirectory(const std::string& dir) {
  const std::string target = Here(dir);
  // Without the test for an empty `dir`, "" would be found among the directories and reset cwd_ to
  // the top.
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

// Sets up a file directly: missing parents are made, and neither modes nor read-only directories
// are consulted. The path does not count from cwd_. Handles opened earlier keep the old node and
// its contents.
void MemoryFileSystem::WriteFile(const std::string& path,
                                 std::string_view contents,
                                 std::uint32_t mode) {
  const std::string name = Normalize(path);
  MakeDirectory(DirectoryOf(name));
  auto node = NewNode(mode);
  node->contents = std::string(contents);
  node->modified = NextChange();
  // Written over, as a program writes a file in place: still that file.
  if (const auto old = files_.find(name); old != files_.end()) node->inode = old->second->inode;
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
  // Stops at the first directory that is already there, because its parents were added along with
  // it. "a/b/c" adds "a/b/c", "a/b" and "a", then meets "".
  while (!dir.empty() && directories_.insert(dir).second) {
    dir = DirectoryOf(dir);
  }
}

bool MemoryFileSystem::CanWrite(const std::string& path) {
  const std::string name = Here(path);
  const auto it = files_.find(name);
  if (it != files_.end()) return Writable(*it->second);
  return directories_.count(name) != 0 && readOnlyDirectories_.count(name) == 0;
}

// Tells whether names may be added to or removed from the directory directly above; it says
// nothing about whether that directory exists, which is CheckParent's part.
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

IoStatus MemoryFileSystem::Identify(const std::string& path, FileIdentity* identity) {
  const std::string name = Here(path.empty() ? "." : path);
  if (const auto it = files_.find(name); it != files_.end()) {
    *identity = FileIdentity{1, it->second->inode};
    return IoStatus::Ok();
  }
  // Directories have no node, so their number is made from the name, with the top bit set to keep
  // it apart from the small counted inodes. For "" the loop does nothing and the starting value,
  // whose top bit is already set, is the result.
  if (!name.empty() && directories_.count(name) == 0) {
    return IoStatus::Error(dos_error::kFileNotFound, "no such file or directory: " + path);
  }
  // Far above any file's number: FNV-1a of the name.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  *identity = FileIdentity{1, hash | (std::uint64_t{1} << 63)};
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::Open(const std::string& path, OpenMode mode,
                                std::unique_ptr<File>* file) {
  const std::string name = Here(path);
  const auto it = files_.find(name);
  // Sorts out why there is nothing to open: 5 for a directory, 3 when the parent is missing, 2
  // when just the file is. An empty path skips the directory case and ends as 2.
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
  *file = std::make_unique<MemoryFile>(it->second, writable, path, mayGiveAway);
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
  // Emptying an existing file adds no name, so a read-only directory matters only for a new one.
  if (files_.count(name) == 0) {
    IoStatus writable = CheckWritableParent(name);
    if (!writable.ok()) return writable;
  }
  // This adds an empty entry for a new name, so the checks that can refuse a new file have to be
  // done by now. An existing file keeps its node, and with it its owner, mode and inode.
  auto& node = files_[name];
  if (!node) {
    node = NewNode(0644);
  } else if (node->device) {
    return NotARegularFile("cannot create", path);
  } else if (!Writable(*node)) {
    return IoStatus::Error(dos_error::kAccessDenied, "read-only file: " + path);
  }
  node->contents.clear();
  *file = std::make_unique<MemoryFile>(node, true, path, mayGiveAway);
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
  // The handle below can write whatever `mode` says; a file made with 0400 is filled through it
  // and refused by a later Open for writing, unless ignoreModes is set.
  auto node = NewNode(mode & 07777);
  files_[name] = node;
  *file = std::make_unique<MemoryFile>(node, true, path, mayGiveAway);
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::Delete(const std::string& path) {
  const std::string name = Here(path);
  if (const auto it = files_.find(name); it != files_.end() && it->second->device) {
    return NotARegularFile("cannot delete", path);
  }
  if (files_.count(name) != 0) {
    // As on Unix, removing a name is the directory's affair: the file's own mode is not asked.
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
  // A rename changes two directories, so both must be writable.
  if (writable.ok()) writable = CheckWritableParent(source);
  if (!writable.ok()) return writable;
  if (source == target) return IoStatus::Ok();
  // Takes its own reference before the erase drops the map's. The node moves whole, so the file
  // keeps its inode and change time under the new name.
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
    // Takes direct children only: for "a", "a/b" is listed and "a/b/c" is not. The two tops are
    // left out because DirectoryOf returns them unchanged, and each would appear inside itself.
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
  // Knows files only; a directory gives error 2.
  if (it == files_.end()) {
    return IoStatus::Error(dos_error::kFileNotFound, "no such file: " + path);
  }
  *mode = it->second->mode;
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::SyncFileSystems(const std::vector<std::string>& paths) {
  // Nothing needs flushing in memory, but a missing path still fails, as an empty one stands for
  // the current directory.
  for (const std::string& path : paths) {
    if (Stat(path.empty() ? "." : path) == EntryKind::kMissing) {
      return IoStatus::Error(dos_error::kPathNotFound, "no such file or directory: " + path);
    }
  }
  return IoStatus::Ok();
}

IoStatus MemoryFileSystem::SyncDirectory(const std::string& dir) {
  if (directories_.count(Here(dir)) == 0) {
    return IoStatus::Error(dos_error::kPathNotFound, "no such directory: " + dir);
  }
  return IoStatus::Ok();
}

}  // namespace brackwen
