#pragma once

// The platform's test doubles: a process and a clock that do as told, and
// the memory file system with what only a test does to it. Header-only and
// free of GoogleTest, so that the fuzz targets can use them too.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/memory_platform.h"
#include "platform/process.h"

namespace brackwen {

// An ordinary user unless told otherwise, with a wall clock that moves only
// when set (or paused on).
class MemoryProcess : public Process {
 public:
  std::uint32_t RealUser() const override { return realUser; }
  std::uint32_t EffectiveUser() const override { return effectiveUser; }
  std::uint32_t EffectiveGroup() const override { return effectiveGroup; }
  IoStatus BecomeUser(std::uint32_t user, std::uint32_t group,
                      const std::vector<std::uint32_t>& groups) override {
    if (whenBecoming) whenBecoming();
    if (becomeFails) return *becomeFails;
    became.emplace_back(user, group);
    becameGroups = groups;
    realUser = user;
    effectiveUser = user;
    effectiveGroup = group;
    return IoStatus::Ok();
  }
  std::string UserName(std::uint32_t user) override {
    const auto it = accounts.find(user);
    return it == accounts.end() ? "" : it->second.name;
  }
  std::optional<Account> FindAccount(std::uint32_t user) override {
    const auto it = accounts.find(user);
    if (it == accounts.end()) return std::nullopt;
    return it->second;
  }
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

// The memory file system set up as a test needs it. Set-up paths count
// from the root.
class TestFileSystem : public MemoryFileSystem {
 public:
  using MemoryFileSystem::group;
  using MemoryFileSystem::mayGiveAway;
  using MemoryFileSystem::user;

  // The inode number a copy of a disk keeps; later files get higher ones.
  void SetInode(const std::string& path, std::uint64_t inode) {
    const auto it = files_.find(Normalize(path));
    if (it == files_.end()) return;
    it->second->inode = inode;
    lastInode_ = std::max(lastInode_, inode);
  }

  // Mode bits without 0200 make the file read-only: opening it for writing
  // or creating over it then fails with 5. On a directory they forbid
  // creating, renaming and deleting files in it.
  void SetMode(const std::string& path, std::uint32_t mode) {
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

  // A device, FIFO or socket at `path`. It exists, but opening, creating
  // over or deleting it fails with 5.
  void MakeDevice(const std::string& path) {
    WriteFile(path, "");
    files_[Normalize(path)]->device = true;
  }

  // A second name for an existing file, as a hard link.
  void HardLink(const std::string& existing, const std::string& path) {
    const auto it = files_.find(Normalize(existing));
    if (it == files_.end()) return;
    auto node = it->second;
    const std::string name = Normalize(path);
    Unlink(name);
    MakeDirectory(DirectoryOf(name));
    ++node->links;
    files_[name] = std::move(node);
  }

  void SetDirectoryOwner(const std::string& path, const DirectoryOwner& owner) {
    MakeDirectory(path);
    owners_[Normalize(path)] = owner;
  }

  // What the file's descriptor would say; nothing when there is none.
  std::optional<FileInfo> InfoOf(const std::string& path) const {
    const auto it = files_.find(Normalize(path));
    if (it == files_.end()) return std::nullopt;
    const Node& node = *it->second;
    return FileInfo{EntryKind::kFile, node.owner, node.group, node.mode & 07777,
                    node.links, node.contents.size()};
  }

  // Whether a lock on `path` is held, and how.
  bool LockedExclusively(const std::string& path) const {
    const auto it = locks_.find(Normalize(path));
    return it != locks_.end() && it->second->exclusive > 0;
  }
  bool LockedShared(const std::string& path) const {
    const auto it = locks_.find(Normalize(path));
    return it != locks_.end() && it->second->shared > 0;
  }
};

}  // namespace brackwen
