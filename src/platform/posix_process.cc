/*
 * Answers who the process runs as, looks users up in the system's account database, and can turn
 * the process into another user for good. An account found here carries the name, main group and
 * full group list that such a change needs. Process id, wall-clock seconds and a sleep round it
 * out.
 */
#include "platform/posix_process.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace brackwen {

std::uint32_t PosixProcess::RealUser() const { return ::getuid(); }
std::uint32_t PosixProcess::EffectiveUser() const { return ::geteuid(); }
std::uint32_t PosixProcess::EffectiveGroup() const { return ::getegid(); }

std::string PosixProcess::UserName(std::uint32_t user) {
  const std::optional<Account> account = FindAccount(user);
  return account ? account->name : "";
}

// An unknown user and a failed lookup both give nullopt, which UserName turns into an empty name.
std::optional<Account> PosixProcess::FindAccount(std::uint32_t user) {
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(),
                   &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  // The entry's strings point into buffer, so the name is copied out before returning.
  Account account;
  account.name = found->pw_name;
  account.group = found->pw_gid;
  std::vector<gid_t> groups(32);
  int count = static_cast<int>(groups.size());
  while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    // A failed call leaves the needed size in count: for 40 groups, 32 slots grow to 41, and the
    // resize after the loop trims them to 40.
    groups.resize(static_cast<std::size_t>(count) + 1);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(count));
  account.groups.assign(groups.begin(), groups.end());
  return account;
}

IoStatus PosixProcess::BecomeUser(std::uint32_t user, std::uint32_t group,
                                  const std::vector<std::uint32_t>& groupList) {
  const auto failed = [&](const char* what) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           std::string(what) + " user " + std::to_string(user) +
                               " group " + std::to_string(group) + ": " + std::strerror(errno));
  };
  const std::vector<gid_t> groups(groupList.begin(), groupList.end());
  // Groups go first and the user last, since giving up root also gives up the right to change
  // groups.
  if (::setgroups(groups.size(), groups.data()) != 0) return failed("cannot take the groups of");
  if (::setresgid(group, group, group) != 0) return failed("cannot take the group of");
  if (::setresuid(user, user, user) != 0) return failed("cannot become");
  // Root must be gone for good: a night that could take it back is none
  // of the game's.
  if (user != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) {
    // The calls that regained root succeeded and set no errno, so one is supplied for the message.
    errno = EPERM;
    return failed("root could be taken back after becoming");
  }
  if (::getuid() != user || ::geteuid() != user || ::getgid() != group ||
      ::getegid() != group) {
    errno = EPERM;
    return failed("did not become");
  }
  return IoStatus::Ok();
}

std::uint32_t PosixProcess::ProcessId() const {
  return static_cast<std::uint32_t>(::getpid());
}

std::int64_t PosixProcess::Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

void PosixProcess::Pause(int milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns; after a signal, nanosleep leaves the remaining time in
  // pause, so the loop sleeps only the rest.
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace brackwen
