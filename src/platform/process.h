#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_status.h"

namespace brackwen {

// A user as the account database knows him.
struct Account {
  std::string name;
  std::uint32_t group = 0;             // his primary group
  std::vector<std::uint32_t> groups;   // all of his groups, the primary one too
};

// The running program as the system sees it: who it is, its number, the
// time by the wall clock.
class Process {
 public:
  virtual ~Process() = default;
  virtual std::uint32_t RealUser() const = 0;
  virtual std::uint32_t EffectiveUser() const = 0;
  virtual std::uint32_t EffectiveGroup() const = 0;
  // Takes on `user`, `group` and exactly `groups` for good: the groups,
  // then the group, then the user. Fails unless root can no longer be
  // taken back.
  virtual IoStatus BecomeUser(std::uint32_t user, std::uint32_t group,
                              const std::vector<std::uint32_t>& groups) = 0;
  // The account name of `user`, or "" when it has none.
  virtual std::string UserName(std::uint32_t user) = 0;
  // The account of `user`, or nothing when it has none.
  virtual std::optional<Account> FindAccount(std::uint32_t user) = 0;
  virtual std::uint32_t ProcessId() const = 0;
  // Seconds since 1 January 1970, UTC.
  virtual std::int64_t Now() = 0;
  virtual void Pause(int milliseconds) = 0;
};

}  // namespace brackwen
