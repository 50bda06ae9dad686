// The file system's calls on names: what a name is, opening, creating,
// deleting, renaming, listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix_internal.h"
#include "platform/posix_platform.h"
#include "platform/signal_cleanup.h"

namespace brackwen {
namespace {

using posix::CreateRegular;
using posix::Describe;
using posix::Opened;
using posix::OpenRegular;

bool DirectoryExists(const std::string& dir) {
  struct stat info {};
  const std::string name = dir.empty() ? "." : dir;
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a file made with `mode` may not get exactly those bits: the
// umask takes some away, or a special bit may be dropped. The umask is
// read once; the program never changes it.
bool NarrowedAtCreation(std::uint32_t mode) {
  static const mode_t mask = [] {
    const mode_t old = ::umask(0);
    ::umask(old);
    return old;
  }();
  return (mode & 07000) != 0 || (static_cast<mode_t>(mode) & mask) != 0;
}

IoStatus OpenDescriptor(const std::string& path, int flags, mode_t mode,
                        const char* what, std::unique_ptr<File>* file) {
  if (path.empty()) {
    return IoStatus::Error(dos_error::kFileNotFound, "empty file name");
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, path),
                           Describe(what, path, error));
  }
  // A directory opens only for reading; opening it for writing fails above.
  struct stat info {};
  if ((flags & O_ACCMODE) == O_RDONLY && ::fstat(fd, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    ::close(fd);
    return IoStatus::Error(dos_error::kAccessDenied,
                           std::string(what) + " " + path + ": is a directory");
  }
  *file = posix::NewFile(fd, path, nullptr, (flags & O_EXCL) != 0);
  return IoStatus::Ok();
}

}  // namespace

std::uint16_t DosErrorForOpen(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return DirectoryExists(DirectoryOf(path)) ? dos_error::kFileNotFound
                                                : dos_error::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos_error::kPathNotFound;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return dos_error::kWriteFault;
    default:  // EACCES, EPERM, EISDIR, EROFS, EEXIST, ...
      return dos_error::kAccessDenied;
  }
}

EntryKind PosixFileSystem::Stat(const std::string& path) {
  if (path.empty()) return EntryKind::kMissing;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return EntryKind::kMissing;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

IoStatus PosixFileSystem::Identify(const std::string& path, FileIdentity* identity) {
  const std::string name = path.empty() ? "." : path;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, name), Describe("cannot look at", name, error));
  }
  *identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                           static_cast<std::uint64_t>(info.st_ino)};
  return IoStatus::Ok();
}

IoStatus PosixFileSystem::Open(const std::string& path, OpenMode mode,
                               std::unique_ptr<File>* file) {
  const int flags = mode == OpenMode::kRead ? O_RDONLY : O_RDWR;
  const Opened opened = OpenRegular(path, flags, true, "cannot open");
  if (opened.fd < 0) return opened.status;
  *file = posix::NewFile(opened.fd, path, &opened.looked);
  return IoStatus::Ok();
}

IoStatus PosixFileSystem::Create(const std::string& path,
                                 std::unique_ptr<File>* file) {
  int fd = -1;
  IoStatus status = CreateRegular(path, "cannot create", &fd);
  if (status.ok()) *file = posix::NewFile(fd, path);
  return status;
}

IoStatus PosixFileSystem::CreateNew(const std::string& path,
                                    std::uint32_t mode,
                                    std::unique_ptr<File>* file) {
  std::unique_ptr<File> created;
  IoStatus status = OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL,
                                   static_cast<mode_t>(mode & 07777),
                                   "cannot create", &created);
  if (!status.ok()) return status;
  // The umask must not narrow the bits the caller asked for; set on the
  // descriptor, so it is the file just made that gets them. When it
  // narrows nothing, the file has them already.
  if (!NarrowedAtCreation(mode)) {
    *file = std::move(created);
    return IoStatus::Ok();
  }
  status = created->SetMode(mode);
  if (!status.ok()) {
    created.reset();
    ::unlink(path.c_str());
    return status;
  }
  *file = std::move(created);
  return IoStatus::Ok();
}

IoStatus PosixFileSystem::CreateTemporary(const std::string& path,
                                          std::uint32_t mode,
                                          std::unique_ptr<File>* file) {
  IoStatus status = CreateNew(path, mode, file);
  if (status.ok()) signal_cleanup::Remove(path);
  return status;
}

IoStatus PosixFileSystem::Delete(const std::string& path) {
  if (Stat(path) == EntryKind::kDirectory) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot delete " + path + ": is a directory");
  }
  // A device, FIFO or socket (or a link to one) is not the night's to
  // remove.
  if (Stat(path) == EntryKind::kOther) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot delete " + path + ": not a regular file");
  }
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, path),
                           Describe("cannot delete", path, error));
  }
  signal_cleanup::Forget(path);
  return IoStatus::Ok();
}

IoStatus PosixFileSystem::Rename(const std::string& from,
                                 const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, to),
                           Describe("cannot rename " + from + " to", to, error));
  }
  signal_cleanup::Forget(from);
  return IoStatus::Ok();
}

IoStatus PosixFileSystem::ListDirectory(const std::string& dir,
                                        std::vector<std::string>* names) {
  const std::string name = dir.empty() ? "." : dir;
  DIR* handle = ::opendir(name.c_str());
  if (handle == nullptr) {
    const int error = errno;
    return IoStatus::Error(error == EACCES ? dos_error::kAccessDenied
                                           : dos_error::kPathNotFound,
                           Describe("cannot list", name, error));
  }
  names->clear();
  while (const dirent* entry = ::readdir(handle)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names->push_back(entryName);
  }
  ::closedir(handle);
  std::sort(names->begin(), names->end());
  return IoStatus::Ok();
}

IoStatus PosixFileSystem::GetMode(const std::string& path,
                                  std::uint32_t* mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, path),
                           Describe("cannot query", path, error));
  }
  *mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  return IoStatus::Ok();
}

// One syncfs a device: a second path on the same file system adds nothing.
namespace {
// An open path of a file system yet to flush, and its device.
struct FlushTarget {
  std::string name;
  int fd;
  dev_t device;
};

// One open descriptor per device among `paths`; the others are closed.
// On a failure the paths before it stay gathered.
IoStatus OneTargetPerDevice(const std::vector<std::string>& paths,
                            std::vector<FlushTarget>* targets) {
  for (const std::string& path : paths) {
    const std::string name = path.empty() ? "." : path;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      const int error = errno;
      return IoStatus::Error(DosErrorForOpen(error, name), Describe("cannot open", name, error));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      return IoStatus::Error(dos_error::kWriteFault,
                             Describe("cannot flush the file system of", name, error));
    }
    const bool seen = std::any_of(targets->begin(), targets->end(),
                                  [&](const FlushTarget& t) { return t.device == info.st_dev; });
    if (seen) {
      ::close(fd);
    } else {
      targets->push_back(FlushTarget{name, fd, info.st_dev});
    }
  }
  return IoStatus::Ok();
}
}  // namespace

// Every device is looked at before the first flush, so that what follows
// the last flush (the night's first game write, after the first) waits on
// nothing but the closes. A path that cannot be looked at still leaves
// the devices before it flushed; the first failure in the paths' order is
// the one reported, as when each path was flushed in turn.
IoStatus PosixFileSystem::SyncFileSystems(const std::vector<std::string>& paths) {
  std::vector<FlushTarget> targets;
  const IoStatus looked = OneTargetPerDevice(paths, &targets);
  IoStatus status = IoStatus::Ok();
  for (const FlushTarget& target : targets) {
    if (status.ok() && ::syncfs(target.fd) != 0) {
      const int error = errno;
      status = IoStatus::Error(dos_error::kWriteFault,
                               Describe("cannot flush the file system of", target.name, error));
    }
  }
  for (const FlushTarget& target : targets) ::close(target.fd);
  return status.ok() ? looked : status;
}

IoStatus PosixFileSystem::SyncDirectory(const std::string& dir) {
  const std::string name = dir.empty() ? "." : dir;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, name),
                           Describe("cannot open directory", name, error));
  }
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the rename stands anyway.
  if (result != 0 && error != EINVAL && error != EROFS) {
    return IoStatus::Error(dos_error::kWriteFault,
                           Describe("cannot flush directory", name, error));
  }
  return IoStatus::Ok();
}

IoStatus PosixFileSystem::ChangeDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, dir),
                           Describe("cannot change to directory", dir, error));
  }
  return IoStatus::Ok();
}

std::string PosixFileSystem::FullPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string here(PATH_MAX, '\0');
  if (::getcwd(here.data(), here.size()) == nullptr) return path;
  here.resize(std::strlen(here.c_str()));
  if (path.empty() || path == ".") return here;
  return here + (here.back() == '/' ? "" : "/") + path;
}

// Asked for the effective identity, the one the night writes under.
bool PosixFileSystem::CanWrite(const std::string& path) {
  const std::string name = path.empty() ? "." : path;
  const int wanted = Stat(name) == EntryKind::kDirectory ? W_OK | X_OK : W_OK;
  return ::faccessat(AT_FDCWD, name.c_str(), wanted, AT_EACCESS) == 0;
}

}  // namespace brackwen
