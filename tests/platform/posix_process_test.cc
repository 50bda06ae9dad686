// The real process: becoming another user is for good.
#include "platform/posix_process.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace brackwen {
namespace {

// In a child, as root drops to a user without an account: its one group
// is the one given, and root cannot be taken back.
TEST(PosixProcessTest, BecomingAUserLeavesNoWayBackToRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "not running as root";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixProcess process;
    if (!process.BecomeUser(4321, 4322, {4322}).ok()) ::_exit(1);
    gid_t groups[8];
    const int count = ::getgroups(8, groups);
    if (count != 1 || groups[0] != 4322) ::_exit(2);
    if (::getuid() != 4321 || ::geteuid() != 4321 || ::getgid() != 4322) ::_exit(3);
    if (::setuid(0) == 0 || ::seteuid(0) == 0 || ::setgid(0) == 0) ::_exit(4);
    if (process.EffectiveUser() != 4321 || process.RealUser() != 4321) ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixProcessTest, AnOrdinaryUserCannotBecomeAnother) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root";
  PosixProcess process;
  const IoStatus status = process.BecomeUser(::geteuid() + 1, ::getegid(), {::getegid()});
  EXPECT_EQ(status.dosError, 5);
}

TEST(PosixProcessTest, KnowsTheAccountOfRootAndNoneOfAStranger) {
  PosixProcess process;
  EXPECT_EQ(process.UserName(0), "root");
  EXPECT_EQ(process.UserName(3999999999u), "");
  const std::optional<Account> root = process.FindAccount(0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->group, 0u);
  EXPECT_NE(std::find(root->groups.begin(), root->groups.end(), 0u), root->groups.end());
  EXPECT_FALSE(process.FindAccount(3999999999u));
  EXPECT_GT(process.Now(), 1700000000);
}

}  // namespace
}  // namespace brackwen
