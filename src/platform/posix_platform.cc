/*
 * Gives the rest of the program its POSIX file system, locks, console and clock, turning each
 * failed system call into a DOS error code with a readable text. Open, Create and LockFile go
 * through OpenRegular, which looks at an inode without opening it and then reopens it if it is a
 * regular file; CreateNew makes its file exclusively instead. The resulting descriptor passes to a
 * PosixFile or PosixLock, which owns it and closes it. Temporary files are registered with
 * signal_cleanup once they exist, and deleting or renaming them withdraws the name. Since later
 * calls can overwrite errno, it is copied before any cleanup or further lookup.
 */
#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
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
#include <cstdlib>
#include <set>

#include "platform/lock_holders.h"
#include "platform/signal_cleanup.h"

namespace brackwen {
namespace {

// Takes the errno as an argument because the global one may have changed by the time the text is
// built. Describe("cannot open", "a.txt", ENOENT) gives "cannot open a.txt: " followed by the
// system's text for a missing file.
std::string Describe(const std::string& what, const std::string& path,
                     int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// Follows links, so a link to a directory counts as one. An empty name stands for the current
// directory, and a failed stat, even for want of permission, reads as no directory.
bool DirectoryExists(const std::string& dir) {
  struct stat info {};
  const std::string name = dir.empty() ? "." : dir;
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sorts failures of writing, cutting and emptying into two codes: refusals of permission or of the
// descriptor are access denied, and whatever else goes wrong is a write fault.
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
  // Takes over `fd`, so the caller must not close it afterwards. The path is kept for error texts;
  // the file calls here work on the descriptor and go on reaching the same file after a rename.
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    // Close leaves -1 here, which keeps this from closing a number the system may have given to
    // another file since. A failure at this point is lost, so a caller who needs to know calls
    // Close first.
    if (fd_ >= 0) ::close(fd_);
  }

  // Goes on until `n` bytes are in or the file ends; running short is no error. Asking for 100
  // bytes with 60 left gives Ok and *got = 60. On a failure *got still counts the bytes delivered
  // before it, and position_ stands just after them.
  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    std::size_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < n) {
      const ssize_t r = ReadAt(bytes + done, n - done);
      if (r < 0) {
        // The signal came before any byte moved, so the same request can be repeated unchanged.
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

  // Succeeds only when all of `data` is written; short writes are continued from where they
  // stopped. After a failure position_ has moved past the bytes that did go out, though the caller
  // is not told how many. Empty data makes no system call.
  IoStatus Write(std::string_view data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t w = WriteAt(data.data() + done, data.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return IoStatus::Error(DosErrorForWrite(errno),
                               Describe("cannot write", path_, errno));
      }
      // A zero result sets no errno to report, and repeating it could loop for ever, so it ends
      // the write with a text of its own.
      if (w == 0) {
        return IoStatus::Error(dos_error::kWriteFault,
                               "cannot write " + path_ + ": nothing written");
      }
      done += static_cast<std::size_t>(w);
      position_ += static_cast<std::uint64_t>(w);
    }
    return IoStatus::Ok();
  }

  // Sets position_ without looking at the file, so a position past the end is accepted: a read
  // there gets nothing, and a positioned write leaves a gap that reads as zeros.
  IoStatus Seek(std::uint64_t offset) override {
    // The offset is cast to the signed off_t at each read and write; a larger value would turn
    // negative there.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return IoStatus::Error(dos_error::kReadFault,
                             Describe("cannot seek in", path_, EINVAL));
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

  // Leaves position_ alone. Cutting a 100-byte file to 40 with the position at 100 means the next
  // positioned write starts at 100 and bytes 40 to 99 read as zeros, so seek first to continue at
  // the cut. A size beyond the end lengthens the file with zeros.
  IoStatus Truncate(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      return IoStatus::Error(DosErrorForWrite(errno),
                             Describe("cannot cut", path_, errno));
    }
    return IoStatus::Ok();
  }

  // Flushes the file's contents, not its name: a newly made or renamed file also needs
  // SyncDirectory on its directory.
  IoStatus Sync() override {
    if (::fsync(fd_) != 0) {
      return IoStatus::Error(dos_error::kWriteFault,
                             Describe("cannot flush", path_, errno));
    }
    return IoStatus::Ok();
  }

  // --- Shared files ---------------------------------------------------------
  IoStatus Info(FileInfo* info) override {
    // Asked of the descriptor, so the answer is about the file held open even if its path now
    // leads to another.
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
    // Joins seconds and nanoseconds into one count: 2 s and 5 ns become 2000000005. The seconds
    // are widened first so the product is computed in 64 bits.
    info->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                     st.st_mtim.tv_nsec;
    return IoStatus::Ok();
  }

  // Sends the data in one write call and does not continue a short one, because another process
  // may have appended behind it by then. The caller gets the extent that did arrive in *start and
  // *written, and an error if it is less than asked.
  IoStatus Append(std::string_view data, std::uint64_t* start,
                  std::size_t* written) override {
    *start = 0;
    *written = 0;
    // Changes the descriptor for good. On Linux a pwrite on an O_APPEND descriptor also goes to
    // the end whatever its offset, so after the first Append a Seek still steers Read but no
    // longer Write.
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
      // The fstat below may overwrite errno. It supplies the current size as *start, so a caller
      // learns where the file ended although nothing was written.
      const int error = errno;
      struct stat st {};
      if (::fstat(fd_, &st) == 0) *start = static_cast<std::uint64_t>(st.st_size);
      return IoStatus::Error(DosErrorForWrite(error),
                             Describe("cannot write", path_, error));
    }
    // An appending write leaves the descriptor's offset just after its own bytes, so the start is
    // found by counting back: an offset of 120 after 20 bytes gives 100. The file's size would not
    // do, as it may already include another writer's bytes.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    *written = static_cast<std::size_t>(w);
    *start = end >= w ? static_cast<std::uint64_t>(end - w) : 0;
    position_ = static_cast<std::uint64_t>(end);
    // With 5 of 20 bytes written this reports a failure while *written stays 5, which lets the
    // caller deal with the piece at *start.
    if (*written < data.size()) {
      return IoStatus::Error(
          dos_error::kWriteFault,
          "cannot write " + path_ + ": " + std::to_string(*written) + " of " +
              std::to_string(data.size()) + " bytes reached the disk");
    }
    return IoStatus::Ok();
  }

  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    // fchown leaves an id alone when given -1, so kKeepId is translated to that; owner and group
    // can be changed separately.
    const uid_t user = owner == kKeepId ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner);
    const gid_t team = group == kKeepId ? static_cast<gid_t>(-1) : static_cast<gid_t>(group);
    if (::fchown(fd_, user, team) != 0) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             Describe("cannot set the owner of", path_, errno));
    }
    return IoStatus::Ok();
  }

  // fchmod is not subject to the umask, which CreateNew relies on. The mask 07777 admits the
  // permission bits and the setuid, setgid and sticky bits, and drops file type bits.
  IoStatus SetMode(std::uint32_t mode) override {
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             Describe("cannot set the mode of", path_, errno));
    }
    return IoStatus::Ok();
  }
  // --- end of shared files --------------------------------------------------

  IoStatus Close() override {
    // Cleared before the close so that the destructor will not close it again, even when this
    // reports a failure. EINTR counts as closed: on Linux the number is already free, and a second
    // close could hit another file. Other calls on this object are of no use afterwards.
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
  // Only regular files are ever opened, so every read and write can go to
  // the position kept here.
  ssize_t ReadAt(char* bytes, std::size_t n) {
    // pread leaves the kernel's own offset alone, and this does not move position_ either; Read
    // advances it by the count returned, so a failed call can be retried at the same place.
    return ::pread(fd_, bytes, n, static_cast<off_t>(position_));
  }

  ssize_t WriteAt(const char* bytes, std::size_t n) {
    return ::pwrite(fd_, bytes, n, static_cast<off_t>(position_));
  }

  int fd_;
  std::string path_;
  std::uint64_t position_ = 0;
  bool appending_ = false;  // O_APPEND set by the first Append
};

// Opens with the flags as given and wraps the descriptor; `mode` matters only when the flags
// create a file. On a failure *file is left as it was.
IoStatus OpenDescriptor(const std::string& path, int flags, mode_t mode,
                        const char* what, std::unique_ptr<File>* file) {
  if (path.empty()) {
    return IoStatus::Error(dos_error::kFileNotFound, "empty file name");
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    // DosErrorForOpen may call stat, which can change errno before the text is made.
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

// ---- Regular files only ----

// A descriptor opened by OpenRegular, or why there is none; `error` is the
// errno of a failed open (ENOENT tells a missing file).
struct Opened {
  // At -1 there is nothing to close, and `error` and `status` say why. Otherwise the receiver owns
  // the descriptor. CreateRegular and LockFile decide by `error`, since `status` folds several
  // errnos into one code.
  int fd = -1;
  int error = 0;
  IoStatus status;
};

// Declared here because Open and Create use these two before their definitions, which stand in a
// later unnamed namespace; within one source file that is the same namespace.
Opened OpenRegular(const std::string& path, int flags, bool followLinks,
                   const char* what);
IoStatus CreateRegular(const std::string& path, const char* what, int* fd);

}  // namespace

// ENOENT alone does not tell which part of the path is missing, so the directory is looked up: for
// "saves/a.dat" an existing "saves" gives kFileNotFound, a missing one kPathNotFound. That lookup
// may change errno.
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

// Follows links and folds failures into kMissing, so a link that leads nowhere or a path without
// permission looks the same as an absent name.
EntryKind PosixFileSystem::Stat(const std::string& path) {
  if (path.empty()) return EntryKind::kMissing;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return EntryKind::kMissing;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

// Never makes a file, and follows links to the regular file behind them. On a failure *file is
// untouched.
IoStatus PosixFileSystem::Open(const std::string& path, OpenMode mode,
                               std::unique_ptr<File>* file) {
  const int flags = mode == OpenMode::kRead ? O_RDONLY : O_RDWR;
  const Opened opened = OpenRegular(path, flags, true, "cannot open");
  if (opened.fd < 0) return opened.status;
  *file = std::make_unique<PosixFile>(opened.fd, path);
  return IoStatus::Ok();
}

// An existing file is emptied in place and keeps its inode, owner and permissions; a new one gets
// 0666 less the umask.
IoStatus PosixFileSystem::Create(const std::string& path,
                                 std::unique_ptr<File>* file) {
  int fd = -1;
  IoStatus status = CreateRegular(path, "cannot create", &fd);
  if (status.ok()) *file = std::make_unique<PosixFile>(fd, path);
  return status;
}

// O_EXCL makes this fail when the name exists at all, even as a link that leads nowhere, so no
// existing file is altered. With mode 0664 and umask 022 the open yields 0644 and SetMode then
// restores 0664. The caller receives the file only after both steps.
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
  // The half-made file is closed and removed, so that a second try does not fail merely because
  // the name is taken.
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
  // Registered only after a successful creation: had CreateNew failed because the name was taken,
  // registering it would name a file that belongs to someone else.
  if (status.ok()) signal_cleanup::Remove(path);
  return status;
}

// Stat follows links but unlink does not. A link to a regular file is therefore removed while its
// target stays, and a link to a directory is refused. A missing name passes both checks, and
// unlink supplies the error.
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
  // Done after the unlink has succeeded; if it fails, the file is still there and stays
  // registered.
  signal_cleanup::Forget(path);
  return IoStatus::Ok();
}

// An existing file at `to` is replaced in one step, so others see either the old file or the new
// one. Both names must lie on the same file system.
IoStatus PosixFileSystem::Rename(const std::string& from,
                                 const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, to),
                           Describe("cannot rename " + from + " to", to, error));
  }
  // The old name no longer stands for the temporary file, and a later file of that name must not
  // be taken for it.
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
  // Cleared only once the directory is open, so a failed open leaves the caller's list as it was.
  names->clear();
  while (const dirent* entry = ::readdir(handle)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names->push_back(entryName);
  }
  ::closedir(handle);
  // readdir promises no order. This sorts by byte values, not by language, so "B" comes before
  // "a".
  std::sort(names->begin(), names->end());
  return IoStatus::Ok();
}

// Follows links, so it gives the target's mode. The mask drops the file type: 0100644 becomes
// 0644.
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

// Makes the names in a directory durable, as after a create or rename; the contents of its files
// need their own Sync.
IoStatus PosixFileSystem::SyncDirectory(const std::string& dir) {
  const std::string name = dir.empty() ? "." : dir;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, name),
                           Describe("cannot open directory", name, error));
  }
  const int result = ::fsync(fd);
  // Copied before the close can change it; it means something only when `result` is not zero.
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the rename stands anyway.
  if (result != 0 && error != EINVAL && error != EROFS) {
    return IoStatus::Error(dos_error::kWriteFault,
                           Describe("cannot flush directory", name, error));
  }
  return IoStatus::Ok();
}

// Acts on the whole process: relative paths in later calls, and the result of FullPath, start from
// the new directory. An empty name is not read as "." here, and chdir refuses it.
IoStatus PosixFileSystem::ChangeDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) {
    const int error = errno;
    return IoStatus::Error(DosErrorForOpen(error, dir),
                           Describe("cannot change to directory", dir, error));
  }
  return IoStatus::Ok();
}

// Puts the working directory in front and does no more: links, ".." and a leading "./" stay. From
// "/home/u", "a.txt" gives "/home/u/a.txt"; from "/" it gives "/a.txt" without a doubled slash.
// When the working directory cannot be had, the path comes back as given.
std::string PosixFileSystem::FullPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string here(PATH_MAX, '\0');
  if (::getcwd(here.data(), here.size()) == nullptr) return path;
  // Cuts off the zero bytes that pad the buffer; left in, they would stand between the directory
  // and the name.
  here.resize(std::strlen(here.c_str()));
  if (path.empty() || path == ".") return here;
  return here + (here.back() == '/' ? "" : "/") + path;
}

// Asked for the effective identity, the one the night writes under.
bool PosixFileSystem::CanWrite(const std::string& path) {
  const std::string name = path.empty() ? "." : path;
  // Making or removing an entry in a directory takes search permission as well as write. A missing
  // path asks for W_OK, and faccessat then fails, so the answer is false.
  const int wanted = Stat(name) == EntryKind::kDirectory ? W_OK | X_OK : W_OK;
  return ::faccessat(AT_FDCWD, name.c_str(), wanted, AT_EACCESS) == 0;
}

namespace {
// A dumb terminal takes no escape sequences: it gets the plain lines.
bool IsCapableTerminal() {
  const char* term = std::getenv("TERM");
  // An unset TERM does not count against the terminal; output that goes to a file or pipe does.
  return ::isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}
}  // namespace

// NO_COLOR, set to anything, asks for no colour.
StdConsole::StdConsole()
    : terminal_(IsCapableTerminal()),
      colour_(terminal_ && std::getenv("NO_COLOR") == nullptr) {
  // Must come before nl_langinfo, which otherwise reports the character set of the "C" locale the
  // program starts in. Only LC_CTYPE is taken from the environment, so number formats stay as they
  // are.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

void StdConsole::ResetOnStop(std::string_view bytes) {
  signal_cleanup::SetTerminalReset(bytes);
}

namespace {
// A closed console loses the text, never the night: the reason comes
// back, and nothing more is written there.
std::string WriteAll(int fd, std::string_view text) {
  // Each pass drops what has been taken, so a short write goes on with the rest. An empty result
  // means that all of it was written; otherwise it is the reason it was not.
  while (!text.empty()) {
    const ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return std::strerror(errno);
    if (w == 0) return "nothing could be written";
    text.remove_prefix(static_cast<std::size_t>(w));
  }
  return "";
}
}  // namespace

void StdConsole::Write(std::string_view text) {
  // outputLost_ holds the first failure's reason and also works as the switch: once it is set,
  // later text is dropped without a system call.
  if (outputLost_.empty()) outputLost_ = WriteAll(STDOUT_FILENO, text);
}

void StdConsole::WriteLog(std::string_view line) {
  // A log line is passed on when standard error leads to a file or pipe, and dropped when it is a
  // terminal.
  if (::isatty(STDERR_FILENO) != 1) WriteError(line);
}

void StdConsole::WriteError(std::string_view text) {
  // Standard error has a flag of its own, so losing one stream does not silence the other; here
  // the reason is not kept.
  if (!errorLost_) errorLost_ = !WriteAll(STDERR_FILENO, text).empty();
}

CalendarDate SystemClock::Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: 5 March 2024 arrives as 124, 2, 5 and leaves as
  // 2024, 3, 5.
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string SystemClock::LocalTimeText(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&when, &local);
  // A four-digit year gives 25 characters, as in "2024-03-05 14:07:09 +0100", and the terminator
  // makes 26.
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

std::uint32_t SystemClock::SeedEntropy() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The process number is mixed in so that two processes that read the same clock value still get
  // different sums. The arithmetic is unsigned, so overflow simply wraps.
  std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_sec) * 1000000007ULL ^
                        static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(::getpid()) << 20);
  // A final avalanche so that runs a second apart differ in every bit.
  mixed ^= mixed >> 33;
  // Multiplying carries low bits upwards and the shifts around it carry high bits down; with an
  // odd factor no two inputs merge at this step.
  mixed *= 0xff51afd7ed558ccdULL;
  mixed ^= mixed >> 33;
  // Folds the upper half into the lower, so the 32 bits returned depend on all 64.
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

// ---- Regular files only ----
//
// A device's open can act (a tape rewinds, a modem dials), and a FIFO's
// blocks, so what a path names is decided on a descriptor that cannot act:
// O_PATH opens no file, and only a regular file is then reopened, through
// /proc/self/fd, which reaches the very inode looked at.

namespace {

// The wording fits after "is " in OpenRegular's message. A symbolic link turns up here only when
// the caller asked not to follow links.
const char* KindName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

// Reports EACCES, never ENOENT: CreateRegular and LockFile take ENOENT as leave to make the file,
// and must not do so where something else already stands.
Opened Refused(const char* what, const std::string& path, const char* why) {
  Opened opened;
  opened.error = EACCES;
  opened.status = IoStatus::Error(dos_error::kAccessDenied,
                                  std::string(what) + " " + path + ": " + why);
  return opened;
}

// Keeps the plain errno beside the DOS code, so callers can still tell a missing file from other
// failures.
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
                 const struct stat& looked) {
  // The name may by now lead to a device or FIFO, and without O_NONBLOCK the open could hang on
  // it. The flag is taken off again once the file has proved to be the right one.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                          (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat info {};
  // Device and inode number together identify a file; either one alone can match a different file.
  if (::fstat(fd, &info) != 0 || info.st_dev != looked.st_dev ||
      info.st_ino != looked.st_ino || !S_ISREG(info.st_mode)) {
    ::close(fd);
    // Set after the close, which could overwrite it. OpenRegular turns this value into "changed
    // while it was opened".
    errno = EAGAIN;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Opened OpenRegular(const std::string& path, int flags, bool followLinks,
                   const char* what) {
  if (path.empty()) {
    Opened opened;
    opened.error = ENOENT;
    opened.status = IoStatus::Error(dos_error::kFileNotFound, "empty file name");
    return opened;
  }
  // With O_NOFOLLOW as well as O_PATH, a link at the end of the path does not fail to open: the
  // descriptor stands for the link itself, and the check for a regular file below refuses it.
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
    // A FIFO yields "cannot open x: is a FIFO, not a regular file; it was not opened", a directory
    // just "cannot open x: is a directory".
    const std::string why = std::string("is ") + KindName(looked.st_mode) +
                            (S_ISDIR(looked.st_mode) ? "" : ", not a regular file; it was not opened");
    return Refused(what, path, why.c_str());
  }
  // Emptying is held back until the reopened file is known to be the one looked at. With O_TRUNC
  // in the flags, ReopenByName would empty whatever file the name leads to before comparing it.
  const bool truncate = (flags & O_TRUNC) != 0;
  const int openFlags = flags & ~O_TRUNC;
  const std::string self = "/proc/self/fd/" + std::to_string(probe);
  // The entry under /proc is itself a link, so O_NOFOLLOW must not be added here. This second open
  // is the one that checks read and write permission on the file; the probe needed none.
  int fd = ::open(self.c_str(), openFlags | O_CLOEXEC);
  // The open probe keeps the inode alive, so ENOENT here points to a missing /proc rather than to
  // a deleted file.
  if (fd < 0 && errno == ENOENT) fd = ReopenByName(path, openFlags, followLinks, looked);
  const int error = errno;
  ::close(probe);
  if (fd < 0) {
    if (error == EAGAIN) return Refused(what, path, "changed while it was opened");
    return Failed(what, path, error);
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    // The file did open, so the failure is sorted as one of writing; the descriptor is closed and
    // the caller gets none.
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
  return opened;
}

// Where a link that leads to no file would have the file made: its target,
// relative to the link's own directory. `path` itself when it is no link.
bool LinkTarget(const std::string& path, std::string* target) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  // readlink cuts a long target without saying so, so a result that fills the whole buffer may be
  // incomplete and is refused. A path that is no link also ends here, with *target untouched.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return false;
  const std::string link(buffer, static_cast<std::size_t>(length));
  // A link "saves/cur" that reads "../a.dat" gives "saves/../a.dat"; an absolute target stays as
  // it is. Both parts are copied out before *target is assigned, because ResolveLink passes the
  // same string as path and target.
  const std::string dir = DirectoryOf(path);
  *target = link.front() == '/' || dir.empty() ? link : dir + "/" + link;
  return true;
}

// Bounds the loops that follow links, so links in a circle end in an error. Counting from 0 up to
// and including 8 allows eight links and a last look at what they lead to.
constexpr int kMostLinks = 8;

// Empties a regular file, or makes one exclusively, so that a device or
// FIFO put there meanwhile is never opened. A link that leads to no file
// gets its file made where it leads.
IoStatus CreateRegular(const std::string& path, const char* what, int* fd) {
  // `name` moves along the links while `path` stays as the caller wrote it, for the error texts.
  std::string name = path;
  for (int step = 0; step <= kMostLinks; ++step) {
    const Opened opened = OpenRegular(name, O_RDWR | O_TRUNC, true, what);
    if (opened.fd >= 0) {
      *fd = opened.fd;
      return IoStatus::Ok();
    }
    // Only a missing file may be created; a refusal or any other failure ends the call here.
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
    // An exclusive create does not go through a link. If "a" leads to a missing "b", opening "a"
    // gives ENOENT, creating it gives EEXIST, and the next round makes "b". When it is no link,
    // the name stays and the next round opens what appeared.
    if (LinkTarget(name, &target)) name = target;
  }
  return IoStatus::Error(dos_error::kAccessDenied,
                         std::string(what) + " " + path + ": too many links, or it keeps changing");
}

IoStatus LockError(const std::string& path, int error) {
  return IoStatus::Error(dos_error::kAccessDenied, Describe("cannot lock", path, error));
}

// The first bytes of a lock file, which its holder wrote.
std::string ReadNote(int fd) {
  // Reads from offset 0, where WriteNote begins, and returns at most 256 bytes. A failed read and
  // a note not yet written both give an empty text.
  char buffer[256];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

class PosixLock : public HeldLock {
 public:
  // Owns the descriptor that carries the lock. flock ties the lock to that open file, so it lasts
  // as long as this object does.
  PosixLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLock() override { ::close(fd_); }  // closing lets the lock go

  // Starts at offset 0 on each call. It needs an exclusive lock: LockFile opens for a shared one
  // read-only, and the write would be refused with EBADF.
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
  // Ends in one of three ways: the lock is held, it is busy (still Ok, with `busy` set), or an
  // error comes back. `fd` is taken over in all three, so the caller must not close it.
  LockAttempt attempt;
  const int operation = kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH;
  int locked;
  do {
    // LOCK_NB makes a taken lock return at once with EWOULDBLOCK instead of waiting for its
    // holder.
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
  // A refused shared request already proves an exclusive holder. A refused exclusive one does not,
  // so a shared lock is tried: it succeeds only if the others are shared too. That lock goes again
  // when `fd` is closed below.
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
  // `real` must be absolute and free of links, as RealPath makes it, or the walk may not reach
  // "/". "/home/u/game" lists itself, then "/home/u", "/home" and "/". Directories already in
  // `seen` are not listed twice, so a second chain adds just what is new.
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
  // Given a null buffer, realpath allocates the result, and it is the caller's to free.
  std::free(resolved);
  return true;
}

// A night's lock file is its user's alone, so no one else can open it to
// hold the lock: another owner or a second name refuses; a mode wider than
// 0600, left by an older version, is narrowed.
IoStatus CheckOwnLockFile(int fd, const std::string& path) {
  struct stat info {};
  // All the checks are made on the descriptor that will carry the lock, so they hold for that file
  // even if the name is changed meanwhile.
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
  // Compares for equality, so any other mode, 0644 or 0400 alike, is set to 0600.
  if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return LockError(path, errno);
  return IoStatus::Ok();
}

}  // namespace

IoStatus PosixFileSystem::LockFile(const std::string& path, LockKind kind,
                                   LockAttempt* attempt) {
  // The exclusive holder writes a note into the file and so needs write access; a shared lock can
  // be taken on a file one may only read.
  const int flags = kind == LockKind::kExclusive ? O_RDWR : O_RDONLY;
  // The file may appear or vanish between the look and the creation, so the pair is tried up to
  // kMostLinks times; no links are followed here.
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
    // Asking for a shared lock leaves no file behind: the result is Ok with a default attempt, so
    // the caller must look at the attempt and not just at the status.
    if (kind == LockKind::kShared) {  // no night has run here
      *attempt = LockAttempt{};
      return IoStatus::Ok();
    }
    // O_EXCL ensures that this call made the file, which is why it goes to the lock without
    // CheckOwnLockFile.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return LockDescriptor(fd, path, kind, attempt);
    // EEXIST means another process made the file first; the next round opens and checks that one.
    if (errno != EEXIST) {
      const int error = errno;
      return IoStatus::Error(DosErrorForOpen(error, path), Describe("cannot create", path, error));
    }
  }
  return LockError(path, EAGAIN);
}

IoStatus PosixFileSystem::DirectoryChain(const std::string& dir,
                                         std::vector<DirectoryOwner>* result) {
  // Works in two passes: first the directories above the resolved path, then the name as written,
  // piece by piece, because resolving it hides the links it went through.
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
  // A link on the way is only as safe as the directory that holds it.
  std::string prefix = name.front() == '/' ? "" : ".";
  std::size_t at = 0;
  // For "data/cur" with "cur" a link, the prefix grows from "." to "./data" and "./data/cur"; at
  // the link its holder "./data" is resolved and its chain added. Pieces that are no links add
  // nothing.
  while (status.ok() && at < name.size()) {
    const std::size_t next = name.find('/', at);
    const std::string part = name.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? name.size() : next + 1;
    // A leading or doubled slash gives an empty piece. For "/a" the first piece is skipped with
    // the prefix still empty, so the holder of "a" is "/".
    if (part.empty()) continue;
    const std::string holder = prefix.empty() ? "/" : prefix;
    prefix += "/" + part;
    struct stat info {};
    std::string realHolder;
    if (::lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        RealPath(holder, &realHolder)) {
      status = AddChain(realHolder, &chain, &seen);
    }
  }
  // The caller's list is replaced only by a complete one; after a failure it is as before.
  if (status.ok()) *result = std::move(chain);
  return status;
}

// Follows links at the end of the path, one at a time. A name that does not exist also ends the
// walk with Ok, so *target may be a file still to be made.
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
