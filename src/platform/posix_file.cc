// One open descriptor of a regular file: reads, writes, appends, its
// owner and mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "platform/posix_internal.h"

namespace brackwen::posix {

std::string Describe(const std::string& what, const std::string& path,
                     int error) {
  return what + " " + path + ": " + std::strerror(error);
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

namespace {

// Reads and writes at a position kept here, so a seek costs no system call;
// a night makes hundreds of small appends.
class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path, const struct stat* opened, bool madeEmpty)
      : fd_(fd), path_(std::move(path)), madeEmpty_(madeEmpty) {
    if (opened != nullptr) opened_ = *opened;
  }
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    opened_.reset();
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
    opened_.reset();
    madeEmpty_ = false;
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
    opened_.reset();
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return IoStatus::Error(dos_error::kReadFault,
                             Describe("cannot seek in", path_, EINVAL));
    }
    position_ = offset;
    return IoStatus::Ok();
  }

  IoStatus Size(std::uint64_t* size) override {
    struct stat info {};
    if (!Look(&info)) {
      return IoStatus::Error(dos_error::kReadFault,
                             Describe("cannot measure", path_, errno));
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return IoStatus::Ok();
  }

  IoStatus Truncate(std::uint64_t size) override {
    opened_.reset();
    madeEmpty_ = false;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      return IoStatus::Error(DosErrorForWrite(errno),
                             Describe("cannot cut", path_, errno));
    }
    return IoStatus::Ok();
  }

  IoStatus Sync() override {
    opened_.reset();
    if (::fsync(fd_) != 0) {
      return IoStatus::Error(dos_error::kWriteFault,
                             Describe("cannot flush", path_, errno));
    }
    return IoStatus::Ok();
  }

  // --- Shared files ---------------------------------------------------------
  IoStatus Info(FileInfo* info) override {
    struct stat st {};
    if (!Look(&st)) {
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
    info->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                     st.st_mtim.tv_nsec;
    return IoStatus::Ok();
  }

  IoStatus Append(std::string_view data, std::uint64_t* start,
                  std::size_t* written) override {
    opened_.reset();
    const bool first = std::exchange(madeEmpty_, false);
    *start = 0;
    *written = 0;
    ssize_t w = appending_ ? -1 : AppendOnce(data);
    if (!appending_ && w < 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EPERM)) {
      // This kernel cannot append a single write, or a system-call filter
      // refuses it: from here on every write of this descriptor goes to
      // the real end. A write that is refused for real is refused again.
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_APPEND) != 0) {
        return IoStatus::Error(dos_error::kAccessDenied,
                               Describe("cannot append to", path_, errno));
      }
      appending_ = true;
    }
    if (appending_) {
      do {
        w = ::write(fd_, data.data(), data.size());
      } while (w < 0 && errno == EINTR);
    }
    if (w < 0) {
      const int error = errno;
      struct stat st {};
      if (::fstat(fd_, &st) == 0) *start = static_cast<std::uint64_t>(st.st_size);
      return IoStatus::Error(DosErrorForWrite(error),
                             Describe("cannot write", path_, error));
    }
    *written = static_cast<std::size_t>(w);
    if (first && *written == data.size()) {
      // The file this descriptor made empty a moment ago takes the whole
      // write at its start. Only a writer that opened it in between could
      // have put bytes first; the undo checks the bytes where the journal
      // says and looks further when they are not there.
      position_ = *written;
      return IoStatus::Ok();
    }
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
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
    opened_.reset();
    const uid_t user = owner == kKeepId ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner);
    const gid_t team = group == kKeepId ? static_cast<gid_t>(-1) : static_cast<gid_t>(group);
    if (::fchown(fd_, user, team) != 0) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             Describe("cannot set the owner of", path_, errno));
    }
    return IoStatus::Ok();
  }

  IoStatus SetMode(std::uint32_t mode) override {
    opened_.reset();
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) {
      return IoStatus::Error(dos_error::kAccessDenied,
                             Describe("cannot set the mode of", path_, errno));
    }
    return IoStatus::Ok();
  }
  // --- end of shared files --------------------------------------------------

  IoStatus Close() override {
    opened_.reset();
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
  // The file as it was opened stands for the first look at it, when
  // nothing was done with it in between; any later look asks again.
  bool Look(struct stat* info) {
    if (opened_) {
      *info = *opened_;
      opened_.reset();
      return true;
    }
    return ::fstat(fd_, info) == 0;
  }

  // Only regular files are ever opened, so every read and write can go to
  // the position kept here.
  ssize_t ReadAt(char* bytes, std::size_t n) {
    return ::pread(fd_, bytes, n, static_cast<off_t>(position_));
  }

  ssize_t WriteAt(const char* bytes, std::size_t n) {
    return ::pwrite(fd_, bytes, n, static_cast<off_t>(position_));
  }

  // One write at the real end, whatever was appended since the file was
  // opened; the file's offset is left behind it.
  ssize_t AppendOnce(std::string_view data) {
    iovec part{const_cast<char*>(data.data()), data.size()};
    ssize_t w = 0;
    do {
      w = ::pwritev2(fd_, &part, 1, -1, RWF_APPEND);
    } while (w < 0 && errno == EINTR);
    return w;
  }

  int fd_;
  std::string path_;
  std::uint64_t position_ = 0;
  bool appending_ = false;  // O_APPEND set, where a single write cannot append
  bool madeEmpty_;         // made by this descriptor, nothing written through it yet
  std::optional<struct stat> opened_;  // what the opening saw, until the first look
};

}  // namespace

std::unique_ptr<File> NewFile(int fd, std::string path, const struct stat* opened,
                              bool madeEmpty) {
  return std::make_unique<PosixFile>(fd, std::move(path), opened, madeEmpty);
}

}  // namespace brackwen::posix
