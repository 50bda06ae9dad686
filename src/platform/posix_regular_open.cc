// Opening only regular files. A device's open can act (a tape rewinds, a
// modem dials), and a FIFO's blocks, so what a path names is decided on a descriptor that cannot act:
// O_PATH opens no file, and only a regular file is then reopened, through
// /proc/self/fd, which reaches the very inode looked at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace brackwen::posix {
namespace {

const char* KindName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

Opened Refused(const char* what, const std::string& path, const char* why) {
  Opened opened;
  opened.error = EACCES;
  opened.status = IoStatus::Error(dos_error::kAccessDenied,
                                  std::string(what) + " " + path + ": " + why);
  return opened;
}

Opened Failed(const char* what, const std::string& path, int error) {
  Opened opened;
  opened.error = error;
  opened.status = IoStatus::Error(DosErrorForOpen(error, path),
                                  Describe(what, path, error));
  return opened;
}

// Without /proc the name is opened once more, without blocking and with no
// controlling terminal, and kept only when it is still the inode looked at.
int ReopenByName(const std::string& path, int flags, bool followLinks,
                 struct stat& looked) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                          (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_dev != looked.st_dev ||
      info.st_ino != looked.st_ino || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  looked = info;
  return fd;
}

}  // namespace

Opened OpenRegular(const std::string& path, int flags, bool followLinks,
                   const char* what) {
  if (path.empty()) {
    Opened opened;
    opened.error = ENOENT;
    opened.status = IoStatus::Error(dos_error::kFileNotFound, "empty file name");
    return opened;
  }
  const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC |
                                             (followLinks ? 0 : O_NOFOLLOW));
  if (probe < 0) return Failed(what, path, errno);
  struct stat looked {};
  if (::fstat(probe, &looked) != 0) {
    const int error = errno;
    ::close(probe);
    return Failed(what, path, error);
  }
  if (!S_ISREG(looked.st_mode)) {
    ::close(probe);
    const std::string why = std::string("is ") + KindName(looked.st_mode) +
                            (S_ISDIR(looked.st_mode) ? "" : ", not a regular file; it was not opened");
    return Refused(what, path, why.c_str());
  }
  const bool truncate = (flags & O_TRUNC) != 0;
  const int openFlags = flags & ~O_TRUNC;
  const std::string self = "/proc/self/fd/" + std::to_string(probe);
  int fd = ::open(self.c_str(), openFlags | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = ReopenByName(path, openFlags, followLinks, looked);
  const int error = errno;
  ::close(probe);
  if (fd < 0) {
    if (error == EAGAIN) return Refused(what, path, "changed while it was opened");
    return Failed(what, path, error);
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int cutError = errno;
    ::close(fd);
    Opened opened;
    opened.error = cutError;
    opened.status = IoStatus::Error(DosErrorForWrite(cutError),
                                    Describe("cannot empty", path, cutError));
    return opened;
  }
  Opened opened;
  opened.fd = fd;
  if (!truncate) opened.looked = looked;
  return opened;
}

bool LinkTarget(const std::string& path, std::string* target) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return false;
  const std::string link(buffer, static_cast<std::size_t>(length));
  const std::string dir = DirectoryOf(path);
  *target = link.front() == '/' || dir.empty() ? link : dir + "/" + link;
  return true;
}


// Empties a regular file, or makes one exclusively, so that a device or
// FIFO put there meanwhile is never opened. A link that leads to no file
// gets its file made where it leads.
IoStatus CreateRegular(const std::string& path, const char* what, int* fd) {
  std::string name = path;
  for (int step = 0; step <= kMostLinks; ++step) {
    const Opened opened = OpenRegular(name, O_RDWR | O_TRUNC, true, what);
    if (opened.fd >= 0) {
      *fd = opened.fd;
      return IoStatus::Ok();
    }
    if (opened.error != ENOENT) return opened.status;
    *fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (*fd >= 0) return IoStatus::Ok();
    const int error = errno;
    if (error != EEXIST) {
      return IoStatus::Error(DosErrorForOpen(error, name), Describe(what, path, error));
    }
    // Either it appeared meanwhile (the next round opens it) or it is a
    // link that leads nowhere.
    std::string target;
    if (LinkTarget(name, &target)) name = target;
  }
  return IoStatus::Error(dos_error::kAccessDenied,
                         std::string(what) + " " + path + ": too many links, or it keeps changing");
}

}  // namespace brackwen::posix
