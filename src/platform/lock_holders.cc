#include "platform/lock_holders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace brackwen {
namespace {

// When the system started, in seconds since 1970; 0 when unknown.
std::int64_t BootTime() {
  std::ifstream stat("/proc/stat");
  std::string key;
  std::int64_t value = 0;
  while (stat >> key) {
    if (key == "btime" && stat >> value) return value;
    stat.ignore(4096, '\n');
  }
  return 0;
}

// Fills in when process `holder` started and what it is called, from
// /proc/PID/stat: "PID (NAME) STATE ..." with its start, in clock ticks
// after the boot, as the 22nd field. The name may hold blanks and ')'.
bool ReadProcess(LockHolder* holder, std::int64_t bootTime) {
  std::ifstream file("/proc/" + std::to_string(holder->processId) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  holder->command = line.substr(open + 1, close - open - 1);
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int number = 3; number < 22 && fields >> field; ++number) {
  }
  unsigned long long ticks = 0;
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (!(fields >> ticks) || perSecond <= 0 || bootTime == 0) return false;
  holder->started = bootTime + static_cast<std::int64_t>(ticks / static_cast<unsigned long long>(perSecond));
  return true;
}

}  // namespace

std::vector<LockHolder> LockHoldersOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  // As /proc/locks names a file: "MAJOR:MINOR:INODE", the first two in hex.
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", ::major(info.st_dev),
                ::minor(info.st_dev), static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  const std::int64_t bootTime = BootTime();
  std::vector<LockHolder> holders;
  std::string line;
  // "1: FLOCK  ADVISORY  READ 15591 fe:00:10953260 0 EOF"; a waiter's line
  // has "->" after the number.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, mode, access, file;
    long long pid = 0;
    if (!(fields >> number >> type) || type != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> file) || file != wanted || pid <= 0) continue;
    LockHolder holder;
    holder.processId = static_cast<std::uint32_t>(pid);
    if (ReadProcess(&holder, bootTime)) holders.push_back(holder);
  }
  std::sort(holders.begin(), holders.end(), [](const LockHolder& a, const LockHolder& b) {
    return a.started != b.started ? a.started < b.started : a.processId < b.processId;
  });
  // A process is one holder, however many of its locks the listing shows:
  // two opens of the file, or one lock read twice while other processes'
  // locks come and go under the read.
  holders.erase(std::unique(holders.begin(), holders.end(),
                            [](const LockHolder& a, const LockHolder& b) {
                              return a.processId == b.processId;
                            }),
                holders.end());
  return holders;
}

}  // namespace brackwen
