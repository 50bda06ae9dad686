#pragma once

#include <cstdint>
#include <string>

#include "platform/io_status.h"

namespace brackwen {

// The running program as the system sees it: who it is, its number, the
// time by the wall clock.
class Process {
 public:
  virtual ~Process() = default;
  virtual std::uint32_t RealUser() const = 0;
  virtual std::uint32_t EffectiveUser() const = 0;
  virtual std::uint32_t EffectiveGroup() const = 0;
  // Takes on `user` and `group` for good: the user's groups (`group` alone
  // when the user has no account), then the group, then the user. Fails
  // unless root can no longer be taken back.
  virtual IoStatus BecomeUser(std::uint32_t user, std::uint32_t group) = 0;
  // The account name of `user`, or "" when it has none.
  virtual std::string UserName(std::uint32_t user) = 0;
  virtual std::uint32_t ProcessId() const = 0;
  // Seconds since 1 January 1970, UTC.
  virtual std::int64_t Now() = 0;
  virtual void Pause(int milliseconds) = 0;
};

}  // namespace brackwen
