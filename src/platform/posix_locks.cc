// Locks on files and directories, the owners of the directories that
// hold a file, and where a link leads.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/lock_holders.h"
#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace brackwen {
namespace {

using posix::Describe;
using posix::DosErrorForWrite;
using posix::kMostLinks;
using posix::LinkTarget;
using posix::Opened;
using posix::OpenRegular;

IoStatus LockError(const std::string& path, int error) {
  return IoStatus::Error(dos_error::kAccessDenied, Describe("cannot lock", path, error));
}

// The first bytes of a lock file, which its holder wrote.
std::string ReadNote(int fd) {
  char buffer[256];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

class PosixLock : public HeldLock {
 public:
  PosixLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLock() override { ::close(fd_); }  // closing lets the lock go

  IoStatus WriteNote(std::string_view text) override {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t w = ::pwrite(fd_, text.data() + done, text.size() - done,
                                 static_cast<off_t>(done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        return IoStatus::Error(DosErrorForWrite(errno), Describe("cannot write", path_, errno));
      }
      done += static_cast<std::size_t>(w);
    }
    return IoStatus::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

// Tries the lock on an open descriptor, which it keeps or closes.
IoStatus LockDescriptor(int fd, const std::string& path, LockKind kind,
                        LockAttempt* result) {
  LockAttempt attempt;
  const int operation = kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH;
  int locked;
  do {
    locked = ::flock(fd, operation | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    attempt.held = std::make_unique<PosixLock>(fd, path);
    *result = std::move(attempt);
    return IoStatus::Ok();
  }
  const int error = errno;
  if (error != EWOULDBLOCK) {
    ::close(fd);
    return LockError(path, error);
  }
  attempt.busy = true;
  attempt.holders = LockHoldersOf(fd);  // before the look below adds this one
  // Only a night's exclusive lock keeps a shared one out.
  attempt.heldExclusively = true;
  if (kind == LockKind::kExclusive && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    attempt.heldExclusively = false;
  }
  attempt.note = ReadNote(fd);
  ::close(fd);
  *result = std::move(attempt);
  return IoStatus::Ok();
}

// The directories that hold `real`, innermost first, up to "/".
IoStatus AddChain(const std::string& real, std::vector<DirectoryOwner>* chain,
                  std::set<std::string>* seen) {
  std::string dir = real;
  while (true) {
    if (seen->insert(dir).second) {
      struct stat info {};
      if (::lstat(dir.c_str(), &info) != 0) {
        const int error = errno;
        return IoStatus::Error(dos_error::kPathNotFound, Describe("cannot query", dir, error));
      }
      chain->push_back(DirectoryOwner{dir, static_cast<std::uint32_t>(info.st_uid),
                                      static_cast<std::uint32_t>(info.st_gid),
                                      static_cast<std::uint32_t>(info.st_mode & 07777)});
    }
    if (dir == "/") return IoStatus::Ok();
    dir = DirectoryOf(dir);
  }
}

bool RealPath(const std::string& path, std::string* real) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  *real = resolved;
  std::free(resolved);
  return true;
}

// A night's lock file is its user's alone, so no one else can open it to
// hold the lock: another owner or a second name refuses; a mode wider than
// 0600, left by an older version, is narrowed.
IoStatus CheckOwnLockFile(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LockError(path, errno);
  if (info.st_uid != ::geteuid()) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot lock " + path + ": it belongs to uid " +
                               std::to_string(info.st_uid) + ", not to this night's uid " +
                               std::to_string(::geteuid()) + "; remove it");
  }
  if (info.st_nlink != 1) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot lock " + path + ": it has " +
                               std::to_string(info.st_nlink) + " names (hard links); remove it");
  }
  if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return LockError(path, errno);
  return IoStatus::Ok();
}

// A link on the way is only as safe as the directory that holds it, and
// as the links on its own way. `depth` counts the links followed to here.
IoStatus AddLinksOnTheWay(const std::string& name, int depth,
                          std::vector<DirectoryOwner>* chain, std::set<std::string>* seen) {
  if (name.empty()) return IoStatus::Ok();
  if (depth > kMostLinks) {
    return IoStatus::Error(dos_error::kAccessDenied, "cannot follow " + name + ": too many links");
  }
  IoStatus status = IoStatus::Ok();
  std::string prefix = name.front() == '/' ? "" : ".";
  std::size_t at = 0;
  while (status.ok() && at < name.size()) {
    const std::size_t next = name.find('/', at);
    const std::string part = name.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? name.size() : next + 1;
    if (part.empty()) continue;
    const std::string holder = prefix.empty() ? "/" : prefix;
    prefix += "/" + part;
    struct stat info {};
    std::string realHolder;
    if (::lstat(prefix.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) ||
        !RealPath(holder, &realHolder)) {
      continue;
    }
    status = AddChain(realHolder, chain, seen);
    // In a sticky directory the link's owner may make it lead elsewhere
    // at any moment: it is listed with its owner (no mode of its own).
    struct stat held {};
    if (status.ok() && ::stat(realHolder.c_str(), &held) == 0 && (held.st_mode & S_ISVTX) != 0) {
      const std::string link = realHolder + (realHolder == "/" ? "" : "/") + part;
      chain->push_back(DirectoryOwner{link, static_cast<std::uint32_t>(info.st_uid),
                                      static_cast<std::uint32_t>(info.st_gid), 0});
    }
    std::string target;
    if (status.ok() && LinkTarget(prefix, &target)) {
      status = AddLinksOnTheWay(target, depth + 1, chain, seen);
    }
  }
  return status;
}

}  // namespace

IoStatus PosixFileSystem::LockFile(const std::string& path, LockKind kind,
                                   LockAttempt* attempt) {
  const int flags = kind == LockKind::kExclusive ? O_RDWR : O_RDONLY;
  for (int round = 0; round < kMostLinks; ++round) {
    const Opened opened = OpenRegular(path, flags, false, "cannot lock");
    if (opened.fd >= 0 && kind == LockKind::kExclusive) {
      const IoStatus own = CheckOwnLockFile(opened.fd, path);
      if (!own.ok()) {
        ::close(opened.fd);
        return own;
      }
    }
    if (opened.fd >= 0) return LockDescriptor(opened.fd, path, kind, attempt);
    if (opened.error != ENOENT) return opened.status;
    if (kind == LockKind::kShared) {  // no night has run here
      *attempt = LockAttempt{};
      return IoStatus::Ok();
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return LockDescriptor(fd, path, kind, attempt);
    if (errno != EEXIST) {
      const int error = errno;
      return IoStatus::Error(DosErrorForOpen(error, path), Describe("cannot create", path, error));
    }
  }
  return LockError(path, EAGAIN);
}

IoStatus PosixFileSystem::DirectoryChain(const std::string& dir,
                                         std::vector<DirectoryOwner>* result) {
  const std::string name = dir.empty() ? "." : dir;
  std::string real;
  if (!RealPath(name, &real)) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, name + "/"),
                           Describe("cannot find directory", name, error));
  }
  std::vector<DirectoryOwner> chain;
  std::set<std::string> seen;
  IoStatus status = AddChain(real, &chain, &seen);
  if (status.ok()) status = AddLinksOnTheWay(name, 0, &chain, &seen);
  if (status.ok()) *result = std::move(chain);
  return status;
}

IoStatus PosixFileSystem::ResolveLink(const std::string& path, std::string* target) {
  std::string name = path;
  for (int step = 0; step <= kMostLinks; ++step) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = name;
      return IoStatus::Ok();
    }
    if (!LinkTarget(name, &name)) break;
  }
  return IoStatus::Error(dos_error::kAccessDenied,
                         "cannot follow " + path + ": too many links");
}

}  // namespace brackwen
