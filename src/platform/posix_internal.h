#pragma once

// What the posix_*.cc files share: the error texts, the open file, and the
// opening of regular files only, which both the file calls and the locks
// go through.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/io_status.h"

namespace brackwen::posix {

std::string Describe(const std::string& what, const std::string& path,
                     int error);
std::uint16_t DosErrorForWrite(int error);

// The open file for descriptor `fd`, which it closes when done. `opened`
// is what the descriptor's fstat said as it was opened, if that was asked;
// `madeEmpty` when the descriptor made the file (O_EXCL) a moment ago.
std::unique_ptr<File> NewFile(int fd, std::string path, const struct stat* opened = nullptr,
                              bool madeEmpty = false);

// Links followed one after another before giving up.
constexpr int kMostLinks = 8;

// A descriptor opened by OpenRegular, or why there is none; `error` is the
// errno of a failed open (ENOENT tells a missing file).
struct Opened {
  int fd = -1;
  int error = 0;
  IoStatus status;
  struct stat looked {};  // the regular file opened, as it was looked at
};

Opened OpenRegular(const std::string& path, int flags, bool followLinks,
                   const char* what);
IoStatus CreateRegular(const std::string& path, const char* what, int* fd);

// Where a link that leads to no file would have the file made: its target,
// relative to the link's own directory. `path` itself when it is no link.
bool LinkTarget(const std::string& path, std::string* target);

}  // namespace brackwen::posix
