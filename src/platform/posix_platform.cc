#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <climits>
#include <limits>

#include "platform/signal_cleanup.h"

namespace brackwen {
namespace {

std::string Describe(const std::string& what, const std::string& path,
                     int error) {
  return what + " " + path + ": " + std::strerror(error);
}

bool DirectoryExists(const std::string& dir) {
  struct stat info {};
  const std::string name = dir.empty() ? "." : dir;
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint16_t DosErrorForWrite(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EBADF:
      return dos_error::kAccessDenied;
    default:  // ENOSPC, EFBIG, EDQUOT, EIO and the like
      return dos_error::kWriteFault;
  }
}

// Reads and writes at a position kept here, so a seek costs no system call;
// a night makes hundreds of small appends.
class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    std::size_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < n) {
      const ssize_t r = ReadAt(bytes + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return IoStatus::Error(dos_error::kReadFault,
                               Describe("cannot read", path_, errno));
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
      position_ += static_cast<std::uint64_t>(r);
    }
    *got = done;
    return IoStatus::Ok();
  }

  IoStatus Write(std::string_view data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t w = WriteAt(data.data() + done, data.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return IoStatus::Error(DosErrorForWrite(errno),
                               Describe("cannot write", path_, errno));
      }
      if (w == 0) {
        return IoStatus::Error(dos_error::kWriteFault,
                               "cannot write " + path_ + ": nothing written");
      }
      done += static_cast<std::size_t>(w);
      position_ += static_cast<std::uint64_t>(w);
    }
    return IoStatus::Ok();
  }

  IoStatus Seek(std::uint64_t offset) override {
    if (offset != position_) soughtAway_ = true;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return IoStatus::Error(dos_error::kReadFault,
                             Describe("cannot seek in", path_, EINVAL));
    }
    if (!seekable_ &&
        ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      return IoStatus::Error(dos_error::kReadFault,
                             Describe("cannot seek in", path_, errno));
    }
    position_ = offset;
    return IoStatus::Ok();
  }

  IoStatus Size(std::uint64_t* size) override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      return IoStatus::Error(dos_error::kReadFault,
                             Describe("cannot measure", path_, errno));
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return IoStatus::Ok();
  }

  IoStatus Truncate(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      return IoStatus::Error(DosErrorForWrite(errno),
                             Describe("cannot cut", path_, errno));
    }
    return IoStatus::Ok();
  }

  IoStatus Sync() override {
    if (::fsync(fd_) != 0) {
      return IoStatus::Error(dos_error::kWriteFault,
                             Describe("cannot flush", path_, errno));
    }
    return IoStatus::Ok();
  }

  // --- Shared files ---------------------------------------------------------
  IoStatus Info(FileInfo* info) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      return IoStatus::Error(dos_error::kReadFault,
                             Describe("cannot query", path_, errno));
    }
    info->kind = S_ISREG(st.st_mode)   ? EntryKind::kFile
                 : S_ISDIR(st.st_mode) ? EntryKind::kDirectory
                                       : EntryKind::kOther;
    info->owner = static_cast<std::uint32_t>(st.st_uid);
    info->group = static_cast<std::uint32_t>(st.st_gid);
    info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info->links = static_cast<std::uint64_t>(st.st_nlink);
    info->size = static_cast<std::uint64_t>(st.st_size);
    return IoStatus::Ok();
  }

  IoStatus Append(std::string_view data, std::uint64_t* start,
                  std::size_t* written) override {
    *start = 0;
    *written = 0;
    if (!appending_) {
      // From here on every write of this descriptor goes to the real end.
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_APPEND) != 0) {
        return IoStatus::Error(dos_error::kAccessDenied,
                               Describe("cannot append to", path_, errno));
      }
      appending_ = true;
    }
    ssize_t w = 0;
    do {
      w = ::write(fd_, data.data(), data.size());
    } while (w < 0 && errno == EINTR);
    if (w < 0) {
      const int error = errno;
      struct stat st {};
      if (::fstat(fd_, &st) == 0) *start = static_cast<std::uint64_t>(st.st_size);
      return IoStatus::Error(DosErrorForWrite(error),
                             Describe("cannot write", path_, error));
    }
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    *written = static_cast<std::size_t>(w);
    *start = end >= w ? static_cast<std::uint64_t>(end - w) : 0;
    position_ = static_cast<std::uint64_t>(end);
    if (*written < data.size()) {
      return IoStatus::Error(
          dos_error::kWriteFault,
          "cannot write " + path_ + ": " + std::to_string(*written) + " of " +
              std::to_string(data.size()) + " bytes reached the disk");
    }
    return IoStatus::Ok();
  }

  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    const uid_t user = owner == kKeepId ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner);
    const gid_t team = group == kKeepId ? static_cast<gid_t>(-1) : static_cast<gid_t>(group);
    if (::fchown(fd_, user, team) != 0) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             Describe("cannot set the owner of", path_, errno));
    }
    return IoStatus::Ok();
  }

  IoStatus SetMode(std::uint32_t mode) override {
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             Describe("cannot set the mode of", path_, errno));
    }
    return IoStatus::Ok();
  }
  // --- end of shared files --------------------------------------------------

  IoStatus Close() override {
    const int fd = fd_;
    fd_ = -1;
    // A failing close can report a write the disk did not take.
    if (::close(fd) != 0 && errno != EINTR) {
      return IoStatus::Error(dos_error::kWriteFault,
                             Describe("cannot close", path_, errno));
    }
    return IoStatus::Ok();
  }

 private:
  // A pipe has no positions: read or written straight through it still
  // works, as long as nobody has sought elsewhere in it.
  bool StreamInstead() {
    if (errno != ESPIPE || soughtAway_) return false;
    seekable_ = false;
    return true;
  }

  ssize_t ReadAt(char* bytes, std::size_t n) {
    if (seekable_) {
      const ssize_t r = ::pread(fd_, bytes, n, static_cast<off_t>(position_));
      if (r >= 0 || !StreamInstead()) return r;
    }
    return ::read(fd_, bytes, n);
  }

  ssize_t WriteAt(const char* bytes, std::size_t n) {
    if (seekable_) {
      const ssize_t w = ::pwrite(fd_, bytes, n, static_cast<off_t>(position_));
      if (w >= 0 || !StreamInstead()) return w;
    }
    return ::write(fd_, bytes, n);
  }

  int fd_;
  std::string path_;
  std::uint64_t position_ = 0;
  bool soughtAway_ = false;  // a seek went anywhere but the position
  bool seekable_ = true;
  bool appending_ = false;  // O_APPEND set by the first Append
};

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
  *file = std::make_unique<PosixFile>(fd, path);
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

IoStatus PosixFileSystem::Open(const std::string& path, OpenMode mode,
                               std::unique_ptr<File>* file) {
  const int flags = mode == OpenMode::kRead ? O_RDONLY : O_RDWR;
  return OpenDescriptor(path, flags, 0, "cannot open", file);
}

IoStatus PosixFileSystem::Create(const std::string& path,
                                 std::unique_ptr<File>* file) {
  return OpenDescriptor(path, O_RDWR | O_CREAT | O_TRUNC, 0666,
                        "cannot create", file);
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
  // descriptor, so it is the file just made that gets them.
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

namespace {
// A dumb terminal takes no escape sequences: it gets the plain lines.
bool IsCapableTerminal() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}
}  // namespace

// NO_COLOR, set to anything, asks for no colour.
StdConsole::StdConsole()
    : terminal_(IsCapableTerminal()),
      colour_(terminal_ && std::getenv("NO_COLOR") == nullptr) {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

void StdConsole::ResetOnStop(std::string_view bytes) {
  signal_cleanup::SetTerminalReset(bytes);
}

namespace {
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a closed console loses the text, not the night
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}
}  // namespace

void StdConsole::Write(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void StdConsole::WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

CalendarDate SystemClock::Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::uint32_t SystemClock::SeedEntropy() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_sec) * 1000000007ULL ^
                        static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(::getpid()) << 20);
  // A final avalanche so that runs a second apart differ in every bit.
  mixed ^= mixed >> 33;
  mixed *= 0xff51afd7ed558ccdULL;
  mixed ^= mixed >> 33;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

}  // namespace brackwen
