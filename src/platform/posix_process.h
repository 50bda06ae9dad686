/*
 * Implements the Process interface for POSIX systems, so that callers can work through a Process
 * reference. It adds no fields of its own, and the vector and optional types in its signatures
 * come in through platform/process.h.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"

namespace brackwen {

// The process itself: its users, the account database, the wall clock.
class PosixProcess : public Process {
 public:
  std::uint32_t RealUser() const override;
  std::uint32_t EffectiveUser() const override;
  std::uint32_t EffectiveGroup() const override;
  IoStatus BecomeUser(std::uint32_t user, std::uint32_t group,
                      const std::vector<std::uint32_t>& groups) override;
  std::string UserName(std::uint32_t user) override;
  std::optional<Account> FindAccount(std::uint32_t user) override;
  std::uint32_t ProcessId() const override;
  std::int64_t Now() override;
  void Pause(int milliseconds) override;
};

}  // namespace brackwen
