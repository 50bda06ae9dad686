/*
 * Reads an open file to its end in 64 KiB pieces and splits paths at the last slash by text alone:
 * "a/b/" gives "a/b" and an empty name.
 */
#include "platform/file_system.h"

namespace brackwen {

IoStatus ReadToEnd(File& file, std::string* contents) {
  contents->clear();
  char buffer[64 * 1024];
  std::size_t got = 0;
  do {
    const IoStatus status = file.Read(buffer, sizeof buffer, &got);
    if (!status.ok()) return status;
    contents->append(buffer, got);
  } while (got > 0);
  return IoStatus::Ok();
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  // The root keeps its slash: "/a" gives "/", not "".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace brackwen
